#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

// Worker-thread base with a running flag. The body runs while IsRunning() is
// true; Stop() clears the flag and waits for the body to end.
class CMyThread {
public:
    static constexpr uint32_t kInfinite = 0xFFFFFFFFu;

    CMyThread() = default;
    CMyThread(const CMyThread&) = delete;
    CMyThread& operator=(const CMyThread&) = delete;
    // Joins a thread that is still around; derived classes stop theirs first.
    virtual ~CMyThread();

    virtual bool Start();
    // Returns true when the thread has ended within the time-out. A thread that
    // has not is kept and joined by the next Stop or by the destructor, so it
    // never outlives the object it works on.
    virtual bool Stop(uint32_t timeoutMs);
    virtual void WaitWhileRunning(uint32_t ms);

    bool IsRunning() const { return m_running.load() != 0; }
    bool HasThread() const { return m_thread.joinable(); }

protected:
    virtual uint32_t ThreadFunction() = 0;
    void SetRunning(bool running) { m_running.store(running ? 1 : 0); }

private:
    void Trampoline();

    std::thread m_thread;
    std::atomic<int32_t> m_running{0};
    std::mutex m_doneMutex;
    std::condition_variable m_doneChanged;
    bool m_done = true;
};
