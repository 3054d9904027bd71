#pragma once

#include "channels/tditypes.h"

#include <memory>

namespace console {

// A receiver's private copy of a console message. The console reuses its
// records, and a data line points into the reply processor's buffer, which
// the next reply overwrites; a receiver that hands a message on to another
// thread takes a MessageCopy while the message is being delivered and passes
// value() on instead. Records of the known types are copied deeply (a data
// line's bytes, port names, port lists); the copy's pointers point into the
// copy. A record of unknown type or unexpected size is copied byte for byte.
class MessageCopy {
public:
    MessageCopy() = default;
    MessageCopy(tdi::UInt32 msgType, tdi::UInt32 size, const void* value);

    tdi::UInt32 type() const { return type_; }
    tdi::UInt32 size() const { return size_; }
    void* value() const { return value_; }
    bool empty() const { return value_ == nullptr; }

private:
    tdi::UInt32 type_ = 0;
    tdi::UInt32 size_ = 0;
    std::shared_ptr<void> storage_;
    void* value_ = nullptr;
};

} // namespace console
