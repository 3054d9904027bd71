#pragma once

// varen-cli config: 372-KMX stack configuration files as the advanced page
// saves and loads them.
//   config save COMn FILE  reads the configuration pages and writes the
//                          page's file (its question when cards differ)
//   config load COMn FILE  checks the file, reads the configuration pages,
//                          asks the page's questions, then sends the page's
//                          command list one command at a time with the
//                          page's pause after each
// --yes answers the questions; without a terminal and without --yes a
// question ends the command before anything is written. A load cut short
// (the port gone, a signal) locks again the boards it unlocked.

#include <boost/program_options/variables_map.hpp>

#include <string>
#include <vector>

namespace varencli {

struct CliOptions;
class AdvancedScripts;
class CliDialogs;
class CliSession;

class ConfigCommand {
public:
    static int run(const boost::program_options::variables_map& options, const std::vector<std::string>& args,
        const CliOptions& globals);

private:
    static int save(
        const CliDialogs& dialogs, const std::string& port, const std::string& path, const CliOptions& globals);
    static int load(
        const CliDialogs& dialogs, const std::string& port, const std::string& path, const CliOptions& globals);
    // Sends the commands as the page's command list does; the texts of the
    // commands that went without reply (or failed). A port that goes away or
    // a signal ends it at once: the boards it unlocked are locked again
    // (once the port is back, if it returns within the time-out) and the
    // Failure says which may still be unlocked.
    static std::vector<std::string> send(CliSession& session, const AdvancedScripts& page,
        const std::vector<std::string>& commands, const CliDialogs& dialogs);
};

} // namespace varencli
