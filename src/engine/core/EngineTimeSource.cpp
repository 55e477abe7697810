/*
 * Supplies the engine's clock and sleeps, falling back to the steady clock while no source is
 * installed, and the wake-up flag that lets a wait end early.
 */
#include "core/EngineTimeSource.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

class SteadyClockSource : public TimeSource {
public:
    int64_t NowMs() override {
        const auto since = std::chrono::steady_clock::now().time_since_epoch();
        return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    }

    void SleepMs(int64_t ms) override {
        if (ms <= 0) {
            std::this_thread::yield();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }

    bool WaitMs(WakeSignal& signal, int64_t /*stepMs*/, int64_t deadlineMs) override {
        return signal.Wait(deadlineMs);
    }
};

std::atomic<TimeSource*> g_source{nullptr};

} // namespace

void WakeSignal::Raise() {
    {
        std::lock_guard lock(m_mutex);
        m_raised = true;
    }
    // Notified after the lock is released, so that a woken thread need not block on a mutex still
    // held here.
    m_changed.notify_all();
}

bool WakeSignal::Wait(int64_t ms) {
    std::unique_lock lock(m_mutex);
    const auto raised = [this] { return m_raised; };
    bool woken = true;
    if (ms < 0) {
        m_changed.wait(lock, raised);
    } else {
        // The predicate form returns the flag's value at the deadline, so a wake-up raised just
        // then still counts.
        woken = m_changed.wait_for(lock, std::chrono::milliseconds(ms), raised);
    }
    // Cleared under the lock; several raises before this point count as one wake-up.
    m_raised = false;
    return woken;
}

TimeSource& SteadyTimeSource() {
    static SteadyClockSource source;
    return source;
}

void SetEngineTimeSource(TimeSource* source) {
    g_source.store(source);
}

TimeSource& EngineTimeSource() {
    TimeSource* source = g_source.load();
    return source != nullptr ? *source : SteadyTimeSource();
}
