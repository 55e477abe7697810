/*
 * Tests the two modes of SyncEvent with real threads. In auto-reset mode a successful wait uses up
 * the set state, so each Set lets one waiter through; in manual-reset mode the event stays set for
 * everybody until Reset. An atomic counter records how many waiters got through.
 */
#include "core/SyncEvent.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(SyncEvent, AutoResetReleasesOneWaiterPerSet) {
    SyncEvent event(SyncEvent::Mode::AutoReset);
    EXPECT_FALSE(event.Wait(0));
    event.Set();
    EXPECT_TRUE(event.Wait(0));
    EXPECT_FALSE(event.IsSet()); // the wait took it

    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            if (event.Wait(10'000)) {
                ++released;
            }
        });
    }
    for (int expected = 1; expected <= 3; ++expected) {
        event.Set();
        // Each release is awaited before the next Set, since two Sets in quick succession could
        // merge into one.
        for (int i = 0; i < 10'000 && released.load() < expected; ++i) {
            std::this_thread::sleep_for(1ms);
        }
        EXPECT_EQ(released.load(), expected);
    }
    for (auto& waiter : waiters) {
        waiter.join();
    }
}

TEST(SyncEvent, ManualResetReleasesEveryWaiterUntilReset) {
    SyncEvent event(SyncEvent::Mode::ManualReset);
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            if (event.Wait()) {
                ++released;
            }
        });
    }
    // Threads that reach Wait only after this call still pass, because the event stays set.
    event.Set();
    for (auto& waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(released.load(), 3);
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.Wait(1));
}
