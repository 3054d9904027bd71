#pragma once

// The program's side of a simulated serial line, for tests: opens a port
// (raw), sends command lines and collects replies up to the prompt.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace modsimtest {

using namespace std::chrono_literals;

class LineClient {
public:
    explicit LineClient(const std::string& path);
    ~LineClient();
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    void send(const std::string& text);
    // Reads until the text ends with one of the prompts or the time runs out;
    // `reads` counts the read calls that returned data.
    std::string readReply(std::chrono::milliseconds timeout = 3000ms, int* reads = nullptr);
    std::string ask(const std::string& line, std::chrono::milliseconds timeout = 3000ms)
    {
        send(line);
        return readReply(timeout);
    }
    // Whatever arrives within the time.
    std::string readFor(std::chrono::milliseconds duration);

private:
    int fd_ = -1;
};

// A child varen-modsim whose standard output stays readable, so every
// announce line ("COM<n> <slave>") can be seen.
class SimulatorProcess {
public:
    explicit SimulatorProcess(const std::vector<std::string>& args);
    ~SimulatorProcess();
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // The next line on standard output without its newline; "" on time-out.
    std::string readLine(std::chrono::milliseconds timeout = 5000ms);
    void signal(int sig) const;
    // Sends sig until done() holds (see ModsimProcess: signals can go astray).
    bool signalUntil(int sig, const std::function<bool()>& done, std::chrono::milliseconds timeout = 30000ms) const;
    int stop(); // SIGTERM, then the wait status

private:
    int pid_ = -1;
    int out_ = -1;
    std::string pending_;
};

// Runs varen-modsim to its end; returns the exit status and what it wrote.
struct RunResult {
    int status = -1;
    std::string output;
};
RunResult runToEnd(const std::vector<std::string>& args, std::chrono::milliseconds timeout = 5000ms);

std::string portDirectory(); // $VAREN_PORT_DIR of the test

} // namespace modsimtest
