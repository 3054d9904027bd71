#pragma once

// varen-cli snapshot: data snapshots as the advanced page saves and loads
// them.
//   snapshot save COMn FILE   reads every page the page reads for a snapshot
//                             and writes the page's snapshot text
//   snapshot load FILE [PAGE] applies the page's checks; prints the file's
//                             metadata and, with PAGE, the stored page
// --board kmx|wqn2 chooses the 372-KMX or the 372-WQN2 snapshot. A snapshot
// is never written to a module (the window only views one, offline).

#include <boost/program_options/variables_map.hpp>

#include <string>
#include <vector>

namespace varencli {

struct CliOptions;

class SnapshotCommand {
public:
    static int run(const boost::program_options::variables_map& options, const std::vector<std::string>& args,
        const CliOptions& globals);

private:
    static int save(const boost::program_options::variables_map& options, const std::string& port,
        const std::string& path, const CliOptions& globals);
    static int load(const boost::program_options::variables_map& options, const std::string& path,
        const std::vector<std::string>& page);
};

} // namespace varencli
