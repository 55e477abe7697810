#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// A signalled/non-signalled flag that threads wait on. A manual-reset event stays
// set until Reset and releases every waiter; an auto-reset event releases one
// waiter and clears itself as it does.
class SyncEvent {
public:
    enum class Mode { ManualReset, AutoReset };
    static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

    explicit SyncEvent(Mode mode, bool signalled = false) : m_mode(mode), m_signalled(signalled) {}
    SyncEvent(const SyncEvent&) = delete;
    SyncEvent& operator=(const SyncEvent&) = delete;

    void Set();
    void Reset();
    // True when the event was signalled within the time-out (kInfinite waits for ever).
    bool Wait(uint32_t timeoutMs = kInfinite);
    bool IsSet() const;

private:
    const Mode m_mode;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_signalled;
};
