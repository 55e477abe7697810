#pragma once

#include "core/SyncEvent.h"

#include <cstdint>

// The one play clock that both channel players pace by. All operations work on
// state shared by the whole program, so every player (they derive from this
// class) reads and changes the same time line. Values are milliseconds; after a
// Reset to a group's UTC start they are absolute wall-clock milliseconds of the
// recording. Each operation is atomic to the other threads.
class SyncTimer {
public:
    enum State : int32_t { Stopped = 0, Running = 1, Paused = 2 };

    // Base = ms, elapsed 0, state stopped, speed index back to normal.
    static void Reset(int64_t ms);
    // A new run segment begins now.
    static int32_t Start();
    static int32_t Stop();
    // Banks the running segment at the current speed. Time spent paused or
    // stopped is never banked, however often Pause is called.
    static int32_t Pause();
    // Banks a running segment at the old speed and continues at the new one.
    // An index outside 0..8 changes nothing; returns the index in force.
    static int32_t SetSpeed(int32_t index);
    // At or after base: elapsed = ms - base; before it: base = ms, elapsed 0.
    static void Seek(int64_t ms);
    // The current play time: total + time since the segment began x speed factor.
    static int64_t GetTime();
    static int64_t GetTotal();
    // Moves base (audio drift correction).
    static void AddBase(int64_t delta);

    static int32_t GetSpeed();
    static State GetState();

    // The number of players that have not reached their start point yet.
    static void SetPending(int32_t count);
    static int32_t GetPending();
    // Decrements only while the count is above 0.
    static void DecrementPending();

    // The manual-reset event that releases both players' play threads together.
    static void ResetStartEvent();
    static void SetStartEvent();
    // True once the event is set; false when the time-out passed first.
    static bool WaitStart(uint32_t timeoutMs = SyncEvent::kInfinite);
};
