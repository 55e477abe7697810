#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>
#include <QThread>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// Runs the event loop until `done` holds or `limit` passes; false on time-out.
inline bool SpinUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limit.count()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Runs a script in the view's page and waits for its result (invalid on time-out).
inline QVariant RunPageScript(QWebEngineView* view, const QString& script) {
    auto result = std::make_shared<std::optional<QVariant>>();
    view->page()->runJavaScript(script, [result](const QVariant& value) { *result = value; });
    SpinUntil([&] { return result->has_value(); }, std::chrono::seconds(10));
    return result->value_or(QVariant());
}

// The page's own account of what it shows.
inline QVariantMap PageState(QWebEngineView* view) {
    return RunPageScript(view, QStringLiteral("MapPageState()")).toMap();
}
