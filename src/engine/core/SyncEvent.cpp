/*
 * Builds a waitable event from a flag, a mutex and a condition variable. The flag keeps a Set that
 * comes before the Wait.
 */
#include "core/SyncEvent.h"

#include <chrono>

void SyncEvent::Set() {
    {
        std::lock_guard lock(m_mutex);
        m_signalled = true;
    }
    if (m_mode == Mode::ManualReset) {
        m_changed.notify_all();
    } else {
        m_changed.notify_one();
    }
}

void SyncEvent::Reset() {
    std::lock_guard lock(m_mutex);
    m_signalled = false;
}

bool SyncEvent::Wait(uint32_t timeoutMs) {
    std::unique_lock lock(m_mutex);
    const auto signalled = [this] { return m_signalled; };
    if (timeoutMs == kInfinite) {
        m_changed.wait(lock, signalled);
    } else if (!m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), signalled)) {
        return false;
    }
    // Cleared under the lock the wait returned with, so no second waiter can take the same signal.
    if (m_mode == Mode::AutoReset) {
        m_signalled = false;
    }
    return true;
}

bool SyncEvent::IsSet() const {
    std::lock_guard lock(m_mutex);
    return m_signalled;
}
