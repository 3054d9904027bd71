#pragma once

// One module on one port for the length of a command: the global options,
// the port opened through the console, and command lines sent one at a time,
// each failure turned into the Failure the command ends with. A signal
// (Interruption) ends the wait for a reply at once.

#include "cliconsole.h"
#include "cliprogram.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace varencli {

struct CliOptions {
    int baud = 115200;
    double timeout = 5; // seconds, for the port and for each reply
    std::string model = "372"; // "372" or "386"
    std::chrono::milliseconds wait() const { return std::chrono::milliseconds(static_cast<long>(timeout * 1000)); }
    CliConsole::Model consoleModel() const
    {
        return model == "386" ? CliConsole::Model::Pbu386 : CliConsole::Model::Kmx372;
    }
};

class CliSession {
public:
    explicit CliSession(const CliOptions& options);

    // Opens the port; a Failure (ExitPortUnavailable) says why it cannot be.
    void open(const std::string& port);
    // Opens the port again after the console lost it, once it is back
    // within wait; whether it is open.
    bool reopen(std::chrono::milliseconds wait);
    // Sends one command line (with or without its CR LF) and returns the
    // module's reply; Failure ExitNoAnswer after the time-out, ExitModuleFailed
    // when the module answered COMMAND FAILED, ExitPortUnavailable when the
    // port went away, the signal's status when one came (see Interruption).
    CliConsole::Reply roundTrip(const std::string& line);
    // As roundTrip, but a time-out or failure is returned as nothing.
    std::optional<CliConsole::Reply> tryCommand(const std::string& line);
    // The Failure of a port that went away: "COMn went away (was it
    // unplugged?)" and, when given, what became of the command.
    Failure lost(const std::string& outcome = {}) const;
    // The Failure (ExitModuleFailed) of a module of the other family (its
    // prompt is the console's otherFamilyPrompt()): which it is and the
    // option that reads it.
    Failure otherFamily() const;

    const std::string& port() const { return port_; }
    const CliOptions& options() const { return options_; }
    CliConsole& console() { return console_; }

private:
    CliOptions options_;
    CliConsole console_;
    std::string port_;
};

} // namespace varencli
