// The ToolBox frame: controls, drive choice, pages, closing and the card-tool worker.
#include "CFormatDlg.h"

#include "AppServices.h"
#include "CBtnListCtrl.h"
#include "CSettingCtrl.h"
#include "CardLayout.h"
#include "CardToolJob.h"
#include "CardToolRun.h"
#include "FolderChoice.h"
#include "KVPlayerInterface.h"
#include "LangString.h"
#include "Prompt.h"
#include "UiLanguage.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTabWidget>
#include <cstdio>
#include <filesystem>

namespace {

constexpr uint32_t kCardImageChoice = 2001;
constexpr uint32_t kCardJobBusyText = 2405;
constexpr int kDialogWidth = 575;
constexpr int kDialogHeight = 480;
const QRect kProgressPlace(20, 390, 525, 20);

template <class Widget> Widget* Make(QWidget* parent, int id, QRect geometry) {
    auto* widget = new Widget(parent);
    widget->setObjectName(QString::number(id));
    widget->setGeometry(geometry);
    if constexpr (std::is_base_of_v<QPushButton, Widget>) {
        widget->setAutoDefault(false);
    }
    return widget;
}

} // namespace

CFormatDlg::CFormatDlg(ToolBoxHooks hooks, QWidget* parent) : QDialog(parent), m_hooks(std::move(hooks)) {
    setObjectName(QStringLiteral("207"));
    CreateControls();
    CreateHiddenControls();
    setFixedSize(kDialogWidth, kDialogHeight);
}

CFormatDlg::~CFormatDlg() {
    if (!m_run) {
        return;
    }
    // The window never waits for a tool: a speed test is told to stop, a format or
    // restore ends in the background with its messages, and the program then ends
    // as after any format, while its window is still there.
    m_run->RequestStop();
    QPointer<QWidget> window = parentWidget();
    const std::function<void()> exitProgram = m_hooks.exitProgram;
    m_run->SetFinish([window, exitProgram, drive = m_runDrive](const WindowMessage& message) {
        const std::optional<ToolOutcome> outcome = OutcomeOf(message, drive);
        if (!outcome || outcome->tool == Tool::SpeedTest) {
            return;
        }
        if (ReportFormatOutcome(window, *outcome) && window && exitProgram) {
            exitProgram();
        }
    });
    m_run->ShowProgressOn(nullptr);
}

QWidget* CFormatDlg::Control(int id) const {
    return findChild<QWidget*>(QString::number(id));
}

