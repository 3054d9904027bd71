/*
 * Starts varen-modsim as a child of the test and talks to a port as a program would.
 * SimulatorProcess and runToEnd() both go through spawn(), which hands back a pid and the read end
 * of a pipe; the first leaves the child running and takes its output line by line, the second
 * gathers output until the child ends. LineClient knows nothing of the child: it opens a port by
 * its path, so that path has to exist first. The readers poll against a steady-clock deadline, so
 * a silent peer does not block them for good.
 */
#include "lineclient.h"

#include "modsimprocess.h"
#include "spawnprocess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace modsimtest {

namespace {

// Only the last bytes count: text that goes on after a prompt, if just by a line end, is not yet a
// whole reply.
bool endsWithPrompt(const std::string& s)
{
    for (const char* p : {"Model372>", "diag_mf00>", "Model386_DEM>"}) {
        std::string prompt(p);
        if (s.size() >= prompt.size() && s.compare(s.size() - prompt.size(), prompt.size(), prompt) == 0)
            return true;
    }
    return false;
}

// On success the caller owns the pid, to be waited for, and the descriptor in *out, to be closed.
int spawn(const std::vector<std::string>& args, int* out, bool mergeStderr)
{
    int pipefd[2];
    // Close-on-exec keeps the pipe's own descriptors out of the child; the dup2 copies below lose
    // the flag and stay open there.
    if (::pipe2(pipefd, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
    if (mergeStderr)
        posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDERR_FILENO);
    pid_t pid = -1;
    int rc = testsupport::spawnProcess(&pid, VAREN_MODSIM_PATH, args, &actions);
    // The parent's write end has to go too: while it stayed open, the readers would get no end of
    // file when the child exits.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipefd[1]);
    if (rc != 0) {
        ::close(pipefd[0]);
        throw std::runtime_error("cannot start varen-modsim");
    }
    *out = pipefd[0];
    return pid;
}

} // namespace

LineClient::LineClient(const std::string& path)
{
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0)
        throw std::runtime_error("cannot open " + path);
    // Raw mode turns off echo, line buffering and CR/LF translation, so a test sees the bytes as
    // sent.
    termios tio{};
    ::tcgetattr(fd_, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd_, TCSANOW, &tio);
}

LineClient::~LineClient()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void LineClient::send(const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno != EINTR && errno != EAGAIN)
            throw std::runtime_error("write failed");
        if (n > 0)
            done += static_cast<std::size_t>(n);
    }
}

std::string LineClient::readReply(std::chrono::milliseconds timeout, int* reads)
{
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    char buf[4096];
    while (!endsWithPrompt(out)) {
        // Worked out anew each round, so bytes trickling in cannot stretch the time-out; less than
        // a millisecond left rounds down to 0 and ends the wait.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
            if (reads)
                ++*reads;
        }
    }
    return out;
}

std::string LineClient::readFor(std::chrono::milliseconds duration)
{
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + duration;
    char buf[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return out;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n > 0)
            out.append(buf, static_cast<std::size_t>(n));
    }
}

SimulatorProcess::SimulatorProcess(const std::vector<std::string>& args) { pid_ = spawn(args, &out_, false); }

SimulatorProcess::~SimulatorProcess()
{
    stop();
    if (out_ >= 0)
        ::close(out_);
}

std::string SimulatorProcess::readLine(std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    // One read may bring several lines or part of one; what follows the first newline stays in
    // pending_ for the next call.
    while (pending_.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return "";
        pollfd p{out_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buf[256];
        ssize_t n = ::read(out_, buf, sizeof buf);
        if (n <= 0)
            return "";
        pending_.append(buf, static_cast<std::size_t>(n));
    }
    auto nl = pending_.find('\n');
    std::string line = pending_.substr(0, nl);
    pending_.erase(0, nl + 1);
    return line;
}

void SimulatorProcess::signal(int sig) const
{
    // Without this test a pid of -1 would make kill() signal every process the user may signal.
    if (pid_ > 0)
        ::kill(pid_, sig);
}

bool SimulatorProcess::signalUntil(int sig, const std::function<bool()>& done, std::chrono::milliseconds timeout) const
{
    return pid_ > 0 && testsupport::ModsimProcess::signalUntil(pid_, sig, done, timeout);
}

int SimulatorProcess::stop()
{
    if (pid_ <= 0)
        return -1;
    ::kill(pid_, SIGTERM);
    const int status = testsupport::ModsimProcess::awaitEnd(pid_, SIGTERM);
    // Given up once the child has ended, as the system may reuse the number; the destructor's
    // stop() then does nothing.
    pid_ = -1;
    return status;
}

RunResult runToEnd(const std::vector<std::string>& args, std::chrono::milliseconds timeout)
{
    int out = -1;
    pid_t pid = spawn(args, &out, true);
    RunResult result;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    char buf[1024];
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGTERM);
            break;
        }
        pollfd p{out, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        ssize_t n = ::read(out, buf, sizeof buf);
        if (n <= 0)
            break;
        result.output.append(buf, static_cast<std::size_t>(n));
    }
    ::close(out);
    // Stores the raw wait status, so an end by the SIGTERM above can be told from a normal exit.
    while (::waitpid(pid, &result.status, 0) < 0 && errno == EINTR) {
    }
    return result;
}

std::string portDirectory()
{
    const char* dir = std::getenv("VAREN_PORT_DIR");
    return dir ? dir : "";
}

} // namespace modsimtest
