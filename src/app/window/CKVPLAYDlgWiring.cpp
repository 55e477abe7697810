// The window's wiring: what each owned object and tool window is given of the
// others. Topic files hold their own area's code; only this file, start-up and
// the message router reach into every area.
#include "CBitmapSlider.h"
#include "CColorCStatic.h"
#include "CGSensor.h"
#include "CKVPLAYDlg.h"
#include "CVxSkinButton.h"
#include "LangString.h"
#include "MapConnectivity.h"
#include "MapView.h"
#include "UiLanguage.h"

#include <QTimer>
#include <algorithm>

namespace {

constexpr int kSnapshotButton = 1004;
constexpr int kGraphButton = 1114;
constexpr int kKmlButton = 1124;
constexpr uint32_t kGraphOffTip = 186;
constexpr uint32_t kGraphOnTip = 32792;

} // namespace

// ===== playback =====

PlaybackHooks CKVPLAYDlg::MakePlaybackHooks() {
    PlaybackHooks hooks;
    hooks.sourceOpen = [this] { return SourceKindOpen(); };
    hooks.canSeek = [this] { return HasPlayList() || m_sourceSession.State() == 'F'; };
    hooks.currentRow = [this] { return m_recordings.CurrentLine() - 1; };
    hooks.jobRunning = [this] { return m_listJobs.Running(); };
    hooks.stopJob = [this] { m_listJobs.Stop(); };
    hooks.showPlayState = [this](bool) { ShowPlayState(); };
    hooks.showRepeat = [this](bool on) { ShowRepeatButton(on); };
    hooks.enableSnapshot = [this] {
        if (CVxSkinButton* button = PlaybackButton(kSnapshotButton)) {
            button->setEnabled(true);
        }
    };
    hooks.showCameraChoice = [this](int) { ShowDisplayModeSelection(); };
    hooks.layOutCameras = [this](int mode) { LayOutCameras(mode); };
    hooks.panelFullScreen = [this](int channel) {
        return m_panels[static_cast<size_t>(channel)]->IsFullScreen();
    };
    hooks.toggleFullScreen = [this](int channel) {
        m_panels[static_cast<size_t>(channel)]->OnLButtonDblClk();
    };
    hooks.redrawPanel = [this](int channel) { m_panels[static_cast<size_t>(channel)]->update(); };
    hooks.layOutViewSize = [this] {
        ApplyLayout(true);
        m_recordings.AdvanceFocus(0);
    };
    hooks.showViewSize = [this](int viewSize) {
        if (CVxSkinButton* button = SkinButton(1130)) {
            button->setToolTip(LangText(viewSize == 1 ? 32794 : 32796));
        }
    };
    hooks.showSliderPosition = [this](int position) {
        if (m_posSlider != nullptr) {
            m_posSlider->setValue(std::clamp(position, m_posSlider->minimum(), m_posSlider->maximum()));
        }
    };
    hooks.sliderMaximum = [this] { return m_posSlider != nullptr ? m_posSlider->maximum() : 0; };
    hooks.followPosition = [this](int position) { m_paneDock->UpdatePanesPosition(position); };
    hooks.showPositionAt = [this](int position) { ShowPositionAt(position); };
    hooks.mapStatusReady = [this] { m_map.SetReady(); };
    return hooks;
}

void CKVPLAYDlg::ConnectPanelCommands(CColorCStatic* panel) {
    connect(panel, &CColorCStatic::command, this, [this](int id) {
        switch (id) {
        case CColorCStatic::kPlayPause:
        case CColorCStatic::kFullPlayPause:
            return OnPlayPause();
        case CColorCStatic::kStop:
            return OnStop();
        case CColorCStatic::kOpen:
            return OnOpen();
        case CColorCStatic::kSnapshot:
            return TakeSnapshot();
        case CColorCStatic::kFaster:
        case CColorCStatic::kFullFaster:
            return OnFastForward();
        case CColorCStatic::kSlower:
        case CColorCStatic::kFullSlower:
            return OnSlowMotion();
        case CColorCStatic::kToolBox:
            return OnToolBox();
        case CColorCStatic::kMap:
            return OnMapRefresh();
        case CColorCStatic::kGSensor:
            return OnGSensorToggle();
        case CColorCStatic::kMainCamera:
        case CColorCStatic::kFullMainCamera:
            return OnShowMainCamera();
        case CColorCStatic::kSubCamera:
        case CColorCStatic::kFullSubCamera:
            return OnShowSubCamera();
        case CColorCStatic::kBothCameras:
        case CColorCStatic::kFullBothCameras:
            return OnShowBothCameras();
        case CColorCStatic::kRatioKeep:
            return OnRatioKeep();
        case CColorCStatic::kRatioStretch:
            return OnRatioStretch();
        case CColorCStatic::kRatioOneToOne:
            return OnRatioOneToOne();
        default:
            return;
        }
    });
}

