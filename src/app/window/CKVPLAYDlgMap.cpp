#include "CBitmapSlider.h"
#include "CColorListCtrl.h"
#include "CKVPLAYDlg.h"
#include "CVxSkinButton.h"
#include "MapConnectivity.h"
#include "MapView.h"
#include "MapViewModule.h"
#include "SettingsFile.h"
#include "UiLanguage.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int kMapButton = 1115;
constexpr uint32_t kMapOffTip = 187;
constexpr uint32_t kMapOnTip = 32793;
constexpr int kShow = 5;

} // namespace

void CKVPLAYDlg::CreateMapWindow() {
    if (m_map.View() != nullptr) {
        return;
    }
    const MapViewFactory factory = MapViewModule::Factory();
    if (factory == nullptr) {
        return;
    }
    MapViewSetup setup;
    // The window always shows the first map kind's page.
    setup.mapKind = 0;
    setup.settings = LoadMapSettings(SettingsFile());
    setup.hooks = MakeMapWindowHooks();
    m_map.SetConnectivity(std::make_unique<MapConnectivity>(setup.settings.checkAddress));
    // It has no parent: a web view anywhere under this window would make every
    // video picture composite the whole window through OpenGL, so even docked
    // it is a window of its own.
    m_map.SetView(factory(setup));
    connect(m_map.Connectivity(), &MapConnectivity::answered, this, [this](bool online) {
        if (m_map.View() != nullptr) {
            m_map.View()->SetOnline(online);
        }
        OnMapConnectivity(online);
    });
    m_map.Connectivity()->Refresh();
    m_paneDock->SetMapPane(m_map.View());
}

void CKVPLAYDlg::OnMapConnectivity(bool online) {
    if (online) {
        m_gpsPanel->OnMapOnline();
    }
}

void CKVPLAYDlg::CheckMapOnline() {
    // The map draws its track offline as well (on a plain ground), so an
    // enabled map is shown without waiting for the network's answer.
    if (m_paneDock->MapEnable() == 0) {
        return;
    }
    CreateMapWindow();
    if (m_map.View() == nullptr) {
        return;
    }
    m_gpsPanel->ShowGpsInfo(kShow);
    ShowMadeMapWindow();
}

void CKVPLAYDlg::ShowMadeMapWindow() {
    m_map.Connectivity()->Refresh();
    m_map.View()->SetShown(true);
    m_map.View()->SetIsShow(true);
    m_paneDock->SetMapPaneShown(true);
    if (CVxSkinButton* button = SkinButton(kMapButton)) {
        button->setToolTip(LangText(kMapOffTip));
    }
}

bool CKVPLAYDlg::MapWindowEnabled() const {
    return m_map.Enabled();
}

void CKVPLAYDlg::DeleteMapWindow() {
    if (m_map.View() == nullptr) {
        return;
    }
    m_paneDock->SetMapPane(nullptr);
    m_map.Reset();
}

void CKVPLAYDlg::ShowMapWindow(int nCmd, int /*unused*/) {
    if (nCmd == kShow) {
        m_gpsPanel->SetShowInfo(m_gpsPanel->ShowInfo() == 0 ? 1 : 0);
        if (m_gpsPanel->ShowInfo() == 0) {
            m_gpsPanel->ShowGpsInfo(0);
            return;
        }
        m_gpsPanel->ShowGpsInfo(kShow);
        // The web view exists only while the map is on.
        CreateMapWindow();
        if (m_map.View() == nullptr) {
            // Without the map's module the map stays off.
            m_gpsPanel->SetShowInfo(0);
            m_gpsPanel->ShowGpsInfo(0);
            return;
        }
        ShowMadeMapWindow();
        return;
    }
    if (m_map.View() == nullptr) {
        return;
    }
    m_gpsPanel->SetShowInfo(0);
    m_gpsPanel->ShowGpsInfo(0);
    m_map.View()->SetShown(false);
    m_map.View()->SetIsShow(false);
    m_paneDock->SetMapPaneShown(false);
    DeleteMapWindow();
    if (CVxSkinButton* button = SkinButton(kMapButton)) {
        button->setToolTip(LangText(kMapOnTip));
    }
}