void CFormatDlg::CreateControls() {
    Make<QLabel>(this, 1149, {40, 20, 95, 24});
    m_cbDrive = Make<QComboBox>(this, 1049, {135, 20, 400, 24});
    connect(m_cbDrive, &QComboBox::activated, this, &CFormatDlg::OnDriveChosen);

    m_tab = Make<QTabWidget>(this, 1152, {10, 50, 550, 395});
    for (int page = 0; page < 3; ++page) {
        m_tab->addTab(new QWidget, QString());
    }
    connect(m_tab, &QTabWidget::currentChanged, this, &CFormatDlg::ShowPage);

    // Settings page.
    m_listSetting = new CSettingCtrl(m_tab);
    m_listSetting->resize(495, 310);
    auto* apply = Make<QPushButton>(this, 1156, {0, 0, 100, 26});
    connect(apply, &QPushButton::clicked, this, &CFormatDlg::SaveSettingFile);
    auto* defaults = Make<QPushButton>(this, 1159, {0, 0, 110, 26});
    connect(defaults, &QPushButton::clicked, this, &CFormatDlg::OnSettingDefault);

    // Marker page.
    m_listCrash = new CBtnListCtrl(m_tab);
    m_listCrash->resize(440, 163);
    m_checkPreserved = Make<QCheckBox>(this, 1142, {0, 0, 300, 20});
    connect(m_checkPreserved, &QCheckBox::clicked, this, &CFormatDlg::OnAutoLevel);
    m_checkLockPoints = Make<QCheckBox>(this, 1146, {0, 0, 300, 20});
    m_checkAssistPoints = Make<QCheckBox>(this, 1147, {0, 0, 300, 20});
    auto* applyCrash = Make<QPushButton>(this, 1145, {0, 0, 100, 26});
    connect(applyCrash, &QPushButton::clicked, this, &CFormatDlg::OnApplyCrashLevels);

    // Others page.
    Make<QGroupBox>(this, 1040, {0, 0, 285, 125});
    for (int id : {1045, 1046, 1047}) {
        Make<QLabel>(this, id, {0, 0, 128, 20});
    }
    m_editOld = Make<QLineEdit>(this, 1024, {0, 0, 125, 20});
    m_editNew = Make<QLineEdit>(this, 1025, {0, 0, 125, 20});
    m_editConfirm = Make<QLineEdit>(this, 1033, {0, 0, 125, 20});
    for (QLineEdit* edit : {m_editOld, m_editNew, m_editConfirm}) {
        edit->setEchoMode(QLineEdit::Password);
        edit->setMaxLength(8);
        edit->installEventFilter(this);
    }
    auto* setPassword = Make<QPushButton>(this, 1000, {0, 0, 100, 26});
    connect(setPassword, &QPushButton::clicked, this, &CFormatDlg::OnSetPassword);
    Make<QGroupBox>(this, 1137, {0, 0, 200, 85});
    m_cbLanguage = Make<QComboBox>(this, 1138, {0, 0, 160, 24});
    auto* applyLanguage = Make<QPushButton>(this, 1139, {0, 0, 100, 26});
    connect(applyLanguage, &QPushButton::clicked, this, &CFormatDlg::OnApplyLanguage);
    // The format button is 300 wide in the template; the page makes it 100 narrower.
    auto* format = Make<QPushButton>(this, 1029, {0, 0, 300, 26});
    connect(format, &QPushButton::clicked, this, &CFormatDlg::OnFormatCard);
    auto* firmware = Make<QPushButton>(this, 1103, {0, 0, 300, 26});
    connect(firmware, &QPushButton::clicked, this, &CFormatDlg::OnFirmwareUpload);
    auto* speedTest = Make<QPushButton>(this, 1133, {0, 0, 200, 26});
    connect(speedTest, &QPushButton::clicked, this, &CFormatDlg::OnSpeedTest);
    auto* version = Make<QPushButton>(this, 1013, {0, 0, 200, 26});
    connect(version, &QPushButton::clicked, this, &CFormatDlg::OnVersionInfo);

    m_progress = Make<QProgressBar>(this, 1061, kProgressPlace);
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(true);
    m_progress->hide();
}

// The commands the Parts keep wired but no page shows.
void CFormatDlg::CreateHiddenControls() {
    const QRect none(0, 0, 100, 24);
    const auto combo = [&](int id, std::initializer_list<const char*> entries) {
        auto* box = Make<QComboBox>(this, id, none);
        for (const char* entry : entries) {
            box->addItem(QString::fromUtf8(entry));
        }
        box->setCurrentIndex(0);
        box->hide();
        return box;
    };
    m_cbResolution = combo(1097, {"720P", "VGA"});
    m_cbFrameRate = combo(1098, {"30", "15"});
    m_cbTvOut = combo(1026, {"NTSC", "PAL"});
    m_cbMic = combo(1107, {"On", "Off"});
    const int sliderIds[3] = {1109, 1110, 1111};
    const int editIds[3] = {1115, 1036, 1116};
    for (size_t axis = 0; axis < 3; ++axis) {
        QSlider* slider = Make<QSlider>(this, sliderIds[axis], none);
        slider->setRange(1, 20);
        slider->hide();
        QLineEdit* echo = Make<QLineEdit>(this, editIds[axis], none);
        echo->hide();
        connect(slider, &QSlider::valueChanged, echo,
                [echo](int value) { echo->setText(QString::number(value)); });
        m_sliders[axis] = slider;
        m_sliderEdits[axis] = echo;
    }
    m_cbTimeZone = combo(1117, {"(GMT-12) International Date Line West",
                                "(GMT-11) American Samoa Time",
                                "(GMT-10) Hawaii Standard Time",
                                "(GMT-9) Yukon Standard Time",
                                "(GMT-8) Pacific Standard Time",
                                "(GMT-7) Mountain Standard Time",
                                "(GMT-6) Central Standard Time",
                                "(GMT-5) Eastern Standard Time ",
                                "(GMT-4) Atlantic Standard Time",
                                "(GMT-3) Newfoundland Time",
                                "(GMT-2) Azores Time",
                                "(GMT-1) West Africa Time",
                                "(GMT+0) Greenwich Mean Time",
                                "(GMT+1) Central European Time",
                                "(GMT+2) Eastern European Time",
                                "(GMT+3) Baghdad Time",
                                "(GMT+4) Caucasus Standard Time",
                                "(GMT+5) Islamabad Standard Time",
                                "(GMT+6) Novosibirsk Standard Time",
                                "(GMT+7) Christmas Island Time",
                                "(GMT+8) China Coast Time",
                                "(GMT+9) Japan Standard Time",
                                "(GMT+10) East Australian Standard Time",
                                "(GMT+11) Solomon Islands Time",
                                "(GMT+12) Wellington Standard Time"});
    m_cbTimeZone->setCurrentIndex(20);
    m_cbMapKind = combo(1126, {});
    const auto button = [&](int id, void (CFormatDlg::*command)()) {
        auto* pushButton = Make<QPushButton>(this, id, none);
        connect(pushButton, &QPushButton::clicked, this, command);
        pushButton->hide();
    };
    button(1001, &CFormatDlg::OnWriteDeviceSetting);
    button(1118, &CFormatDlg::OnWriteTimeZone);
    button(1030, &CFormatDlg::OnRemoveFormat);
    button(1124, &CFormatDlg::OnUploadTo120M);
    button(1125, &CFormatDlg::OnUploadTo125M);
    button(1127, &CFormatDlg::OnApplyMapKind);
    button(1004, &CFormatDlg::OnRepair);
    button(1031, &CFormatDlg::OnShowWindow);
    auto* selectFolder = Make<QPushButton>(this, 1104, none);
    connect(selectFolder, &QPushButton::clicked, this, [this] { SelectBackupFolder(m_hooks, this); });
    selectFolder->hide();
    m_checkMapEnable = Make<QCheckBox>(this, 1032, none);
    connect(m_checkMapEnable, &QCheckBox::clicked, this, &CFormatDlg::WriteMapEnable);
    m_checkMapEnable->hide();
    m_checkShowInfo = Make<QCheckBox>(this, 1034, none);
    connect(m_checkShowInfo, &QCheckBox::clicked, this, &CFormatDlg::WriteShowInfo);
    m_checkShowInfo->hide();
    m_editBackupFolder = Make<QLineEdit>(this, 1010, none);
    m_editBackupFolder->hide();
}