// ===== map and graph panes, GPS panel, map window =====

PaneDock::Ports CKVPLAYDlg::MakePaneDockPorts() {
    PaneDock::Ports ports;
    ports.viewSize = [this] { return m_playback->ViewSize(); };
    ports.videoView = [this] { return DockedPaneView(); };
    ports.applyLayout = [this](bool dock) { ApplyLayout(dock); };
    ports.graphSwitched = [this](bool on) {
        if (CVxSkinButton* button = SkinButton(kGraphButton)) {
            button->setToolTip(LangText(on ? kGraphOffTip : kGraphOnTip));
        }
    };
    ports.seek = [this](int frame) {
        if (!KV_IsOpened(m_hPlayer)) {
            return false;
        }
        KV_SeekTime(m_hPlayer, frame);
        return true;
    };
    ports.redrawMapMarks = [this](int start, int freePos) { RedrawMapMarks(start, freePos); };
    ports.gotoCrashPos = [this](int direction) { GotoCrashPos(direction); };
    ports.paused = [this] { return m_playback->Paused(); };
    ports.loadClipUserData = [this](CUserData& into) -> std::optional<int> {
        const int listIndex = m_recordings.CurrentLine() - 1;
        if (listIndex < 0 || !into.Load(m_hPlayer, listIndex)) {
            return std::nullopt;
        }
        int fps = 0;
        if (const std::vector<_channel_info>* entries = KV_GetEntryList(m_hPlayer);
            entries != nullptr && static_cast<size_t>(listIndex) < entries->size()) {
            const _channel_info& entry = (*entries)[static_cast<size_t>(listIndex)];
            fps = entry.file[entry.FirstChannel()].FrameRate();
        }
        return fps;
    };
    ports.sensorTextRead = [this] { update(); };
    return ports;
}

GpsPanel::Ports CKVPLAYDlg::MakeGpsPanelPorts() {
    GpsPanel::Ports ports;
    ports.skinButton = [this](int id) -> QWidget* { return SkinButton(id); };
    ports.mapExists = [this] { return m_map.View() != nullptr; };
    ports.mapUpdatePosition = [this](const _GpsValEntry& point, int showInfo) {
        m_map.View()->UpdatePosition(point, showInfo);
    };
    ports.mapOfflineWhileShown = [this] {
        // Only the cached answer is read here: a frame never waits for the network.
        return m_map.Connectivity()->Answer() == false && m_map.View()->IsShown();
    };
    // A page still loading checks the connection first and shows its note then:
    // it tells the loss as soon as it is drawn, so no box goes over it.
    ports.mapNoteOnScreen = [this] { return m_map.View()->isVisible(); };
    ports.repaintGraph = [this] {
        if (CGSensor* graph = GSensorWindow()) {
            graph->repaint();
        }
    };
    return ports;
}

