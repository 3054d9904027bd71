#pragma once

// varen-cli monitor: the trend series of a 372 module, one line a sample,
// for spreadsheets and scripts. The series, their units and their values
// are the Trends page's: the family's decoders and trends.js run in
// PageScripts, each reply stored as the window's trend sampler stores it.
// CSV as the Trends page exports it (TrendCsv), or JSON lines
//   {"time":"2026-01-15T10:00:00.250+01:00","t":1768467600250,"values":{"id":value,..}}
// with the same times and the same number texts (null for no value).

#include <boost/program_options/variables_map.hpp>

#include <optional>
#include <string>
#include <vector>

namespace varencli {

struct CliOptions;

class MonitorCommand {
public:
    // The command's own options, as main() offers them.
    struct Settings {
        std::string port;
        double interval = 1;            // seconds from one sample's start to the next
        std::optional<double> duration; // seconds; none: until SIGINT or SIGTERM
        bool jsonLines = false;
        std::string family;             // "" to ask the module
        std::string output;             // "" for standard output
        bool limits = true;
    };

    // Settings from the parsed options and arguments; UsageError when they are wrong.
    static Settings settings(const boost::program_options::variables_map& options,
                             const std::vector<std::string>& args);
    // "90s", "10m", "2h" or plain seconds ("1.5"); nothing for another text.
    static std::optional<double> parseDuration(const std::string& text);

    explicit MonitorCommand(Settings settings);
    int run(const CliOptions& globals);

private:
    int monitor(const CliOptions& globals);

    Settings settings_;
};

} // namespace varencli
