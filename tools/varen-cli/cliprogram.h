#pragma once

// What every command of varen-cli shares: its exit statuses, the errors
// that end a command with one of them, and the program's output stream.

#include <stdexcept>
#include <string>

#include <iosfwd>

namespace varencli {

enum ExitStatus {
    ExitSuccess = 0,
    ExitModuleFailed = 1,   // the module answered with a failure (or nonsense)
    ExitUsage = 2,          // the command line is wrong
    ExitPortUnavailable = 3,
    ExitNoAnswer = 4,       // time-out
    ExitFileRefused = 5,    // a file that does not pass its checks, or cannot be read or written
};

// Ends the command with a status and a message for standard error.
struct Failure : std::runtime_error {
    Failure(int status, const std::string& message) : std::runtime_error(message), status(status) {}
    int status;
};

// Ends the command with ExitUsage, the message and a hint at --help.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The program's output: standard output, written with write(2) so that a
// write that fails (a full disk, a file size limit) is known and reported.
// The console layer writes its diagnostics to std::cout; main() drops
// those, so that standard output holds only what the command prints and the
// terminal only what it says.
std::ostream& out();
// Writes what out() holds; the reason ("File too large") when a write of
// standard output failed, now or before; empty when every write went out.
std::string flushOutput();

} // namespace varencli
