/*
 * Answers the console-wide property requests. Both methods check the value pointer, then the
 * property id, then the record size, and only then read or write through the pointer. Adding
 * devices, run commands, port watching and the read interval go on to the controller; the port
 * list is read straight from PortList.
 */
#include "statedevice.h"

#include "devicecontroller.h"
#include "portlist.h"

namespace console {

StateDevice::StateDevice(DeviceController& controller) : CommonDevice(controller, StateDeviceId, StateDeviceKind, 0) {}

int StateDevice::setProperty(tdi::UInt32 id, tdi::UInt32 size, void* value)
{
    if (!value)
        return static_cast<int>(result::BadValue);
    switch (id) {
    case PropAddDevice:
        if (size != sizeof(AddDeviceRequest))
            return 0;
        return static_cast<int>(controller_.addDevice(*static_cast<const AddDeviceRequest*>(value)));
    case PropRunCommand:
        if (size != sizeof(std::int32_t))
            return 0;
        return static_cast<int>(controller_.runCommand(*static_cast<const std::int32_t*>(value)));
    case PropWatchPorts:
        // Only a zero is accepted: 1 returns BadValue, so this property cannot turn the watch back
        // on.
        if (size != sizeof(std::int32_t) || *static_cast<const std::int32_t*>(value) != 0)
            return static_cast<int>(result::BadValue);
        controller_.stopWatchingPorts();
        return static_cast<int>(result::Done);
    case PropReadInterval: {
        if (size != sizeof(std::int32_t))
            return static_cast<int>(result::BadValue);
        const std::int32_t microseconds = *static_cast<const std::int32_t*>(value);
        // Both ends, 0 and 1000000, are allowed. Refusing negatives here keeps the cast below from
        // turning -1 into 4294967295.
        if (microseconds < 0 || microseconds > 1000000)
            return static_cast<int>(result::BadValue);
        return static_cast<int>(controller_.setReadInterval(static_cast<unsigned>(microseconds)));
    }
    default:
        return static_cast<int>(result::NotSupported);
    }
}

int StateDevice::getProperty(tdi::UInt32 id, tdi::UInt32 size, void* value)
{
    if (!value)
        return static_cast<int>(result::BadValue);
    if (id != PropPortList)
        return static_cast<int>(result::NotSupported);
    // The size is the only type check, so value must point to a constructed PortEntries.
    if (size == sizeof(PortEntries))
        PortList::copyTo(*static_cast<PortEntries*>(value));
    return 0;
}

} // namespace console
