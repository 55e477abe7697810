#pragma once

#include "CColorCStatic.h"
#include "CVxSkinDialog.h"
#include "KVCardInterface.h"
#include "KVPlayerInterface.h"
#include "MessageTarget.h"

#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CBitmapSlider;
class CVxSkinButton;
class QtMessageTarget;
class QLabel;

// The main window: recordings, both video panels, playback controls, GPS, map
// and graph panes. It reaches the engine only through the KV_ interface and
// hears from it only by window messages (OnEngineMessage). The topics live in
// files of their own: CKVPLAYDlg.cpp (start-up, messages, keyboard, shut-down),
// CKVPLAYDlgSettings.cpp, and one file per area of the window.
class CKVPLAYDlg : public CVxSkinDialog {
    Q_OBJECT
public:
    static constexpr int kEngineSlots = 1024;

    explicit CKVPLAYDlg(QWidget* parent = nullptr);
    ~CKVPLAYDlg() override;

    // The start-up sequence; true when the window is ready to be shown.
    bool OnInitDialog();

    // Every window message from the engine, the tool windows and the window's
    // own posts, on the GUI thread. Returns the handler's result.
    intptr_t OnEngineMessage(const WindowMessage& message);
    // The window's message target, given to the engine and the tool windows.
    WindowHandle NotifyWindow() const;
    // Drops queued WM_PLAYER_INDEX messages and handles every other one.
    void DispatchPendingDroppingPlayIndex();

    // --- commands ---
    void OnSkinButton(int id);
    void OnMinimize();
    void OnExit();
    void OnSysCommandAbout();
    void ReloadTexts();

    // --- sources and lists (CKVPLAYDlgSources.cpp, CKVPLAYDlgLists.cpp, CKVPLAYDlgFileTable.cpp) ---
    void OnOpen();
    void OpenSource();
    intptr_t OnSourceRemoved();
    intptr_t OnJobDone();
    intptr_t OnPlayNext(intptr_t index);
    void OnSelectAll();
    void UpdateFileFocus(int flags);
    void SetGridDate();
    void AutoOpenFirstCard();

    // --- playback (CKVPLAYDlgPlayback.cpp, CKVPLAYDlgSnapshot.cpp) ---
    void OnStop();
    void OnPlayPause();
    void OnSlowMotion();
    void OnFastForward();
    void OnToolBox();
    void OnShowMainCamera();
    void OnShowSubCamera();
    void OnShowBothCameras();
    void OnRotateMain();
    void OnRotateSub();
    void OnFlipMain();
    void OnFlipSub();
    void OnRepeat();
    void OnToggleViewSize();
    void OnRatioKeep();
    void OnRatioStretch();
    void OnRatioOneToOne();
    void OnGSensorToggle();
    void TakeSnapshot();
    intptr_t OnPlayEnd();
    intptr_t OnTogglePlay(intptr_t value);
    intptr_t OnPlayerPosition(intptr_t frame);
    intptr_t OnSliderMoved(uintptr_t sliderId, intptr_t position);
    intptr_t OnSliderMoving(uintptr_t sliderId, intptr_t position);
    void SetupSliders();
    void UpdatePlayButton();
    void OnViewSizeChange(int size);
    void CycleDisplayMode();
    void SetPlayPos(int position);
    // The position slider runs over the frames of the clip just opened.
    void SetPositionRange(intptr_t frameCount);
    // Shows the channels of the play-list entry at `row`: both, or the one it has.
    void ShowChannelsOfRow(int row);
    // What the video panels read of the window.
    VideoPanelOwnerState PanelOwnerState() const;
    // The snapshot's file choice: the chosen path, or empty when cancelled.
    using SnapshotFileChooser = std::function<std::string(QWidget* parent, const std::string& proposed)>;
    void SetSnapshotFileChooser(SnapshotFileChooser chooser) { m_snapshotChooser = std::move(chooser); }
    // Runs the ToolBox dialog; true when it formatted the card (the program then
    // ends). The ToolBox family gives it to the window.
    std::function<bool()> m_runToolBox;
    CBitmapSlider* PositionSlider() const { return m_posSlider; }
    CBitmapSlider* VolumeSlider() const { return m_volSlider; }
    CVxSkinButton* PlaybackButton(int id) const;

    // --- GPS panel (CKVPLAYDlgGps.cpp) ---
    void CreateGpsPanel();
    void ShowGpsInfo(bool show);
    void OnSpeedUnitMph();
    void OnSpeedUnitKmh();
    intptr_t OnPlayerGps(const WindowMessage& message);

