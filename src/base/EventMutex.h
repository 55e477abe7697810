#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// A two-state lock with no owner: any thread may unlock it, and a thread that
// locks it twice waits on itself. It starts unlocked. Waiters take it in the
// order they came: a thread that unlocks and locks again in a loop goes behind
// the threads already waiting, so none of them waits on the loop without bound.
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

    // Waits for the lock with a ticket; false when the deadline came first.
    bool Acquire(std::unique_lock<std::mutex>& lock, const std::chrono::steady_clock::time_point* deadline);
    // Moves the turn past the tickets of waiters that gave up.
    void SkipAbandoned();

    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_signalled = true;
    uint64_t m_nextTicket = 0; // the ticket the next waiter gets
    uint64_t m_serving = 0;    // the ticket whose turn it is
    std::vector<uint64_t> m_abandoned;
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
