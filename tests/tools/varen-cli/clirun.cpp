/*
 * Starts the built varen-cli as a child process with its standard streams redirected to files, and
 * reads those files back as strings. The blocking calls go through cliWithInput, which spawns,
 * waits and collects in one go; Background splits this up, so that a test can act while the
 * program runs. Both wait through waitWithin, which turns a hang into a test failure. File names
 * contain the test process's id, and the blocking calls of one process share theirs, so these must
 * not overlap.
 */
#include "clirun.h"

#include "spawnprocess.h"
#include "waitfor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace clitest {

namespace {

// Waits for pid's end; at the limit it is killed and the test fails naming
// args. The exit status, 128 + the signal when one ended it.
int waitWithin(pid_t pid, std::chrono::seconds limit, const std::vector<std::string>& args)
{
    // waitpid has no time limit of its own, so it blocks on a second thread while this one waits
    // on the future.
    auto ended = std::async(std::launch::async, [pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return status;
    });
    // The kill lets the blocked waitpid return, so the get() below ends and the child is reaped in
    // this case too.
    if (ended.wait_for(limit) == std::future_status::timeout) {
        ::kill(pid, SIGKILL);
        std::string line = "varen-cli";
        for (const auto& a : args)
            line += " " + a;
        ADD_FAILURE() << line << ": still running after " << limit.count() << " s, killed";
    }
    const int status = ended.get();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

// A file that cannot be opened reads as an empty string, without an error.
std::string slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

CliRun cliWithInput(const std::vector<std::string>& args, const std::string& inputPath, int inputFlags,
                    std::chrono::seconds limit)
{
    const char* root = std::getenv("VAREN_TEST_ROOT");
    const std::string base = std::string(root ? root : "/tmp") + "/cli." + std::to_string(::getpid());
    const std::string outPath = base + ".out", errPath = base + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inputPath.c_str(), inputFlags, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Truncating matters because every blocking run reuses these names: a shorter output would
    // otherwise keep the tail of an earlier one.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    CliRun run;
    // When nothing could be started, status keeps its initial -1, which no ended process gives.
    if (testsupport::spawnProcess(&pid, VAREN_CLI_PATH, args, &actions) == 0)
        run.status = waitWithin(pid, limit, args);
    posix_spawn_file_actions_destroy(&actions);
    run.out = slurp(outPath);
    run.err = slurp(errPath);
    return run;
}

CliRun cli(const std::vector<std::string>& args, const std::string& stdinText, std::chrono::seconds limit)
{
    const char* root = std::getenv("VAREN_TEST_ROOT");
    const std::string inPath = std::string(root ? root : "/tmp") + "/cli." + std::to_string(::getpid()) + ".in";
    // The temporary stream is closed at the end of this statement, so the whole text is in the
    // file before the child opens it.
    std::ofstream(inPath) << stdinText;
    return cliWithInput(args, inPath, O_RDONLY, limit);
}

Background::Background(const std::vector<std::string>& args) : args_(args)
{
    const char* root = std::getenv("VAREN_TEST_ROOT");
    // The counter gives each object its own files, so several can run side by side and next to
    // cli() calls.
    base_ = std::string(root ? root : "/tmp") + "/background." + std::to_string(::getpid()) + "." +
            std::to_string(counter_++);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, (base_ + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (base_ + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    testsupport::spawnProcess(&pid_, VAREN_CLI_PATH, args, &actions);
    posix_spawn_file_actions_destroy(&actions);
}

Background::~Background()
{
    // Still positive only if nobody has waited yet; the destructor then kills and reaps the child.
    if (pid_ > 0)
        end(SIGKILL);
}

bool Background::waitFor(const std::function<bool()>& done, std::chrono::seconds timeout) const
{
    return testsupport::waitFor(done, timeout);
}

void Background::signal(int sig) const
{
    if (pid_ > 0)
        ::kill(pid_, sig);
}

int Background::wait()
{
    if (pid_ <= 0)
        return -1;
    const int status = waitWithin(pid_, RunLimit, args_);
    // Once reaped, the id may be given to another process. Clearing it keeps signal() and the
    // destructor from reaching that one, and makes a second wait() return -1.
    pid_ = -1;
    return status;
}

int Background::end(int sig)
{
    signal(sig);
    return wait();
}

std::vector<unsigned> bytesOf(const std::string& dataLine)
{
    std::vector<unsigned> bytes;
    std::istringstream in(dataLine);
    std::string field;
    // Fields are split at white space only, and one that does not start as a hex number makes
    // stoul throw.
    while (in >> field)
        bytes.push_back(static_cast<unsigned>(std::stoul(field, nullptr, 16)));
    return bytes;
}

} // namespace clitest
