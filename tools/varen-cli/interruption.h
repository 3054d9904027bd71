#pragma once

// Ctrl-C (SIGINT) and SIGTERM for a command that runs until told to stop:
// while an Interruption lives, either signal only raises its flag, so the
// command ends on its own path (the port closed and released, what it wrote
// kept). The signal goes to the thread that made the Interruption, so that
// a blocking read there (the shell's line editor) returns with EINTR; the
// console's waits look at the flag (CliConsole::stopWhen).

#include <atomic>
#include <chrono>
#include <csignal>

namespace varencli {

class Interruption {
public:
    Interruption();
    ~Interruption();
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    // A signal came.
    bool requested() const { return flag().load(); }
    // A second one came: whoever was asked to finish first is told again.
    bool insisted() const { return secondFlag().load(); }
    static const std::atomic<bool>& flag();
    static const std::atomic<bool>& secondFlag();
    // Sleeps until the time, or less when a signal comes; false then.
    bool sleepUntil(std::chrono::steady_clock::time_point until) const;

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

} // namespace varencli
