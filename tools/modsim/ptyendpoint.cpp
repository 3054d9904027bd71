#include "ptyendpoint.h"

#include "portlocation.h"

#include "channels/portdirectory.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <system_error>
#include <termios.h>
#include <unistd.h>

namespace modsim {

namespace {

[[noreturn]] void throwErrno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

PtyEndpoint::PtyEndpoint(std::string directory, int port)
    : directory_(std::move(directory)), port_(port), entry_(PortLocation::entryPath(directory_, port))
{
}

PtyEndpoint::~PtyEndpoint() { close(); }

void PtyEndpoint::open()
{
    close();
    PortLocation::ensure(directory_);
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        throwErrno("cannot open a pseudo-terminal");
    try {
        if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            throwErrno("cannot unlock the pseudo-terminal");
        char name[PATH_MAX];
        if (::ptsname_r(master_, name, sizeof name) != 0)
            throwErrno("cannot name the pseudo-terminal");
        slave_ = name;
        slaveKeep_ = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slaveKeep_ < 0)
            throwErrno("cannot open " + slave_);
        termios tio{};
        if (::tcgetattr(slaveKeep_, &tio) != 0)
            throwErrno("cannot read the line settings of " + slave_);
        ::cfmakeraw(&tio);
        if (::tcsetattr(slaveKeep_, TCSANOW, &tio) != 0)
            throwErrno("cannot set " + slave_ + " raw");
        // Watched before the entry exists, so no client's close is missed.
        watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (watch_ < 0 || ::inotify_add_watch(watch_, slave_.c_str(), IN_CLOSE) < 0)
            throwErrno("cannot watch " + slave_ + " for its clients");
        link();
    } catch (...) {
        close();
        throw;
    }
}

void PtyEndpoint::link()
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (::symlink(slave_.c_str(), entry_.c_str()) == 0)
            return;
        if (errno != EEXIST)
            throwErrno("cannot create " + entry_);
        char buf[PATH_MAX];
        // readlink() adds no terminating zero, so the length comes from n. An entry that is not a
        // symlink gives -1 and an empty `old`.
        ssize_t n = ::readlink(entry_.c_str(), buf, sizeof buf - 1);
        const std::string old = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
        // An entry that a killed offer left behind is taken over; so is one
        // leading to the pty just opened here (its node exists only while
        // its master, ours, is open).
        if (attempt == 0 && (old == slave_ || tdi::PortDirectory::isLeftBehind(entry_))) {
            ::unlink(entry_.c_str());
            continue;
        }
        std::string what = old.empty() ? "" : " (-> " + old + ")";
        // The calls since symlink() may have changed errno, which throwErrno() reads.
        errno = EEXIST;
        throwErrno(entry_ + what + " is taken; another program offers " + portName());
    }
}

void PtyEndpoint::unlinkIfOurs()
{
    if (slave_.empty())
        return;
    char buf[PATH_MAX];
    ssize_t n = ::readlink(entry_.c_str(), buf, sizeof buf - 1);
    if (n > 0 && std::string(buf, static_cast<std::size_t>(n)) == slave_)
        ::unlink(entry_.c_str());
}

bool PtyEndpoint::takeWatchEvents()
{
    bool closed = false;
    alignas(inotify_event) char buffer[4096];
    while (true) {
        const ssize_t n = ::read(watch_, buffer, sizeof buffer);
        if (n <= 0)
            return closed; // EAGAIN: all taken in
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Events were lost when the queue overflowed: a close among them, maybe.
            if (event->mask & (IN_CLOSE | IN_Q_OVERFLOW))
                closed = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

bool PtyEndpoint::openElsewhere() const
{
    const std::string self = std::to_string(::getpid());
    DIR* processes = ::opendir("/proc");
    if (processes == nullptr)
        return false;
    bool found = false;
    for (const dirent* process = ::readdir(processes); process != nullptr && !found;
         process = ::readdir(processes)) {
        const std::string pid = process->d_name;
        if (pid == self || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string fds = "/proc/" + pid + "/fd";
        DIR* descriptors = ::opendir(fds.c_str());
        if (descriptors == nullptr)
            continue; // gone, or not ours to look at
        for (const dirent* fd = ::readdir(descriptors); fd != nullptr && !found; fd = ::readdir(descriptors)) {
            char target[PATH_MAX];
            const ssize_t n = ::readlink((fds + "/" + fd->d_name).c_str(), target, sizeof target);
            found = n > 0 && slave_.compare(0, std::string::npos, target, static_cast<std::size_t>(n)) == 0;
        }
        ::closedir(descriptors);
    }
    ::closedir(processes);
    return found;
}

void PtyEndpoint::clientsChanged()
{
    if (watch_ < 0 || !takeWatchEvents())
        return;
    int exclusive = 0;
    if (::ioctl(slaveKeep_, TIOCGEXCL, &exclusive) != 0 || exclusive == 0)
        return; // the client let go of it itself
    // A client that has just opened the slave (and may have set the mode)
    // has it open: unless one does, the mode is the one of a client gone.
    if (!openElsewhere())
        ::ioctl(slaveKeep_, TIOCNXCL);
}

void PtyEndpoint::close()
{
    unlinkIfOurs();
    // The line hangs up at once, as the entry goes: the client sees both
    // together, as it does when an adapter is pulled. The watch goes last,
    // since closing it can take milliseconds.
    if (slaveKeep_ >= 0)
        ::close(slaveKeep_);
    if (master_ >= 0)
        ::close(master_);
    slaveKeep_ = -1;
    master_ = -1;
    if (watch_ >= 0)
        ::close(watch_);
    watch_ = -1;
    slave_.clear();
}

} // namespace modsim
