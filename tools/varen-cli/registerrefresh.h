#pragma once

// Reading for a file, as the advanced page does it: the reads go out one at
// a time, each reply goes into the page's register store, and a read
// without reply within the time-out (or one the module fails) is skipped
// and the next one sent. Ends with ExitNoAnswer when no read was answered
// at all, since a file of nothing is no snapshot of the module. A port that
// goes away (ExitPortUnavailable) or a signal ends it at once.

#include <string>
#include <vector>

namespace varencli {

class AdvancedScripts;
class CliDialogs;
class CliSession;

class RegisterRefresh {
public:
    // The commands that were skipped.
    static std::vector<std::string> run(CliSession& session, AdvancedScripts& page,
        const std::vector<std::string>& commands, const CliDialogs& dialogs);
};

} // namespace varencli