void CFormatDlg::OnInitDialog() {
    m_initialised = true;
    m_progress->hide();
    FillDriveCombo();
    CheckSelectedCardPassword();
    FillLanguageList();
    ReadMapOptions();
    ReadBackupFolder();
    LayoutCrashPage();
    LayoutOthersPage();
    LayoutMarkerPage();
    LayoutSettingsPage();
    SetCaptions();
    {
        const QSignalBlocker block(m_tab);
        m_tab->setCurrentIndex(0);
    }
    ShowOthersPage(false);
    ShowMarkerPage(false);
    for (int id : {1155, 1156, 1159}) {
        Control(id)->show();
    }
    m_listSetting->Build(m_settingTable, TranslateSettingText);
    if (LoadSettingFile()) {
        m_listSetting->ApplyTable(m_settingTable, TranslateSettingText);
    }
}

int CFormatDlg::DoModal() {
    OnInitDialog();
    return exec();
}

// --- drives ---

void CFormatDlg::FillDriveCombo() {
    m_cbDrive->clear();
    m_drives = m_hooks.listDrives ? m_hooks.listDrives() : ListCardDrives();
    const std::string previous = m_hooks.openedCardDrives != nullptr && !m_hooks.openedCardDrives->empty()
                                     ? m_hooks.openedCardDrives->front()
                                     : std::string();
    int selected = m_drives.empty() || !previous.empty() ? -1 : 0;
    for (size_t i = 0; i < m_drives.size(); ++i) {
        if (!previous.empty() && m_drives[i].devicePath == previous) {
            selected = static_cast<int>(i);
        }
    }
    // A card image the main window had open comes back as a choice.
    std::error_code error;
    if (selected < 0 && !previous.empty() && std::filesystem::is_regular_file(previous, error)) {
        m_drives.push_back(CardDriveForImage(previous));
        selected = static_cast<int>(m_drives.size()) - 1;
    }
    for (const CardDrive& drive : m_drives) {
        m_cbDrive->addItem(QString::fromStdString(drive.displayText));
    }
    m_cbDrive->addItem(QString::fromStdString(LoadLangString(kCardImageChoice)));
    m_cbDrive->setCurrentIndex(selected);
    m_lastDriveIndex = selected;
}

const CardDrive* CFormatDlg::SelectedDrive() const {
    const int index = m_cbDrive->currentIndex();
    return index >= 0 && index < static_cast<int>(m_drives.size()) ? &m_drives[static_cast<size_t>(index)]
                                                                   : nullptr;
}

