#include "waitfor.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace testsupport {

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto pause = std::chrono::microseconds(200);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(pause); // the poll's interval, not a guess at how long the condition takes
        pause = std::min(pause * 2, std::chrono::microseconds(10000));
    }
    return condition();
}

long blockedIn(pid_t tid)
{
    // "<number> <arguments...>" while blocked, "running" while it runs.
    std::ifstream file("/proc/" + std::to_string(tid) + "/syscall");
    std::string first;
    if (!(file >> first) || first.empty() || first.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    return std::stol(first);
}

pid_t threadId() { return ::gettid(); }

} // namespace testsupport
