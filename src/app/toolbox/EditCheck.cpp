/*
 * Attaches a check to a line edit and holds the checks for the number and text fields. The event
 * filter runs the check on focus loss, on key release and on edits made without a key; one flag
 * marks the time between key press and release, another a running check, so that one change is not
 * checked twice. A check returns true to accept the text; otherwise it replaces or clears the
 * text, shows a prompt and returns false.
 */
#include "EditCheck.h"

#include "Prompt.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>

namespace {

constexpr uint32_t kTooLong = 222;
constexpr uint32_t kInvalidValue = 189;
constexpr uint32_t kAtLeastHalf = 220;
constexpr uint32_t kAtMostTwo = 221;

class EditCheckFilter : public QObject {
public:
    // The edit becomes the parent, so the filter is deleted together with it.
    EditCheckFilter(QLineEdit* edit, EditCheckFn check, bool passClipboardKeys)
        : QObject(edit), m_edit(edit), m_check(std::move(check)), m_passClipboardKeys(passClipboardKeys) {
        // Text that comes without a key (a drop, the context menu, an input method)
        // is checked as it lands.
        QObject::connect(edit, &QLineEdit::textEdited, this, [this] {
            // Typed text is left to the key release, which can also hold back the key event.
            if (!m_inKey && !m_checking) {
                Run();
            }
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != m_edit || m_checking) {
            return false;
        }
        if (event->type() == QEvent::FocusOut) {
            // Leaving the edit checks all of it, whatever was selected.
            m_edit->deselect();
            // The result is not used: the focus moves on even if the text was refused and
            // corrected.
            Run();
            return false;
        }
        if (event->type() == QEvent::KeyPress) {
            m_inKey = true;
            return false;
        }
        if (event->type() != QEvent::KeyRelease) {
            return false;
        }
        // Cleared before the early returns below; otherwise a released Backspace would leave it
        // set and later edits without a key would go unchecked.
        m_inKey = false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Backspace) {
            return false;
        }
        // Copy and cut leave a text the user typed; a paste is checked once it has landed.
        const bool control = (key->modifiers() & Qt::ControlModifier) != 0;
        if (m_passClipboardKeys && control && (key->key() == Qt::Key_C || key->key() == Qt::Key_X)) {
            return false;
        }
        // Returning true stops the event, so the release of a refused key does not reach the edit.
        return !Run();
    }

private:
    bool Run() {
        // The message box takes the focus; that loss must not check again.
        m_checking = true;
        const bool passed = m_check(*m_edit);
        m_checking = false;
        return passed;
    }

    QLineEdit* m_edit;
    EditCheckFn m_check;
    bool m_passClipboardKeys;
    bool m_checking = false;
    bool m_inKey = false;
};

// Puts the corrected text in before the prompt opens, and returns false so that a check can return
// the call directly.
bool Refuse(QLineEdit& edit, const char* corrected, uint32_t stringId) {
    edit.setText(QString::fromLatin1(corrected));
    ShowPrompt(&edit, stringId, PromptIcon::Information, PromptCaption::Warning);
    return false;
}

// Empty text passes, and so do several points; the callers deal with both.
bool OnlyDigitsAndPoints(const QString& text) {
    for (const QChar c : text) {
        if (!c.isDigit() && c != QLatin1Char('.')) {
            return false;
        }
    }
    return true;
}

} // namespace

void InstallEditCheck(QLineEdit* edit, EditCheckFn check, bool passClipboardKeys) {
    edit->installEventFilter(new EditCheckFilter(edit, std::move(check), passClipboardKeys));
}

bool CheckRawLevelText(QLineEdit& edit) {
    // Selected text is accepted unchecked; the filter removes the selection on focus loss, so the
    // full check still takes place then.
    if (edit.hasSelectedText()) {
        return true;
    }
    const QString text = edit.text();
    if (text.size() > 4) {
        return Refuse(edit, "2.00", kTooLong);
    }
    if (!OnlyDigitsAndPoints(text) || text.count(QLatin1Char('.')) > 1) {
        return Refuse(edit, "2.00", kInvalidValue);
    }
    const double value = text.toDouble();
    if (value < 0.5) {
        return Refuse(edit, "0.50", kAtLeastHalf);
    }
    if (value > 2.0) {
        return Refuse(edit, "2.00", kAtMostTwo);
    }
    return true;
}

bool CheckSettingText(QLineEdit& edit) {
    // size() counts UTF-16 units, the same units of which the setting block stores eight.
    if (!edit.hasSelectedText() && edit.text().size() > 8) {
        edit.clear();
        ShowPrompt(&edit, kTooLong, PromptIcon::Information, PromptCaption::Warning);
        return false;
    }
    return true;
}

bool CheckThresholdText(QLineEdit& edit) {
    const QString text = edit.text();
    if (!edit.hasSelectedText() && text.size() > 4) {
        return Refuse(edit, "0.60", kTooLong);
    }
    if (!OnlyDigitsAndPoints(text)) {
        return Refuse(edit, "0.60", kInvalidValue);
    }
    if (text.toDouble() == 0.0) {
        return Refuse(edit, "0.60", kInvalidValue);
    }
    return true;
}
