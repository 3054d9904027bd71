/*
 * Checks that signals given with no waiter collapse into one remembered wake-up, and that a signal
 * from another thread ends a longer wait early.
 */
#include "console/wakeupevent.h"

#include <gtest/gtest.h>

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

    std::thread later([&] {
        std::this_thread::sleep_for(30ms);
        event.signal();
    });
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(event.wait(5000));
    // Well under the 5000 given to wait, so the signal ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4000ms);
    later.join();
}
