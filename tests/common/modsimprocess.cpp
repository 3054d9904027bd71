/*
 * Runs a child simulator for a test: spawns it with its stdout on a pipe, blocks until the first
 * line gives the port name and slave path, then drops the pipe. From there control goes by
 * signals. stop() sends SIGTERM and hands over to wait(), which goes through awaitEnd() to reap
 * the child. pid_ is the shared state: positive while there is a child to signal or reap, -1
 * otherwise, which turns the later calls into no-ops.
 */
#include "modsimprocess.h"

#include "spawnprocess.h"
#include "waitfor.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

ModsimProcess::ModsimProcess(const std::vector<std::string>& args, const std::string& program)
{
    int out[2];
    if (::pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_t pid = -1;
    int rc = spawnProcess(&pid, program, args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start " + program);
    }
    pid_ = pid;

    // The first line names the port once the simulator answers.
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + WaitDeadline;
    // The parent's write end is closed by now, so a child that dies early shows up as end of file
    // and ends this loop before the deadline.
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        char c[256];
        ssize_t n = ::read(out[0], c, sizeof c);
        if (n <= 0)
            break;
        line.append(c, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    auto nl = line.find('\n');
    auto blank = line.find(' ');
    if (nl == std::string::npos || blank == std::string::npos || blank > nl) {
        // The destructor does not run when a constructor throws, so the child has to be ended and
        // reaped here.
        stop();
        throw std::runtime_error("varen-modsim did not announce its port: '" + line + "'");
    }
    // For "COM201 /dev/pts/5\n", blank is 6 and nl is 17: the port is the first 6 characters, the
    // slave path the 10 from index 7.
    port_ = line.substr(0, blank);
    slave_ = line.substr(blank + 1, nl - blank - 1);
}

ModsimProcess::~ModsimProcess() { stop(); }

void ModsimProcess::signal(int sig) const
{
    if (pid_ > 0)
        ::kill(pid_, sig);
}

int ModsimProcess::stop()
{
    if (pid_ <= 0)
        return -1;
    ::kill(pid_, SIGTERM);
    return wait(SIGTERM);
}

int ModsimProcess::wait(int sig)
{
    if (pid_ <= 0)
        return -1;
    const int status = awaitEnd(pid_, sig);
    // Once reaped, the pid may be given to another process; clearing it keeps a later stop() or
    // the destructor from signalling that one.
    pid_ = -1;
    return status;
}

bool ModsimProcess::signalUntil(int sig, const std::function<bool()>& done, std::chrono::milliseconds timeout) const
{
    return pid_ > 0 && signalUntil(pid_, sig, done, timeout);
}

int ModsimProcess::awaitEnd(int pid, int sig, std::chrono::milliseconds timeout)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + timeout;
    const auto resendEvery = std::chrono::milliseconds(500);
    auto resend = Clock::now() + resendEvery;
    // Readable once the process has ended: the wait blocks on its end, not
    // on a clock.
    const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            break;
        const auto now = Clock::now();
        if (now >= deadline) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        if (now >= resend) {
            if (catches(pid, sig))
                ::kill(pid, sig);
            resend = now + resendEvery;
        }
        const auto wake = std::min(deadline, resend);
        // Rounded up, so that 0.4 ms left becomes a 1 ms poll and not a run of polls with a zero
        // time-out.
        const int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wake - now).count());
        pollfd p{ended, POLLIN, 0};
        if (ended >= 0)
            ::poll(&p, 1, ms);
        else
            ::poll(nullptr, 0, std::min(ms, 10)); // no pidfd: look again soon
    }
    if (ended >= 0)
        ::close(ended);
    return status;
}

bool ModsimProcess::signalUntil(int pid, int sig, const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (auto now = std::chrono::steady_clock::now(); now < deadline; now = std::chrono::steady_clock::now()) {
        ::kill(pid, sig);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (waitFor(done, std::min(left, std::chrono::milliseconds(500))))
            return true;
    }
    // One last look, for an effect that came just as the time ran out.
    return done();
}

bool ModsimProcess::catches(int pid, int sig)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0) {
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            // The mask is hexadecimal with signal 1 in bit 0, so SIGTERM (15) is bit 14, or
            // 0x4000.
            return (mask >> (sig - 1)) & 1;
        }
    }
    return false;
}

} // namespace testsupport
