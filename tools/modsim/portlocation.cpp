/*
 * Finds the port directory, creates it and names the entries in it.
 */
#include "portlocation.h"

#include "channels/portdirectory.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace modsim {

std::string PortLocation::defaultDirectory()
{
    // The same folder the program looks in.
    std::string refusal;
    // An empty path means there is no usable directory; refusal then holds the reason.
    std::string directory = tdi::PortDirectory::path(&refusal);
    if (directory.empty())
        throw std::runtime_error(refusal);
    return directory;
}

void PortLocation::ensure(const std::string& directory)
{
    // mkdir -p, each missing folder with mode 0700.
    for (std::size_t pos = 1; pos <= directory.size(); ++pos) {
        // Stops at each slash and at the end: "/tmp/a" gives "/tmp", then "/tmp/a". Starting at 1
        // skips the leading slash.
        if (pos != directory.size() && directory[pos] != '/')
            continue;
        std::string prefix = directory.substr(0, pos);
        // A folder that already exists is accepted and keeps its mode.
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            throw std::system_error(errno, std::generic_category(), "cannot create the port directory " + prefix);
    }
    // mkdir also reports EEXIST for a plain file, so the final path is checked here.
    struct stat st {};
    if (::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw std::system_error(ENOTDIR, std::generic_category(), "the port directory " + directory + " is not a folder");
}

std::string PortLocation::entryPath(const std::string& directory, int port)
{
    return directory + "/COM" + std::to_string(port);
}

} // namespace modsim
