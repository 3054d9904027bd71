#pragma once

// The command line:
//   varen-modsim --board kmx|wqn2|mcx|pbu [--port N] [--port-dir DIR]
//                [--profile FILE] [--seed N] [--time-scale F] [--line-rate BAUD]
//                [--fault SPEC ...]
//   varen-modsim --help | --version

#include "board.h"
#include "faultplan.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace modsim {

class OptionsError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

struct Options {
    static constexpr int DefaultPort = 201;
    static constexpr int FirstPort = 1;
    static constexpr int LastPort = 254;

    Board board = Board::Kmx;
    int port = DefaultPort;
    std::string portDir;                 // empty: the default port directory
    std::optional<std::string> profile;
    std::optional<std::uint64_t> seed;  // the noise seed instead of the profile's
    double timeScale = 1;                // register time runs this much faster
    unsigned lineRate = 0;               // 0: unpaced
    FaultPlan faults;
    bool help = false;
    bool version = false;

    // Throws OptionsError with a message for the user.
    static Options parse(int argc, const char* const argv[]);
    static std::string usage();
};

} // namespace modsim
