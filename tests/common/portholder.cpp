#include "portholder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace testsupport {

PortHolder::PortHolder(const std::string& devicePath, const std::string& name, Hold hold) : name_(name)
{
    int ready[2];
    int letGo[2];
    if (::pipe(ready) != 0)
        return;
    if (::pipe(letGo) != 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // System calls only: the parent may have other threads.
        // Nothing of the parent's stays open here (another holder's pipe among it).
        for (int fd = 3; fd < 4096; ++fd)
            if (fd != ready[1] && fd != letGo[0])
                ::close(fd);
        ::prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
        const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY);
        bool held = fd >= 0;
        if (held && hold == Hold::Lock)
            held = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (held)
            held = ::ioctl(fd, TIOCEXCL) == 0;
        const char answer = held ? '1' : '0';
        if (::write(ready[1], &answer, 1) != 1 || !held)
            ::_exit(1);
        // Until told to let go (the pipe closes). Exclusive mode outlives
        // the descriptor while another one stays open, so it ends first.
        char any;
        while (::read(letGo[0], &any, 1) > 0) {
        }
        ::ioctl(fd, TIOCNXCL);
        ::close(fd);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(letGo[0]);
    char answer = '0';
    const bool held = child > 0 && ::read(ready[0], &answer, 1) == 1 && answer == '1';
    ::close(ready[0]);
    pid_ = child;
    letGo_ = letGo[1];
    if (!held)
        release();
}

PortHolder::~PortHolder() { release(); }

std::string PortHolder::description() const { return name_ + " (process " + std::to_string(pid_) + ")"; }

void PortHolder::release()
{
    if (letGo_ >= 0) {
        ::close(letGo_);
        letGo_ = -1;
    }
    if (pid_ <= 0)
        return;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

} // namespace testsupport
