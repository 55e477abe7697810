#pragma once

#include <QEvent>
#include <QPoint>
#include <chrono>
#include <functional>

class QWidget;

// Runs the GUI event loop until `done` holds; false when it still fails after `limit`.
bool ProcessEventsUntil(const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::seconds(30));
// Runs the event loop for about `duration`.
void ProcessEventsFor(std::chrono::milliseconds duration);

// Hands a mouse event straight to the widget: press, move, release or double
// click at a point of the widget, with `button` changing and `buttons` held.
void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button,
               Qt::MouseButtons buttons);
