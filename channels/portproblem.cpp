#include "portproblem.h"

#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace tdi {

namespace {

namespace fs = std::filesystem;

// "minicom (process 1234)"; the number alone when the name cannot be read.
std::string describeProcess(long pid)
{
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
        name.pop_back();
    const std::string process = "process " + std::to_string(pid);
    return name.empty() ? process : name + " (" + process + ")";
}

// The process other than this one that holds a lock on the file: the
// kernel's lock table names the file by its filesystem's device and inode.
long lockHolder(const struct stat& file)
{
    std::ifstream locks("/proc/locks");
    std::string line;
    const long self = static_cast<long>(::getpid());
    while (std::getline(locks, line)) {
        // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:5 0 EOF"; "1: -> FLOCK ..." waits for a lock.
        std::istringstream fields(line);
        std::string number, type, mode, access, where;
        long pid = -1;
        if (!(fields >> number >> type) || type == "->")
            continue;
        if (!(fields >> mode >> access >> pid >> where) || pid <= 0 || pid == self)
            continue;
        unsigned devMajor = 0, devMinor = 0;
        unsigned long long inode = 0;
        char colon1 = 0, colon2 = 0;
        std::istringstream id(where);
        if (!(id >> std::hex >> devMajor >> colon1 >> devMinor >> colon2 >> std::dec >> inode) || colon1 != ':' || colon2 != ':')
            continue;
        if (devMajor == major(file.st_dev) && devMinor == minor(file.st_dev) && inode == file.st_ino)
            return pid;
    }
    return -1;
}

// A process other than this one with the device open (one that does not lock).
long openerOf(const struct stat& device)
{
    std::error_code ec;
    const long self = static_cast<long>(::getpid());
    for (fs::directory_iterator process("/proc", ec), end; !ec && process != end; process.increment(ec)) {
        const std::string name = process->path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const long pid = std::stol(name);
        if (pid == self)
            continue;
        std::error_code fdError;
        for (fs::directory_iterator fd(process->path() / "fd", fdError); !fdError && fd != end; fd.increment(fdError)) {
            struct stat target {};
            if (::stat(fd->path().c_str(), &target) == 0 && S_ISCHR(target.st_mode) && target.st_rdev == device.st_rdev)
                return pid;
        }
    }
    return -1;
}

} // namespace

PortProblem::PortProblem(Kind kind, std::string holder) : kind_(kind), holder_(std::move(holder)) {}

PortProblem::Kind PortProblem::kindOf(const boost::system::error_code& error)
{
    if (!error)
        return None;
    switch (error.value()) {
    case EBUSY:
    case EADDRINUSE: // another pipe server has the name
        return InUse;
    case EACCES:
    case EPERM:
        return PermissionDenied;
    default:
        // ENOENT, ENXIO, ENODEV, a dangling entry, no pipe server, and
        // whatever else leaves nothing to open under the name.
        return NoDevice;
    }
}

std::string PortProblem::holderOf(const std::string& devicePath)
{
    struct stat device {};
    if (devicePath.empty() || ::stat(devicePath.c_str(), &device) != 0 || !S_ISCHR(device.st_mode))
        return std::string();
    long pid = lockHolder(device);
    if (pid <= 0)
        pid = openerOf(device);
    return pid > 0 ? describeProcess(pid) : std::string();
}

PortProblem PortProblem::of(const boost::system::error_code& error, const std::string& devicePath)
{
    const Kind kind = kindOf(error);
    return PortProblem(kind, kind == InUse ? holderOf(devicePath) : std::string());
}

} // namespace tdi
