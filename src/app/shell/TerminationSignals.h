#pragma once

#include <QObject>
#include <csignal>

class QSocketNotifier;

// SIGTERM and SIGINT (a logout, Ctrl-C) as a Qt signal on the GUI thread, so
// that the program can end as when its window is closed. A second signal while
// the first is being handled ends the process at once. One object at a time;
// its destructor puts the earlier handlers back.
class TerminationSignals : public QObject {
    Q_OBJECT
public:
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;
    TerminationSignals(const TerminationSignals&) = delete;
    TerminationSignals& operator=(const TerminationSignals&) = delete;

signals:
    void requested(int signalNumber);

private:
    void OnReadable();

    int m_pipe[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
    struct sigaction m_previousTerm {};
    struct sigaction m_previousInt {};
};
