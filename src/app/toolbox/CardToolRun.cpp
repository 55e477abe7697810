/*
 * Starts a card tool on the engine's worker and brings its progress and its end back to the GUI
 * thread. Start gives the engine the run's own message target and the run as callback context;
 * Progress queues each percentage to the bar, and OnEnd hands the end message to the finish
 * callback and schedules the deletion. A count of open runs tells WaitForAll when the last one has
 * ended.
 */
#include "CardToolRun.h"

#include "QtMessageTarget.h"

#include <QEventLoop>
#include <QProgressBar>
#include <QTimer>

namespace {

// Counted on the GUI thread only: runs start and end there.
int g_running = 0;

} // namespace

CardToolRun::CardToolRun(KVEngineHandle engine, Finish finish)
    : m_engine(engine), m_target(std::make_unique<QtMessageTarget>(
                            [this](const WindowMessage& message) { return OnEnd(message); })),
      m_finish(std::move(finish)) {}

CardToolRun::~CardToolRun() = default;

CardToolRun* CardToolRun::Start(KVEngineHandle engine, CardToolJob job, Finish finish, int& status) {
    auto* run = new CardToolRun(engine, std::move(finish));
    job.reportTo = run->m_target.get();
    job.progress = &CardToolRun::Progress;
    job.context = run;
    status = KV_StartCardTool(engine, std::move(job));
    // A refused run was not counted yet, so it is deleted directly and does not go through OnEnd.
    if (status != kCardOk) {
        delete run;
        return nullptr;
    }
    ++g_running;
    return run;
}

void CardToolRun::RequestStop() {
    KV_StopCardTool(m_engine);
}

void CardToolRun::Progress(void* context, int percent) {
    auto* run = static_cast<CardToolRun*>(context);
    // The run stays until the end message, which the worker posts after its last progress.
    QMetaObject::invokeMethod(
        run,
        [run, percent] {
            if (run->m_bar) {
                run->m_bar->setValue(percent);
            }
        },
        Qt::QueuedConnection);
}

intptr_t CardToolRun::OnEnd(const WindowMessage& message) {
    if (m_ended) {
        return 0;
    }
    m_ended = true;
    // Drops before the callback runs, so Running() called from inside it no longer includes this
    // run.
    --g_running;
    const Finish finish = std::move(m_finish);
    deleteLater();
    if (finish) {
        finish(message);
    }
    return 0;
}

int CardToolRun::Running() {
    return g_running;
}

void CardToolRun::WaitForAll() {
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&loop] {
        if (g_running == 0) {
            loop.quit();
        }
    });
    while (g_running > 0) {
        // Nothing signals a drop of the count, so the timer looks at it every 20 ms.
        poll.start(20);
        loop.exec();
    }
}
