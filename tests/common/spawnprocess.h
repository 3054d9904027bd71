#pragma once

// posix_spawn of program with args (argv[0] is the program itself),
// in this environment; 0 or posix_spawn's error number.

#include <spawn.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace testsupport {

int spawnProcess(pid_t* pid, const std::string& program, const std::vector<std::string>& args,
                 const posix_spawn_file_actions_t* actions);

} // namespace testsupport
