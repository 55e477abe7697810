/*
 * Hands out a lock by numbered tickets. Acquire draws a ticket and sleeps until the lock is free
 * and that ticket is being served; Unlock frees the lock and wakes all waiters to check. Tickets
 * of timed-out waiters are remembered until the turn reaches them.
 */
#include "EventMutex.h"

#include <algorithm>

EventMutex::EventMutex(const std::string& name) {
    SetName(name);
}

void EventMutex::SetName(const std::string& name) {
    m_name = name.substr(0, kMaxNameLength);
}

void EventMutex::Lock() {
    std::unique_lock lock(m_mutex);
    Acquire(lock, nullptr);
}

bool EventMutex::TryLockFor(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(m_mutex);
    return Acquire(lock, &deadline);
}

bool EventMutex::Acquire(std::unique_lock<std::mutex>& lock,
                         const std::chrono::steady_clock::time_point* deadline) {
    const uint64_t ticket = m_nextTicket++;
    const auto myTurn = [this, ticket] { return m_signalled && m_serving == ticket; };
    // With a deadline, the condition is tested once more at the time-out, so a lock that is free
    // by then is still taken.
    if (deadline == nullptr) {
        m_released.wait(lock, myTurn);
    } else if (!m_released.wait_until(lock, *deadline, myTurn)) {
        m_abandoned.push_back(ticket);
        SkipAbandoned();
        // The turn may have passed to a waiter that sleeps on a free lock.
        if (m_signalled) {
            m_released.notify_all();
        }
        return false;
    }
    m_signalled = false;
    ++m_serving;
    SkipAbandoned();
    return true;
}

void EventMutex::SkipAbandoned() {
    // With 4 served and 5 abandoned, taking the lock as 4 moves the turn to 5 and this loop on to
    // 6; without it ticket 6 would wait forever.
    for (auto it = std::find(m_abandoned.begin(), m_abandoned.end(), m_serving); it != m_abandoned.end();
         it = std::find(m_abandoned.begin(), m_abandoned.end(), m_serving)) {
        m_abandoned.erase(it);
        ++m_serving;
    }
}

void EventMutex::Unlock() {
    {
        std::lock_guard lock(m_mutex);
        m_signalled = true;
    }
    // Every waiter looks whether its ticket has the turn.
    m_released.notify_all();
}