    // --- map and graph panes (CKVPLAYDlgPanes.cpp) ---
    void CreateMapWindow();
    void OnMapRefresh();
    void OnDockMap();
    void OnDockGSensor();
    void OpenGSensorAtStart();
    void CheckMapOnline();
    intptr_t OnPlayerGpsClear();
    intptr_t OnGSensorHeader(const WindowMessage& message);
    intptr_t OnGSensorData(const WindowMessage& message);
    intptr_t OnFrameCount(intptr_t count);
    intptr_t OnFrameSensorText();
    intptr_t OnGSensorClosed();
    intptr_t OnMapClosed();
    intptr_t OnChildDblClk(uintptr_t windowId);
    void UpdatePanesPosition(int frame);
    bool MapWindowEnabled() const;
    bool GSensorWindowOpen() const;
    void DeleteMapWindow();
    void DeleteGSensorWindow();

    // --- list jobs (CKVPLAYDlgJobs.cpp) ---
    void OnSave();
    void OnKml();
    void OnDelete();
    void OnUnlock();
    void OnRepairButton();
    intptr_t OnJobProgress();
    intptr_t OnEngineError(intptr_t code);
    intptr_t OnJobRepaired();
    intptr_t OnGpsListReady();
    void ReshowMapWindow();
    void ReleaseJobTable();

    // --- control states and layout (CKVPLAYDlgUiState.cpp) ---
    void SetUiState(int state, int flags);
    void ApplyLayout(bool firstTime);
    void PlaceDeviceText();
    intptr_t OnUiStateReady();
    intptr_t OnUiStateBusy();

    // --- settings ---
    void LoadLanguageId();
    void LoadIniSettings();
    bool SaveMapEnable(bool on);
    bool SaveGSensorEnable(bool on);
    bool Get_FolderPath();
    // Lets the user choose the backup folder and stores it in the settings file.
    void ChooseBackupFolder();

    // --- engine objects, read by tests and the tool windows ---
    KVEngineHandle Engine() const { return m_hEngines[0]; }
    KVPlayerHandle Player() const { return m_hPlayer; }
    CColorCStatic* Panel(int channel) const { return m_panels[static_cast<size_t>(channel)]; }
    CVxSkinButton* SkinButton(int id) const;

    // --- settings kept in memory ---
    int m_nMapKind = 0;
    int m_bMapShowInfo = 0;
    int m_bMapEnable = 0;
    int m_bGSensorEnable = 0;
    std::string m_strBackupFolder;
    char m_cSourceState = 'C';
    std::string m_strPassword;
    int m_bCardAccepted = 0;
    std::string m_strCardPath;
    std::string m_strCardDevice;
    std::vector<std::string> m_cardDrives;
    std::string m_szCurDir;
    int m_nViewSize = 5;
    int m_nCurGroup = -1;
    std::array<int, 2> m_bRotate = {0, 0};
    // Set by the lists: the current row + 1.
    int m_nCurLine = 0;

    // --- playback state ---
    int m_bPaused = 1;
    int m_nSpeedIndex = 4;
    uint8_t m_bRepeat = 0;
    int m_nDisplayMode = 0;
    int m_nRatio = 1;
    int m_nPrevViewSize = 0;
    uint8_t m_bResumeAfter = 0;
    int m_bDragging = 0;
    int m_bWasPaused = 0;
    int m_nPlayPos = 0;
    int m_nUiState = 0;
    uint8_t m_bJobRunning = 0;

signals:
    // After start-up and after each handled message; tests wait on them.
    void initialised();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void OnDestroy();
    void WriteSettingsBack();
    void ShowSettingsWriteFailure();

    std::array<KVEngineHandle, kEngineSlots> m_hEngines{};
    int m_nEngineCount = 0;
    KVPlayerHandle m_hPlayer = nullptr;
    std::unique_ptr<QtMessageTarget> m_notify;
    bool m_destroyed = false;

    std::array<CColorCStatic*, 2> m_panels{};
    std::vector<CVxSkinButton*> m_buttons;
    std::vector<CVxSkinButton*> m_skinButtons;

    // --- playback controls ---
    void CreatePlaybackControls();
    bool SourceKindOpen() const;
    bool HasPlayList() const;
    void SetRepeatOff();
    void ApplyDisplayMode(int mode);
    void ToggleOrientation(int channel, int value);
    bool SnapshotTargetsFree(const std::string& path);
    std::string ProposedSnapshotName() const;
    CBitmapSlider* m_posSlider = nullptr;
    CBitmapSlider* m_volSlider = nullptr;
    SnapshotFileChooser m_snapshotChooser;
    QLabel* m_infoStatic = nullptr;
};
