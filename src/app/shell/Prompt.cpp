#include "Prompt.h"

#include "LangString.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>
#include <mutex>
#include <utility>

namespace {

constexpr uint32_t kWarningCaption = 147;

std::mutex g_handlerLock;
PromptHandler g_handler;

QMessageBox::Icon BoxIcon(PromptIcon icon) {
    switch (icon) {
    case PromptIcon::Information:
        return QMessageBox::Information;
    case PromptIcon::Warning:
        return QMessageBox::Warning;
    case PromptIcon::Stop:
        return QMessageBox::Critical;
    case PromptIcon::Question:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

PromptAnswer ShowBox(const PromptRequest& request) {
    const std::string caption =
        request.caption == PromptCaption::Warning ? LoadLangString(kWarningCaption) : ProgramName();
    QMessageBox box(BoxIcon(request.icon), QString::fromStdString(caption),
                    QString::fromStdString(request.text), QMessageBox::NoButton, request.parent);
    if (request.question) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? PromptAnswer::Yes : PromptAnswer::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return PromptAnswer::Ok;
}

PromptAnswer Run(PromptRequest request) {
    if (request.text.empty()) {
        request.text = LoadLangString(request.stringId);
    }
    PromptHandler handler;
    {
        std::lock_guard<std::mutex> guard(g_handlerLock);
        handler = g_handler;
    }
    if (handler) {
        return handler(request);
    }
    return ShowBox(request);
}

} // namespace

PromptHandler SetPromptHandler(PromptHandler handler) {
    std::lock_guard<std::mutex> guard(g_handlerLock);
    return std::exchange(g_handler, std::move(handler));
}

void ShowPrompt(QWidget* parent, uint32_t stringId, PromptIcon icon, PromptCaption caption,
                const std::string& text) {
    Run({stringId, text, icon, caption, false, parent});
}

bool AskPrompt(QWidget* parent, uint32_t stringId, PromptCaption caption, const std::string& text,
               PromptIcon icon) {
    return Run({stringId, text, icon, caption, true, parent}) == PromptAnswer::Yes;
}

std::string ProgramName() {
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? std::string("tbkviewer") : name.toStdString();
}
