// The ToolBox's card tools: format, PC-format restore, speed test, firmware,
// device options and time zone.
#include "CFormatDlg.h"
#include "CardStatus.h"
#include "FolderChoice.h"
#include "LangString.h"
#include "Prompt.h"

#include <QComboBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QSlider>
#include <QTabWidget>
#include <fstream>

namespace {

constexpr uint32_t kSelectDisk = 304;
constexpr uint32_t kFormatFinished = 306;
constexpr uint32_t kFormatQuestion = 308;
constexpr uint32_t kDeviceSettingFinished = 309;
constexpr uint32_t kFirmwareQuestion = 311;
constexpr uint32_t kFirmwareFinished = 312;
constexpr uint32_t kInvalidFile = 313;
constexpr uint32_t kOutOfMemory = 315;
constexpr uint32_t kWrongPassword = 321;
constexpr uint32_t kRestoreFinished = 323;
constexpr uint32_t kRestoreFailed = 324;
constexpr uint32_t kRestoreQuestion = 325;
constexpr uint32_t kFormatFailed = 328;
constexpr uint32_t kCapacityTooSmall = 332;
constexpr uint32_t kChooseFirmware = 334;
constexpr uint32_t kReadSpeed = 132;
constexpr uint32_t kCardPasswordQuestion = 2400;
constexpr uint32_t kCardPasswordMissing = 2401;
constexpr uint32_t kFormatCardGone = 2402;
constexpr uint32_t kNotRecorderCard = 2403;

constexpr uint32_t kFirmwareMinBytes = 0xA0000;
constexpr uint32_t kFirmwareMaxBytes = 0x7FFE00;
constexpr uint32_t kRegionStart = 4096;
constexpr uint32_t kRegionBytes = 0x9F000;

uint32_t WordSum(const std::vector<uint8_t>& bytes) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        sum += static_cast<uint32_t>(bytes[i] | (bytes[i + 1] << 8));
    }
    return sum;
}

} // namespace

// --- format and restore ---

void CFormatDlg::OnFormatCard() {
    if (m_run || !WriteMapEnable()) {
        return;
    }
    const CardDrive* drive = SelectedDrive();
    if (drive == nullptr) {
        ShowPrompt(this, kSelectDisk, PromptIcon::Warning, PromptCaption::Program);
        return;
    }
    if (RefusedWhileCardJobRuns()) {
        return;
    }
    // The question names the card before anything is written to it.
    const CardDrive card = *drive;
    const std::string question = LoadLangString(kFormatQuestion) + "\n\n" + card.displayText;
    if (!AskPrompt(this, kFormatQuestion, PromptCaption::Program, question, PromptIcon::Question) ||
        !MayChangeCard(card, false)) {
        return;
    }
    if (m_hooks.closeSource) {
        m_hooks.closeSource();
    }
    ShowProgressBar();
    StartTool(Tool::Format, {1029, 1030, 1104, 1103, 1000, 1001, 1138, 1139, 1133, 1013, 1152});
}

void CFormatDlg::OnRemoveFormat() {
    if (m_run || !WriteMapEnable()) {
        return;
    }
    const CardDrive* drive = SelectedDrive();
    if (drive == nullptr || RefusedWhileCardJobRuns()) {
        return;
    }
    const CardDrive card = *drive;
    const std::string question = LoadLangString(kRestoreQuestion) + "\n\n" + card.displayText;
    if (!AskPrompt(this, kRestoreQuestion, PromptCaption::Program, question, PromptIcon::Question) ||
        !MayChangeCard(card, false)) {
        return;
    }
    if (m_hooks.closeSource) {
        m_hooks.closeSource();
    }
    m_progress->setValue(0);
    m_progress->show();
    StartTool(Tool::Restore, {1029, 1030, 1103, 1104, 1000, 1001});
}

bool CFormatDlg::ReportFormatOutcome(QWidget* parent, const ToolOutcome& outcome) {
    if (!outcome.ok && outcome.cardGone) {
        ShowPrompt(parent, kFormatCardGone, PromptIcon::Warning, PromptCaption::Program,
                   LoadLangStringWith(kFormatCardGone, outcome.drive));
        return false;
    }
    if (!outcome.ok && outcome.error == kCardWrongPassword) {
        ShowPrompt(parent, kCardPasswordMissing, PromptIcon::Warning, PromptCaption::Program,
                   LoadLangStringWith(kCardPasswordMissing, outcome.drive));
        return false;
    }
    if (outcome.tool == Tool::Format) {
        if (outcome.ok) {
            ShowPrompt(parent, kFormatFinished, PromptIcon::Information, PromptCaption::Program);
        } else {
            if (outcome.error == kCardTooSmall) {
                ShowPrompt(parent, kCapacityTooSmall, PromptIcon::Stop, PromptCaption::Program);
            }
            ShowPrompt(parent, kFormatFailed, PromptIcon::Stop, PromptCaption::Program);
        }
    } else {
        ShowPrompt(parent, outcome.ok ? kRestoreFinished : kRestoreFailed, PromptIcon::Warning,
                   PromptCaption::Program);
    }
    return true;
}

