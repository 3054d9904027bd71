#pragma once

#include "messages.h"
#include "thread.h"
#include "usbmonitor.h"
#include "wakeupevent.h"

#include "channels/hal.h"

#include <boost/signals2/signal.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace console {

class CommonDevice;
class IDevice;
class StateDevice;

// The console's owner and scheduler: the device list, the worker loop that
// updates every device about ten times a second, the run commands, the
// outgoing message signal and the list of available ports.
class DeviceController : public Thread {
public:
    using MessageSignal = boost::signals2::signal<void(int device, int msgType, unsigned size, const char* value)>;
    using Receiver = std::function<void(int device, int msgType, unsigned size, const char* value)>;
    using DevicePtr = std::shared_ptr<IDevice>;

    static DeviceController& instance();

    ~DeviceController() override;

    // The first device with the 16-bit id, or none.
    DevicePtr findDevice(int id);
    void connectClient(const Receiver& slot);

    tdi::UInt32 addDevice(const AddDeviceRequest& request);
    // Takes a generic device out of the device list (it asks for this
    // itself once it has closed its port); it ends with its last holder.
    void removeDevice(const IDevice& device);
    // Start, Stop, Pause, Resume or Reset (RunCommand values). Every call
    // returns, and any order of them ends in the state the last one asks
    // for: the end of a Reset undoes no command given during its pause.
    // Start after Stop first waits for the old worker to finish its last
    // round (at most a Reset's pause).
    tdi::UInt32 runCommand(int value);
    // The controller's own messages (state, device added, port list) are
    // sent with none of its locks held but a run command's own, which the
    // same thread may take again: a receiver may give commands, add devices
    // or stop the console from inside the call.
    void postMessage(CommonDevice& device, MessageHeader* record, tdi::UInt32 msgType, tdi::UInt32 size,
                     const void* value);
    bool onUsbChange(UsbDeviceType type, UsbDeviceStatus status, std::vector<int>& ports);
    // A device's line to port number hung up or failed: the port list is
    // checked again soon, and what is found under that number then counts
    // as a new port (the next list is first reported without it).
    void portLost(int number);
    // The port monitor ends (without waiting for it); the list stays.
    void stopWatchingPorts() { usbMonitor_.requestStop(); }
    // How the ports opened from now on are read (see PropReadInterval).
    tdi::UInt32 setReadInterval(unsigned microseconds);
    // Cuts the worker's wait short.
    void wake() { wakeup_.signal(); }

    Hal* hal() const { return hal_; }
    int lastCommand() const { return lastCommand_; }
    bool running() const { return running_; }
    std::size_t deviceCount();

    // Seconds since 1980-01-01 00:00 local time, microsecond resolution.
    static double messageTime();

protected:
    void ThreadFunction() override;

private:
    DeviceController();
    void deleteGenericDevices();
    void carryOutReset();
    void stamp(MessageHeader& header, tdi::UInt32 size, int deviceId);
    void publishPorts(const std::vector<int>& ports);

    WakeupEvent wakeup_;
    std::atomic<bool> running_{false};
    std::atomic<bool> portsChanged_{false};
    Hal* hal_ = nullptr;
    bool halReady_ = false;
    std::atomic<int> lastCommand_{RunNone};
    std::recursive_mutex commandMutex_; // one run command at a time
    std::mutex stateMutex_;             // running_ and lastCommand_ changed with the Hal's suspension
    unsigned resetsGiven_ = 0;          // guarded by stateMutex_
    bool commandGiven_ = false;
    std::shared_ptr<StateDevice> stateDevice_;
    std::mutex devicesMutex_;
    std::vector<DevicePtr> devices_;
    boost::signals2::connection clientConnection_;
    std::atomic<bool> clientConnected_{false};
    MessageSignal signal_;
    std::mutex lostPortsMutex_;
    std::set<int> lostPorts_; // guarded by lostPortsMutex_
    UsbMonitor usbMonitor_;
};

} // namespace console
