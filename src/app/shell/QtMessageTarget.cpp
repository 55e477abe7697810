#include "QtMessageTarget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <memory>

namespace {

const QEvent::Type kWindowMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

} // namespace

// What a blocked sender waits for; shared so that either side may go first.
struct QtMessageTarget::SendWait {
    bool done = false;
    intptr_t result = 0;
};

namespace {

class WindowMessageEvent : public QEvent {
public:
    WindowMessageEvent(WindowMessage message, std::shared_ptr<void> wait)
        : QEvent(kWindowMessageEvent), m_message(std::move(message)), m_wait(std::move(wait)) {}
    const WindowMessage& Message() const { return m_message; }
    const std::shared_ptr<void>& Wait() const { return m_wait; }

private:
    WindowMessage m_message;
    std::shared_ptr<void> m_wait;
};

} // namespace

QtMessageTarget::QtMessageTarget(Handler handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler)) {}

QtMessageTarget::~QtMessageTarget() {
    Close();
}

void QtMessageTarget::Close() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_closed = true;
    }
    m_handled.notify_all();
}

bool QtMessageTarget::post(WindowMessage message) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_closed) {
            return false;
        }
    }
    QCoreApplication::postEvent(this, new WindowMessageEvent(std::move(message), nullptr));
    return true;
}

intptr_t QtMessageTarget::send(WindowMessage message) {
    if (QThread::currentThread() == thread()) {
        return Deliver(message);
    }
    auto wait = std::make_shared<SendWait>();
    std::unique_lock<std::mutex> guard(m_lock);
    if (m_closed) {
        return 0;
    }
    QCoreApplication::postEvent(this, new WindowMessageEvent(std::move(message), wait));
    m_handled.wait(guard, [&] { return wait->done || m_closed; });
    return wait->done ? wait->result : 0;
}

void QtMessageTarget::DispatchPendingExcept(uint32_t droppedId) {
    m_droppedId = droppedId;
    m_dropping = true;
    QCoreApplication::sendPostedEvents(this, kWindowMessageEvent);
    m_dropping = false;
}

intptr_t QtMessageTarget::Deliver(const WindowMessage& message) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_closed) {
            return 0;
        }
    }
    if (m_dropping && message.id == m_droppedId) {
        return 0;
    }
    return m_handler ? m_handler(message) : 0;
}

bool QtMessageTarget::event(QEvent* event) {
    if (event->type() != kWindowMessageEvent) {
        return QObject::event(event);
    }
    auto* windowEvent = static_cast<WindowMessageEvent*>(event);
    const intptr_t result = Deliver(windowEvent->Message());
    if (windowEvent->Wait()) {
        auto wait = std::static_pointer_cast<SendWait>(windowEvent->Wait());
        {
            std::lock_guard<std::mutex> guard(m_lock);
            wait->done = true;
            wait->result = result;
        }
        m_handled.notify_all();
    }
    return true;
}
