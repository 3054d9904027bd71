#pragma once

// Which 372 board is behind a port: "372-KMX", "372-WQN2" or "372-MCX",
// the names of the families' page folders and trend series.

#include <string>

namespace varencli {

class CliSession;

class BoardFamily {
public:
    // The family a --board name stands for ("kmx", "wqn2", "mcx"); "" for
    // another name.
    static std::string ofName(const std::string& name);
    // Asks the module with the status report's probes and reads their
    // answers as the report does (gui/html/scripts/status-report.js). A
    // probe without answer counts as one without data; the port's failures
    // are CliSession's.
    static std::string detect(CliSession& session);
};

} // namespace varencli
