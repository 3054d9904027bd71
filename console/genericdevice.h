#pragma once

#include "commondevice.h"

#include "channels/hal.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace console {

// A serial device behind one module: owns its channel and reply processor,
// turns property requests into channel operations, feeds received bytes to
// the processor and reports decoded replies (message 4) and port state
// changes (message 12).
class GenericDevice : public CommonDevice {
public:
    enum PendingAction : int { NoAction = 0, ApplyBaudRate = 1, Reopen = 2, Close = 3 };

    static constexpr std::size_t MaxBlock = 8192; // longer receive blocks are dropped
    // A port in use (access denied) is tried this many times in all, this far
    // apart. The retries run on the worker's rounds, one quick attempt each,
    // so they never hold up another device.
    static constexpr int OpenAttempts = 3;
    static constexpr std::chrono::milliseconds OpenRetryInterval{1000};

    GenericDevice(DeviceController& controller, int id);
    ~GenericDevice() override;

    int update() override;
    int setParam(tdi::UInt32, tdi::UInt32, void*) override { return 0; }
    int getParam(tdi::UInt32, tdi::UInt32, void*) override { return 0; }
    int setProperty(tdi::UInt32 id, tdi::UInt32 size, void* value) override;
    int getProperty(tdi::UInt32 id, tdi::UInt32 size, void* value) override;
    void onProcessorData(void* processor, Processor::EProcessorDecodedType type, unsigned length,
                         const char* data) override;
    void onPortsChanged() override;

    int pendingAction() const { return pending_; }
    bool isOpen() const;
    // An open of a port in use is being retried.
    bool isOpening() const { return attemptsLeft_ > 0; }

private:
    struct PortRecord {
        std::int32_t baudRate = 115200;
        std::int32_t characterSize = 8;
        std::int32_t parity = 0;
        std::int32_t stopBits = 0;
        std::int32_t flowControl = 0;
        std::int32_t processorType = 2;
        std::string portName;
        Channel* channel = nullptr;
        int portNumber = -1; // the channel id
        std::atomic<std::int64_t> lastReceive{0};
    };

    int openPort(const PortConfiguration& config);
    // One attempt to open the port record's channel; schedules the next one
    // while the port is in use and attempts are left.
    tdi::UInt32 attemptOpen();
    int closePort();
    // Closes the channel whose line failed; the port keeps its name.
    int closeLostLine();
    void resetProcessor();
    void remove();
    void destroyProcessor();
    void onReceive(const std::vector<unsigned char>& buffer, unsigned count);

    // Guards the port record and the processor against requests (console
    // thread) and rounds (worker) meeting; never taken on the I/O threads.
    mutable std::recursive_mutex mutex_;
    std::atomic<void*> processor_{nullptr};
    int processorType_ = 2;
    int argument_ = 0;
    std::unique_ptr<PortRecord> port_;
    ReplyRecord dataRecord_;
    ReplyRecord resultRecord_;
    PortStateRecord portStateRecord_;
    bool reportedOpen_ = false;
    std::string reportedName_;
    std::atomic<int> pending_{NoAction};
    std::atomic<bool> lineLost_{false}; // the channel reported a failed read or write
    std::atomic<int> attemptsLeft_{0};   // further open attempts scheduled
    tdi::PortProblem problem_;           // why the last open failed; cleared by the next open or a close
    bool problemUnreported_ = false;     // an open has failed since the last report
    std::chrono::steady_clock::time_point nextAttempt_;
    std::atomic<bool> removed_{false}; // taken out of the console (property 9): no port, no processor, no messages
};

} // namespace console
