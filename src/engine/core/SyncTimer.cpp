/*
 * Keeps the program's one play clock as a few numbers behind a mutex. The play time is total plus
 * the ticks since tickReference, scaled by the factor of the current speed. Start opens a segment
 * by moving tickReference to now, and Pause and SetSpeed fold a running segment into elapsed
 * before they change state or speed. The pending count and the start event stand apart from the
 * clock and do not take its mutex.
 */
#include "core/SyncTimer.h"

#include "core/TimeValues.h"

#include <atomic>
#include <mutex>

namespace {

// total equals base + elapsed whenever the mutex is free, so code that changes either one must
// recompute total before it unlocks.
struct ClockState {
    int64_t base = 0;
    int64_t elapsed = 0;
    int64_t total = 0;
    int64_t tickReference = 0;
    int32_t speed = kNormalSpeedIndex;
    SyncTimer::State state = SyncTimer::Stopped;
};

// Held only for a few arithmetic steps, so the play threads' frequent reads never wait long.
std::mutex g_clockMutex;
ClockState g_clock;
std::atomic<int32_t> g_pending{0};
SyncEvent g_startEvent(SyncEvent::Mode::ManualReset);

// The caller holds g_clockMutex. The fraction is cut off: 1001 ms at index 3 (factor 0.5) gives
// 500.
int64_t ScaledSince(const ClockState& clock, int64_t now) {
    return static_cast<int64_t>(static_cast<double>(now - clock.tickReference) *
                                SpeedFactorTable[clock.speed]);
}

// Only a running clock has a segment to bank: a second Pause, or a speed change
// while paused or before the first Start, must not count the idle time as played.
void AccumulateSegment(ClockState& clock) {
    if (clock.state != SyncTimer::Running) {
        return;
    }
    clock.elapsed += ScaledSince(clock, GetTickCountMs());
    clock.total = clock.base + clock.elapsed;
    // Moving the reference keeps GetTime from adding the banked segment a second time on top of
    // total.
    clock.tickReference = GetTickCountMs();
}

} // namespace

void SyncTimer::Reset(int64_t ms) {
    std::lock_guard lock(g_clockMutex);
    g_clock.state = Stopped;
    g_clock.base = ms;
    g_clock.elapsed = 0;
    g_clock.total = ms;
    g_clock.tickReference = GetTickCountMs();
    g_clock.speed = kNormalSpeedIndex;
}

int32_t SyncTimer::Start() {
    std::lock_guard lock(g_clockMutex);
    g_clock.tickReference = GetTickCountMs();
    g_clock.state = Running;
    return 0;
}

int32_t SyncTimer::Stop() {
    std::lock_guard lock(g_clockMutex);
    g_clock.state = Stopped;
    return 0;
}

int32_t SyncTimer::Pause() {
    std::lock_guard lock(g_clockMutex);
    AccumulateSegment(g_clock);
    g_clock.state = Paused;
    return 0;
}

int32_t SyncTimer::SetSpeed(int32_t index) {
    std::lock_guard lock(g_clockMutex);
    if (!IsValidSpeedIndex(index)) {
        return g_clock.speed;
    }
    // Banking comes before the new index is stored, or the past segment would be scaled by the new
    // factor: 1000 ms played at 1.0 would count as 2000 after a change to index 5.
    AccumulateSegment(g_clock);
    g_clock.speed = index;
    return index;
}

void SyncTimer::Seek(int64_t ms) {
    std::lock_guard lock(g_clockMutex);
    // With base 5000, a seek to 8000 sets elapsed to 3000, while a seek to 2000 moves base to
    // 2000. Either way total becomes ms, and state and speed stay as they are.
    if (ms >= g_clock.base) {
        g_clock.elapsed = ms - g_clock.base;
    } else {
        g_clock.base = ms;
        g_clock.elapsed = 0;
    }
    g_clock.total = g_clock.base + g_clock.elapsed;
    g_clock.tickReference = GetTickCountMs();
}

int64_t SyncTimer::GetTime() {
    std::lock_guard lock(g_clockMutex);
    const double since = static_cast<double>(GetTickCountMs() - g_clock.tickReference);
    return static_cast<int64_t>(since * SpeedFactorTable[g_clock.speed] + static_cast<double>(g_clock.total));
}

int64_t SyncTimer::GetTotal() {
    std::lock_guard lock(g_clockMutex);
    return g_clock.total;
}

void SyncTimer::AddBase(int64_t delta) {
    std::lock_guard lock(g_clockMutex);
    g_clock.base += delta;
    g_clock.total = g_clock.base + g_clock.elapsed;
}

int32_t SyncTimer::GetSpeed() {
    std::lock_guard lock(g_clockMutex);
    return g_clock.speed;
}

SyncTimer::State SyncTimer::GetState() {
    std::lock_guard lock(g_clockMutex);
    return g_clock.state;
}

void SyncTimer::SetPending(int32_t count) {
    g_pending.store(count);
}

int32_t SyncTimer::GetPending() {
    return g_pending.load();
}

void SyncTimer::DecrementPending() {
    int32_t count = g_pending.load();
    // A failed exchange reloads count with the current value, so the test against 0 is repeated
    // and racing threads cannot take the count below 0.
    while (count > 0 && !g_pending.compare_exchange_weak(count, count - 1)) {
    }
}

void SyncTimer::ResetStartEvent() {
    g_startEvent.Reset();
}

void SyncTimer::SetStartEvent() {
    g_startEvent.Set();
}

bool SyncTimer::WaitStart(uint32_t timeoutMs) {
    return g_startEvent.Wait(timeoutMs);
}
