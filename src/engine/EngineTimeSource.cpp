/*
 * Hands out the engine's clock through one process-wide atomic pointer. While that pointer is
 * null, EngineTimeSource falls back to the steady source, a function-local static built on first
 * use, so callers get a valid reference before anything has been installed.
 */
#include "EngineTimeSource.h"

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
};

std::atomic<TimeSource*> g_source{nullptr};

} // namespace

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
