#pragma once

#include "KVCardInterface.h"
#include "MessageTarget.h"

#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <functional>
#include <memory>

class QtMessageTarget;

// One card tool, run as a job of the engine's card-job worker, as the GUI thread
// sees it. The run outlives the ToolBox that started it, so that the window never
// waits for a tool: a ToolBox that goes away asks a speed test to stop and leaves
// a format to end in the background, where it still reports. The run deletes
// itself once its end message has been handled.
class CardToolRun : public QObject {
    Q_OBJECT
public:
    // Runs on the GUI thread with the end message.
    using Finish = std::function<void(const WindowMessage& message)>;

    // Hands the tool to the engine's worker; null when it was not taken, with the
    // refusal in `status` (kCardJobBusy while another card job runs).
    static CardToolRun* Start(KVEngineHandle engine, CardToolJob job, Finish finish, int& status);

    void SetFinish(Finish finish) { m_finish = std::move(finish); }
    void ShowProgressOn(QProgressBar* bar) { m_bar = bar; }
    // Ends a speed test early; a format or restore runs on.
    void RequestStop();

    // Runs that have not reported their end yet.
    static int Running();
    // Serves the GUI's events until every run has reported its end.
    static void WaitForAll();

private:
    CardToolRun(KVEngineHandle engine, Finish finish);
    ~CardToolRun() override;
    // The tool's progress callback, on the worker's thread; its context is the run.
    static void Progress(void* context, int percent);
    intptr_t OnEnd(const WindowMessage& message);

    const KVEngineHandle m_engine;
    std::unique_ptr<QtMessageTarget> m_target;
    Finish m_finish;
    QPointer<QProgressBar> m_bar;
    bool m_ended = false;
};