MapWindowHooks CKVPLAYDlg::MakeMapWindowHooks() {
    MapWindowHooks hooks;
    hooks.fileTable = [this] { return &m_recordings.Table(); };
    hooks.currentLine = [this] { return m_recordings.CurrentLine(); };
    hooks.currentGroup = [this] { return m_recordings.CurrentGroup(); };
    hooks.pointsOfRow = [this](int row) {
        std::vector<_GpsValEntry> points;
        if (!KV_GetGpsRange(m_hPlayer, points, row, 1)) {
            points.clear();
        }
        return points;
    };
    hooks.jumpToPosition = [this](int group, int line, int frame) {
        return JumpToPosition(group, line, frame);
    };
    hooks.showGpsPosition = [this](_GpsValEntry& point) { m_gpsPanel->ShowGpsPosition(point); };
    hooks.redrawMapMarks = [this](int start, int freePos) { RedrawMapMarks(start, freePos); };
    // Its Esc key: the map goes once the key's event is done with it.
    hooks.hideMap = [this] { QTimer::singleShot(0, this, [this] { ShowMapWindow(0, 0); }); };
    hooks.enableKmlButton = [this](bool enabled) {
        if (CVxSkinButton* button = SkinButton(kKmlButton)) {
            button->setEnabled(enabled);
        }
    };
    hooks.isOnline = [this] { return m_map.Connectivity()->IsOnline(); };
    hooks.text = [](uint32_t id) { return LoadLangString(id); };
    hooks.languageId = [] { return UserDefaultLangId(); };
    hooks.notify = NotifyWindow();
    return hooks;
}

// ===== list jobs and the ToolBox =====

ListJobHooks CKVPLAYDlg::MakeListJobHooks() {
    ListJobHooks hooks;
    hooks.window = this;
    hooks.progressBar = [this] { return m_progress; };
    hooks.fileTable = [this]() -> const FileTable& { return m_recordings.Table(); };
    hooks.clearRowLock = [this](size_t row) { m_recordings.ClearRowLock(row); };
    hooks.currentGroup = [this] { return m_recordings.CurrentGroup(); };
    hooks.checkedGroups = [this] { return m_recordings.CheckedGroups(); };
    hooks.uncheckAllGroups = [this] { m_recordings.UncheckAll(); };
    hooks.focusedFileRow = [this] { return m_recordings.FocusedFileRow(); };
    hooks.sourceState = [this] { return m_sourceSession.State(); };
    hooks.playing = [this] { return KV_IsPlaying(m_hPlayer); };
    hooks.playPause = [this] { m_playback->PlayPause(); };
    hooks.chooseBackupFolder = [this] { return ChooseBackupFolder(); };
    hooks.backupFolder = [this] { return m_strBackupFolder; };
    hooks.checkBackupFolder = [this] { return Get_FolderPath(); };
    hooks.setUiState = [this](int state) { SetUiState(state, 0); };
    hooks.enableControl = [this](int id, bool enabled) {
        if (auto* control = findChild<QWidget*>(QString::number(id))) {
            control->setEnabled(enabled);
        }
    };
    hooks.enableSkinButton = [this](int id, bool enabled) {
        if (CVxSkinButton* button = SkinButton(id)) {
            button->setEnabled(enabled);
        }
    };
    hooks.pauseMap = [this] { m_map.SetPause(); };
    hooks.mapReady = [this] { m_map.SetReady(); };
    hooks.reshowMap = [this] { m_map.Reshow(); };
    return hooks;
}

std::unique_ptr<ListJobEngine> CKVPLAYDlg::MakeListJobEngine() {
    return std::make_unique<KVListJobEngine>([this] { return m_hEngines[0]; }, [this] { return m_hPlayer; });
}

ToolBoxHooks CKVPLAYDlg::MakeToolBoxHooks() {
    ToolBoxHooks hooks;
    hooks.engine = m_hEngines[0];
    hooks.cardPassword = m_sourceSession.Password();
    hooks.openedCardDrives = &m_sourceSession.CardDrives();
    hooks.crashLevels = &m_paneDock->CrashLevels();
    hooks.mapKind = m_nMapKind;
    hooks.closeSource = [this] { CloseSource(); };
    hooks.openSource = [this] { OnOpen(); };
    hooks.exitProgram = [this] { OnExit(); };
    hooks.relabelMainWindow = [this] { RelabelAfterLanguageChange(); };
    hooks.redrawMarks = [this] { RedrawMapMarks(0, 0); };
    hooks.showAbout = [this] { OnSysCommandAbout(); };
    hooks.showGpsInfo = [this](bool show) { m_gpsPanel->ShowGpsInfo(show ? 5 : 0); };
    hooks.refreshMap = [this](int kind) { RefreshMap(kind); };
    hooks.showMapWindow = [this] { ShowMapWindow(5, 0); };
    hooks.backupFolderChanged = [this] { Get_FolderPath(); };
    hooks.runRepair = [this] { m_listJobs.Repair(); };
    return hooks;
}
