#pragma once

// Where ports are offered: by default the program's port directory
// (tdi::PortDirectory); missing folders are created with mode 0700.

#include <string>

namespace modsim {

class PortLocation {
public:
    // The default port directory, from the environment; throws
    // std::runtime_error saying why when there is none to trust.
    static std::string defaultDirectory();
    // Creates `directory` (and missing parents) with mode 0700; throws
    // std::system_error naming the folder when that fails.
    static void ensure(const std::string& directory);
    static std::string entryPath(const std::string& directory, int port);
};

} // namespace modsim
