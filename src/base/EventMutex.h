#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

// A two-state lock with no owner: any thread may unlock it, and a thread that
// locks it twice waits on itself. It starts unlocked.
class EventMutex {
public:
    explicit EventMutex(const std::string& name = {});
    EventMutex(const EventMutex&) = delete;
    EventMutex& operator=(const EventMutex&) = delete;

    void Lock();
    // Takes the lock when it comes free within the time-out.
    bool TryLockFor(std::chrono::milliseconds timeout);
    void Unlock();
    // Kept for the owners' tear-down order; the lock needs no release of its own here.
    void Destroy() {}

    const std::string& Name() const { return m_name; }
    void SetName(const std::string& name);

private:
    static constexpr size_t kMaxNameLength = 63;

    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_signalled = true;
    std::string m_name;
};

// Holds an EventMutex for the lifetime of the guard; a null pointer guards nothing.
class EventMutexLock {
public:
    explicit EventMutexLock(EventMutex* mutex) : m_mutex(mutex) {
        if (m_mutex != nullptr) {
            m_mutex->Lock();
        }
    }
    ~EventMutexLock() {
        if (m_mutex != nullptr) {
            m_mutex->Unlock();
        }
    }
    EventMutexLock(const EventMutexLock&) = delete;
    EventMutexLock& operator=(const EventMutexLock&) = delete;

private:
    EventMutex* m_mutex;
};
