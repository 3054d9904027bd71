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
    // Asks the module, as its pages tell the boards apart: a 372-MCX
    // answers the board probe "z" with its identity bytes (the KMX and WQN2
    // pages warn of such a reply, the MCX page of a reply without them), a
    // 372-WQN2 answers "t" with its status bytes (its pages warn without
    // them), a 372-KMX does neither. Failures as CliSession::roundTrip.
    static std::string detect(CliSession& session);
};

} // namespace varencli
