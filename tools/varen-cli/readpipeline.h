#pragma once

// Command lines sent to one module back to back on a thread of their own,
// while the caller does something else (builds the script engine, decodes
// what has come): the port is opened at once, each queued line goes out as
// soon as the reply to the one before is in, and the caller collects the
// replies in order.

#include "clisession.h"

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace varencli {

class ReadPipeline {
public:
    struct Answer {
        std::string command; // as queued, without its line end
        bool success = false; // false: the module answered COMMAND FAILED
        std::string data;     // the data line as sent; empty when none
    };

    // Starts the thread, which opens the port.
    ReadPipeline(const CliOptions& options, const std::string& port);
    // Stops after the line being sent (what is queued behind it is dropped).
    ~ReadPipeline();
    ReadPipeline(const ReadPipeline&) = delete;
    ReadPipeline& operator=(const ReadPipeline&) = delete;

    void send(const std::vector<std::string>& commands);
    // Nothing more will be queued: once the queue is sent the port closes.
    void close();
    // The answer to the index-th queued command, waiting for it; the
    // Failure that ended the line (port unavailable, no answer) is thrown.
    Answer answer(std::size_t index);
    std::size_t queued() const;

private:
    void run();

    CliOptions options_;
    std::string port_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> commands_;
    std::vector<Answer> answers_;
    bool closed_ = false;
    bool stopping_ = false;
    bool finished_ = false; // the thread has ended
    std::exception_ptr failure_;
    std::thread thread_;
};

} // namespace varencli
