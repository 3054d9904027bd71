#pragma once

// The exporter's configuration file (TOML):
//
//   listen = "127.0.0.1:9464"        # optional; --listen overrides it
//
//   [[module]]
//   name  = "north-rack-1"           # the `module` label; unique
//   port  = "COM33"
//   board = "kmx"                    # kmx, wqn2 or mcx
//   baud  = 115200                   # optional
//   labels = { site = "north", rack = "1" }   # optional, added to every series
//
// A file that does not parse, or a member that is missing, of the wrong type
// or out of range, is refused with its line and the reason.

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace varencli {

struct ServeConfig {
    struct Module {
        std::string name;
        std::string port;
        std::string board; // "kmx", "wqn2", "mcx"
        int baud = 115200;
        std::map<std::string, std::string> labels;
    };

    // "path:line: reason" (line 0 when the file cannot be read).
    struct Error : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    std::string listen; // empty: the default
    std::vector<Module> modules;

    static ServeConfig parse(const std::string& text, const std::string& path);
    static ServeConfig load(const std::string& path);
};

} // namespace varencli