void CFormatDlg::OnFormatDone(const ToolOutcome& outcome) {
    FinishWorker();
    if (!ReportFormatOutcome(this, outcome)) {
        return; // the ToolBox is idle again and the program goes on
    }
    m_bFormatDone = true;
    OnClose();
    if (m_hooks.exitProgram) {
        m_hooks.exitProgram();
    }
}

// --- speed test ---

void CFormatDlg::OnSpeedTest() {
    if (m_run) {
        return;
    }
    if (SelectedDrive() == nullptr) {
        ShowPrompt(this, kSelectDisk, PromptIcon::Warning, PromptCaption::Program);
        return;
    }
    if (RefusedWhileCardJobRuns()) {
        return;
    }
    setEnabled(false);
    ShowProgressBar();
    StartTool(Tool::SpeedTest, {});
}

void CFormatDlg::OnSpeedTestDone(const ToolOutcome& outcome) {
    FinishWorker();
    setEnabled(true);
    if (outcome.ok) {
        m_speedFigures = outcome.figures;
        ShowPrompt(this, kReadSpeed, PromptIcon::Information, PromptCaption::Program,
                   FormatSpeedTestMessage(outcome.figures));
    } else if (!outcome.stopped) {
        ShowPrompt(this, 314, PromptIcon::Warning, PromptCaption::Program,
                   LoadLangStringWith(314, outcome.drive));
    }
    if (m_closeAfterTool) {
        OnClose();
    }
}

// --- card password before a change ---

bool CFormatDlg::MayChangeCard(const CardDrive& drive, bool recorderLayout) {
    const int result = KV_CheckGivenPassword(m_hooks.engine, drive.devicePath);
    if (result == kCardWrongPassword) {
        return AskCardPassword(drive);
    }
    if (!recorderLayout || result == kCardOk) {
        return true;
    }
    switch (result) {
    case kCardPasswordAccessDenied:
        ShowPrompt(this, 2000, PromptIcon::Warning, PromptCaption::Program, NoRightsText(drive.devicePath));
        break;
    case kCardTooSmall:
        ShowPrompt(this, kCapacityTooSmall, PromptIcon::Warning, PromptCaption::Program);
        break;
    default:
        ShowPrompt(this, kNotRecorderCard, PromptIcon::Warning, PromptCaption::Program,
                   LoadLangStringWith(kNotRecorderCard, drive.displayText));
        break;
    }
    return false;
}

bool CFormatDlg::AskCardPassword(const CardDrive& drive) {
    QInputDialog dialog(this);
    dialog.setObjectName(QStringLiteral("CardPassword"));
    dialog.setWindowTitle(QString::fromStdString(ProgramName()));
    dialog.setLabelText(QString::fromStdString(LoadLangStringWith(kCardPasswordQuestion, drive.displayText)));
    dialog.setTextEchoMode(QLineEdit::Password);
    if (auto* edit = dialog.findChild<QLineEdit*>()) {
        edit->setMaxLength(8);
    }
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    // Once it matches, the engine lets the tools change this card.
    switch (KV_CheckPassword(m_hooks.engine, drive.devicePath, dialog.textValue().toStdString())) {
    case kCardOk:
        return true;
    case kCardWrongPassword:
        ShowPrompt(this, kWrongPassword, PromptIcon::Warning, PromptCaption::Program);
        return false;
    default:
        ShowDiskMessage(drive);
        return false;
    }
}

// --- firmware ---

uint32_t CFormatDlg::FirmwareChecksum(const std::string& path, int mode) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        return 0;
    }
    const std::streamoff length = in.tellg();
    if (length < kFirmwareMinBytes || length > kFirmwareMaxBytes) {
        return 0;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(length + (length & 1)), 0);
    if (mode == 0) {
        in.seekg(0);
        in.read(reinterpret_cast<char*>(bytes.data()), length);
    } else {
        in.seekg(kRegionStart);
        in.read(reinterpret_cast<char*>(bytes.data()), kRegionBytes);
    }
    if (!in && !in.eof()) {
        return 0;
    }
    return WordSum(bytes);
}

void CFormatDlg::OnFirmwareUpload() {
    UploadFirmware(0, true);
}

void CFormatDlg::OnUploadTo120M() {
    UploadFirmware(0x1F8, false);
}

void CFormatDlg::OnUploadTo125M() {
    UploadFirmware(0x7D, false);
}

