#pragma once

#include "CardToolJob.h"
#include "MessageTarget.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

// The report target of a card tool: keeps the end messages and their outcomes.
class ToolReportTarget : public MessageTarget {
public:
    bool post(WindowMessage message) override {
        {
            std::lock_guard lock(m_mutex);
            m_ids.push_back(message.id);
            if (const auto* outcome = std::any_cast<CardToolOutcome>(&message.payload)) {
                m_outcomes.push_back(*outcome);
            }
        }
        m_changed.notify_all();
        return true;
    }
    intptr_t send(WindowMessage message) override {
        post(std::move(message));
        return 0;
    }

    // The outcome of the next end message, when it is `id` and comes in time.
    std::optional<CardToolOutcome> WaitFor(uint32_t id, std::chrono::milliseconds limit) {
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, limit, [&] { return m_ids.size() > m_taken; })) {
            return std::nullopt;
        }
        const size_t at = m_taken++;
        if (m_ids[at] != id || m_outcomes.size() != m_ids.size()) {
            return std::nullopt;
        }
        return m_outcomes[at];
    }
    std::vector<uint32_t> Ids() const {
        std::lock_guard lock(m_mutex);
        return m_ids;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<uint32_t> m_ids;
    std::vector<CardToolOutcome> m_outcomes;
    size_t m_taken = 0;
};
