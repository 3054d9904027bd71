/*
 * Counts signals under a mutex, so that a wait can use up one given before it began.
 */
#include "wakeupevent.h"

#include <chrono>

namespace console {

void WakeupEvent::signal()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++counter_;
    condition_.notify_one();
}

bool WakeupEvent::wait(int ms)
{
    std::unique_lock<std::mutex> lock(mutex_);
    bool woken = true;
    if (--counter_ < 0)
        woken = condition_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return counter_ >= 0; });
    // Merges surplus signals into one wake and clears the -1 that a timeout leaves.
    counter_ = 0;
    return woken;
}

} // namespace console
