/*
 * Gives a test the far end of a serial line: a pseudo-terminal whose slave is linked as COM<N> in
 * the port directory, where the code under test opens it. The test writes and reads bytes on the
 * master, while a slave descriptor of its own stays open for the lifetime of the object.
 */
#include "ptypair.h"

#include "channels/portdirectory.h"
#include "waitfor.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace testsupport {

PtyPair::PtyPair(int portNumber) : number_(portNumber)
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        throw std::runtime_error("cannot open a pseudo-terminal");
    slave_ = ptsname(master_);
    // While this descriptor is open, the program closing its own does not hang up the line, and
    // master reads do not fail with EIO.
    slaveKeep_ = ::open(slave_.c_str(), O_RDWR | O_NOCTTY);
    termios tio{};
    tcgetattr(slaveKeep_, &tio);
    // Without raw mode the line discipline would echo input and translate line ends, so bytes
    // would not cross unchanged.
    cfmakeraw(&tio);
    tcsetattr(slaveKeep_, TCSANOW, &tio);
    if (portNumber > 0) {
        link_ = tdi::PortDirectory::path() + "/COM" + std::to_string(portNumber);
        ::unlink(link_.c_str());
        if (::symlink(slave_.c_str(), link_.c_str()) != 0)
            throw std::runtime_error("cannot link " + link_);
    }
}

PtyPair::~PtyPair()
{
    unlink();
    if (slaveKeep_ >= 0)
        ::close(slaveKeep_);
    if (master_ >= 0)
        ::close(master_);
}

std::string PtyPair::portName() const { return "COM" + std::to_string(number_); }
std::string PtyPair::linkPath() const { return link_; }

void PtyPair::unlink()
{
    if (!link_.empty()) {
        ::unlink(link_.c_str());
        // A second call, such as the destructor's, then leaves alone a link made since under the
        // same name.
        link_.clear();
    }
}

void PtyPair::write(const std::string& bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            throw std::runtime_error("pty write failed");
        if (n > 0)
            done += static_cast<std::size_t>(n);
    }
}

std::string PtyPair::read(std::size_t count, std::chrono::milliseconds timeout)
{
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    char buf[4096];
    // May return more than count, as a read takes whatever is there up to the buffer size, or less
    // when time runs out.
    while (out.size() < count) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0)
            out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

std::string PtyPair::readFor(std::chrono::milliseconds duration)
{
    // The largest size_t is a count that is not reached, so the read goes on for the whole
    // duration.
    return read(static_cast<std::size_t>(-1), duration);
}

bool PtyPair::taken(std::chrono::milliseconds timeout)
{
    // poll(2) on the slave first moves what the master wrote through the
    // line discipline (a pty hands it on from a work queue), so "nothing to
    // read" there means read by the program, not still on the way.
    return waitFor(
        [this] {
            pollfd p{slaveKeep_, POLLIN, 0};
            return ::poll(&p, 1, 0) == 0;
        },
        timeout);
}

} // namespace testsupport
