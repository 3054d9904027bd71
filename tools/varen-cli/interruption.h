#pragma once

// Ctrl-C (SIGINT), SIGTERM and SIGHUP for every command: while an
// Interruption lives, each of them only raises its flag, so the command ends
// on its own path (the step in hand finished or abandoned, the boards it
// unlocked locked again, the port closed and released, what it wrote kept).
// main() keeps one for the whole run; the commands that run until told to
// stop (monitor, shell, serve) make their own as well, which nest. The
// signal goes to the thread that made the outermost Interruption, so that a
// blocking read there (the shell's line editor, a question on the terminal)
// returns with EINTR; the console's waits look at the flag
// (CliConsole::stopWhen).

#include "cliprogram.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <string>

namespace varencli {

class Interruption {
public:
    Interruption();
    ~Interruption();
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    // A signal came.
    static bool requested() { return flag().load(); }
    // A second one came: whoever was asked to finish first is told again.
    static bool insisted() { return secondFlag().load(); }
    static const std::atomic<bool>& flag();
    static const std::atomic<bool>& secondFlag();
    // The first signal that came (0 for none), its name ("SIGINT") and the
    // exit status of a command it ended (128 + its number: 130, 143, 129).
    static int signalNumber();
    static std::string signalName();
    static int exitStatus();
    // The Failure that ends a command the signal cut short:
    // "interrupted by SIGINT" and, when given, what became of it.
    static Failure failure(const std::string& outcome = {});
    // Sleeps until the time, or less when a signal comes; false then.
    static bool sleepUntil(std::chrono::steady_clock::time_point until);

private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
    struct sigaction oldHup_ {};
};

} // namespace varencli
