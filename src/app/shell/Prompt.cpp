#include "Prompt.h"

#include "LangString.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <algorithm>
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

// The window a box belongs over: the raising widget's own window once it is on
// screen, else the nearest shown window it belongs to (a dialog still being set
// up raises boxes before it is shown), else the window the user works in.
QWidget* AnchorWindow(QWidget* raiser) {
    for (QWidget* widget = raiser; widget != nullptr; widget = widget->parentWidget()) {
        QWidget* window = widget->window();
        if (window->isVisible() && !window->isMinimized()) {
            return window;
        }
        widget = window;
    }
    if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal->isVisible()) {
        return modal;
    }
    if (QWidget* active = QApplication::activeWindow(); active != nullptr && active->isVisible()) {
        return active;
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top->isWindow() && !top->isMinimized() && top->windowType() != Qt::ToolTip &&
            top->windowType() != Qt::Popup) {
            return top;
        }
    }
    return nullptr;
}

// A message box centred on the window that raised it, kept on that window's screen.
class CentredBox : public QMessageBox {
public:
    CentredBox(Icon icon, const QString& title, const QString& text, QWidget* raiser)
        : QMessageBox(icon, title, text, NoButton, raiser), m_anchor(AnchorWindow(raiser)) {}

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event); // sizes the box
        if (m_anchor == nullptr) {
            return;
        }
        const QRect around = m_anchor->frameGeometry();
        QRect placed(QPoint(0, 0), frameGeometry().size());
        placed.moveCenter(around.center());
        if (const QScreen* screen = m_anchor->screen()) {
            const QRect available = screen->availableGeometry();
            placed.moveLeft(std::clamp(placed.left(), available.left(),
                                       std::max(available.left(), available.right() - placed.width() + 1)));
            placed.moveTop(std::clamp(placed.top(), available.top(),
                                      std::max(available.top(), available.bottom() - placed.height() + 1)));
        }
        move(placed.topLeft());
    }

private:
    QPointer<QWidget> m_anchor;
};

PromptAnswer ShowBox(const PromptRequest& request) {
    const std::string caption =
        request.caption == PromptCaption::Warning ? LoadLangString(kWarningCaption) : ProgramName();
    CentredBox box(BoxIcon(request.icon), QString::fromStdString(caption),
                   QString::fromStdString(request.text), request.parent);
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
