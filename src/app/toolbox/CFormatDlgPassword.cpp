// The card password: the checks the windows use and the ToolBox's change command.
// Passwords are never logged or shown.
#include "CFormatDlg.h"
#include "CardStatus.h"
#include "LangString.h"
#include "PasswordText.h"
#include "Prompt.h"

#include <QLineEdit>

namespace {

constexpr uint32_t kSelectDisk = 304;
constexpr uint32_t kPasswordFinished = 316;
constexpr uint32_t kEnterNewPassword = 317;
constexpr uint32_t kEnterOldPassword = 318;
constexpr uint32_t kPasswordsDiffer = 319;
constexpr uint32_t kOldPasswordWrong = 320;
constexpr uint32_t kWrongPassword = 321;
constexpr uint32_t kCapacityTooSmall = 332;
constexpr uint32_t kNoRights = 2000;

} // namespace

std::string NoRightsText(const std::string& device) {
    return LoadLangStringWith(kNoRights, device);
}

bool CFormatDlg::IsCardPasswordOk(KVEngineHandle engine, const std::string& drive,
                                  const std::string& password) {
    return KV_CheckPassword(engine, drive, password) == kCardOk;
}

bool CFormatDlg::IsPasswordAccepted(KVEngineHandle engine, const std::string& drive,
                                    const std::string& password) {
    const int result = KV_CheckPassword(engine, drive, password);
    return result == kCardOk || result == kCardFailed;
}

bool CFormatDlg::CheckCardPassword(KVEngineHandle engine, const CardDrive& drive, const std::string& password,
                                   QWidget* parent) {
    const int result = KV_CheckPassword(engine, drive.devicePath, password);
    switch (result) {
    case kCardOk:
        return true;
    case kCardPasswordAccessDenied:
        ShowPrompt(parent, kNoRights, PromptIcon::Warning, PromptCaption::Program,
                   NoRightsText(drive.devicePath));
        break;
    case kCardTooSmall:
        ShowPrompt(parent, kCapacityTooSmall, PromptIcon::Warning, PromptCaption::Program);
        break;
    case kCardWrongPassword:
        ShowPrompt(parent, kWrongPassword, PromptIcon::Warning, PromptCaption::Program);
        break;
    case kCardFailed:
        ShowPrompt(parent, 314, PromptIcon::Warning, PromptCaption::Program, DiskMessageText(drive));
        break;
    default:
        break;
    }
    return false;
}

void CFormatDlg::CheckSelectedCardPassword() {
    const CardDrive* drive = SelectedDrive();
    m_bCardPasswordOk =
        drive != nullptr && IsCardPasswordOk(m_hooks.engine, drive->devicePath, m_hooks.cardPassword);
    // A card without a password has no old one to give.
    m_editOld->setEnabled(!(m_bCardPasswordOk && m_hooks.cardPassword.empty()));
}

void CFormatDlg::OnSetPassword() {
    if (m_run) {
        return;
    }
    // The players leave the card before its settings sector is written.
    if (m_hooks.closeSource) {
        m_hooks.closeSource();
    }
    const std::string oldText = m_editOld->text().toStdString();
    const std::string newText = m_editNew->text().toStdString();
    const std::string confirmText = m_editConfirm->text().toStdString();
    if (m_bCardPasswordOk && oldText.empty() && (newText.empty() || confirmText.empty())) {
        ShowPrompt(this, kEnterNewPassword, PromptIcon::Information, PromptCaption::Program);
        return;
    }
    if (newText != confirmText) {
        ShowPrompt(this, kPasswordsDiffer, PromptIcon::Information, PromptCaption::Program);
        return;
    }
    const CardDrive* drive = SelectedDrive();
    if (drive == nullptr) {
        ShowPrompt(this, kSelectDisk, PromptIcon::Warning, PromptCaption::Program);
        return;
    }
    if (!WriteMapEnable()) {
        return;
    }
    if (!CheckPasswordText(newText, this)) {
        m_editNew->clear();
        m_editConfirm->clear();
        return;
    }
    const CardDrive card = *drive;
    switch (KV_SetPassword(m_hooks.engine, card.devicePath, oldText, newText)) {
    case kCardOk:
        ShowPrompt(this, kPasswordFinished, PromptIcon::Information, PromptCaption::Program);
        m_editOld->clear();
        m_editNew->clear();
        m_editConfirm->clear();
        accept();
        if (m_hooks.openSource) {
            m_hooks.openSource();
        }
        break;
    case kCardFailed:
        ShowDiskMessage(card);
        break;
    case -2:
        ShowPrompt(this, kEnterOldPassword, PromptIcon::Information, PromptCaption::Program);
        break;
    case -3:
        ShowPrompt(this, kOldPasswordWrong, PromptIcon::Information, PromptCaption::Program);
        m_editOld->clear();
        m_editNew->clear();
        m_editConfirm->clear();
        break;
    default:
        break;
    }
}
