#include "CMyThread.h"

#include "DebugLog.h"

#include <chrono>
#include <system_error>

CMyThread::~CMyThread() {
    m_running.store(0);
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool CMyThread::Start() {
    m_running.store(1);
    if (m_thread.joinable()) {
        // A finished body, or one a timed-out Stop left behind: wait for it first.
        m_thread.join();
    }
    {
        std::lock_guard lock(m_doneMutex);
        m_done = false;
    }
    try {
        m_thread = std::thread(&CMyThread::Trampoline, this);
    } catch (const std::system_error&) {
        std::lock_guard lock(m_doneMutex);
        m_done = true;
        return false;
    }
    return true;
}

bool CMyThread::Stop(uint32_t timeoutMs) {
    m_running.store(0);
    if (!m_thread.joinable()) {
        return true;
    }
    std::unique_lock lock(m_doneMutex);
    bool ended = true;
    if (timeoutMs == kInfinite) {
        m_doneChanged.wait(lock, [this] { return m_done; });
    } else {
        ended = m_doneChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_done; });
    }
    lock.unlock();
    if (!ended) {
        DebugPrint("<ASSERT>: someone thread death waiting...\n");
        return false;
    }
    m_thread.join();
    return true;
}

void CMyThread::WaitWhileRunning(uint32_t ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (m_running.load() != 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void CMyThread::Trampoline() {
    ThreadFunction();
    {
        std::lock_guard lock(m_doneMutex);
        m_done = true;
    }
    m_doneChanged.notify_all();
}