void CKVPLAYDlg::OnMapRefresh() {
    if (m_map.Enabled()) {
        ShowMapWindow(0, 0);
    } else {
        ShowMapWindow(kShow, 0);
    }
    RedrawMapMarks(0, 0);
}

void CKVPLAYDlg::RedrawMapMarks(int start, int freePos) {
    // A map window made later draws all this itself once its page calls in ready.
    if (m_map.View() == nullptr || !m_map.View()->IsPageReady()) {
        return;
    }
    m_map.View()->ClearCrashPos();
    if (const int selected = m_list->SelectedLine(); selected >= 0) {
        m_recordings.SetCurrentGroup(selected);
    }
    bool hasGps = false;
    if (m_recordings.CurrentLine() != 0 && m_map.View()->LoadGridGps(m_recordings.CurrentLine())) {
        hasGps = true;
        // The point of the frame on screen, so that the panel never shows another one.
        _GpsValEntry point;
        if (m_map.View()->FindGpsEntry(static_cast<uint32_t>(std::max(m_playback->PlayPos(), 0)), point)) {
            m_gpsPanel->SetCurrent(point);
            m_gpsPanel->ShowGpsPosition(point);
        }
    }
    if (m_recordings.Table().HasRow(m_recordings.CurrentLine() - 1)) {
        SendCrashPositions(hasGps);
    }
    m_map.View()->DrawTrack(start != 0, freePos != 0);
}

void CKVPLAYDlg::SendCrashPositions(bool hasGps) {
    // The graph's events of the file, each at the GPS point of its frame.
    const FileTableRow& row = m_recordings.Table().rows[static_cast<size_t>(m_recordings.CurrentLine() - 1)];
    for (const CrashMarker& marker : GraphCrashMarkers()) {
        if (marker.kind == kCrashNone) {
            continue;
        }
        MapEventMark mark;
        mark.kind = static_cast<int>(marker.kind);
        mark.levelX = marker.x;
        mark.levelY = marker.y;
        mark.levelZ = marker.z;
        mark.group = row.nGroup;
        mark.line = m_recordings.CurrentLine();
        mark.frame = marker.frame;
        if (!hasGps || !m_map.View()->FindGpsEntry(marker.frame, mark.point)) {
            mark.point = _GpsValEntry{};
        }
        m_map.View()->AddCrashPos(mark);
    }
}

void CKVPLAYDlg::GotoCrashPos(int direction) {
    // The page keeps the file's events in frame order and asks for the jump itself.
    if (m_map.View() != nullptr && m_posSlider != nullptr) {
        m_map.View()->GetCrashPos(m_posSlider->value(), direction);
    }
}

void CKVPLAYDlg::RefreshMap(int mapKind) {
    if (mapKind == m_nMapKind) {
        return;
    }
    m_nMapKind = mapKind;
    if (m_map.View() != nullptr) {
        OnMapRefresh();
        OnMapRefresh();
    }
}

intptr_t CKVPLAYDlg::OnMapClosed() {
    if (m_map.View() != nullptr) {
        ShowMapWindow(0, m_gpsPanel->ShowInfo());
    }
    return 0;
}

void CKVPLAYDlg::MapStatusReady() {
    m_map.SetReady();
}

void CKVPLAYDlg::MapStatusPause() {
    m_map.SetPause();
}

void CKVPLAYDlg::ReshowMapWindow() {
    m_map.Reshow();
}

void CKVPLAYDlg::MapClearEventMarker() {
    m_map.ClearEventMarker();
}

void CKVPLAYDlg::MapHideAndDisconnect() {
    m_map.HideAndDisconnect();
}

void CKVPLAYDlg::MapMarkGroupChange() {
    m_map.MarkGroupChange();
}

void CKVPLAYDlg::MapConnectAndDrawTrack() {
    m_map.ConnectAndDrawTrack();
}
