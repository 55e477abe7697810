#include "CWaitDialog.h"

#include "LangString.h"

#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr uint32_t kBooting = 215;
constexpr uint32_t kPleaseWait = 216;
constexpr uint32_t kExecuting = 217;
constexpr int kShowAfterMs = 1000;

QString StepText(uint32_t id, int i, int total) {
    return QStringLiteral("%1 %2 / %3").arg(QString::fromStdString(LoadLangString(id))).arg(i).arg(total);
}

} // namespace

CWaitDialog::CWaitDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("277"));
    auto* layout = new QVBoxLayout(this);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("1157"));
    m_text->setAlignment(Qt::AlignCenter);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("1158"));
    m_progress->setTextVisible(false);
    layout->addWidget(m_text);
    layout->addWidget(m_progress);
    connect(this, &CWaitDialog::stepped, this, &CWaitDialog::ApplyStep, Qt::QueuedConnection);
}

CWaitDialog::~CWaitDialog() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

int CWaitDialog::RunWaitTask(Task task, int total, bool showProgress) {
    m_nTotal = total;
    m_bShowProgress = showProgress;
    m_bCancel = false;
    if (showProgress) {
        m_progress->setRange(0, total);
        m_progress->setValue(0);
    } else {
        // A plain waiting window without caption and with a running bar.
        setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
        m_progress->setRange(0, 0);
        m_text->setText(QString::fromStdString(LoadLangString(kBooting)));
        resize(450, 200);
    }

    QEventLoop loop;
    connect(this, &CWaitDialog::taskDone, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QTimer showTimer;
    showTimer.setSingleShot(true);
    connect(&showTimer, &QTimer::timeout, this, [this] {
        if (parentWidget() != nullptr) {
            move(parentWidget()->geometry().center() - rect().center());
        }
        show();
    });
    showTimer.start(kShowAfterMs);

    m_thread = std::thread([this, task = std::move(task)] {
        const int result = task ? task(*this) : 0;
        m_nResult = result;
        emit taskDone();
    });
    loop.exec();
    m_thread.join();
    showTimer.stop();
    hide();
    if (!m_bCancel && m_bShowProgress) {
        m_progress->setValue(m_nTotal);
    }
    return m_nResult;
}

bool CWaitDialog::Step(int i) {
    emit stepped(i);
    return !m_bCancel.load();
}

void CWaitDialog::ApplyStep(int i) {
    if (i < 0 || i > m_nTotal || !m_bShowProgress) {
        return;
    }
    m_progress->setValue(i);
    m_text->setText(StepText(kPleaseWait, i, m_nTotal));
    setWindowTitle(StepText(kExecuting, i, m_nTotal));
}

void CWaitDialog::reject() {
    m_bCancel = true;
}
