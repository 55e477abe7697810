// The recorder's setting file and the crash-level page.
#include "CBtnListCtrl.h"
#include "CFormatDlg.h"
#include "CSettingCtrl.h"
#include "LangString.h"
#include "Prompt.h"
#include "SettingFileStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>

namespace {

constexpr uint32_t kSelectDisk = 304;
constexpr uint32_t kCardLocked = 184;
constexpr uint32_t kNoSettingFile = 219;
constexpr uint32_t kSettingFileDamaged = 471;
constexpr uint32_t kDeviceSettingFinished = 309;
constexpr uint32_t kInvalidValue = 189;
constexpr uint32_t kPcVolumeDamaged = 2404;

} // namespace

// Passes on the list's present row states together with the block last loaded. The leading :: is
// needed because the member of the same name hides the free function here.
SettingBlock CFormatDlg::BuildSettingBlock() const {
    return ::BuildSettingBlock(m_listSetting->RowInfos(), m_loadedBlock);
}

// Fills m_settingTable, m_loadedBlock and m_workingBlock from the card. Each false return comes
// before the first of them is touched, so they keep what they held. After true the list still
// shows its old values until ApplyTable runs.
bool CFormatDlg::LoadSettingFile() {
    const CardDrive* drive = SelectedDrive();
    if (drive == nullptr) {
        ShowPrompt(this, kSelectDisk, PromptIcon::Warning, PromptCaption::Program);
        return false;
    }
    std::vector<uint8_t> bytes;
    switch (::LoadSettingFile(*drive, bytes)) {
    case SettingFileResult::Ok:
        break;
    case SettingFileResult::Damaged:
        // Nothing of a damaged file is applied.
        ShowPrompt(this, kSettingFileDamaged, PromptIcon::Warning, PromptCaption::Program);
        return false;
    default:
        ShowPrompt(this, kNoSettingFile, PromptIcon::Warning, PromptCaption::Program);
        return false;
    }
    m_settingTable.ParseSettingBlock(bytes.data(), bytes.size());
    // The copy has to come before the move, which leaves bytes with unspecified contents.
    m_loadedBlock = bytes;
    m_workingBlock = std::move(bytes);
    return true;
}

bool CFormatDlg::SaveSettingFile() {
    const CardDrive* drive = SelectedDrive();
    if (drive == nullptr) {
        ShowPrompt(this, kSelectDisk, PromptIcon::Warning, PromptCaption::Program);
        return false;
    }
    // A raw value out of its range is put right with its message; nothing is written.
    if (!m_listSetting->CheckRawValues()) {
        return false;
    }
    // Built only once CheckRawValues has passed, since RowInfos turns the raw texts into numbers
    // without checking their range.
    const SettingBlock block = BuildSettingBlock();
    switch (::SaveSettingFile(*drive, block)) {
    case SettingFileResult::Ok:
        break;
    case SettingFileResult::Damaged:
        ShowPrompt(this, kPcVolumeDamaged, PromptIcon::Warning, PromptCaption::Program,
                   LoadLangStringWith(kPcVolumeDamaged, drive->displayText));
        return false;
    default:
        ShowPrompt(this, kCardLocked, PromptIcon::Warning, PromptCaption::Program);
        return false;
    }
    ShowPrompt(this, kDeviceSettingFinished, PromptIcon::Warning, PromptCaption::Program);
    return true;
}

void CFormatDlg::OnSettingDefault() {
    m_listSetting->SetDefaults();
}

// The language changed: the list is built anew in it and keeps the user's values.
void CFormatDlg::RebuildSettingList() {
    if (m_listSetting->rowCount() == 0) {
        return;
    }
    // Taken before Build, which throws the old controls away and sets each table entry's current
    // mark back to its default.
    const SettingBlock shown = BuildSettingBlock();
    m_listSetting->Build(m_settingTable, TranslateSettingText);
    // Has to follow Build for the same reason: parsed earlier, the user's values would be
    // overwritten by the defaults. ApplyTable then carries them from the table into the new
    // controls.
    m_settingTable.ParseSettingBlock(shown.data(), shown.size());
    m_listSetting->ApplyTable(m_settingTable, TranslateSettingText);
}

// --- crash levels ---

void CFormatDlg::LayoutCrashPage() {
    m_listCrash->Init(
        CrashLevelColumnTitles(), CrashLevelRowTexts(),
        [](int row) { return row == CrashLevelSettings::kUserLockRow; }, nullptr);
    // A copy, or default settings when no crash levels are hooked up. Edits on the page reach the
    // shared settings through OnApplyCrashLevels.
    const CrashLevelSettings levels =
        m_hooks.crashLevels != nullptr ? *m_hooks.crashLevels : CrashLevelSettings{};
    for (int row = 0; row < CrashLevelSettings::kRows; ++row) {
        m_listCrash->SetRowCheck(row, levels.enables[static_cast<size_t>(row)] != 0);
        if (row != CrashLevelSettings::kUserLockRow) {
            m_listCrash->SetRowText(row,
                                    QString::asprintf("%.2f", levels.thresholds[static_cast<size_t>(row)]));
        }
    }
    m_checkPreserved->setChecked(levels.useRecordingLimits != 0);
    m_checkLockPoints->setChecked(levels.showLockPoints != 0);
    m_checkAssistPoints->setChecked(levels.showDriveAssistPoints != 0);
}

// Ticking the box that stands for useRecordingLimits disables the rows, and clearing it enables
// them again.
void CFormatDlg::OnAutoLevel() {
    m_listCrash->EnableRows(!m_checkPreserved->isChecked());
}

void CFormatDlg::OnApplyCrashLevels() {
    if (m_hooks.crashLevels == nullptr) {
        return;
    }
    CrashLevelSettings& levels = *m_hooks.crashLevels;
    for (int row = 0; row < CrashLevelSettings::kRows; ++row) {
        const auto index = static_cast<size_t>(row);
        const double value = m_listCrash->GetRowText(row).toDouble();
        if (row != CrashLevelSettings::kUserLockRow && (value <= 0.0 || value > 2.0)) {
            // The stored threshold goes back into the cell, which works because this row's entry
            // has not been overwritten yet.
            m_listCrash->SetRowText(row, QString::asprintf("%1.2f", levels.thresholds[index]));
            ShowPrompt(this, kInvalidValue, PromptIcon::Stop, PromptCaption::Warning);
            return;
        }
        // The user-lock row has no threshold text, so it is exempt from the range check and stores
        // a fixed 0.0.
        levels.thresholds[index] = row == CrashLevelSettings::kUserLockRow ? 0.0 : value;
        levels.enables[index] = m_listCrash->GetRowCheck(row) ? 1 : 0;
    }
    levels.useRecordingLimits = m_checkPreserved->isChecked() ? 1 : 0;
    levels.showLockPoints = m_checkLockPoints->isChecked() ? 1 : 0;
    levels.showDriveAssistPoints = m_checkAssistPoints->isChecked() ? 1 : 0;
    // The marks are redrawn after all levels and flags are stored, so the hook sees the new
    // settings. Override cursors stack, so this call needs its matching restore.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (m_hooks.redrawMarks) {
        m_hooks.redrawMarks();
    }
    QApplication::restoreOverrideCursor();
}
