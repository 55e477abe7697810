#include "CColorCStatic.h"
#include "CGSensor.h"
#include "CKVPLAYDlg.h"
#include "CTextProgressCtrl.h"
#include "CVxSkinButton.h"
#include "DebugLog.h"
#include "PaneLayout.h"
#include "SkinArt.h"
#include "UiLanguage.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <QTreeView>

namespace {

constexpr int kBackgroundSkin = 148;

// "Main Camera Rotation 180°" and the like: the camera's name first.
QString TwoPartText(const char* format, uint32_t first, uint32_t second) {
    return QString::fromUtf8(format).arg(LangText(first), LangText(second));
}

} // namespace

// --- layout ---

QWidget* CKVPLAYDlg::LayoutWidget(int id) const {
    if (id == layout_id::kVolumeIcon) {
        return findChild<QWidget*>(QString::fromLatin1(layout_id::kVolumeIconName));
    }
    if (id == layout_id::kMapPane) {
        return MapPane();
    }
    if (id == layout_id::kGraphPane) {
        return GSensorWindow();
    }
    if (CVxSkinButton* button = SkinButton(id)) {
        return button;
    }
    return findChild<QWidget*>(QString::number(id));
}

LayoutInputs CKVPLAYDlg::CurrentLayoutInputs() const {
    LayoutInputs inputs;
    inputs.viewSize = m_playback->ViewSize();
    if (const QScreen* shown = screen()) {
        inputs.screen = shown->geometry().size();
    }
    inputs.windowPos = pos();
    inputs.channelDisplay = m_playback->DisplayMode() == 0 ? 0 : 1;
    // The panes as PlacePanes leaves them after this pass: floating when they
    // want to or the view is full size.
    const std::pair<int, const PaneState*> panes[] = {{layout_id::kMapPane, &MapPaneState()},
                                                      {layout_id::kGraphPane, &GraphPaneState()}};
    for (const auto& [id, state] : panes) {
        if (const QWidget* window = LayoutWidget(id)) {
            LayoutPane& pane = id == layout_id::kMapPane ? inputs.map : inputs.graph;
            pane.exists = true;
            pane.popup = PaneFloats(m_playback->ViewSize(), state->floating);
            pane.rect = id == layout_id::kMapPane ? MapPaneRect() : window->geometry();
        }
    }
    inputs.map.mapEnableMember = m_map.Enabled();
    inputs.mapOnline = m_map.Enabled();
    inputs.sliderExists = LayoutWidget(layout_id::kSlider) != nullptr;
    inputs.volumeExists = LayoutWidget(layout_id::kVolume) != nullptr;
    inputs.volumeIconExists = LayoutWidget(layout_id::kVolumeIcon) != nullptr;
    inputs.fileTableLastRow = m_recordings.Table().LastRow();
    inputs.scrollBarWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return inputs;
}

void CKVPLAYDlg::ApplyLayout(bool dock) {
    const std::pair<CObjLayoutBase*, const PaneState*> elements[] = {{&m_layout.m_map, &MapPaneState()},
                                                                     {&m_layout.m_graph, &GraphPaneState()}};
    for (const auto& [element, state] : elements) {
        if (LayoutWidget(element->Id()) != nullptr) {
            element->SetEnabled(state->enabled);
            element->SetFloating(state->floating);
        }
    }
    const LayoutInputs inputs = CurrentLayoutInputs();
    if (m_layout.IsBound()) {
        ApplyLayoutPlan(m_layout.ApplyLayout(inputs, dock));
        return;
    }
    SetRoundCorners(11, 11);
    SetSkin(kBackgroundSkin);
    ApplyLayoutPlan(m_layout.Init(inputs));
    if (m_progress != nullptr) {
        // The job's bar in the skin's colours; the part beside the bar stays white.
        m_progress->SetBarColor(ColorOfColorRef(m_p_ui_set->progressBar));
        m_progress->SetTextOnBgColor(ColorOfColorRef(m_p_ui_set->progressTextOnBackground));
        m_progress->SetTextOnBarColor(ColorOfColorRef(m_p_ui_set->progressTextOnBar));
    }
    UpdateWindowTitle();
    setWindowIcon(QIcon(QPixmap::fromImage(LoadSkinIcon(kProgramIconId))));
    RegisterTooltips(false);
    for (int id : {1116, 1117, 1118}) {
        if (CVxSkinButton* button = SkinButton(id)) {
            button->SetNoHover(true);
        }
    }
    ShowDisplayModeSelection();
}

