/*
 * Copies a message as deeply as its record needs and keeps the result behind a shared pointer, so
 * copies of one MessageCopy share one record. Type and size together pick the path: replies get
 * their pointed-to text duplicated, port lists and port states go through their copy constructors,
 * and the rest is copied as raw bytes.
 */
#include "messagecopy.h"

#include "messages.h"

#include <cstring>
#include <vector>

namespace console {

namespace {

struct ReplyCopy {
    ReplyRecord record;
    std::vector<char> bytes;
    std::vector<char> echo;
};

// length bytes from source, NUL-terminated.
void copyText(std::vector<char>& into, const char* source, std::size_t length)
{
    // The extra byte keeps data() non-null and terminated even for a null source or zero length.
    into.assign(length + 1, '\0');
    if (source && length)
        std::memcpy(into.data(), source, length);
}

template <typename Record>
std::shared_ptr<void> copyRecord(const void* value)
{
    return std::make_shared<Record>(*static_cast<const Record*>(value));
}

} // namespace

MessageCopy::MessageCopy(tdi::UInt32 msgType, tdi::UInt32 size, const void* value) : type_(msgType), size_(size)
{
    // A null value keeps type and size but leaves empty() true.
    if (!value)
        return;
    if (msgType == MsgReply && size == sizeof(ReplyRecord)) {
        auto copy = std::make_shared<ReplyCopy>();
        copy->record = *static_cast<const ReplyRecord*>(value);
        const ReplyRecord& source = copy->record;
        // source refers to the copy itself, so the text has to be duplicated before record.data is
        // redirected to it.
        copyText(copy->bytes, source.data, source.length);
        copy->record.data = copy->bytes.data();
        copyText(copy->echo, source.echo, source.echo ? source.echoLength : 0);
        copy->record.echo = copy->echo.data();
        copy->record.echoLength = source.echo ? source.echoLength : 0;
        value_ = &copy->record;
        storage_ = std::move(copy);
        return;
    }
    if (msgType == MsgPortList && size == sizeof(PortListRecord))
        storage_ = copyRecord<PortListRecord>(value);
    else if (msgType == MsgPortState && size == sizeof(PortStateRecord))
        storage_ = copyRecord<PortStateRecord>(value);
    else {
        auto bytes = std::make_shared<std::vector<unsigned char>>(size);
        if (size)
            std::memcpy(bytes->data(), value, size);
        value_ = bytes->data();
        storage_ = std::move(bytes);
        return;
    }
    value_ = storage_.get();
}

} // namespace console
