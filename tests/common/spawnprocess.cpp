/*
 * Turns the arguments into the null-terminated pointer array posix_spawn takes, and returns
 * without waiting for the child to end.
 */
#include "spawnprocess.h"

extern char** environ;

namespace testsupport {

int spawnProcess(pid_t* pid, const std::string& program, const std::vector<std::string>& args,
                 const posix_spawn_file_actions_t* actions)
{
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    // These pointers reach into the strings of all, which must stay unchanged until posix_spawn
    // returns.
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return posix_spawn(pid, program.c_str(), actions, nullptr, argv.data(), environ);
}

} // namespace testsupport
