#include "JobMessageBox.h"

#include "DebugLog.h"

#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// The boxes asked for, shown one after the other on a thread that lives while
// some are waiting and is joined before the next one starts.
class JobBoxes {
public:
    ~JobBoxes() { Wait(); }

    void Install(JobMessageBoxCallback callback) {
        Wait();
        const std::lock_guard lock(m_mutex);
        m_box = std::move(callback);
    }

    void Show(const std::string& text) {
        const std::lock_guard lock(m_mutex);
        if (!m_box) {
            DebugPrint("%s\n", text.c_str());
            return;
        }
        m_waiting.emplace_back(m_box, text);
        if (m_showing) {
            return;
        }
        // A thread that ran out of boxes has nothing left to do but end.
        if (m_thread.joinable()) {
            m_thread.join();
        }
        m_showing = true;
        m_thread = std::thread([this] { ShowWaiting(); });
    }

    void Wait() {
        std::thread ending;
        {
            const std::lock_guard lock(m_mutex);
            ending = std::move(m_thread);
        }
        if (ending.joinable()) {
            ending.join();
        }
    }

private:
    void ShowWaiting() {
        for (;;) {
            std::pair<JobMessageBoxCallback, std::string> next;
            {
                const std::lock_guard lock(m_mutex);
                if (m_waiting.empty()) {
                    m_showing = false;
                    return;
                }
                next = std::move(m_waiting.front());
                m_waiting.pop_front();
            }
            next.first(next.second);
        }
    }

    std::mutex m_mutex;
    JobMessageBoxCallback m_box;
    std::deque<std::pair<JobMessageBoxCallback, std::string>> m_waiting;
    bool m_showing = false;
    std::thread m_thread;
};

JobBoxes& Boxes() {
    static JobBoxes boxes;
    return boxes;
}

} // namespace

void SetJobMessageBox(JobMessageBoxCallback callback) {
    Boxes().Install(std::move(callback));
}

void ShowJobMessageBox(const std::string& text) {
    Boxes().Show(text);
}

void WaitForJobMessageBoxes() {
    Boxes().Wait();
}
