#pragma once

#include "CBackUpDlg.h"
#include "CColorCStatic.h"
#include "CFormatDlg.h"
#include "CSourcegetDlg.h"
#include "CVxSkinDialog.h"
#include "CardJobReport.h"
#include "FileTable.h"
#include "GpsPanel.h"
#include "GroupJobRecord.h"
#include "KVCardInterface.h"
#include "KVPlayerInterface.h"
#include "ListJobController.h"
#include "MapWindowSlot.h"
#include "MessageTarget.h"
#include "ObjLayout.h"
#include "PaneDock.h"
#include "PlaybackController.h"
#include "RecordingsView.h"
#include "SourceSession.h"

#include <QString>
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class CBitmapSlider;
class MapConnectivity;
class MapView;
struct MapWindowHooks;
class CColorListCtrl;
class CGridCtrl;
class CGSensor;
class CTextProgressCtrl;
class CVxSkinButton;
class QtMessageTarget;
class QCheckBox;
class QLabel;

// The main window: recordings, both video panels, playback controls, GPS, map
// and graph panes. It reaches the engine only through the KV_ interface and
// hears from it only by window messages (OnEngineMessage). The topics live in
// files of their own: CKVPLAYDlg.cpp (start-up, messages, keyboard, shut-down),
// CKVPLAYDlgWiring.cpp (what each owned object is given of the others),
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
    // The end of the window by Escape, its close box or the exit button (askFirst),
    // or by a termination signal: a running card job is stopped as the stop
    // command stops it, after a question unless a signal asked for the end.
    void RequestClose(bool askFirst);
    void OnSysCommandAbout();
    // The window's texts in the current language: list columns and lines, the
    // GPS panel's label, the select-all label and the panels' menus.
    void ReloadTexts();
    // What the ToolBox's language page runs after Apply: the texts, the
    // tooltips and the grid, all at once.
    void RelabelAfterLanguageChange();

    // --- sources and lists (CKVPLAYDlgSources.cpp, CKVPLAYDlgLists.cpp) ---
    // Their state is the SourceSession's and the RecordingsView's.
    void OnOpen();
    void OpenSource();
    intptr_t OnSourceRemoved();
    intptr_t OnJobDone();
    intptr_t OnPlayNext(intptr_t index);
    void OnSelectAll();
    void UpdateFileFocus(int flags);
    void SetGridDate();
    void AutoOpenFirstCard();
    void OpenFiles(int mode);
    void CloseSource();
    // Opens a list of dropped files and folders, as the drop does.
    void OpenDroppedPaths(const std::vector<std::string>& paths);
    // The rule for card password texts (shows its message on refusal).
    bool CheckPasswordText(const std::string& text);
    // The card check of an open: false after its message.
    bool CheckCardPassword(const std::string& drive);
    std::string CardDisplayText(const std::string& drive) const;
    void ApplySourceChoice(const SourceChoice& choice);
    void FinishOpen(bool playAtOnce);
    // One box naming the recording files the open left out; false when there were none.
    bool ReportFilesLeftOut();
    // The program's name, and the card or folder that is open.
    void UpdateWindowTitle();
    static constexpr const char* kWindowTitle = "TBKViewer";
    void ForgetListedRecordings();
    void ResetSourceState();
    void StopAndCloseCard();
    int RebuildTable();
    void ShowOpenCardFailure(int32_t code, const std::string& drive, bool fromStartUp);
    // Opens the card and its play list; false (after its message) leaves the window closed.
    bool OpenCardPlayList(const std::string& drive, bool fromStartUp);
    void CheckGridFileIndx(int line);
    void UpdateGridScroll(int row, bool setFocus);
    void OnLButtonDownGrid(int line);
    void OnLDButtonDownGrid(int line);
    void OnClickList(int line);
    void OnDblClkList(int line);
    void SeekToCurrentLine();
    void UpdateInfoLabels();
    void MoveSelectAllCheck();
    std::string GetCheckedSizeText() const;
    void SetupListColumns();
    void RelabelListColumns();
    void RelabelListLines();
    const FileTable& Table() const { return m_recordings.Table(); }
    CGridCtrl* Grid() const { return m_grid; }
    CColorListCtrl* List() const { return m_list; }
    // The open source, and the recordings as grid and list show them.
    SourceSession& Source() { return m_sourceSession; }
    const SourceSession& Source() const { return m_sourceSession; }
    RecordingsView& Recordings() { return m_recordings; }
    const RecordingsView& Recordings() const { return m_recordings; }

    // --- playback (CKVPLAYDlgPlayback.cpp, CKVPLAYDlgSnapshot.cpp; the state is the controller's) ---
    PlaybackController& Playback() { return *m_playback; }
    const PlaybackController& Playback() const { return *m_playback; }
    void OnStop();
    void OnPlayPause();
    void OnSlowMotion();
    void OnFastForward();
    void OnToolBox();
    // The ToolBox's view of this window (CKVPLAYDlgWiring.cpp).
    ToolBoxHooks MakeToolBoxHooks();
    void OnShowMainCamera();
    void OnShowSubCamera();
    void OnShowBothCameras();
    void ShowOneCamera(int channel);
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
    // The play button's picture and tooltip for the play state (also during a drag).
    void ShowPlayState();
    // Shows the channels of the play-list entry at `row`: both, or the one it has.
    void ApplyChannelView(int row);
    void SetPlayPos(int position);
    // The graph's read-out, the GPS panel and the map at a frame the slider's thumb is dragged to.
    void ShowPositionAt(int position);
    // The graph's read-out of the sample at a frame of the current clip.
    void ShowGraphReadoutAt(int position);
    void SwitchRepeatOff();
    void OnViewSizeChange(int size);
    void CycleDisplayMode();
    // Puts the player on a line of the grid and a frame of its clip (the map's
    // jump), keeping the play state; 1 when the frame was applied, else 0.
    int JumpToPosition(int group, int line, int position);
    // The position slider runs over the frames of the clip just opened.
    void SetPositionRange(intptr_t frameCount);
    // What the video panels read of the window.
    VideoPanelOwnerState PanelOwnerState() const;
    // The snapshot's file choice: the chosen path, or empty when cancelled.
    using SnapshotFileChooser = std::function<std::string(QWidget* parent, const std::string& proposed)>;
    void SetSnapshotFileChooser(SnapshotFileChooser chooser) { m_snapshotChooser = std::move(chooser); }
    CBitmapSlider* PositionSlider() const { return m_posSlider; }
    CBitmapSlider* VolumeSlider() const { return m_volSlider; }
    CVxSkinButton* PlaybackButton(int id) const;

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
    // The compass's picture for no fix.
    void ResetCompass();
    void OnSpeedUnitMph();
    void OnSpeedUnitKmh();
    intptr_t OnPlayerGps(const WindowMessage& message);
    intptr_t OnPlayerGpsClear();
    // The panel's value texts (longitude, latitude, speed) as shown.
    QString GpsPanelText(int index) const { return m_gpsPanel->Text(index); }
    bool GpsPanelShown() const { return m_gpsPanel->Shown(); }
    const _GpsValEntry& CurrentGps() const { return m_gpsPanel->Current(); }
    GpsPanel& Gps() { return *m_gpsPanel; }
    const GpsPanel& Gps() const { return *m_gpsPanel; }

    // --- map window (CKVPLAYDlgMap.cpp) ---
    void CreateMapWindow();
    void CheckMapOnline();
    bool MapWindowEnabled() const;
    void DeleteMapWindow();
    void OnMapRefresh();
    // 5 shows map and panel, any other value hides them.
    void ShowMapWindow(int nCmd, int unused);
    void RedrawMapMarks(int start, int freePos);
    // The previous (0) or next (1) event of the file from the slider's position.
    void GotoCrashPos(int direction);
    // A new map kind: stored, and the map switched off and on again.
    void RefreshMap(int mapKind);
    MapView* MapWindow() const { return m_map.View(); }
    // Whether the map's tiles can be reached (while the map window exists).
    MapConnectivity* MapTileCheck() const { return m_map.Connectivity(); }
    // Shows an invalid point (no source, or a new position chosen).
    void ClearGpsPanel();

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
    // What the sources and lists tell the map and graph windows.
    void MapStatusReady();
    void MapStatusPause();
    // Hides and shows the map window again when it is shown and holds GPS points.
    void ReshowMapWindow();
    void MapClearEventMarker();
    void MapHideAndDisconnect();
    void MapMarkGroupChange();
    void MapConnectAndDrawTrack();

    // Graph pane: its window lives only while the graph is switched on; the clip's samples
    // are kept so that switching it off and on shows them again.
    void ShowGraphWindow(int nCmd);
    void ParseFrameSensorText();
    // A click or drag on the graph: play from that frame of the current clip.
    void SeekFromGraph(int frame);
    CGSensor* GSensorWindow() const { return m_paneDock->GraphWindow(); }
    // The clip's events as the map marks them; empty while the graph is off.
    std::vector<CrashMarker> GraphCrashMarkers() const { return m_paneDock->GraphCrashMarkers(); }
    int LastFrameIndex() const { return m_paneDock->LastFrameIndex(); }

    // Docking of the map and graph panes (the pane dock holds their states).
    using PaneState = PaneDock::PaneState;
    const PaneState& MapPaneState() const { return m_paneDock->MapPaneState(); }
    const PaneState& GraphPaneState() const { return m_paneDock->GraphPaneState(); }
    // The map window as a pane (set when the map window is made; may stay null).
    void SetMapPane(QWidget* mapWindow);
    QWidget* MapPane() const { return m_paneDock->MapPane(); }
    // Shows or hides the map pane and lays the panes out again.
    void SetMapPaneShown(bool shown);
    // Makes each pane a child or a window as its state wants and places the docked ones.
    void PlacePanes();
    // The map pane's place: docked, in this window's coordinates.
    QRect MapPaneRect() const { return m_paneDock->MapPaneRect(); }
    PaneDock& Panes() { return *m_paneDock; }
    const PaneDock& Panes() const { return *m_paneDock; }

    // --- list jobs (CKVPLAYDlgJobs.cpp; the jobs themselves are the ListJobController's) ---
    void OnSave();
    void OnKml();
    void OnDelete();
    void OnUnlock();
    void OnRepairButton();
    intptr_t OnJobProgress();
    intptr_t OnEngineError(intptr_t code);
    intptr_t OnJobRepaired();
    intptr_t OnGpsListReady();
    void ReleaseJobTable();
    // The list-operation dialog's job; true when the engine took it.
    bool StartListJob(ListJobRequest request);
    // The job side of the end of a job, run first by OnJobDone (ListJobController::Finish).
    ListJobKind FinishListJob();
    // Stops a running export, KML, delete or unlock job (the stop command);
    // its end then comes as WM_JOB_DONE. A repair always runs to its end.
    void StopListJob();
    const ListJobController& ListJobs() const { return m_listJobs; }
    bool ListJobRunning() const { return m_listJobs.Running(); }
    const std::vector<GroupJobRecord>& JobTable() const { return m_listJobs.Table(); }
    CTextProgressCtrl* JobProgress() const { return m_progress; }
    // The ticked lines of the recordings list as group numbers in list order,
    // unticking them all (with the select-all check), and the grid's focused
    // file row (-1 when none); the recordings list implements them.
    std::vector<int> CheckedGroups() const;
    void UncheckAllGroups();
    int FocusedFileRow() const;

    // --- control states and layout (CKVPLAYDlgUiState.cpp) ---
    void SetUiState(int state, int flags);
    int UiState() const { return m_nUiState; }
    // Lays the window out by the skin; the first call binds the layout. `dock`
    // also settles whether the map and graph panes are docked.
    void ApplyLayout(bool dock);
    // The window's control of a layout id (skipped while it does not exist yet).
    QWidget* LayoutWidget(int id) const;
    // The repeat mark of the layout and the repeat button's skin that shows it.
    void SetRepeatMark(int mark);
    // The tooltips of the buttons in the current language.
    void RelabelTooltips();
    void ShowMainButtons(bool show);
    void CreateCompass();
    void SetCompassImage(int sector);
    // The device-text label right of the GPS panel, its top at `top`.
    void PlaceDeviceText(int top);
    void PlaceDeviceText();
    void ShowSpeedUnitButton(int unit, bool force);
    void SwapSliderRange();
    void CenterChild(QWidget* window);
    // The black area behind the video panels; false without panels.
    bool GetVideoArea(QRect& area) const;
    intptr_t OnUiStateReady();
    intptr_t OnUiStateBusy();

    // --- settings ---
    void LoadLanguageId();
    void LoadIniSettings();
    bool SaveMapEnable(bool on);
    bool SaveGSensorEnable(bool on);
    bool Get_FolderPath();
    // Lets the user choose the backup folder and stores it in the settings file;
    // true when the choice ended with a folder.
    bool ChooseBackupFolder();

    // --- engine objects, read by tests and the tool windows ---
    KVEngineHandle Engine() const { return m_hEngines[0]; }
    KVPlayerHandle Player() const { return m_hPlayer; }
    CColorCStatic* Panel(int channel) const { return m_panels[static_cast<size_t>(channel)]; }
    CVxSkinButton* SkinButton(int id) const;
    // The map page's kind (0 or 1) and the backup folder, as read from the settings file.
    int MapKind() const { return m_nMapKind; }
    const std::string& BackupFolder() const { return m_strBackupFolder; }

