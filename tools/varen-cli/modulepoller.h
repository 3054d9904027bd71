#pragma once

// One module of the exporter, read in the background: its command lines one
// after another at line rate, round after round, on a thread of its own.
// After each round the answers (and the counts) go to the round handler. A port
// that is missing, in use or silent is tried again every few seconds; a
// module that stops answering is closed and opened again, so it is picked
// up when it returns.

#include "clisession.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace varencli {

class ModulePoller {
public:
    struct Round {
        struct Answer {
            std::string command; // without its line end
            bool success = false;
            std::string data; // the data line as sent
        };
        // The answers of this round in the order sent; a command without an
        // answer is missing.
        std::vector<Answer> answers;
        bool up = false;                    // the port is open and the module answered this round, its last reads too
        std::uint64_t reads = 0;            // since start
        std::uint64_t failedReads = 0;      // since start: no answer, COMMAND FAILED, or no data line
        std::optional<std::chrono::system_clock::time_point> lastReply; // the last good reply
        std::string problem;                // why it is down, for the log
    };
    using RoundHandler = std::function<void(const Round&)>;

    ModulePoller(std::string port, std::vector<std::string> commands, CliOptions options, RoundHandler onRound);
    ~ModulePoller(); // stops and joins

    void stop();
    // The commands of the rounds after this one.
    void setCommands(std::vector<std::string> commands);

    // Between tries to open a port that is not there, and after a round in
    // which nothing answered.
    static constexpr auto RetryInterval = std::chrono::seconds(3);

private:
    void run();
    bool sleepFor(std::chrono::milliseconds time); // false when stopped

    std::string port_;
    std::vector<std::string> commands_; // guarded by mutex_
    CliOptions options_;
    RoundHandler onRound_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace varencli
