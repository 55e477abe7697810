#pragma once

#include "MessageTarget.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

// A message target that keeps every message in arrival order, for tests and
// headless runs. Posted and sent messages land in the same list.
class RecordingMessageTarget : public MessageTarget {
public:
    bool post(WindowMessage message) override;
    // Arrives at once; with blocking sends, waits until TakeSends takes it.
    intptr_t send(WindowMessage message) override;

    // With blocking sends a send waits, as a blocking call into a GUI thread
    // does, until the receiving loop takes it.
    void SetBlockingSends(bool blocking);
    // The receiving loop's turn: takes the sends waiting now into the list and
    // lets their senders go on. Returns how many it took.
    size_t TakeSends();
    // Sends waiting to be taken.
    size_t WaitingSends() const;

    std::vector<WindowMessage> messages() const;
    std::vector<uint32_t> ids() const;
    // Blocks until at least `count` messages have arrived or the time-out passes.
    bool waitForCount(size_t count, std::chrono::milliseconds timeout) const;
    // Blocks until a message with this id has arrived or the time-out passes.
    bool waitForId(uint32_t id, std::chrono::milliseconds timeout) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    std::vector<WindowMessage> m_messages;
    bool m_blockingSends = false;
    std::vector<WindowMessage> m_waitingSends;
    uint64_t m_sendsTaken = 0;
    uint64_t m_sendsMade = 0;
};
