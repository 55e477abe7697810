#pragma once

#include "CardDrives.h"
#include "CardToolRun.h"
#include "CrashLevelSettings.h"
#include "DeviceSettingTable.h"
#include "KVCardInterface.h"
#include "MessageTarget.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CBtnListCtrl;
class CSettingCtrl;
class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QSlider;
class QTabWidget;

// What the ToolBox needs of the main window: its engine, its values and the
// commands it runs there. The window fills them; empty hooks do nothing.
struct ToolBoxHooks {
    KVEngineHandle engine = nullptr;
    std::string cardPassword;                             // the main window's current card password
    std::vector<std::string>* openedCardDrives = nullptr; // device paths; the ToolBox's drive on close
    CrashLevelSettings* crashLevels = nullptr;
    int mapKind = 0;

    std::function<std::vector<CardDrive>()> listDrives; // default: the card layer's removable disks
    std::function<std::string(QWidget* parent)> chooseImageFile;
    std::function<std::string(QWidget* parent)> chooseFirmwareFile;
    std::function<std::string(QWidget* parent, const std::string& start)> chooseFolder;

    std::function<void()> closeSource; // before any card write, so the players leave the card
    std::function<void()> openSource;  // after a password change
    std::function<void()> exitProgram; // after a format or a PC-format restore
    std::function<void()> relabelMainWindow;
    std::function<void()> redrawMarks; // after the crash levels changed
    std::function<void()> showAbout;
    std::function<void(bool)> showGpsInfo;
    std::function<void(int)> refreshMap;
    std::function<void()> showMapWindow;
    std::function<void()> backupFolderChanged;
    std::function<void(bool)> folderChosen;
    std::function<void()> runRepair;
};

// The ToolBox: the card tools (format, PC-format restore, password, firmware,
// speed test, device options), the recorder's setting file, the crash levels and
// the interface language, on three pages. Format, restore and speed test run as
// jobs of the engine's card-job worker, one at a time and never beside a list
// job; they report only by WM_FORMAT_DONE / WM_SPEEDTEST_DONE.
// The message for a card the user may not open: it names the device and the usual remedy.
std::string NoRightsText(const std::string& device);

class CFormatDlg : public QDialog {
    Q_OBJECT
public:
    explicit CFormatDlg(ToolBoxHooks hooks, QWidget* parent = nullptr);
    ~CFormatDlg() override;

    // Fills the drives, the pages and the setting list; DoModal runs it first.
    void OnInitDialog();
    int DoModal();

    // --- card password checks, without a ToolBox window ---
    // The password opens the card (or the card has none).
    static bool IsCardPasswordOk(KVEngineHandle engine, const std::string& drive,
                                 const std::string& password);
    // As IsCardPasswordOk, and true as well for a drive that is no recorder card.
    static bool IsPasswordAccepted(KVEngineHandle engine, const std::string& drive,
                                   const std::string& password);
    // As IsCardPasswordOk, telling the user why not.
    static bool CheckCardPassword(KVEngineHandle engine, const CardDrive& drive, const std::string& password,
                                  QWidget* parent);
    // Lets the user choose the backup folder and keeps it in the settings file.
    static bool SelectBackupFolder(const ToolBoxHooks& hooks, QWidget* parent);
    // Word sum of a firmware file: mode 0 the whole file, 1 its checked region; 0
    // when the file is too short, too long or unreadable.
    static uint32_t FirmwareChecksum(const std::string& path, int mode);

    // --- commands ---
    void OnFormatCard();
    void OnRemoveFormat();
    void OnSpeedTest();
    void OnFirmwareUpload();
    void OnUploadTo120M();
    void OnUploadTo125M();
    void OnSetPassword();
    void OnWriteDeviceSetting();
    void OnWriteTimeZone();
    bool LoadSettingFile();
    bool SaveSettingFile();
    void OnSettingDefault();
    void OnApplyCrashLevels();
    void OnAutoLevel();
    void OnApplyLanguage();
    void OnVersionInfo();
    void OnRepair();
    bool WriteMapEnable();
    bool WriteShowInfo();
    void OnApplyMapKind();
    void OnShowWindow();
    void ShowPage(int page);
    // Ends the dialog and hands its drive to the main window (refused while a tool runs).
    void OnClose();

    // --- state read by the main window and by tests ---
    bool FormatDone() const { return m_bFormatDone; }
    bool ToolRunning() const { return m_run != nullptr; }
    const CardDrive* SelectedDrive() const;
    // Adds a card image file as a drive and selects it.
    void SelectCardImage(const std::string& path);
    SettingBlock BuildSettingBlock() const;
    const SettingBlock& LoadedBlock() const { return m_loadedBlock; }
    CSettingCtrl* SettingList() const { return m_listSetting; }
    CBtnListCtrl* CrashList() const { return m_listCrash; }
    QTabWidget* Tabs() const { return m_tab; }
    // The speed test's figures, once one has run to its end.
    const SpeedTestFigures& LastSpeedFigures() const { return m_speedFigures; }

public slots:
    void accept() override;
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Tool = CardTool;
    // A tool's end, with the card's display text for its messages.
    struct ToolOutcome : CardToolOutcome {
        std::string drive;
    };
    // The outcome an end message carries; null for any other message.
    static std::optional<ToolOutcome> OutcomeOf(const WindowMessage& message, const std::string& drive);

