/*
 * Collects messages in one list under a mutex and lets other threads wait for them to arrive. A
 * post is listed at once; a blocking send parks its message and sleeps until TakeSends moves it to
 * the list. Waiting readers and blocked senders share one condition variable, so changes wake them
 * all and each tests its own condition.
 */
#include "RecordingMessageTarget.h"

#include <algorithm>

bool RecordingMessageTarget::post(WindowMessage message) {
    {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(std::move(message));
    }
    m_arrived.notify_all();
    return true;
}

intptr_t RecordingMessageTarget::send(WindowMessage message) {
    std::unique_lock lock(m_mutex);
    if (!m_blockingSends) {
        // post locks the same non-recursive mutex, so holding it here would deadlock.
        lock.unlock();
        post(std::move(message));
        return 0;
    }
    m_waitingSends.push_back(std::move(message));
    // With senders holding tickets 1 and 2, TakeSends sets m_sendsTaken to 2 and frees both; a
    // later sender with ticket 3 waits for the next call.
    const uint64_t ticket = ++m_sendsMade;
    m_arrived.notify_all();
    m_arrived.wait(lock, [&] { return m_sendsTaken >= ticket; });
    return 0;
}

void RecordingMessageTarget::SetBlockingSends(bool blocking) {
    std::lock_guard lock(m_mutex);
    // Senders already blocked stay so after switching this off, until TakeSends runs.
    m_blockingSends = blocking;
}

size_t RecordingMessageTarget::TakeSends() {
    size_t taken = 0;
    {
        std::lock_guard lock(m_mutex);
        taken = m_waitingSends.size();
        for (WindowMessage& message : m_waitingSends) {
            m_messages.push_back(std::move(message));
        }
        m_waitingSends.clear();
        m_sendsTaken = m_sendsMade;
    }
    m_arrived.notify_all();
    return taken;
}

size_t RecordingMessageTarget::WaitingSends() const {
    std::lock_guard lock(m_mutex);
    return m_waitingSends.size();
}

std::vector<WindowMessage> RecordingMessageTarget::messages() const {
    std::lock_guard lock(m_mutex);
    return m_messages;
}

std::vector<uint32_t> RecordingMessageTarget::ids() const {
    std::lock_guard lock(m_mutex);
    std::vector<uint32_t> result;
    result.reserve(m_messages.size());
    for (const auto& message : m_messages) {
        result.push_back(message.id);
    }
    return result;
}

bool RecordingMessageTarget::waitForCount(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    // Returns at once if enough messages are listed already. Parked sends do not count.
    return m_arrived.wait_for(lock, timeout, [&] { return m_messages.size() >= count; });
}

bool RecordingMessageTarget::waitForId(uint32_t id, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(m_mutex);
    return m_arrived.wait_for(lock, timeout, [&] {
        return std::any_of(m_messages.begin(), m_messages.end(),
                           [id](const WindowMessage& message) { return message.id == id; });
    });
}

void RecordingMessageTarget::clear() {
    std::lock_guard lock(m_mutex);
    // Parked sends and the ticket counters stay, so blocked senders still need TakeSends.
    m_messages.clear();
}
