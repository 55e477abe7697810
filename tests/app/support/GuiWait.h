#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QWidget>
#include <chrono>
#include <functional>
#include <thread>

// Runs the GUI's events until `done` holds; false when it still fails after
// `limit` (a liveness bound for work on engine threads, not a measure of speed).
inline bool WaitForGui(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs the GUI's events for a while (to see that something does not happen).
inline void RunGuiFor(std::chrono::milliseconds period) {
    WaitForGui([] { return false; }, period);
}

// A mouse event delivered straight to a widget, at a point in its own pixels.
inline void SendMouse(QWidget* widget, QEvent::Type type, const QPoint& at,
                      Qt::MouseButton button = Qt::LeftButton) {
    const QPointF local(at);
    const Qt::MouseButtons buttons =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, local, widget->mapToGlobal(local),
                      type == QEvent::MouseMove ? Qt::NoButton : button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}
