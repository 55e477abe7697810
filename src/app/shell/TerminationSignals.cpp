#include "TerminationSignals.h"

#include <QSocketNotifier>
#include <atomic>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<int> g_writeEnd{-1};
std::atomic<bool> g_pending{false};

// Only async-signal-safe calls here: the GUI thread does the work.
void OnSignal(int number) {
    if (g_pending.exchange(true)) {
        _exit(128 + number);
    }
    const int fd = g_writeEnd.load();
    if (fd >= 0) {
        const char byte = static_cast<char>(number);
        [[maybe_unused]] const ssize_t written = write(fd, &byte, 1);
    }
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    if (pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_pipe[0] = m_pipe[1] = -1;
        return;
    }
    g_pending = false;
    g_writeEnd = m_pipe[1];
    m_notifier = new QSocketNotifier(m_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::OnReadable);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, &m_previousTerm);
    sigaction(SIGINT, &action, &m_previousInt);
}

TerminationSignals::~TerminationSignals() {
    if (m_pipe[0] < 0) {
        return;
    }
    sigaction(SIGTERM, &m_previousTerm, nullptr);
    sigaction(SIGINT, &m_previousInt, nullptr);
    g_writeEnd = -1;
    delete m_notifier;
    close(m_pipe[0]);
    close(m_pipe[1]);
}

void TerminationSignals::OnReadable() {
    char byte = 0;
    while (read(m_pipe[0], &byte, 1) == 1) {
        emit requested(static_cast<unsigned char>(byte));
    }
}
