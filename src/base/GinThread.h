#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <system_error>
#include <thread>
#include <type_traits>

// Base of the engine's long-lived threads. A class may derive from several
// instantiations with different tag types T to own several threads; each has
// its own ThreadFunction override, told apart by the argument type. When T is
// the owning class itself the argument is the owner, otherwise it is null.
//
// The body polls StopRequested() and returns; nothing stops it from outside.
// Owners call Stop() in their own destructors, before this base goes away.
template <typename T> class GinThread {
public:
    enum State : int32_t { StartRequested = 0, Running = 1, Finished = 2 };
    using ExitCallback = void (*)(uint32_t);

    GinThread() = default;
    GinThread(const GinThread&) = delete;
    GinThread& operator=(const GinThread&) = delete;

    virtual ~GinThread() {
        if (m_alive.load()) {
            std::fputs("Panic: ~GinThread() alive \n", stdout);
            m_stopRequest.store(true);
        }
        // Never leave a thread running on a destroyed object.
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    // Returns once the body has been entered (or has already returned).
    bool Start() {
        if (m_alive.load()) {
            return true;
        }
        if (!StartNoWait()) {
            return false;
        }
        m_state.wait(StartRequested);
        return true;
    }

    bool StartNoWait() {
        if (m_alive.load()) {
            return true;
        }
        m_state.store(StartRequested);
        if (m_thread.joinable()) {
            m_thread.join();
        }
        try {
            m_thread = std::thread(&GinThread::ThreadProcedure, this);
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    // Asks the body to return and waits until it has. Call from another thread.
    void Stop() {
        if (m_alive.load()) {
            m_stopRequest.store(true);
            m_alive.wait(true);
        }
        if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
            m_thread.join();
        }
    }

    bool StopRequested() const { return m_stopRequest.load(); }
    void RequestStop() { m_stopRequest.store(true); }
    bool IsAlive() const { return m_alive.load(); }
    State GetState() const { return m_state.load(); }

    void SetExitCallback(ExitCallback callback, uint32_t argument) {
        m_exitCallback = callback;
        m_exitArgument = argument;
    }

protected:
    virtual void ThreadFunction(T* data) = 0;

private:
    void ThreadProcedure() {
        m_stopRequest.store(false);
        m_alive.store(true);
        m_state.store(Running);
        m_state.notify_all();
        T* data = nullptr;
        if constexpr (std::is_base_of_v<GinThread<T>, T>) {
            data = static_cast<T*>(this);
        }
        ThreadFunction(data);
        if (m_exitCallback != nullptr) {
            m_exitCallback(m_exitArgument);
        }
        m_state.store(Finished);
        m_alive.store(false);
        m_alive.notify_all();
    }

    std::thread m_thread;
    std::atomic<State> m_state{StartRequested};
    std::atomic<bool> m_stopRequest{false};
    std::atomic<bool> m_alive{false};
    uint32_t m_exitArgument = 0;
    ExitCallback m_exitCallback = nullptr;
};
