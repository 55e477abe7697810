#include "CardToolRun.h"

#include "QtMessageTarget.h"

#include <QEventLoop>
#include <QProgressBar>
#include <QTimer>

namespace {

// Counted on the GUI thread only: runs start and end there.
int g_running = 0;

} // namespace

CardToolRun::CardToolRun(Finish finish, std::function<void()> stop)
    : m_target(
          std::make_unique<QtMessageTarget>([this](const WindowMessage& message) { return OnEnd(message); })),
      m_finish(std::move(finish)), m_stop(std::move(stop)) {}

CardToolRun::~CardToolRun() {
    // Only reached after the end message, when the thread has returned.
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

CardToolRun* CardToolRun::Start(Work work, Finish finish, std::function<void()> stop) {
    auto* run = new CardToolRun(std::move(finish), std::move(stop));
    ++g_running;
    WindowHandle target = run->m_target.get();
    run->m_thread = std::thread([run, target, work = std::move(work)] { target->post(work(*run)); });
    return run;
}

void CardToolRun::RequestStop() {
    m_stopRequested = true;
    if (m_stop) {
        m_stop();
    }
}

void CardToolRun::Progress(void* context, int percent) {
    auto* run = static_cast<CardToolRun*>(context);
    // A stop asked for before the tool began listening is repeated while it runs.
    if (run->m_stopRequested && run->m_stop) {
        run->m_stop();
    }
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
    m_thread.join(); // its last act was this message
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
        poll.start(20);
        loop.exec();
    }
}
