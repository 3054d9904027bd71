#pragma once

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace console {

using UsbDeviceType = int;   // always 0
using UsbDeviceStatus = int; // 0 arrived, 1 removed, other values: other changes

// Watches for serial ports arriving and leaving: a udev monitor of the tty
// subsystem and an inotify watch of the port directory. On start it probes
// the ports at once and, while none exists, again once a second, up to nine
// times in all; afterwards every change probes the ports and reports the
// present port numbers.
class UsbMonitor {
public:
    using Callback = std::function<bool(UsbDeviceType, UsbDeviceStatus, std::vector<int>& ports)>;

    UsbMonitor() = default;
    ~UsbMonitor();
    UsbMonitor(const UsbMonitor&) = delete;
    UsbMonitor& operator=(const UsbMonitor&) = delete;

    // Starts the monitor thread once; later calls do nothing.
    void start(Callback callback);
    void stop();
    // Tells the monitor thread to end, without waiting for it (stop() then
    // finds it ended).
    void requestStop();
    // Has the monitor thread probe and report the ports once more, soon.
    void recheck();

private:
    void run();
    bool report(UsbDeviceStatus status);

    std::mutex mutex_;
    bool started_ = false;
    int stopFd_ = -1;
    int recheckFd_ = -1;
    std::thread thread_;
    Callback callback_;
};

} // namespace console
