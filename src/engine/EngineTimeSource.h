#pragma once

#include <cstdint>

// Where the engine reads its millisecond tick and how it sleeps. The tick is
// monotonic and 64-bit, so it never wraps during a run. Tests install a source
// of their own to step time by hand.
class TimeSource {
public:
    virtual ~TimeSource() = default;
    // Milliseconds since an arbitrary fixed start; never goes backwards.
    virtual int64_t NowMs() = 0;
    // Blocks the calling thread for about `ms` milliseconds; 0 only yields.
    virtual void SleepMs(int64_t ms) = 0;
};

// The operating system's monotonic clock and real sleeps.
TimeSource& SteadyTimeSource();

// The source every engine tick and sleep goes through. Null restores the steady one.
// The installed object must outlive its use; install it before threads start.
void SetEngineTimeSource(TimeSource* source);
TimeSource& EngineTimeSource();