void CFormatDlg::SelectCardImage(const std::string& path) {
    int index = -1;
    for (size_t i = 0; i < m_drives.size(); ++i) {
        if (m_drives[i].devicePath == path) {
            index = static_cast<int>(i);
        }
    }
    if (index < 0) {
        m_drives.push_back(CardDriveForImage(path));
        index = static_cast<int>(m_drives.size()) - 1;
        m_cbDrive->insertItem(index, QString::fromStdString(m_drives.back().displayText));
    }
    m_cbDrive->setCurrentIndex(index);
    m_lastDriveIndex = index;
    CheckSelectedCardPassword();
}

void CFormatDlg::OnDriveChosen(int index) {
    if (index != static_cast<int>(m_drives.size())) {
        m_lastDriveIndex = index;
        CheckSelectedCardPassword();
        return;
    }
    std::string path;
    if (m_hooks.chooseImageFile) {
        path = m_hooks.chooseImageFile(this);
    } else {
        path = ChooseFileToOpen(this, LoadLangString(kCardImageChoice)).value_or(std::string());
    }
    if (path.empty()) {
        m_cbDrive->setCurrentIndex(m_lastDriveIndex);
        return;
    }
    SelectCardImage(path);
}

std::string CFormatDlg::DiskMessageText(const CardDrive& drive) {
    return LoadLangStringWith(314, drive.displayText);
}

void CFormatDlg::ShowDiskMessage(const CardDrive& drive) {
    ShowPrompt(this, 314, PromptIcon::Warning, PromptCaption::Program, DiskMessageText(drive));
}

// --- pages ---

void CFormatDlg::ShowPage(int page) {
    if (page == 0) {
        if (!m_workingBlock.empty()) {
            m_settingTable.ParseSettingBlock(m_workingBlock.data(), m_workingBlock.size());
            m_listSetting->ApplyTable(m_settingTable, TranslateSettingText);
        }
    } else if (page == 1 || page == 2) {
        m_workingBlock = BuildSettingBlock();
    }
    ShowOthersPage(page == 2);
    ShowMarkerPage(page == 1);
    for (int id : {1155, 1156, 1159}) {
        Control(id)->setVisible(page == 0);
    }
}

void CFormatDlg::LayoutSettingsPage() {
    m_listSetting->move(25, 40);
    const int h = m_listSetting->height();
    Control(1156)->move(440, h + 100);
    Control(1159)->move(320, h + 100);
    m_listSetting->hide();
}

void CFormatDlg::LayoutMarkerPage() {
    Control(1142)->move(50, 280);
    Control(1146)->move(50, 300);
    Control(1147)->move(50, 320);
    Control(1145)->move(110, 350);
    m_listCrash->move(25, 60);
    ShowMarkerPage(false);
}

void CFormatDlg::LayoutOthersPage() {
    Control(1040)->move(30, 110);
    const int labelY[3] = {130, 150, 170};
    const int labels[3] = {1045, 1046, 1047};
    const int edits[3] = {1024, 1025, 1033};
    for (size_t i = 0; i < 3; ++i) {
        Control(labels[i])->move(45, labelY[i]);
        Control(edits[i])->move(175, labelY[i]);
    }
    Control(1000)->move(110, 200);
    // The card buttons share one size: the format button's, made 100 narrower.
    QWidget* format = Control(1029);
    format->resize(format->width() - 100, format->height());
    for (int id : {1103, 1133, 1013}) {
        Control(id)->resize(format->size());
    }
    Control(1029)->move(40, 310);
    Control(1103)->move(40, 340);
    Control(1137)->move(330, 135);
    Control(1138)->move(350, 155);
    Control(1139)->move(380, 185);
    Control(1133)->move(290, 310);
    Control(1013)->move(290, 340);
    ShowOthersPage(false);
}

void CFormatDlg::ShowMarkerPage(bool show) {
    for (int id : {1142, 1146, 1147, 1145, 1154}) {
        Control(id)->setVisible(show);
    }
}

void CFormatDlg::ShowOthersPage(bool show) {
    for (int id :
         {1045, 1046, 1047, 1024, 1025, 1033, 1000, 1029, 1103, 1137, 1138, 1139, 1040, 1133, 1013}) {
        Control(id)->setVisible(show);
    }
    if (show) {
        // Drawn over their group boxes.
        for (int id : {1045, 1046, 1047, 1024, 1025, 1033, 1000, 1138, 1139}) {
            Control(id)->raise();
        }
    }
}

// --- closing ---

