#pragma once

// Starts varen-modsim as a child process and waits for its "COM<N> <slave>"
// line; stops it (SIGTERM) when destroyed.

#include <string>
#include <vector>

namespace testsupport {

class ModsimProcess {
public:
    // args: everything after the program name, e.g. {"--board", "kmx", "--port", "201"}.
    explicit ModsimProcess(const std::vector<std::string>& args, const std::string& program = VAREN_MODSIM_PATH);
    ~ModsimProcess();
    ModsimProcess(const ModsimProcess&) = delete;
    ModsimProcess& operator=(const ModsimProcess&) = delete;

    const std::string& portName() const { return port_; }   // "COM201"
    const std::string& slavePath() const { return slave_; }
    int pid() const { return pid_; }
    void signal(int sig) const;
    // Sends SIGTERM and waits; returns the exit status.
    int stop();

private:
    int pid_ = -1;
    std::string port_;
    std::string slave_;
};

} // namespace testsupport
