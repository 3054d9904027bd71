#pragma once

#include <functional>

namespace Processor {

enum EProcessorDecodedType {
    ResultLine = 0, // NUL-terminated result keyword; length = keyword length + 1
    DataLine = 1,   // pointer to the data line; length = its byte count. The pointer is into
                    // the processor's buffer and valid only while the callback runs: copy it.
};

using Callback = std::function<void(void* processor, EProcessorDecodedType type, void* data, unsigned length)>;

class IDataProcessor {
public:
    virtual unsigned process(const char* data, unsigned length, int argument) = 0;
    virtual unsigned setProperty(unsigned size, void* value) = 0;
    virtual unsigned setParam(int id, int size, void* value) = 0;
    virtual unsigned getParam(int id, int size, void* value) = 0;
    virtual void tick() = 0;
    // Drops whatever is buffered towards the next reply (the line it came
    // from was closed or opened afresh).
    virtual void reset() = 0;
    virtual ~IDataProcessor() = default;
};

} // namespace Processor
