/*
 * Tests the shared playback clock and the waiting helpers that run on the engine's time source.
 * SyncTimer keeps its state in static members, so the fixture puts it back to a known start before
 * each test, and a ManualTimeSource replaces real time so that results can be compared exactly.
 * Most tests follow the same path: Reset, optionally SetSpeed, Start, advance the time, read
 * GetTime. The start-event test adds the handshake between players and their manager, and the last
 * tests cover EngineSleep, WakeSignal and EngineWait.
 */
#include "core/SyncTimer.h"

#include "ManualTimeSource.h"
#include "core/TimeValues.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

class SyncTimerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The clock, the pending count and the start event are separate pieces of state, and each
        // would otherwise carry over from the test before. m_time is already in place here, as
        // members are built before SetUp runs.
        SyncTimer::Reset(0);
        SyncTimer::SetPending(0);
        SyncTimer::ResetStartEvent();
    }

    ManualTimeSource m_time{1'000'000};
};

} // namespace

TEST_F(SyncTimerTest, AdvancesByTheSpeedFactorOfEachIndex) {
    // Play milliseconds per wall-clock second; the third is 0.33, not 1/3.
    const int64_t expected[kSpeedIndexCount] = {200, 250, 330, 500, 1000, 2000, 3000, 4000, 5000};
    for (int32_t index = 0; index < kSpeedIndexCount; ++index) {
        SCOPED_TRACE(index);
        // Reset also stops the clock and restores normal speed, so each index starts afresh from
        // 10'000. Index 0 then reads 10'200 after one second and index 8 reads 15'000.
        SyncTimer::Reset(10'000);
        EXPECT_EQ(SyncTimer::SetSpeed(index), index);
        SyncTimer::Start();
        m_time.Advance(1000);
        EXPECT_EQ(SyncTimer::GetTime(), 10'000 + expected[index]);
    }
}

TEST_F(SyncTimerTest, ResetReplacesEverything) {
    SyncTimer::Reset(500);
    SyncTimer::SetSpeed(7);
    SyncTimer::Start();
    m_time.Advance(2000);
    SyncTimer::AddBase(123);
    EXPECT_EQ(SyncTimer::GetState(), SyncTimer::Running);

    // Without the reset the clock would stand at 500 + 2000 * 4 + 123 = 8623; none of that, nor
    // the speed or the running state, may survive.
    SyncTimer::Reset(1'700'000'000'000);
    EXPECT_EQ(SyncTimer::GetTime(), 1'700'000'000'000);
    EXPECT_EQ(SyncTimer::GetTotal(), 1'700'000'000'000);
    EXPECT_EQ(SyncTimer::GetSpeed(), kNormalSpeedIndex);
    EXPECT_EQ(SyncTimer::GetState(), SyncTimer::Stopped);
}

TEST_F(SyncTimerTest, PausedTimeDoesNotCount) {
    SyncTimer::Reset(0);
    SyncTimer::Start();
    m_time.Advance(300);
    SyncTimer::Pause();
    EXPECT_EQ(SyncTimer::GetState(), SyncTimer::Paused);
    EXPECT_EQ(SyncTimer::GetTotal(), 300);

    m_time.Advance(60'000);
    SyncTimer::Start();
    EXPECT_EQ(SyncTimer::GetTime(), 300);
    m_time.Advance(200);
    EXPECT_EQ(SyncTimer::GetTime(), 500);
}

TEST_F(SyncTimerTest, IdleTimeIsNotBankedByASecondPauseOrASpeedChange) {
    // The user pauses, waits, then picks another speed: the interface pauses again first.
    SyncTimer::Reset(0);
    SyncTimer::Start();
    m_time.Advance(400);
    SyncTimer::Pause();
    m_time.Advance(30'000);
    // The second pause finds the clock already paused, so the 30 seconds since the first must not
    // be added.
    SyncTimer::Pause();
    SyncTimer::SetSpeed(8);
    EXPECT_EQ(SyncTimer::GetTotal(), 400);
    SyncTimer::Start();
    m_time.Advance(100);
    // 400 ms from before the pause plus 100 ms at five times the speed gives 900.
    EXPECT_EQ(SyncTimer::GetTime(), 900);

    // The same before the first start after a reset.
    SyncTimer::Reset(7000);
    m_time.Advance(30'000);
    SyncTimer::Pause();
    SyncTimer::SetSpeed(0);
    SyncTimer::Start();
    EXPECT_EQ(SyncTimer::GetTime(), 7000);
    m_time.Advance(1000);
    // Index 0 runs at a fifth of normal speed, so 1000 ms add 200 to 7000.
    EXPECT_EQ(SyncTimer::GetTime(), 7200);
}

TEST_F(SyncTimerTest, SpeedChangeContinuesFromTheSameValue) {
    SyncTimer::Reset(0);
    SyncTimer::Start();
    m_time.Advance(1000);
    // The speed changes while the clock runs: the time played so far keeps its old factor and only
    // later time gets the new one. The totals are 1000, then 1000 + 5 * 1000 = 6000, then 6000 +
    // 330 = 6330.
    SyncTimer::SetSpeed(8);
    EXPECT_EQ(SyncTimer::GetTime(), 1000);
    m_time.Advance(1000);
    EXPECT_EQ(SyncTimer::GetTime(), 6000);
    SyncTimer::SetSpeed(2);
    m_time.Advance(1000);
    EXPECT_EQ(SyncTimer::GetTime(), 6330);
}

TEST_F(SyncTimerTest, SpeedOutsideTheTableChangesNothing) {
    SyncTimer::Reset(0);
    SyncTimer::SetSpeed(6);
    SyncTimer::Start();
    // A refused index returns the one still in force, here 6, which goes on to play 3000 ms in one
    // second.
    EXPECT_EQ(SyncTimer::SetSpeed(9), 6);
    EXPECT_EQ(SyncTimer::SetSpeed(-1), 6);
    m_time.Advance(1000);
    EXPECT_EQ(SyncTimer::GetTime(), 3000);
}

TEST_F(SyncTimerTest, SeekMovesTheClockEitherWay) {
    SyncTimer::Reset(10'000);
    SyncTimer::Start();
    // The clock now reads 15'000, so both seeks below go backwards; they differ in whether the
    // target lies before the base of 10'000.
    m_time.Advance(5000);

    SyncTimer::Seek(12'000); // after base: base kept, elapsed 2000
    EXPECT_EQ(SyncTimer::GetTime(), 12'000);
    m_time.Advance(100);
    EXPECT_EQ(SyncTimer::GetTime(), 12'100);

    SyncTimer::Seek(4000); // before base: base moves back
    EXPECT_EQ(SyncTimer::GetTime(), 4000);
    SyncTimer::AddBase(-50);
    EXPECT_EQ(SyncTimer::GetTime(), 3950);
    m_time.Advance(50);
    EXPECT_EQ(SyncTimer::GetTime(), 4000);
}

TEST_F(SyncTimerTest, KeepsRunningPastThe32BitTickWrap) {
    // The tick starts just below 2^32 ms (49.7 days of uptime) and runs for 60 more days.
    ManualTimeSource nearWrap(0xFFFFFFFFLL - 500);
    const int64_t base = 1'700'000'000'000;
    SyncTimer::Reset(base);
    SyncTimer::Start();
    int64_t last = SyncTimer::GetTime();
    constexpr int64_t kHour = 3'600'000;
    // The first hour already crosses the wrap. The whole run of 1440 hours is 5,184,000,000 ms,
    // more than 2^32, so the elapsed time itself would not fit in 32 bits either.
    for (int64_t hour = 1; hour <= 24 * 60; ++hour) {
        nearWrap.Advance(kHour);
        const int64_t now = SyncTimer::GetTime();
        ASSERT_EQ(now, base + hour * kHour);
        ASSERT_GT(now, last);
        last = now;
    }
}

TEST_F(SyncTimerTest, PendingCountNeverGoesBelowZero) {
    SyncTimer::SetPending(1);
    SyncTimer::DecrementPending();
    SyncTimer::DecrementPending();
    EXPECT_EQ(SyncTimer::GetPending(), 0);

    constexpr int kThreads = 8;
    constexpr int kRounds = 1000;
    // Half as many as the 8000 decrements to come, so the threads race around zero and 4000 calls
    // must leave the count alone.
    SyncTimer::SetPending(kThreads * kRounds / 2);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < kRounds; ++i) {
                SyncTimer::DecrementPending();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(SyncTimer::GetPending(), 0);
}

TEST_F(SyncTimerTest, StartEventReleasesBothPlayersTogether) {
    SyncTimer::Reset(5000);
    SyncTimer::SetPending(2);
    // The event has to be cleared before the players start, or they would pass WaitStart without
    // waiting for the clock.
    SyncTimer::ResetStartEvent();
    std::atomic<int> released{0};
    std::atomic<int64_t> startTimes[2] = {-1, -1};
    std::vector<std::thread> players;
    for (int channel = 0; channel < 2; ++channel) {
        players.emplace_back([&, channel] {
            // Each player reports ready before it waits; the manager's loop below relies on the
            // count reaching 0.
            SyncTimer::DecrementPending();
            if (SyncTimer::WaitStart(10'000)) {
                startTimes[channel] = SyncTimer::GetTime();
                ++released;
            }
        });
    }
    // The manager's side: wait for both, then start the clock and let them go.
    for (int i = 0; i < 10'000 && SyncTimer::GetPending() != 0; ++i) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(SyncTimer::GetPending(), 0);
    EXPECT_EQ(released.load(), 0);
    // The clock is started before the event is set, so a released player finds it running. Manual
    // time stands still meanwhile, which is why both read exactly 5000.
    SyncTimer::Start();
    SyncTimer::SetStartEvent();
    for (auto& player : players) {
        player.join();
    }
    EXPECT_EQ(released.load(), 2);
    EXPECT_EQ(startTimes[0].load(), 5000);
    EXPECT_EQ(startTimes[1].load(), 5000);

    // The event stays set: a late player passes straight through until the next start resets it.
    EXPECT_TRUE(SyncTimer::WaitStart(0));
    SyncTimer::ResetStartEvent();
    EXPECT_FALSE(SyncTimer::WaitStart(10));
}

TEST(EngineSleep, GoesThroughTheInstalledTimeSource) {
    ManualTimeSource time(0);
    // Sleeping moves the manual time on by 250 ms instead of blocking, and the millisecond and
    // nanosecond ticks both show it.
    EngineSleep(250);
    EXPECT_EQ(GetTickCountMs(), 250);
    EXPECT_EQ(GetTickCountNs(), 250'000'000);
}

TEST(WakeSignal, KeepsARaiseUntilTheNextWaitAndEndsAWaitWithoutDeadline) {
    WakeSignal signal;
    EXPECT_FALSE(signal.Wait(0));
    signal.Raise();
    EXPECT_TRUE(signal.Wait(0));  // raised before anyone waited: not lost
    EXPECT_FALSE(signal.Wait(0)); // and taken by that wait

    std::atomic<bool> woken{false};
    // -1 waits without a deadline. The pause below gives the thread time to get into the wait, but
    // a thread that comes late still ends, because the raise is kept.
    std::thread waiter([&] { woken.store(signal.Wait(-1)); });
    std::this_thread::sleep_for(20ms);
    signal.Raise();
    waiter.join();
    EXPECT_TRUE(woken.load());
}

TEST(EngineWait, TheStepMovesATestsTimeAndTheRealClockWaitsForTheSignal) {
    WakeSignal signal;
    {
        ManualTimeSource time(0);
        signal.Raise(); // a test's time source polls: the wake-up is left to the caller's next look
        // Under manual time the call advances the clock by the step of 7, not by the 5000 limit,
        // and returns false although the signal is raised.
        EXPECT_FALSE(EngineWait(signal, 7, 5000));
        EXPECT_EQ(GetTickCountMs(), 7);
    }
    // Takes the raise left over from the block above; otherwise the wait below would return at
    // once without needing the raiser.
    signal.Wait(0);
    std::thread raiser([&] {
        std::this_thread::sleep_for(20ms);
        signal.Raise();
    });
    EXPECT_TRUE(EngineWait(signal, 1, -1));
    raiser.join();
    EXPECT_FALSE(EngineWait(signal, 1, 1));
}
