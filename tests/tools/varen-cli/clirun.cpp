#include "clirun.h"

#include "spawnprocess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace clitest {

std::string slurp(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

CliRun cliWithInput(const std::vector<std::string>& args, const std::string& inputPath, int inputFlags)
{
    const char* root = std::getenv("VAREN_TEST_ROOT");
    const std::string base = std::string(root ? root : "/tmp") + "/cli." + std::to_string(::getpid());
    const std::string outPath = base + ".out", errPath = base + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, inputPath.c_str(), inputFlags, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    CliRun run;
    if (testsupport::spawnProcess(&pid, VAREN_CLI_PATH, args, &actions) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.out = slurp(outPath);
    run.err = slurp(errPath);
    return run;
}

CliRun cli(const std::vector<std::string>& args, const std::string& stdinText)
{
    const char* root = std::getenv("VAREN_TEST_ROOT");
    const std::string inPath = std::string(root ? root : "/tmp") + "/cli." + std::to_string(::getpid()) + ".in";
    std::ofstream(inPath) << stdinText;
    return cliWithInput(args, inPath, O_RDONLY);
}

Background::Background(const std::vector<std::string>& args)
{
    const char* root = std::getenv("VAREN_TEST_ROOT");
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
    if (pid_ > 0)
        end(SIGKILL);
}

bool Background::waitFor(const std::function<bool()>& done, std::chrono::seconds timeout) const
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

void Background::signal(int sig) const
{
    if (pid_ > 0)
        ::kill(pid_, sig);
}

int Background::wait()
{
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
    while (in >> field)
        bytes.push_back(static_cast<unsigned>(std::stoul(field, nullptr, 16)));
    return bytes;
}

} // namespace clitest
