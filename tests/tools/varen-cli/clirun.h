#pragma once

// Runs the built varen-cli as a process: its exit status, standard output
// and standard error.

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace clitest {

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// How long a varen-cli that a test starts may run, less than any test's own
// time-out: one still running then is killed (SIGKILL, status 137) and the
// test fails with its command line, so a hang says where it was.
constexpr std::chrono::seconds RunLimit{90};

// varen-cli with args; stdinText (when given) is its standard input.
CliRun cli(const std::vector<std::string>& args, const std::string& stdinText = {},
           std::chrono::seconds limit = RunLimit);
// varen-cli with args and its standard input opened from inputPath with
// inputFlags (open(2)'s), a terminal say.
CliRun cliWithInput(const std::vector<std::string>& args, const std::string& inputPath, int inputFlags,
                    std::chrono::seconds limit = RunLimit);

std::string slurp(const std::string& path);

// varen-cli started in the background, standard input /dev/null, standard
// output and error to files; killed (SIGKILL) if still running when it goes.
class Background {
public:
    explicit Background(const std::vector<std::string>& args);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    std::string out() const { return slurp(base_ + ".out"); }
    std::string err() const { return slurp(base_ + ".err"); }
    // Whether done() held within the time (testsupport::waitFor).
    bool waitFor(const std::function<bool()>& done, std::chrono::seconds timeout = std::chrono::seconds(30)) const;
    void signal(int sig) const;
    // Waits for the end, at most RunLimit: the exit status (128 + the signal
    // when one killed it).
    int wait();
    // Sends sig and waits.
    int end(int sig);

private:
    static inline int counter_ = 0;
    std::vector<std::string> args_;
    pid_t pid_ = -1;
    std::string base_;
};

// The bytes of a data line ("XX XX ...").
std::vector<unsigned> bytesOf(const std::string& dataLine);

} // namespace clitest
