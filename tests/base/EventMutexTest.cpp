#include "EventMutex.h"

#include "FrontMutex.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(EventMutex, GuardsSharedDataUnderContention) {
    EventMutex mutex;
    // Two counters that must always be equal when read under the lock.
    long a = 0;
    long b = 0;
    std::atomic<bool> broken{false};
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                EventMutexLock guard(&mutex);
                if (a != b) {
                    broken = true;
                }
                ++a;
                std::this_thread::yield();
                ++b;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(broken.load());
    EXPECT_EQ(a, long{kThreads} * kRounds);
    EXPECT_EQ(b, a);
}

TEST(EventMutex, HasNoOwnerAndIsNotRecursive) {
    EventMutex mutex("a name longer than sixty-three characters is cut to fit the lock's field");
    EXPECT_EQ(mutex.Name().size(), 63u);
    mutex.Lock();
    EXPECT_FALSE(mutex.TryLockFor(10ms)); // the same thread cannot take it twice
    std::thread other([&] { mutex.Unlock(); });
    other.join();
    EXPECT_TRUE(mutex.TryLockFor(10ms));
    mutex.Unlock();
}

// A thread that unlocks and at once locks again, round after round (as the
// player's reader does with its decoder), lets a waiting thread in at its next
// round, not only when it stops.
TEST(EventMutex, AWaiterGetsItsTurnBeforeALoopThatRelocksAtOnce) {
    EventMutex mutex;
    constexpr int kRounds = 300;
    std::atomic<int> rounds{0};
    std::atomic<bool> waiterDone{false};
    std::thread loop([&] {
        for (int i = 0; i < kRounds && !waiterDone.load(); ++i) {
            EventMutexLock guard(&mutex);
            rounds.fetch_add(1);
            std::this_thread::sleep_for(300us);
        }
    });
    while (rounds.load() < 5) {
        std::this_thread::yield();
    }
    const int asked = rounds.load();
    mutex.Lock();
    const int got = rounds.load();
    waiterDone = true;
    mutex.Unlock();
    loop.join();
    // One round in hand and the next one begun at most; scheduling on a busy
    // machine may add a few, never half the loop.
    EXPECT_LT(got - asked, kRounds / 2) << "the waiter came in after " << got - asked << " rounds";
}

// A waiter that gives up leaves its place in the line: the one behind it still
// gets the lock.
TEST(EventMutex, AWaiterThatGivesUpDoesNotHoldUpTheOneBehindIt) {
    EventMutex mutex;
    mutex.Lock();
    std::atomic<bool> gaveUp{false};
    std::thread impatient([&] { gaveUp = !mutex.TryLockFor(150ms); });
    std::this_thread::sleep_for(30ms); // it waits first
    std::atomic<bool> taken{false};
    std::thread patient([&] {
        EventMutexLock guard(&mutex);
        taken = true;
    });
    impatient.join();
    EXPECT_TRUE(gaveUp.load());
    EXPECT_FALSE(taken.load());
    mutex.Unlock();
    patient.join();
    EXPECT_TRUE(taken.load());
    EXPECT_TRUE(mutex.TryLockFor(10ms));
    mutex.Unlock();
}

// A guard holds its mutex for its scope; a guard of no mutex takes none.
TEST(EventMutexLock, HoldsItsMutexForItsScopeAndNullGuardsNothing) {
    EventMutex mutex;
    auto takenElsewhere = [&mutex] {
        bool taken = false;
        std::thread other([&] {
            taken = mutex.TryLockFor(10ms);
            if (taken) {
                mutex.Unlock();
            }
        });
        other.join();
        return taken;
    };
    {
        EventMutexLock guard(&mutex);
        EXPECT_FALSE(takenElsewhere());
    }
    EXPECT_TRUE(takenElsewhere());
    {
        EventMutexLock none(nullptr);
        EXPECT_TRUE(takenElsewhere());
    }
}

TEST(FrontMutex, SameOwnerSharesOthersWait) {
    FrontMutex mutex;
    mutex.Lock(1, false);
    mutex.Lock(1, false); // same owner, shared
    EXPECT_EQ(mutex.HolderCount(), 2);

    std::atomic<bool> otherHolds{false};
    std::thread other([&] {
        mutex.Lock(2, false);
        otherHolds = true;
        mutex.Unlock();
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(otherHolds.load());
    mutex.Unlock();
    EXPECT_FALSE(otherHolds.load());
    mutex.Unlock();
    other.join();
    EXPECT_TRUE(otherHolds.load());
    EXPECT_EQ(mutex.HolderCount(), 0);
}
