#pragma once

#include "idevice.h"
#include "messages.h"

#include <atomic>
#include <cstdint>

namespace console {

class DeviceController;

// What every device shares: id, kind, last activity and the way out for messages.
class CommonDevice : public IDevice {
public:
    CommonDevice(DeviceController& controller, int id, int kind, std::uint8_t flag);

    int getId() override { return id_; }
    int getKind() override { return kind_; }
    void onPortsChanged() override {}

    // Reserved notification; no device kind acts on it.
    virtual void notify(int a, int b, int c, void* d);
    // Hands a message to the controller with this device as sender.
    virtual void postMessage(MessageHeader* record, tdi::UInt32 msgType, tdi::UInt32 size, const void* value);

protected:
    void touch();
    DeviceController& controller_;

private:
    int id_;
    int kind_;
    std::atomic<std::int64_t> lastActivity_{0}; // steady clock, ns
    std::uint8_t flag_;                         // 0 state device, 1 generic devices
};

} // namespace console
