/*
 * Checks a text by Unicode class, so letters and digits of any script pass, and CheckPasswordText
 * adds a prompt on refusal.
 */
#include "PasswordText.h"

#include "Prompt.h"

#include <QString>

namespace {

constexpr uint32_t kInvalidPassword = 185;

} // namespace

bool IsValidPasswordText(const std::string& text) {
    // Goes by UTF-16 units: a letter stored as a surrogate pair is refused, since neither half
    // counts as a letter.
    for (const QChar c : QString::fromStdString(text)) {
        const bool allowed = c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('.') ||
                             c == QLatin1Char('@') || c == QLatin1Char('_');
        if (!c.isPrint() || !allowed) {
            return false;
        }
    }
    return true;
}

bool CheckPasswordText(const std::string& text, QWidget* parent) {
    if (IsValidPasswordText(text)) {
        return true;
    }
    ShowPrompt(parent, kInvalidPassword, PromptIcon::Information, PromptCaption::Program);
    return false;
}
