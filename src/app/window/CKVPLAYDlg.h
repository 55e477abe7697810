#pragma once

#include "CVxSkinDialog.h"
#include "FileTable.h"
#include "GpsPanelText.h"
#include "KVCardInterface.h"
#include "KVPlayerInterface.h"
#include "MessageTarget.h"

#include <QPointer>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CColorCStatic;
class CGoogleMapDlg;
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

    // --- GPS panel (CKVPLAYDlgGps.cpp) ---
    void CreateGpsPanel();
    // 0 hides the panel, any other value (5) shows it.
    void ShowGpsInfo(int nCmdShow);
    void SetGpsInfoActive(bool active);
    void FormatGpsText(const _GpsValEntry& point);
    void ShowCompass(const _GpsValEntry& point);
    // Texts, compass and map for a point; a point without a fix is cleared in place.
    void ShowGpsPosition(_GpsValEntry& point);
    static void ResetGpsEntry(_GpsValEntry& point);
    void OnSpeedUnitMph();
    void OnSpeedUnitKmh();
    intptr_t OnPlayerGps(const WindowMessage& message);
    intptr_t OnPlayerGpsClear();
    // The panel's value texts (longitude, latitude, speed) as shown.
    QString GpsPanelText(int index) const;
    bool GpsPanelShown() const { return m_gpsShown != 0; }
    const _GpsValEntry& CurrentGps() const { return m_curGps; }

    // --- map window (CKVPLAYDlgMap.cpp) ---
    void CreateMapWindow();
    void CheckMapOnline();
    bool MapWindowEnabled() const;
    void DeleteMapWindow();
    void OnMapRefresh();
    // 5 shows map and panel, any other value hides them.
    void ShowMapWindow(int nCmd, int unused);
    void RedrawMapMarks(int start, int freePos);
    CGoogleMapDlg* MapWindow() const { return m_pMapDlg; }

    // --- map and graph panes (CKVPLAYDlgPanes.cpp) ---
    void OnDockMap();
    void OnDockGSensor();
    void OpenGSensorAtStart();
    intptr_t OnGSensorHeader(const WindowMessage& message);
    intptr_t OnGSensorData(const WindowMessage& message);
    intptr_t OnFrameCount(intptr_t count);
    intptr_t OnFrameSensorText();
    intptr_t OnGSensorClosed();
    intptr_t OnMapClosed();
    intptr_t OnChildDblClk(uintptr_t windowId);
    void UpdatePanesPosition(int frame);
    bool GSensorWindowOpen() const;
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
    // The open source's file table and the grid line of the current file (row + 1, 0 = none).
    FileTable m_fileTable;
    int m_nCurLine = 0;
    // Set while a source is being opened; GPS notifications wait until it is clear.
    bool m_bOpening = false;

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
    QLabel* m_infoStatic = nullptr;

    // --- GPS panel ---
    QLabel* m_gpsActiveIcon = nullptr;
    QLabel* m_gpsInactiveIcon = nullptr;
    QLabel* m_speedLabel = nullptr;
    std::array<QLabel*, 3> m_gpsTexts{}; // longitude, latitude, speed
    QLabel* m_compass = nullptr;
    int m_gpsShown = 0;
    int m_gpsActive = 0;
    SpeedUnit m_speedUnit = SpeedUnit::Kmh;
    _GpsValEntry m_curGps;
    bool m_mapOfflineWarned = false;

    // --- map window ---
    void OnMapConnectivity(bool online);
    int JumpToMapPosition(int group, int line, int frame);
    CGoogleMapDlg* m_pMapDlg = nullptr;
};