void CKVPLAYDlg::SetRepeatMark(int mark) {
    m_layout.m_button.SetRepeatMark(mark);
    if (CVxSkinButton* repeat = SkinButton(layout_id::kRepeatButton)) {
        repeat->SetSkin(mark == 1 ? 258 : 257);
    }
}

void CKVPLAYDlg::ApplyLayoutPlan(const LayoutPlan& plan) {
    if (plan.lockUpdates) {
        setUpdatesEnabled(false);
    }
    // The panes' frames and places are PlacePanes' work, by the same rules.
    const auto isPane = [](int id) { return id == layout_id::kMapPane || id == layout_id::kGraphPane; };
    if (plan.body.has_value()) {
        setGeometry(*plan.body);
    }
    for (const auto& [id, skin] : plan.skins) {
        CVxSkinButton* button = SkinButton(id);
        // The play button's skin follows the play state (ShowPlayState).
        if (button == nullptr || button->SkinId() == skin || id == 1002) {
            continue;
        }
        button->SetSkin(skin);
    }
    for (const auto& [id, rect] : plan.rects) {
        if (QWidget* widget = isPane(id) ? nullptr : LayoutWidget(id)) {
            widget->setGeometry(rect);
        }
    }
    // Where the open, play and main-camera buttons, the first panel and the position slider went.
    for (int id : {32786, 1002, 1117, layout_id::kPanel0, layout_id::kSlider}) {
        if (const auto placed = plan.rects.find(id); placed != plan.rects.end()) {
            const QRect& r = placed->second;
            DebugPrint("KVPLAYDlgUI control %d x=%d y=%d width=%d height=%d\n", id, r.x(), r.y(), r.width(),
                       r.height());
        }
    }
    for (const auto& [id, shown] : plan.shown) {
        if (QWidget* widget = isPane(id) ? nullptr : LayoutWidget(id)) {
            widget->setVisible(shown);
        }
    }
    for (const auto& [id, enabled] : plan.enabled) {
        if (QWidget* widget = LayoutWidget(id)) {
            widget->setEnabled(enabled);
        }
    }
    if (plan.columnWidths.has_value()) {
        auto* list = qobject_cast<QAbstractItemView*>(LayoutWidget(layout_id::kList));
        QHeaderView* header = nullptr;
        if (auto* table = qobject_cast<QTableView*>(list)) {
            header = table->horizontalHeader();
        } else if (auto* tree = qobject_cast<QTreeView*>(list)) {
            header = tree->header();
        }
        for (int column = 0; header != nullptr && column < header->count() && column < 5; ++column) {
            header->resizeSection(column, (*plan.columnWidths)[static_cast<size_t>(column)]);
        }
    }
    if (plan.sliderBitmaps.has_value()) {
        if (QWidget* slider = LayoutWidget(layout_id::kSlider)) {
            slider->setProperty("channelBitmap", plan.sliderBitmaps->first);
            slider->setProperty("activeBitmap", plan.sliderBitmaps->second);
        }
    }
    if (plan.skins.count(1002) != 0) {
        ShowPlayState();
    }
    if (plan.refillGrid) {
        m_recordings.FillGrid();
    }
    m_paneDock->PlacePanes();
    m_recordings.MoveSelectAllCheck();
    // The device text keeps to the right edge of a window that changed its width.
    PlaceDeviceText();
    setUpdatesEnabled(true);
    update();
}

// --- tooltips ---

