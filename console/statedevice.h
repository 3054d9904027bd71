#pragma once

#include "commondevice.h"

namespace console {

// Device 0xFFFF: console-wide requests (add a device, run commands, the port list).
class StateDevice : public CommonDevice {
public:
    explicit StateDevice(DeviceController& controller);

    int update() override { return 0; }
    int setParam(tdi::UInt32, tdi::UInt32, void*) override { return 0; }
    int getParam(tdi::UInt32, tdi::UInt32, void*) override { return 0; }
    int setProperty(tdi::UInt32 id, tdi::UInt32 size, void* value) override;
    int getProperty(tdi::UInt32 id, tdi::UInt32 size, void* value) override;
    void onProcessorData(void*, Processor::EProcessorDecodedType, unsigned, const char*) override {}
};

} // namespace console
