#pragma once

#include "MessageTarget.h"

#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

class QtMessageTarget;

// One card tool on a thread of its own. The run outlives the ToolBox that started
// it, so that the window never waits for a tool: a ToolBox that goes away asks a
// speed test to stop and leaves a format to end in the background, where it still
// reports. The run deletes itself once its end message has been handled.
class CardToolRun : public QObject {
    Q_OBJECT
public:
    // Runs on the tool's thread; returns the end message the GUI thread receives.
    using Work = std::function<WindowMessage(CardToolRun& run)>;
    // Runs on the GUI thread with the end message, after the thread has ended.
    using Finish = std::function<void(const WindowMessage& message)>;

    // `stop` (may be empty) tells the tool to end early; it may be called from any thread.
    static CardToolRun* Start(Work work, Finish finish, std::function<void()> stop);

    void SetFinish(Finish finish) { m_finish = std::move(finish); }
    void ShowProgressOn(QProgressBar* bar) { m_bar = bar; }
    void RequestStop();
    bool StopRequested() const { return m_stopRequested.load(); }

    // The tools' progress callback; its context is the run.
    static void Progress(void* context, int percent);
    // Runs that have not reported their end yet.
    static int Running();
    // Serves the GUI's events until every run has reported its end.
    static void WaitForAll();

private:
    CardToolRun(Finish finish, std::function<void()> stop);
    ~CardToolRun() override;
    intptr_t OnEnd(const WindowMessage& message);

    std::thread m_thread;
    std::unique_ptr<QtMessageTarget> m_target;
    Finish m_finish;
    const std::function<void()> m_stop;
    std::atomic<bool> m_stopRequested{false};
    QPointer<QProgressBar> m_bar;
    bool m_ended = false;
};
