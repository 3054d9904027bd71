/*
 * Keeps a device's identity and last activity time, and passes its messages on to the controller.
 */
#include "commondevice.h"

#include "devicecontroller.h"

#include <chrono>

namespace console {

// Only the low 16 bits of the id are kept, matching the mask in findDevice: -1 becomes 0xFFFF.
CommonDevice::CommonDevice(DeviceController& controller, int id, int kind, std::uint8_t flag)
    : controller_(controller), id_(id & 0xFFFF), kind_(kind), flag_(flag)
{
    touch();
}

void CommonDevice::notify(int, int, int, void*) {}

void CommonDevice::postMessage(MessageHeader* record, tdi::UInt32 msgType, tdi::UInt32 size, const void* value)
{
    controller_.postMessage(*this, record, msgType, size, value);
}

void CommonDevice::touch()
{
    // An atomic store, so onReceive can call this on the I/O thread without taking the device's
    // lock.
    lastActivity_ = std::chrono::steady_clock::now().time_since_epoch().count();
}

} // namespace console
