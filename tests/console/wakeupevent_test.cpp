/*
 * Checks two sides of the event: signals given before a wait are remembered as one wake-up, and a
 * signal from another thread ends a wait that is already sleeping.
 */
#include "console/wakeupevent.h"

#include "waitfor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/syscall.h>
#include <thread>

using console::WakeupEvent;
using namespace std::chrono_literals;

TEST(WakeupEventTest, RemembersSignalsAndTimesOutOtherwise)
{
    WakeupEvent event;
    event.signal();
    event.signal();
    EXPECT_TRUE(event.wait(0)) << "a signal given while nobody waits is remembered";
    EXPECT_FALSE(event.wait(50)) << "and consumed with the rest";

    // The signal comes once the waiter sleeps in its wait (a condition
    // variable's, so in a futex), not before it.
    std::atomic<pid_t> waiter{-1};
    // A plain bool is enough: the thread writes it, and the test reads it only after join().
    bool woken = false;
    auto start = std::chrono::steady_clock::now();
    std::thread waiting([&] {
        waiter = testsupport::threadId();
        woken = event.wait(60000);
    });
    const bool asleep = testsupport::waitFor([&] { return waiter > 0 && testsupport::blockedIn(waiter) == SYS_futex; });
    event.signal();
    waiting.join();
    EXPECT_TRUE(asleep) << "the waiter never slept in its wait";
    EXPECT_TRUE(woken);
    // A wait that ran to its timeout would take 60000 ms and fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 40000ms);
}
