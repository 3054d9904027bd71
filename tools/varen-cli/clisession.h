#pragma once

// One module on one port for the length of a command: the global options,
// the port opened through the console, and command lines sent one at a time,
// each failure turned into the Failure the command ends with.

#include "cliconsole.h"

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
    // Sends one command line (with or without its CR LF) and returns the
    // module's reply; Failure ExitNoAnswer after the time-out, ExitModuleFailed
    // when the module answered COMMAND FAILED.
    CliConsole::Reply roundTrip(const std::string& line);
    // As roundTrip, but a time-out or failure is returned as nothing.
    std::optional<CliConsole::Reply> tryCommand(const std::string& line);

    const std::string& port() const { return port_; }
    const CliOptions& options() const { return options_; }
    CliConsole& console() { return console_; }

private:
    CliOptions options_;
    CliConsole console_;
    std::string port_;
};

} // namespace varencli
