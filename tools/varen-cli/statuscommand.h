#pragma once

// varen-cli status COMn [--board kmx|wqn2|mcx] [--json]: the health of a
// 372-family board as its status pages show it, decoded by the pages' own
// report script (gui/html/scripts/status-report.js) in the script engine.
//
// The port is opened and the first command sent while the engine is being
// built; the module's replies go into the engine's register store as they
// come, and the commands that depend on earlier answers (the cards of the
// stack, a second optical channel) follow without a pause on the line.

#include "clisession.h"

#include <boost/program_options/variables_map.hpp>

#include <iosfwd>
#include <string>
#include <vector>

namespace varencli {

class StatusCommand {
public:
    // The command's own options (--board, --json) and arguments (COMn).
    StatusCommand(const CliOptions& globals, const boost::program_options::variables_map& options,
                  const std::vector<std::string>& args);

    // Prints the report to `output`; the exit status, or a Failure.
    int run(std::ostream& output);

private:
    CliOptions globals_;
    std::string port_;
    std::string board_; // "" detects the family
    bool json_ = false;
};

} // namespace varencli