void CFormatDlg::UploadFirmware(uint32_t areaMiB, bool checkSelection) {
    const CardDrive* drive = SelectedDrive();
    if (checkSelection && drive == nullptr) {
        ShowPrompt(this, kSelectDisk, PromptIcon::Warning, PromptCaption::Program);
        return;
    }
    if (m_run || !WriteMapEnable() || drive == nullptr) {
        return;
    }
    // Named in the question, and refused unless it is a recorder card: any other
    // disk has its own data where the firmware areas lie.
    const CardDrive card = *drive;
    const std::string question = LoadLangString(kFirmwareQuestion) + "\n\n" + card.displayText;
    if (!AskPrompt(this, kFirmwareQuestion, PromptCaption::Program, question, PromptIcon::Question) ||
        !MayChangeCard(card, true)) {
        return;
    }
    std::string path;
    if (m_hooks.chooseFirmwareFile) {
        path = m_hooks.chooseFirmwareFile(this);
    } else {
        const std::string filter = areaMiB == 0 ? "BIN files (*.bin);;All files (*)" : "All files (*)";
        path = ChooseFileToOpen(this, LoadLangString(kChooseFirmware), filter).value_or(std::string());
    }
    if (path.empty()) {
        return;
    }
    // A file of the wrong size or kind is refused before the card is touched.
    const uint32_t regionSum = FirmwareChecksum(path, 1);
    if (regionSum == 0) {
        ShowPrompt(this, kInvalidFile, PromptIcon::Warning, PromptCaption::Program);
        return;
    }
    const uint32_t wholeSum = FirmwareChecksum(path, 0);
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> image;
    if (in) {
        const auto length = static_cast<size_t>(in.tellg());
        image.assign((length + 511) / 512 * 512, 0);
        in.seekg(0);
        in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(length));
        if (!in) {
            image.clear();
        }
    }
    if (image.empty()) {
        ShowPrompt(this, kInvalidFile, PromptIcon::Warning, PromptCaption::Program);
        OnClose();
        return;
    }
    const int result = KV_UpdateFirmware(m_hooks.engine, card.devicePath, image.data(),
                                         static_cast<uint32_t>(image.size()), wholeSum, regionSum, areaMiB);
    switch (result) {
    case 0:
        ShowPrompt(this, kFirmwareFinished, PromptIcon::Information, PromptCaption::Program);
        break;
    case -1:
        ShowDiskMessage(card);
        break;
    case kCardWrongPassword:
        ShowPrompt(this, kCardPasswordMissing, PromptIcon::Warning, PromptCaption::Program,
                   LoadLangStringWith(kCardPasswordMissing, card.displayText));
        break;
    case -5:
        ShowPrompt(this, kInvalidFile, PromptIcon::Warning, PromptCaption::Program);
        break;
    case -6:
        ShowPrompt(this, kOutOfMemory, PromptIcon::Stop, PromptCaption::Program);
        break;
    default:
        break;
    }
    OnClose();
}

// --- device options and time zone ---

void CFormatDlg::OnWriteDeviceSetting() {
    const CardDrive* drive = SelectedDrive();
    if (!WriteMapEnable()) {
        return;
    }
    if (drive == nullptr) {
        ShowPrompt(this, kSelectDisk, PromptIcon::Warning, PromptCaption::Program);
        return;
    }
    const CardDrive card = *drive;
    if (!MayChangeCard(card, false)) {
        return;
    }
    const auto index = [](const QComboBox* box) {
        return static_cast<uint8_t>(std::max(0, box->currentIndex()));
    };
    const auto position = [](const QSlider* slider) { return static_cast<uint8_t>(slider->value()); };
    const int result = KV_WriteDeviceOptions(
        m_hooks.engine, card.devicePath, index(m_cbResolution), index(m_cbFrameRate), index(m_cbTvOut),
        index(m_cbMic), position(m_sliders[0]), position(m_sliders[1]), position(m_sliders[2]));
    ShowCardWriteResult(card, result);
}

void CFormatDlg::OnWriteTimeZone() {
    const CardDrive* drive = SelectedDrive();
    if (drive == nullptr) {
        ShowPrompt(this, kSelectDisk, PromptIcon::Warning, PromptCaption::Program);
        return;
    }
    const CardDrive card = *drive;
    if (!MayChangeCard(card, false)) {
        return;
    }
    const auto hours = static_cast<int8_t>(m_cbTimeZone->currentIndex() - 12);
    const int result = KV_SetTimeZone(m_hooks.engine, card.devicePath, hours);
    ShowCardWriteResult(card, result < 0 ? result : 0);
}

void CFormatDlg::ShowCardWriteResult(const CardDrive& card, int result) {
    if (result == 0) {
        ShowPrompt(this, kDeviceSettingFinished, PromptIcon::Information, PromptCaption::Program);
    } else if (result == kCardWrongPassword) {
        ShowPrompt(this, kCardPasswordMissing, PromptIcon::Warning, PromptCaption::Program,
                   LoadLangStringWith(kCardPasswordMissing, card.displayText));
    } else {
        ShowDiskMessage(card);
    }
}
