#pragma once

#include "MessageTarget.h"

#include <QObject>
#include <condition_variable>
#include <functional>
#include <mutex>

// The window-message target of a Qt window. Messages from any thread become Qt
// events handled on the thread that owns this object (the GUI thread); `send`
// from another thread blocks until the handler has run. Once closed, nothing is
// delivered any more and a blocked or later `send` returns 0 at once, so that a
// worker never waits on a window that is going away.
class QtMessageTarget : public QObject, public MessageTarget {
    Q_OBJECT
public:
    using Handler = std::function<intptr_t(const WindowMessage&)>;

    explicit QtMessageTarget(Handler handler, QObject* parent = nullptr);
    ~QtMessageTarget() override;

    bool post(WindowMessage message) override;
    intptr_t send(WindowMessage message) override;

    // Drops queued messages of this id (the window does so with stale play
    // indexes after a seek) and hands every other queued message to the handler.
    void DispatchPendingExcept(uint32_t droppedId);

    void Close();

protected:
    bool event(QEvent* event) override;

private:
    struct SendWait;
    intptr_t Deliver(const WindowMessage& message);

    Handler m_handler;
    std::mutex m_lock;
    std::condition_variable m_handled;
    bool m_closed = false;
    uint32_t m_droppedId = 0;
    bool m_dropping = false;
};
