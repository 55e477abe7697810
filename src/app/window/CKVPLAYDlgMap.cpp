#include "CGoogleMapDlg.h"
#include "CKVPLAYDlg.h"
#include "CVxSkinButton.h"
#include "LangString.h"
#include "MapConnectivity.h"
#include "SettingsFile.h"

namespace {

constexpr int kMapButton = 1115;
constexpr int kKmlButton = 1124;
constexpr uint32_t kMapOffTip = 187;
constexpr uint32_t kMapOnTip = 32793;
constexpr int kShow = 5;

} // namespace

void CKVPLAYDlg::CreateMapWindow() {
    m_nMapKind = 0;
    if (m_pMapDlg != nullptr) {
        return;
    }
    MapWindowHooks hooks;
    hooks.player = [this] { return m_hPlayer; };
    hooks.fileTable = [this] { return &m_fileTable; };
    hooks.currentLine = [this] { return m_nCurLine; };
    hooks.currentGroup = [this] { return m_nCurGroup; };
    hooks.jumpToPosition = [this](int group, int line, int frame) {
        return JumpToMapPosition(group, line, frame);
    };
    hooks.showGpsPosition = [this](_GpsValEntry& point) { ShowGpsPosition(point); };
    hooks.redrawMapMarks = [this](int start, int freePos) { RedrawMapMarks(start, freePos); };
    hooks.hideMap = [this] { ShowMapWindow(0, 0); };
    hooks.enableKmlButton = [this](bool enabled) {
        if (CVxSkinButton* button = SkinButton(kKmlButton)) {
            button->setEnabled(enabled);
        }
    };
    hooks.notify = NotifyWindow();
    m_pMapDlg = new CGoogleMapDlg(this, m_nMapKind, LoadMapSettings(SettingsFile()), std::move(hooks));
    connect(&m_pMapDlg->Connectivity(), &MapConnectivity::answered, this,
            [this](bool online) { OnMapConnectivity(online); });
    m_pMapDlg->hide();
}

void CKVPLAYDlg::OnMapConnectivity(bool online) {
    if (online) {
        m_mapOfflineWarned = false;
    }
}

void CKVPLAYDlg::CheckMapOnline() {
    // The map draws its track offline as well (on a plain ground), so an
    // enabled map is shown without waiting for the network's answer.
    if (m_bMapEnable == 0 || m_pMapDlg == nullptr) {
        return;
    }
    m_pMapDlg->Connectivity().Refresh();
    m_pMapDlg->SetShown(true);
    m_pMapDlg->SetIsShow(true);
    ShowGpsInfo(kShow);
    m_pMapDlg->show();
    ApplyLayout(false);
    if (CVxSkinButton* button = SkinButton(kMapButton)) {
        button->setToolTip(QString::fromStdString(LoadLangString(kMapOffTip)));
    }
}

bool CKVPLAYDlg::MapWindowEnabled() const {
    return m_pMapDlg != nullptr && m_pMapDlg->IsShown();
}

void CKVPLAYDlg::DeleteMapWindow() {
    delete m_pMapDlg;
    m_pMapDlg = nullptr;
}

void CKVPLAYDlg::ShowMapWindow(int nCmd, int /*unused*/) {
    if (nCmd == kShow) {
        m_bMapShowInfo = m_bMapShowInfo == 0 ? 1 : 0;
        if (m_bMapShowInfo == 0) {
            ShowGpsInfo(0);
            return;
        }
        ShowGpsInfo(kShow);
        if (m_pMapDlg == nullptr) {
            return;
        }
        m_pMapDlg->Connectivity().Refresh();
        m_pMapDlg->SetShown(true);
        m_pMapDlg->SetIsShow(true);
        m_pMapDlg->show();
        ApplyLayout(true);
        if (CVxSkinButton* button = SkinButton(kMapButton)) {
            button->setToolTip(QString::fromStdString(LoadLangString(kMapOffTip)));
        }
        return;
    }
    if (m_pMapDlg == nullptr) {
        return;
    }
    m_bMapShowInfo = 0;
    m_pMapDlg->hide();
    ShowGpsInfo(0);
    m_pMapDlg->SetShown(false);
    m_pMapDlg->SetIsShow(false);
    ApplyLayout(true);
    if (CVxSkinButton* button = SkinButton(kMapButton)) {
        button->setToolTip(QString::fromStdString(LoadLangString(kMapOnTip)));
    }
}

void CKVPLAYDlg::OnMapRefresh() {
    if (m_pMapDlg != nullptr && m_pMapDlg->IsShown()) {
        ShowMapWindow(0, 0);
    } else {
        ShowMapWindow(kShow, 0);
    }
    RedrawMapMarks(0, 0);
}

void CKVPLAYDlg::RedrawMapMarks(int start, int freePos) {
    if (m_pMapDlg == nullptr || !m_pMapDlg->IsPageReady()) {
        return;
    }
    m_pMapDlg->ClearCrashPos();
    if (m_nCurLine != 0 && m_pMapDlg->LoadGridGps(m_nCurLine)) {
        _GpsValEntry first;
        if (m_pMapDlg->FindGpsEntry(0, first)) {
            m_curGps = first;
            ShowGpsPosition(first);
        }
    }
    m_pMapDlg->DrawTrack(start != 0, freePos != 0);
}

int CKVPLAYDlg::JumpToMapPosition(int group, int line, int frame) {
    const bool wasPlaying = KV_IsPlaying(m_hPlayer);
    if (wasPlaying) {
        KV_Pause(m_hPlayer);
        m_pMapDlg->SetMapPause();
    }
    m_nCurGroup = group;
    if (!m_fileTable.HasRow(line - 1) || frame < 0) {
        return 0;
    }
    if (line != m_nCurLine) {
        m_nCurLine = line;
        KV_SeekList(m_hPlayer, line - 1);
    }
    KV_SeekTime(m_hPlayer, frame);
    if (wasPlaying) {
        KV_Play(m_hPlayer);
        m_pMapDlg->SetMapReady();
    } else {
        KV_Pause(m_hPlayer);
        m_pMapDlg->SetMapPause();
    }
    return 1;
}
