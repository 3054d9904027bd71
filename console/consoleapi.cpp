/*
 * Forwards calls to the one controller: a request finds its device by id and returns that device's
 * own result, or NoDevice when no device has the id.
 */
#include "consoleapi.h"

#include "devicecontroller.h"
#include "idevice.h"

using console::DeviceController;

tdi::UInt32 consoleConnectClient(const ConsoleReceiver& slot)
{
    DeviceController::instance().connectClient(slot);
    return console::result::Done;
}

tdi::UInt32 consoleSetParam(tdi::UInt16 device, tdi::UInt32 id, tdi::UInt32 size, void* value)
{
    auto target = DeviceController::instance().findDevice(device);
    return target ? static_cast<tdi::UInt32>(target->setParam(id, size, value)) : console::result::NoDevice;
}

tdi::UInt32 consoleSetProperty(tdi::UInt16 device, tdi::UInt32 id, tdi::UInt32 size, void* value)
{
    // The shared pointer keeps the device alive until the call returns, even when the property is
    // PropRemoveDevice and the device takes itself out of the list.
    auto target = DeviceController::instance().findDevice(device);
    return target ? static_cast<tdi::UInt32>(target->setProperty(id, size, value)) : console::result::NoDevice;
}

tdi::UInt32 consoleGetProperty(tdi::UInt16 device, tdi::UInt32 id, tdi::UInt32 size, void* value)
{
    auto target = DeviceController::instance().findDevice(device);
    // Devices return their codes as int; the cast restores the unsigned value.
    return target ? static_cast<tdi::UInt32>(target->getProperty(id, size, value)) : console::result::NoDevice;
}
