#pragma once

#include <QDialog>
#include <atomic>
#include <functional>
#include <thread>

class QLabel;
class QProgressBar;

// Runs a long task on a worker thread while the GUI thread keeps serving every
// window in a local event loop; a small waiting window appears only when the
// task takes more than a second. The task builds plain data and touches no
// widget; its result is returned once it has ended.
class CWaitDialog : public QDialog {
    Q_OBJECT
public:
    using Task = std::function<int(CWaitDialog&)>;

    explicit CWaitDialog(QWidget* parent = nullptr);
    ~CWaitDialog() override;

    int RunWaitTask(Task task, int total, bool showProgress);
    // Progress from the task (any thread); false once the user asked to cancel.
    bool Step(int i);
    bool Cancelled() const { return m_bCancel.load(); }
    // Cancel asks the task to stop; the window stays until the task has ended.
    void reject() override;

signals:
    void taskDone();
    void stepped(int i);

private:
    void ApplyStep(int i);

    QLabel* m_text = nullptr;
    QProgressBar* m_progress = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_bCancel{false};
    bool m_bShowProgress = false;
    int m_nTotal = 0;
    int m_nResult = 0;
};