void CKVPLAYDlg::RegisterTooltips(bool relabel) {
    auto set = [this](int id, auto text) {
        if (CVxSkinButton* button = SkinButton(id)) {
            button->SetToolTipText(text);
        }
    };
    const QWidget* map = LayoutWidget(layout_id::kMapPane);
    const bool mapShown = relabel && map != nullptr && map->isVisible();
    const bool graphOn = relabel && m_paneDock->GraphOn();
    set(1002, m_playback->Paused() ? 108 : 107);
    set(1001, 109);
    set(32786, 106);
    set(1004, 110);
    set(1003, 111);
    set(1096, 112);
    set(1095, 113);
    set(1014, 114);
    set(1112, 349);
    set(1113, 32791);
    set(1115, mapShown ? 187 : 32793);
    set(1114, graphOn ? 186 : 32792);
    set(1124, 188);
    set(1125, TwoPartText("%1 %2 180°", 224, 148));
    set(1126, TwoPartText("%1 %2 180°", 225, 148));
    set(1127, TwoPartText("%1 %2", 224, 204));
    set(1128, TwoPartText("%1 %2", 225, 204));
    set(1129, 150);
    set(1116, 225);
    set(1117, 224);
    set(1118, 226);
    set(1130, 32796);
    if (!relabel) {
        // Its text is fixed at start-up and keeps its language afterwards.
        set(1121, LangText(450));
    }
}

void CKVPLAYDlg::RelabelTooltips() {
    RegisterTooltips(true);
    // The buttons whose tooltip tells their state keep telling it.
    m_playback->UpdatePlayButton();
    if (m_playback->Repeat()) {
        if (CVxSkinButton* button = SkinButton(1129)) {
            button->SetToolTipText(151);
        }
    }
}

// --- control states ---

void CKVPLAYDlg::SetControlsEnabled(std::initializer_list<int> ids, bool enabled) const {
    for (int id : ids) {
        if (QWidget* widget = LayoutWidget(id)) {
            widget->setEnabled(enabled);
        }
    }
}

void CKVPLAYDlg::SetControlsShown(std::initializer_list<int> ids, bool shown) const {
    for (int id : ids) {
        if (QWidget* widget = LayoutWidget(id)) {
            widget->setVisible(shown);
        }
    }
}

void CKVPLAYDlg::SetUiState(int state, int flags) {
    m_nUiState = state;
    switch (state) {
    case 0:
        SetControlsEnabled({32786}, true);
        [[fallthrough]];
    case 2:
        SetControlsEnabled(
            {1002, 1001, 1004, 1003, 1095, 1096, 1112, 1121, 1113, 1124, 1125, 1126, 1127, 1128, 1129},
            false);
        break;
    case 3:
        SetControlsEnabled(
            {1002, 1001, 1004, 1003, 1095, 1096, 1112, 1121, 1113, 1124, 1125, 1126, 1127, 1128, 1129}, true);
        break;
    case 4:
        SetControlsShown({32786, 1001, 1002, 1096, 1095, 1004, 1003, 1014}, true);
        break;
    case 5:
        SetControlsShown({32786, 1001, 1002, 1096, 1095, 1004, 1003, 1014}, false);
        break;
    case 6:
        SetControlsEnabled(
            {1002, 1001, 1004, 1003, 1095, 1096, 1112, 1113, 1124, 1125, 1126, 1127, 1128, 1129}, flags != 0);
        break;
    case 7:
        SetControlsEnabled({32786, 1002}, false);
        SetControlsEnabled({1001}, true);
        SetControlsEnabled({1004, 1003, 1095, 1096, 1112, 1121, 1113, 1124, 1125, 1126, 1127, 1128, 1129,
                            1014, layout_id::kList, layout_id::kGrid},
                           false);
        break;
    case 8:
        SetControlsEnabled({1116, 1117, 1118}, false);
        break;
    case 9:
        SetControlsEnabled({1116, 1117, 1118}, true);
        break;
    case 10:
        SetControlsEnabled({32786, 1002, 1001, 1004, 1096, 1095, 1124, 1125, 1126, 1127, 1128, 1129}, true);
        break;
    default:
        break;
    }
}

