#include "clirun.h"

#include "spawnprocess.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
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
