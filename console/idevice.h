#pragma once

#include "channels/tditypes.h"
#include "processor/idataprocessor.h"

namespace console {

// One console device: the state device (0xFFFF) or a generic serial device.
class IDevice {
public:
    virtual ~IDevice() = default;
    virtual int getId() = 0;
    // Called by the controller's worker on each round.
    virtual int update() = 0;
    virtual int getKind() = 0;
    virtual int setParam(tdi::UInt32 id, tdi::UInt32 size, void* value) = 0;
    virtual int getParam(tdi::UInt32 id, tdi::UInt32 size, void* value) = 0;
    virtual int setProperty(tdi::UInt32 id, tdi::UInt32 size, void* value) = 0;
    virtual int getProperty(tdi::UInt32 id, tdi::UInt32 size, void* value) = 0;
    // A decoded part of a reply, on the processor I/O thread.
    virtual void onProcessorData(void* processor, Processor::EProcessorDecodedType type, unsigned length,
                                 const char* data) = 0;
    // The port list changed (worker thread).
    virtual void onPortsChanged() = 0;
};

} // namespace console