signals:
    // After start-up and after each handled message; tests wait on them.
    void initialised();
    // After each engine message has been handled (tests follow the engine's reports).
    void engineMessage(uint32_t id, intptr_t lParam);

protected:
    void DrawBackground(QPainter& painter) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // --- wiring (CKVPLAYDlgWiring.cpp): what each owned object is given of the others ---
    PlaybackHooks MakePlaybackHooks();
    void ConnectPanelCommands(CColorCStatic* panel);
    PaneDock::Ports MakePaneDockPorts();
    GpsPanel::Ports MakeGpsPanelPorts();
    MapWindowHooks MakeMapWindowHooks();
    ListJobHooks MakeListJobHooks();
    std::unique_ptr<ListJobEngine> MakeListJobEngine();

    CObjLayout m_layout;
    UiSetTable* m_p_ui_set = &m_layout.Table();
    // Settings kept in memory.
    int m_nMapKind = 0;
    std::string m_strBackupFolder;

    void CreateControls();
    void OnDestroy();
    void WriteSettingsBack();
    void ShowSettingsWriteFailure();

    std::array<KVEngineHandle, kEngineSlots> m_hEngines{};
    KVPlayerHandle m_hPlayer = nullptr;
    SourceSession m_sourceSession;
    RecordingsView m_recordings;
    std::unique_ptr<PlaybackPort> m_playbackPort;
    std::unique_ptr<PlaybackController> m_playback;
    std::unique_ptr<QtMessageTarget> m_notify;
    bool m_destroyed = false;
    bool m_firstPaintTold = false;

    std::array<CColorCStatic*, 2> m_panels{};
    std::vector<CVxSkinButton*> m_buttons;
    std::vector<CVxSkinButton*> m_skinButtons;

    // --- playback controls ---
    void CreatePlaybackControls();
    bool SourceKindOpen() const;
    bool HasPlayList() const;
    // The channel buttons show the controller's display mode.
    void ShowDisplayModeSelection();
    // The panels shown, hidden and laid out for a display mode.
    void LayOutCameras(int mode);
    void ShowRepeatButton(bool on);
    bool SnapshotTargetsFree(const std::string& path);
    std::string ProposedSnapshotName() const;
    CBitmapSlider* m_posSlider = nullptr;
    CBitmapSlider* m_volSlider = nullptr;
    SnapshotFileChooser m_snapshotChooser;
    CGridCtrl* m_grid = nullptr;
    CColorListCtrl* m_list = nullptr;
    QCheckBox* m_selectAll = nullptr;
    QLabel* m_selectAllLabel = nullptr;
    QLabel* m_checkedSize = nullptr;
    QLabel* m_infoStatic = nullptr;

    // --- map and graph panes, GPS panel ---
    // The video view the docked panes go under and beside (empty before the layout).
    QRect DockedPaneView() const;
    std::unique_ptr<PaneDock> m_paneDock;
    std::unique_ptr<GpsPanel> m_gpsPanel;
    // --- list jobs ---
    CTextProgressCtrl* m_progress = nullptr;
    ListJobController m_listJobs{MakeListJobHooks(), MakeListJobEngine()};

    // control states and layout
    LayoutInputs CurrentLayoutInputs() const;
    void ApplyLayoutPlan(const LayoutPlan& plan);
    void RegisterTooltips(bool relabel);
    void SetControlsEnabled(std::initializer_list<int> ids, bool enabled) const;
    void SetControlsShown(std::initializer_list<int> ids, bool shown) const;
    int m_nUiState = 0;
    std::array<int, 3> m_savedSliderRange{}; // minimum, maximum, position

    // --- map window ---
    void OnMapConnectivity(bool online);
    // The map window just made goes on screen: its check asked again, its pane
    // laid out, the map button's tip the one that switches it off.
    void ShowMadeMapWindow();
    void SendCrashPositions(bool hasGps);
    // Made when the map is switched on, gone when it is switched off; the map
    // window comes from the map's module, loaded on its first use, and the
    // check whether its tiles can be reached lives as long as it.
    MapWindowSlot m_map;
};
