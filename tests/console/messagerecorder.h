#pragma once

// Collects private copies of every console message for tests, and waits
// for the one a test expects.

#include "console/messagecopy.h"
#include "console/messages.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct RecordedMessage {
    int device = 0;
    int type = 0;
    console::MessageCopy copy;
    std::chrono::steady_clock::time_point when;

    template <typename Record>
    const Record& as() const { return *static_cast<const Record*>(copy.value()); }
    // Message 4: the result line or data line text.
    std::string replyText() const;
    int replyKind() const;
};

class MessageRecorder {
public:
    using Predicate = std::function<bool(const RecordedMessage&)>;

    MessageRecorder();
    // The console keeps its receivers for good and goes on posting after a
    // test (a pty closed at its end is a lost line): from here on, what
    // reaches this recorder's receiver is dropped.
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    // Connects to the console; once per recorder.
    void connect();

    // Waits for a message, after those already consumed, that matches.
    std::optional<RecordedMessage> waitFor(const Predicate& match,
                                           std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // Every message so far that matches.
    std::vector<RecordedMessage> all(const Predicate& match);
    // Forgets what has arrived so far.
    void clear();

    // Waits until the port monitor has reported the port (so no older report can follow).
    bool waitForPort(const std::string& name, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

    static Predicate ofType(int type, int device = -1);
    static Predicate reply(int device, int kind);
    static Predicate portState(int device, bool open, const std::string& name);

private:
    // What the console's receiver holds on to; cut when the recorder ends.
    struct Link {
        std::mutex mutex;
        MessageRecorder* recorder = nullptr;
    };

    void onMessage(int device, int type, unsigned size, const char* value);

    std::shared_ptr<Link> link_;

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<RecordedMessage> messages_;
    std::size_t consumed_ = 0;
};

// Set-property helpers with the right sizes.
tdi::UInt32 addDevice(int id, int kind = 4, void* cookie = nullptr);
tdi::UInt32 runCommand(int command);
tdi::UInt32 openPort(int device, const std::string& name, int processorType = 0, int baud = 115200);
tdi::UInt32 sendCommand(int device, const std::string& text);
// Replaces the port list as the port monitor would.
void reportPorts(const std::vector<int>& numbers);

} // namespace testsupport
