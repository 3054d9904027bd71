/*
 * Records console messages for the tests and sends requests to the console. The callback
 * registered by connect() copies each message into a list under a mutex and wakes the waiting
 * test, which walks the list with waitFor() and a predicate. A cursor shared by all waits moves
 * only forward until clear(), so tests must wait for messages in the order they arrive. The free
 * functions at the end wrap a request in the record that its property takes and return the
 * console's result code.
 */
#include "messagerecorder.h"

#include "console/consoleapi.h"
#include "console/devicecontroller.h"

namespace testsupport {

std::string RecordedMessage::replyText() const
{
    const auto& r = as<console::ReplyRecord>();
    return std::string(r.data, r.length);
}

int RecordedMessage::replyKind() const { return as<console::ReplyRecord>().header.kind; }

MessageRecorder::MessageRecorder() : link_(std::make_shared<Link>()) { link_->recorder = this; }

// Clearing the pointer under the link's mutex waits for a callback in progress; later ones find
// null and drop their message.
MessageRecorder::~MessageRecorder()
{
    std::lock_guard<std::mutex> lock(link_->mutex);
    link_->recorder = nullptr;
}

void MessageRecorder::connect()
{
    // The callback holds the link by shared pointer, not the recorder, so it may still be called
    // after the recorder is destroyed.
    consoleConnectClient([link = link_](int device, int type, unsigned size, const char* value) {
        std::lock_guard<std::mutex> lock(link->mutex);
        if (link->recorder)
            link->recorder->onMessage(device, type, size, value);
    });
}

void MessageRecorder::onMessage(int device, int type, unsigned size, const char* value)
{
    // The payload is copied before the callback returns, and the time is taken before waiting for
    // the list's mutex.
    RecordedMessage m{device, type, console::MessageCopy(static_cast<tdi::UInt32>(type), size, value),
                      std::chrono::steady_clock::now()};
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(std::move(m));
    arrived_.notify_all();
}

std::optional<RecordedMessage> MessageRecorder::waitFor(const Predicate& match, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(mutex_);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Messages that don't match are consumed too: with A, B, C recorded, a wait for B leaves
        // the cursor at 2, and a later wait for A won't find it. The predicate runs with the mutex
        // held, so it must not call back into the recorder.
        for (; consumed_ < messages_.size(); ++consumed_) {
            if (match(messages_[consumed_]))
                return messages_[consumed_++];
        }
        // A message that came in just as the time ran out is still examined before giving up.
        if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout && consumed_ == messages_.size())
            return std::nullopt;
    }
}

// Looks at the whole list, consumed or not, and leaves the cursor alone.
std::vector<RecordedMessage> MessageRecorder::all(const Predicate& match)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<RecordedMessage> out;
    for (const auto& m : messages_)
        if (match(m))
            out.push_back(m);
    return out;
}

void MessageRecorder::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
    // Left at its old value, the cursor would skip that many new messages.
    consumed_ = 0;
}

bool MessageRecorder::waitForPort(const std::string& name, std::chrono::milliseconds timeout)
{
    return waitFor(
               [&](const RecordedMessage& m) {
                   if (m.type != console::MsgPortList)
                       return false;
                   for (const auto& entry : m.as<console::PortListRecord>().ports)
                       if (entry.name == name)
                           return true;
                   return false;
               },
               timeout)
        .has_value();
}

MessageRecorder::Predicate MessageRecorder::ofType(int type, int device)
{
    return [=](const RecordedMessage& m) { return m.type == type && (device == -1 || m.device == device); };
}

MessageRecorder::Predicate MessageRecorder::reply(int device, int kind)
{
    return [=](const RecordedMessage& m) {
        // The size is checked before replyKind() reads the copy as a ReplyRecord.
        return m.type == console::MsgReply && m.device == device && m.copy.size() == sizeof(console::ReplyRecord) &&
               m.replyKind() == kind;
    };
}

MessageRecorder::Predicate MessageRecorder::portState(int device, bool open, const std::string& name)
{
    return [=](const RecordedMessage& m) {
        if (m.type != console::MsgPortState || m.device != device)
            return false;
        const auto& r = m.as<console::PortStateRecord>();
        return (r.open != 0) == open && r.portName == name;
    };
}

tdi::UInt32 addDevice(int id, int kind, void* cookie)
{
    console::AddDeviceRequest request{id, kind, cookie};
    return consoleSetProperty(console::StateDeviceId, console::PropAddDevice, sizeof request, &request);
}

tdi::UInt32 runCommand(int command)
{
    std::int32_t value = command;
    return consoleSetProperty(console::StateDeviceId, console::PropRunCommand, sizeof value, &value);
}

tdi::UInt32 openPort(int device, const std::string& name, int processorType, int baud)
{
    console::PortConfiguration config;
    config.baudRate = baud;
    config.processorType = processorType;
    config.portName = name;
    return consoleSetProperty(static_cast<tdi::UInt16>(device), console::PropOpenPort, sizeof config, &config);
}

tdi::UInt32 sendCommand(int device, const std::string& text)
{
    std::string command = text;
    // The value passed is the string object itself, so the size is that of the object, not the
    // length of the text.
    return consoleSetProperty(static_cast<tdi::UInt16>(device), console::PropCommand, sizeof command, &command);
}

void reportPorts(const std::vector<int>& numbers)
{
    std::vector<int> ports = numbers;
    console::DeviceController::instance().onUsbChange(0, 0, ports);
}

} // namespace testsupport
