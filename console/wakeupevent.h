#pragma once

#include <condition_variable>
#include <mutex>

namespace console {

// Lets any thread cut a waiter's sleep short. Signals given while nobody
// waits are remembered, so the next wait returns at once.
class WakeupEvent {
public:
    void signal();
    // Waits at most ms milliseconds; true when woken by a signal.
    bool wait(int ms);

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    int counter_ = 0;
};

} // namespace console
