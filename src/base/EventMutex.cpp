#include "EventMutex.h"

EventMutex::EventMutex(const std::string& name) {
    SetName(name);
}

void EventMutex::SetName(const std::string& name) {
    m_name = name.substr(0, kMaxNameLength);
}

void EventMutex::Lock() {
    std::unique_lock lock(m_mutex);
    m_released.wait(lock, [this] { return m_signalled; });
    m_signalled = false;
}

bool EventMutex::TryLockFor(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    if (!m_released.wait_for(lock, timeout, [this] { return m_signalled; })) {
        return false;
    }
    m_signalled = false;
    return true;
}

void EventMutex::Unlock() {
    {
        std::lock_guard lock(m_mutex);
        m_signalled = true;
    }
    m_released.notify_one();
}