    void CreateControls();
    void CreateHiddenControls();
    void FillDriveCombo();
    void OnDriveChosen(int index);
    void FillLanguageList();
    void SetCaptions();
    void SetTabCaptions();
    void LayoutCrashPage();
    void LayoutSettingsPage();
    void LayoutMarkerPage();
    void LayoutOthersPage();
    void ShowMarkerPage(bool show);
    void ShowOthersPage(bool show);
    void ReadMapOptions();
    void ReadBackupFolder();
    void RebuildSettingList();
    void UploadFirmware(uint32_t areaMiB, bool checkSelection);
    // The selected drive's password state: the old-password edit is needed unless
    // the card has none.
    void CheckSelectedCardPassword();
    // Before a tool changes the card: true when the card has no password or its
    // password was given; else asks the user for it. With `recorderLayout` a card
    // that is no recorder card (or cannot be read) is refused with its message.
    bool MayChangeCard(const CardDrive& drive, bool recorderLayout);
    bool AskCardPassword(const CardDrive& drive);
    // 309 for 0, the password message for a card whose password was not given, else 314.
    void ShowCardWriteResult(const CardDrive& card, int result);

    // A tool asked for while a list job runs is refused with its message.
    bool RefusedWhileCardJobRuns();
    // Back to idle, with the refusal's message, when the worker does not take the tool.
    bool StartTool(Tool tool, const std::vector<int>& disabledIds);
    void OnToolMessage(const WindowMessage& message);
    void OnFormatDone(const ToolOutcome& outcome);
    void OnSpeedTestDone(const ToolOutcome& outcome);
    void OnToolDone();
    // Back to idle after a tool: its controls enabled again, the bar hidden.
    void FinishWorker();
    void ShowProgressBar();
    // Closing while a speed test runs: it is told to stop, the ToolBox closes at its end.
    bool StopSpeedTestAndClose();
    // The messages of a format or restore that ended; true when the program ends
    // after them (the tool ran), false when the card was left as it was or went away.
    static bool ReportFormatOutcome(QWidget* parent, const ToolOutcome& outcome);

    QWidget* Control(int id) const;
    void ShowDiskMessage(const CardDrive& drive);
    // String 314 naming the card.
    static std::string DiskMessageText(const CardDrive& drive);

    ToolBoxHooks m_hooks;
    std::vector<CardDrive> m_drives; // in combo order; the last combo entry chooses an image file
    int m_lastDriveIndex = -1;
    bool m_bFormatDone = false;
    bool m_bCardPasswordOk = false;
    bool m_initialised = false;

    QPointer<CardToolRun> m_run; // the tool that runs, null when idle
    Tool m_runTool = Tool::Format;
    std::string m_runDrive; // the display text of the running tool's card
    std::vector<int> m_toolDisabledIds;
    bool m_closeAfterTool = false;
    SpeedTestFigures m_speedFigures;

    DeviceSettingTable m_settingTable;
    SettingBlock m_loadedBlock;
    SettingBlock m_workingBlock;

    QComboBox* m_cbDrive = nullptr;
    QProgressBar* m_progress = nullptr;
    QTabWidget* m_tab = nullptr;
    CBtnListCtrl* m_listCrash = nullptr;
    CSettingCtrl* m_listSetting = nullptr;
    QComboBox* m_cbLanguage = nullptr;
    QLineEdit* m_editOld = nullptr;
    QLineEdit* m_editNew = nullptr;
    QLineEdit* m_editConfirm = nullptr;
    QCheckBox* m_checkPreserved = nullptr;
    QCheckBox* m_checkLockPoints = nullptr;
    QCheckBox* m_checkAssistPoints = nullptr;
    QComboBox* m_cbResolution = nullptr;
    QComboBox* m_cbFrameRate = nullptr;
    QComboBox* m_cbTvOut = nullptr;
    QComboBox* m_cbMic = nullptr;
    std::array<QSlider*, 3> m_sliders{};
    std::array<QLineEdit*, 3> m_sliderEdits{};
    QComboBox* m_cbTimeZone = nullptr;
    QComboBox* m_cbMapKind = nullptr;
    QCheckBox* m_checkMapEnable = nullptr;
    QCheckBox* m_checkShowInfo = nullptr;
    QLineEdit* m_editBackupFolder = nullptr;
};
