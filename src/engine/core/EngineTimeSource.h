#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// A wake-up that an engine thread waits for beside its deadline: a frame queued or
// taken, a command, a seek, a stop. A wake-up raised while nobody waits is kept
// until the next wait takes it, so none is lost between a check and the wait.
class WakeSignal {
public:
    void Raise();
    // Waits up to `ms` real milliseconds (negative: without limit) for a wake-up and
    // takes it. True when woken, false at the deadline.
    bool Wait(int64_t ms);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_raised = false;
};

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
    // Blocks until `signal` is raised or `deadlineMs` have passed (negative: no
    // deadline); true when the signal ended the wait. A source with a time of its own
    // (a test's) sleeps `stepMs` instead, the step of a polling loop, so that such
    // waits move its time exactly as before, and reports false.
    virtual bool WaitMs(WakeSignal& signal, int64_t stepMs, int64_t deadlineMs) {
        (void)signal;
        (void)deadlineMs;
        SleepMs(stepMs);
        return false;
    }
};

// The operating system's monotonic clock and real sleeps.
TimeSource& SteadyTimeSource();

// The source every engine tick and sleep goes through. Null restores the steady one.
// The installed object must outlive its use; install it before threads start.
void SetEngineTimeSource(TimeSource* source);
TimeSource& EngineTimeSource();

// Waits through the engine's time source; see TimeSource::WaitMs.
inline bool EngineWait(WakeSignal& signal, int64_t stepMs, int64_t deadlineMs) {
    return EngineTimeSource().WaitMs(signal, stepMs, deadlineMs);
}
