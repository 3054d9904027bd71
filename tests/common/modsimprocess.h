#pragma once

// Starts varen-modsim as a child process and waits for its "COM<N> <slave>"
// line; stops it (SIGTERM) when destroyed.

#include <chrono>
#include <functional>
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
    // Waits for the simulator to end after the test sent it sig (SIGTERM or
    // SIGINT); returns the exit status.
    int wait(int sig);
    // Sends sig until done() holds; whether it did within the time.
    bool signalUntil(int sig, const std::function<bool()>& done,
                     std::chrono::milliseconds timeout = std::chrono::milliseconds(30000)) const;

    // Signals to a process of the simulator. Under ThreadSanitizer one can go
    // astray: its runtime may hold an asynchronous signal back until the next
    // intercepted call, and the simulator, asleep in epoll_wait, never gets
    // it. So these send the signal again while it has not taken effect.
    //
    // Waits for the process to end after it was sent sig (SIGTERM or SIGINT),
    // sending sig again only while the process still catches it: once its
    // handler has run it has put the default action back, and a second
    // signal would kill it. Kills it after the time-out; returns the wait status.
    static int awaitEnd(int pid, int sig, std::chrono::milliseconds timeout = std::chrono::milliseconds(30000));
    static bool signalUntil(int pid, int sig, const std::function<bool()>& done, std::chrono::milliseconds timeout);
    // Whether the process has a handler for sig (SigCgt in /proc/<pid>/status).
    static bool catches(int pid, int sig);

private:
    int pid_ = -1;
    std::string port_;
    std::string slave_;
};

} // namespace testsupport
