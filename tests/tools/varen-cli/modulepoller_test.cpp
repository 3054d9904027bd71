// The exporter's reading of one module, round after round, against a module
// played on a real pseudo-terminal.

#include "modulepoller.h"
#include "ptypair.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using varencli::ModulePoller;

namespace {

// Answers the first `replies` command lines it reads, then none (a module
// that stalls in the middle of a round).
class StallingModule {
public:
    StallingModule(int port, int replies) : pty_(port), left_(replies), thread_([this] { run(); }) {}
    ~StallingModule()
    {
        stop_ = true;
        thread_.join();
    }
    std::string portName() const { return pty_.portName(); }

private:
    void run()
    {
        std::string pending;
        while (!stop_) {
            pending += pty_.readFor(std::chrono::milliseconds(20));
            for (std::size_t end; (end = pending.find("\r\n")) != std::string::npos; pending.erase(0, end + 2)) {
                if (left_ == 0)
                    continue;
                --left_;
                pty_.write(pending.substr(0, end) + "\r\nCOMMAND SUCCESSFUL\r\n00 \rModel372>");
            }
        }
    }

    testsupport::PtyPair pty_;
    int left_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

TEST(ModulePollerTest, AModuleThatStallsIsDownWithTheRoundThatMissesItsReplies)
{
    const std::vector<std::string> commands{"v 40 00 0001", "v 41 00 0001", "v 42 00 0001"};
    // The whole first round, then the first read of the second.
    StallingModule module(62, 4);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ModulePoller::Round> rounds;
    varencli::CliOptions options;
    options.timeout = 0.3;
    ModulePoller poller(module.portName(), commands, options, [&](const ModulePoller::Round& round) {
        std::lock_guard<std::mutex> lock(mutex);
        rounds.push_back(round);
        changed.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return !rounds.empty() && !rounds.back().up; }))
        << "the module never went down";
    ASSERT_GE(rounds.size(), 2u);
    EXPECT_TRUE(rounds[0].up);
    EXPECT_EQ(rounds[0].answers.size(), commands.size());
    // The round it stalled in reports it down, with what it did answer.
    EXPECT_FALSE(rounds[1].up);
    EXPECT_EQ(rounds[1].answers.size(), 1u);
    EXPECT_EQ(rounds[1].problem, "no answer from the module on " + module.portName());
}