void CKVPLAYDlg::ShowMainButtons(bool show) {
    SetControlsShown({32786, 1001, 1002, 1095, 1096, 1004, 1003, 1014, 1116, 1117, 1118}, show);
    if (m_layout.m_graph.IsEnabled()) {
        SetControlsShown({layout_id::kGraphPane}, show);
    }
}

intptr_t CKVPLAYDlg::OnUiStateReady() {
    SetUiState(3, 0);
    SetControlsEnabled({layout_id::kGrid, layout_id::kList}, true);
    return 0;
}

intptr_t CKVPLAYDlg::OnUiStateBusy() {
    SetUiState(2, 0);
    SetControlsEnabled({layout_id::kGrid, layout_id::kList}, false);
    return 0;
}

// --- compass, device text, speed unit, slider ---

void CKVPLAYDlg::CreateCompass() {
    m_gpsPanel->CreateCompass();
}

void CKVPLAYDlg::SetCompassImage(int sector) {
    m_gpsPanel->SetCompassImage(sector);
}

void CKVPLAYDlg::PlaceDeviceText(int top) {
    if (m_infoStatic == nullptr) {
        return;
    }
    const QLabel* compass = m_gpsPanel->Compass();
    const int compassHeight = compass != nullptr ? compass->height() : m_p_ui_set->compass.height;
    const int left = width() - 120;
    m_infoStatic->setGeometry(left, top, 116, compassHeight - 6);
    m_infoStatic->setStyleSheet(QStringLiteral("color: #d6dae0; background: transparent;"));
    // The recording's device text is not shown: the label stays empty.
    m_infoStatic->clear();
}

void CKVPLAYDlg::PlaceDeviceText() {
    const QLabel* compass = m_gpsPanel->Compass();
    PlaceDeviceText(compass != nullptr ? compass->y() : m_p_ui_set->compass.y);
}

void CKVPLAYDlg::ShowSpeedUnitButton(int unit, bool force) {
    m_gpsPanel->ShowSpeedUnitButton(unit, force);
}

void CKVPLAYDlg::SwapSliderRange() {
    auto* slider = qobject_cast<QAbstractSlider*>(LayoutWidget(layout_id::kSlider));
    if (slider == nullptr) {
        return;
    }
    const std::array<int, 3> current = {slider->minimum(), slider->maximum(), slider->value()};
    const QSignalBlocker quiet(slider);
    slider->setRange(m_savedSliderRange[0], m_savedSliderRange[1]);
    slider->setValue(m_savedSliderRange[2]);
    m_savedSliderRange = current;
}

void CKVPLAYDlg::CenterChild(QWidget* window) {
    if (window == nullptr) {
        return;
    }
    const QRect main = frameGeometry();
    const QRect child = window->frameGeometry();
    window->move(main.x() + main.width() / 2 - child.width() / 2,
                 main.y() + main.height() / 2 - child.height() / 2);
}

// --- painting ---

bool CKVPLAYDlg::GetVideoArea(QRect& area) const {
    const QWidget* panel = LayoutWidget(layout_id::kPanel1);
    if (panel == nullptr) {
        return false;
    }
    const int left = 12;
    const int top = 38;
    int right = panel->width() + 12;
    const int bottom = panel->height() + 40;
    // A panel no wider than 5:3 is one of two side by side, 4 pixels apart.
    if ((right - left) * 3 <= (bottom - top) * 5) {
        right = 2 * right + 4 - left;
    }
    area = QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
    return true;
}

void CKVPLAYDlg::DrawBackground(QPainter& painter) {
    if (!m_firstPaintTold) {
        m_firstPaintTold = true;
        DebugPrint("CKVPLAYDlg::DrawBackground window shown at %lld ms\n", DebugMonotonicMs());
    }
    QRect area;
    if (GetVideoArea(area)) {
        painter.fillRect(area, Qt::black);
    }
}