void CFormatDlg::OnClose() {
    if (m_run) {
        return;
    }
    if (m_hooks.openedCardDrives != nullptr) {
        m_hooks.openedCardDrives->clear();
        if (const CardDrive* drive = SelectedDrive()) {
            m_hooks.openedCardDrives->push_back(drive->devicePath);
        }
    }
    QDialog::accept();
}

void CFormatDlg::accept() {
    if (!m_run) {
        QDialog::accept();
    }
}

void CFormatDlg::reject() {
    if (!m_run) {
        QDialog::reject();
    } else {
        StopSpeedTestAndClose();
    }
}

void CFormatDlg::closeEvent(QCloseEvent* event) {
    event->ignore();
    if (!StopSpeedTestAndClose()) {
        OnClose();
    }
}

bool CFormatDlg::StopSpeedTestAndClose() {
    // A speed test may be cut short: the ToolBox closes as soon as it has stopped.
    // A format or restore runs on; the ToolBox stays until it has ended.
    if (!m_run || m_runTool != Tool::SpeedTest) {
        return false;
    }
    m_closeAfterTool = true;
    m_run->RequestStop();
    return true;
}

void CFormatDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool CFormatDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress &&
        (watched == m_editOld || watched == m_editNew || watched == m_editConfirm)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            OnSetPassword();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// --- the card-tool worker ---

void CFormatDlg::ShowProgressBar() {
    m_progress->setGeometry(kProgressPlace);
    m_progress->setValue(0);
    m_progress->show();
    m_progress->raise();
}

bool CFormatDlg::RefusedWhileCardJobRuns() {
    if (!KV_IsCardJobRunning(m_hooks.engine)) {
        return false;
    }
    ShowPrompt(this, kCardJobBusyText, PromptIcon::Warning, PromptCaption::Program);
    return true;
}

bool CFormatDlg::StartTool(Tool tool, const std::vector<int>& disabledIds) {
    const CardDrive* drive = SelectedDrive();
    if (m_run || drive == nullptr) {
        return false;
    }
    CardToolJob job;
    job.tool = tool;
    job.drive = drive->devicePath;
    if (tool == Tool::Format) {
        job.image = card::BuildCardHeadImage();
    }
    const CardDrive card = *drive;
    int status = kCardOk;
    m_run = CardToolRun::Start(
        m_hooks.engine, std::move(job), [this](const WindowMessage& message) { OnToolMessage(message); },
        status);
    if (!m_run) {
        FinishWorker();
        setEnabled(true);
        if (status == kCardJobBusy) {
            ShowPrompt(this, kCardJobBusyText, PromptIcon::Warning, PromptCaption::Program);
        } else {
            ShowDiskMessage(card);
        }
        return false;
    }
    for (int id : disabledIds) {
        if (QWidget* control = Control(id)) {
            control->setEnabled(false);
        }
    }
    m_toolDisabledIds = disabledIds;
    m_closeAfterTool = false;
    m_runTool = tool;
    m_runDrive = card.displayText;
    m_run->ShowProgressOn(m_progress);
    return true;
}

void CFormatDlg::FinishWorker() {
    m_run = nullptr;
    for (int id : m_toolDisabledIds) {
        if (QWidget* control = Control(id)) {
            control->setEnabled(true);
        }
    }
    m_toolDisabledIds.clear();
    m_progress->hide();
}

std::optional<CFormatDlg::ToolOutcome> CFormatDlg::OutcomeOf(const WindowMessage& message,
                                                             const std::string& drive) {
    const auto* result = std::any_cast<CardToolOutcome>(&message.payload);
    if (result == nullptr) {
        return std::nullopt;
    }
    ToolOutcome outcome;
    static_cast<CardToolOutcome&>(outcome) = *result;
    outcome.drive = drive;
    return outcome;
}

void CFormatDlg::OnToolMessage(const WindowMessage& message) {
    const std::optional<ToolOutcome> outcome = OutcomeOf(message, m_runDrive);
    switch (message.id) {
    case WM_FORMAT_DONE:
        if (outcome) {
            OnFormatDone(*outcome);
        }
        break;
    case WM_SPEEDTEST_DONE:
        if (outcome) {
            OnSpeedTestDone(*outcome);
        }
        break;
    case WM_TOOL_DONE:
        OnToolDone();
        break;
    default:
        break;
    }
}

void CFormatDlg::OnToolDone() {
    FinishWorker();
    for (int id : {1029, 1104, 1000, 1001}) {
        Control(id)->setEnabled(true);
    }
}
