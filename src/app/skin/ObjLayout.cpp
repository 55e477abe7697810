#include "ObjLayout.h"

#include "DebugLog.h"
#include "SkinArt.h"

#include <cmath>

using namespace layout_id;

namespace {

constexpr int kDesignHeight = 752;
constexpr int kProgressHeight = 20;

// MulDiv: a × b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c) {
    return static_cast<int>(std::lround(static_cast<double>(a) * b / c));
}

int SmallViewWidth() {
    return ViewSizeTable[2].width;
}

// The button rows, in layout order.
constexpr std::array<std::array<int, 11>, 5> kGroups = {{
    {kExit, kMinimize},
    {1116, 1117, 1118},
    {1095, 1001, 1002, 1096},
    {32786, 1004, 1003, 1112, 1014},
    {1129, 1125, 1126, 1127, 1128, 1124, 1115, 1114, 1121, 1113, 1130},
}};
constexpr std::array<int, 11> kGroupCounts = {2, 3, 4, 5, 11, 4, 0, 0, 0, 0, 0};

constexpr std::array<std::pair<int, int>, 8> kTemplateSkins = {{{32786, 162},
                                                                {1001, 149},
                                                                {1002, 152},
                                                                {1095, 160},
                                                                {1096, 159},
                                                                {1004, 1005},
                                                                {1003, 154},
                                                                {1014, 161}}};
constexpr std::array<int, kSkinButtonCount> kSkinButtonBitmaps = {
    189, 198, 196, 195, 237, 236, 235, 202, 203, 204, 224, 224, 246, 256, 274, 275, 276, 257, 245};

} // namespace

int DefaultButtonSkin(int controlId) {
    for (const auto& [id, skin] : kTemplateSkins) {
        if (id == controlId) {
            return skin;
        }
    }
    if (controlId == kExit) {
        return 151;
    }
    if (controlId == kMinimize) {
        return 155;
    }
    const int index = controlId - kFirstSkinButton;
    return index >= 0 && index < kSkinButtonCount ? kSkinButtonBitmaps[static_cast<size_t>(index)] : 0;
}

// --- elements ---

void CObjLayoutBase::Layout(CObjLayout&, LayoutPlan&) {}

void CObjLayoutBase::MoveWnd(LayoutPlan& plan) const {
    if (m_id != 0) {
        plan.rects[m_id] = m_rect;
    }
}

void CObjLayoutBase::Show(LayoutPlan& plan) {
    m_bVisible = true;
    if (m_id != 0) {
        plan.shown[m_id] = true;
    }
}

void CObjLayoutBase::Hide(LayoutPlan& plan) {
    m_bVisible = false;
    if (m_id != 0) {
        plan.shown[m_id] = false;
    }
}

void CiView::Layout(CObjLayout& layout, LayoutPlan& plan) {
    const int m = layout.Mode();
    const UiSetTable& table = layout.Table();
    const QPoint framed = layout.m_list.IsEnabled() ? QPoint(table.view.x, table.view.y) : QPoint(1, 36);
    QPoint origin;
    ViewSize size{};
    switch (m) {
    case 0:
    case 3:
        origin = QPoint(0, 36);
        size = ViewSizeTable[0];
        break;
    case 1:
    case 4:
        origin = framed;
        size = ViewSizeTable[1];
        break;
    default:
        origin = framed;
        size = {ViewSizeTable[2].width - layout.ScreenShiftX(), ViewSizeTable[2].height};
        break;
    }
    if (m_bSplit != 0 && m_nPanelCount > 0) {
        size.width = (size.width / m_nPanelCount) * (m_nPanelCount + 1);
    }
    SetRect(origin.x(), origin.y(), size.width, size.height);
    for (CiPanel& panel : m_panels) {
        panel.Layout(layout, plan);
        panel.MoveWnd(plan);
    }
}

void CiPanel::Layout(CObjLayout& layout, LayoutPlan&) {
    const CiView& view = layout.m_view;
    if (view.PanelCount() < 1) {
        return;
    }
    const int w = view.Width();
    int width = 0;
    int x = view.Left();
    if (!view.Split()) {
        const bool both = layout.Inputs().channelDisplay == 0;
        width = both ? w / 2 : w;
        if (both && m_nIndex == 1) {
            x += w / 2;
        }
    } else {
        width = m_nIndex == 1 ? w / view.PanelCount() : w;
        if (m_nIndex == 1) {
            x += w / view.PanelCount();
        }
    }
    SetRect(x + 2, view.Top(), width, view.Height());
}

void CiBody::Layout(CObjLayout& layout, LayoutPlan&) {
    const int m = layout.Mode();
    const UiSetTable& table = layout.Table();
    const LayoutInputs& in = layout.Inputs();
    const int sx = layout.ScreenShiftX();
    const int sliderHeight = table.slider.height;
    int x = in.windowPos.x();
    int y = in.windowPos.y();
    int width = 0;
    int height = 0;
    const bool list = layout.m_list.IsEnabled();
    if (list || (m != 1 && m != 2)) {
        switch (m) {
        case 0:
            width = layout.m_view.Width();
            height = layout.m_view.Height() + sliderHeight + 84;
            break;
        case 1:
            width = table.window.width + 212;
            height = layout.m_list.Bottom() + 56;
            break;
        case 2:
            width = table.window.width - sx;
            height = layout.m_list.Bottom() + 56;
            break;
        default:
            width = layout.m_grid.Width() + layout.m_view.Width() + 16;
            height = layout.m_list.Bottom() + 56;
            break;
        }
    } else {
        width = m == 1 ? layout.m_view.Width() + 4 + (layout.m_grid.IsEnabled() ? layout.m_grid.Width() : 0)
                       : table.window.width;
        height =
            sliderHeight + layout.m_view.Bottom() + 48 + (layout.GraphDocked() ? layout.m_graph.Height() : 0);
        if (m == 1) {
            QRect rect = layout.m_list.GetRect();
            rect.setBottom(table.window.height - 240 + layout.m_list.Top() - 84 - 1);
            layout.m_list.SetRect(rect);
        }
    }
    if (layout.m_view.Split() && layout.m_view.PanelCount() > 0) {
        width += ViewSizeOf(m).width / layout.m_view.PanelCount();
    }
    // Keep the window on screens of ordinary widths, with room at the bottom.
    const QSize screen = in.screen;
    if (screen.width() > 640 && screen.width() < 2000) {
        const int over = width - screen.width() + x;
        if (over > 0) {
            x = over <= x ? x - over : 1;
        }
        const int overY = height - screen.height() + y + 32;
        if (overY > 0) {
            y = overY <= y ? y - overY : 0;
        }
    }
    SetRect(x, y, width, height);
}

void CiProgressBar::Layout(CObjLayout& layout, LayoutPlan&) {
    const CiView& view = layout.m_view;
    const int width = layout.Mode() != 0 ? view.Width() : layout.m_body.Width() - 2;
    SetRect(view.Left(), view.Bottom() - kProgressHeight, width, kProgressHeight);
}

void CiSliderBar::Layout(CObjLayout& layout, LayoutPlan& plan) {
    const int m = layout.Mode();
    const int rowWidth = ViewSizeOf(m).width;
    if (rowWidth >= 1280) {
        plan.sliderBitmaps = std::pair{343, 346};
    } else if (rowWidth >= 848) {
        plan.sliderBitmaps = std::pair{342, 345};
    } else if (rowWidth >= 640) {
        plan.sliderBitmaps = layout.Inputs().screen.width() < 801 ? std::pair{272, 273} : std::pair{341, 344};
    }
    const CiView& view = layout.m_view;
    int y = view.Bottom();
    int width = view.Width();
    if (m != 0) {
        if (layout.m_graph.IsEnabled()) {
            if (layout.GraphDocked()) {
                y += layout.Table().graph.height;
            }
            width = rowWidth;
        } else if (layout.GraphDocked()) {
            y += view.Height();
        }
    }
    width -= layout.ScreenShiftX();
    SetRect(view.Left(), y, width, layout.Table().slider.height);
    if (layout.Inputs().sliderExists) {
        MoveWnd(plan);
    }
}

void CiFileGrid::Layout(CObjLayout& layout, LayoutPlan& plan) {
    if (!layout.GridOriented()) {
        layout.SetGridOriented(true);
        if (layout.Inputs().fileTableLastRow != -1) {
            plan.refillGrid = true;
        }
    }
    if (layout.Mode() == 0) {
        m_bVisible = false;
        return;
    }
    m_bVisible = true;
    const CiView& view = layout.m_view;
    const int x = view.Right();
    int y = view.Top();
    const int width = 932 - SmallViewWidth() - 4 - view.Left();
    int height = 0;
    if (layout.m_list.IsEnabled()) {
        height = view.Height() + (layout.GraphDocked() ? layout.m_graph.Height() : 0);
        if (layout.Table().flagSlider == 1) {
            height += layout.m_list.Height() + layout.m_slider.Height();
        }
    } else {
        height = layout.m_body.Height() - 84 + (layout.GraphDocked() ? layout.m_graph.Height() : 0);
    }
    if (layout.MapDocked() && layout.Inputs().map.mapEnableMember) {
        y += layout.m_map.Height();
        height -= layout.m_map.Height();
    }
    SetRect(x, y, width, height);
}

void CiFileList::Layout(CObjLayout& layout, LayoutPlan& plan) {
    int height = static_cast<int>(m_fScale * static_cast<float>(SmallViewWidth()));
    const CiView& view = layout.m_view;
    int y = view.Bottom();
    plan.enabled[kLargeSizeButton] = layout.Inputs().screen.height() > 768;
    if (layout.GraphDocked()) {
        y += layout.m_graph.Height();
        height -= layout.m_graph.Height();
    }
    if (layout.Table().flagSlider == 1) {
        y += layout.m_slider.Height();
    }
    SetRect(view.Left(), y, view.Width(), height);
    ListColumnWidths& columns = layout.MutableColumnWidths();
    int small = 0;
    for (int width : columns.small) {
        small += width;
    }
    const int extra = (Width() - small - layout.Inputs().scrollBarWidth - 5) / 5;
    for (size_t i = 0; i < columns.current.size(); ++i) {
        columns.current[i] = columns.small[i] + extra;
    }
}

void CiGoogleMap::Layout(CObjLayout& layout, LayoutPlan& plan) {
    const LayoutPane& pane = layout.MapPane();
    if (!pane.exists || !m_bEnabled || m_bFloating) {
        return;
    }
    if (layout.Mode() == 0) {
        SetRect(layout.m_body.Right() - 300, 400, 290, 310);
    } else {
        const CiView& view = layout.m_view;
        const int side = layout.m_list.IsEnabled() ? 932 - 4 - layout.Table().view.x - SmallViewWidth()
                                                   : layout.m_body.Width() - view.Right() - 2;
        SetRect(view.Right(), view.Top(), side, side);
    }
    MoveWnd(plan);
    layout.MapPane().rect = m_rect;
}

void CiGSensor::Layout(CObjLayout& layout, LayoutPlan& plan) {
    LayoutPane& pane = layout.GraphPane();
    if (!pane.exists) {
        return;
    }
    const CiView& view = layout.m_view;
    const QRect windowRect = layout.m_body.GetRect();
    const QRect g = pane.rect;
    const int previousHeight = Height();
    const int docked = layout.Table().graph.height;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    if (layout.Mode() != 0) {
        width = view.Width() - 3;
        if (m_bFloating) {
            x = g.x();
            y = g.y();
            height = g.height();
        } else {
            x = view.Left() + 1;
            y = view.Bottom();
            height = docked;
        }
    } else {
        width = windowRect.width();
        if (m_bFloating) {
            x = g.x();
            y = g.y() + g.height() - previousHeight - 48;
            height = g.height();
        } else {
            x = windowRect.x();
            y = layout.m_body.Bottom() - previousHeight - layout.m_slider.Height() - 48;
            height = docked;
        }
    }
    if (pane.popup) {
        height = docked + 25; // room for the free window's caption
    }
    SetRect(x, y, width, height);
    if (m_bEnabled && layout.Mode() != 0) {
        MoveWnd(plan);
        pane.rect = m_rect;
    }
}

void CiButton::Layout(CObjLayout& layout, LayoutPlan& plan) {
    if (!layout.IsBound()) {
        return;
    }
    const UiSetTable& table = layout.Table();
    const int d = Top();
    const int m = layout.Mode();
    for (const auto& [id, skin] : kTemplateSkins) {
        plan.skins[id] = skin;
    }
    for (int i = 0; i < kSkinButtonCount; ++i) {
        const int id = kFirstSkinButton + i;
        const UiPoint32 position = table.skinButtons[static_cast<size_t>(i)];
        const int skin = kSkinButtonBitmaps[static_cast<size_t>(i)];
        if ((i == 7 || i == 8) && position.x + position.y != layout.m_lastPositionSum) {
            const QSize size = SkinStateSize(skin);
            plan.rects[id] = QRect(position.x, position.y, size.width(), size.height());
            layout.m_lastPositionSum = position.x + position.y;
        }
        plan.skins[id] = skin;
        const bool always = i == 0 || i == 1 || i == 9 || i >= 13;
        if (always || ((i == 3 || i == 12) && table.flagGpsPanel != 0) ||
            (i == 2 && table.flagGSensorButton != 0)) {
            plan.shown[id] = true;
        }
    }
    plan.skins[kRepeatButton] = m_nRepeatMark == 1 ? 258 : 257;
    for (size_t g = 0; g < kGroups.size(); ++g) {
        for (int k = 0; k < layout.m_groupCounts[g]; ++k) {
            CObjLayoutBase& element = layout.m_groups[g][static_cast<size_t>(k)];
            const int id = element.Id();
            const QSize size =
                SkinStateSize(plan.skins.count(id) != 0 ? plan.skins[id] : DefaultButtonSkin(id));
            element.SetRect(0, 0, size.width(), size.height());
        }
    }
    const CObjLayoutBase& first = layout.m_groups[0][0];
    DebugPrint("KVPLAYDlgUI Width=%d Height=%d right=%d left=%d top=%d bottom=%d\n", first.Width(),
               first.Height(), first.Right(), first.Left(), first.Top(), first.Bottom());

    const int bodyWidth = layout.m_body.Width();
    const int s = layout.ShortShift();
    auto& groups = layout.m_groups;
    groups[0][0].MoveTo(bodyWidth - 50, 1, plan);
    groups[0][1].MoveTo(bodyWidth - 75, 1, plan);
    for (int k = 0; k < layout.m_groupCounts[2]; ++k) {
        groups[2][static_cast<size_t>(k)].MoveTo(314 - s + 45 * k, 720 + d, plan);
    }
    const CiView& view = layout.m_view;
    const int x0 =
        m == 0 ? view.Right() - 253 : (layout.SmallScreen() ? view.Right() + 95 : view.Right() - 33);
    for (int k = 0; k < layout.m_groupCounts[1]; ++k) {
        groups[1][static_cast<size_t>(k)].MoveTo(x0 - 25 * k, view.Top() - 16, plan);
    }
    for (int k = 0; k < layout.m_groupCounts[3]; ++k) {
        groups[3][static_cast<size_t>(k)].MoveTo(16 + 45 * k, 720 + d, plan);
    }
    const int count = layout.m_groupCounts[4];
    for (int k = 0; k < count; ++k) {
        groups[4][static_cast<size_t>(k)].MoveTo(bodyWidth - 24 * count - 16 + 24 * k,
                                                 table.skinButtons[1].y + d, plan);
    }
}

// --- the layout owner ---

CObjLayout::CObjLayout() : m_uiSet(DefaultUiSetTable()) {
    m_grid.SetEnabled(true);
    m_list.SetEnabled(true);
}

int CObjLayout::ScreenShiftX() const {
    const int width = m_inputs.screen.width();
    return width <= 1024 ? (1024 - width) / 2 : 0;
}

int CObjLayout::ShortShift() const {
    return MulDiv(ScreenShiftX(), 5, 8);
}

bool CObjLayout::GraphDocked() const {
    const LayoutPane& pane = m_inputs.graph;
    return pane.exists && !pane.popup && pane.rect.width() != 0;
}

bool CObjLayout::MapDocked() const {
    const LayoutPane& pane = m_inputs.map;
    return pane.exists && !pane.popup && pane.rect.width() != 0;
}

LayoutPlan CObjLayout::Init(const LayoutInputs& inputs) {
    m_inputs = inputs;
    m_bound = true;
    LayoutPlan plan;
    m_body.Init(0);
    m_view.Init(0);
    m_view.m_panels[0].Init(kPanel0, 0);
    m_view.m_panels[1].Init(kPanel1, 1);
    m_progress.Init(kProgress);
    m_slider.Init(kSlider);
    m_grid.Init(kGrid);
    m_list.Init(kList);
    m_list.SetScale(0.25F);
    m_map.Init(kMapPane);
    m_graph.Init(kGraphPane);
    m_volume.Init(kVolume);
    m_button.Init(0);
    m_button.SetRect(0, 0, 0, 0);
    m_button.SetRepeatMark(0);
    m_groupCounts = kGroupCounts;
    for (size_t g = 0; g < kGroups.size(); ++g) {
        for (int k = 0; k < m_groupCounts[g]; ++k) {
            m_groups[g][static_cast<size_t>(k)].Init(kGroups[g][static_cast<size_t>(k)]);
        }
    }
    m_progress.Hide(plan);
    m_body.SetRect(m_uiSet.window.x, m_uiSet.window.y, m_uiSet.window.width, m_uiSet.window.height);
    plan.body = m_body.GetRect();
    m_grid.SetRect(m_uiSet.grid.x, m_uiSet.grid.y, m_uiSet.grid.width, m_uiSet.grid.height);
    const QSize minimize = SkinStateSize(155);
    const QSize exit = SkinStateSize(151);
    plan.rects[kMinimize] =
        QRect(m_uiSet.minimizeButton.x, m_uiSet.minimizeButton.y, minimize.width(), minimize.height());
    plan.rects[kExit] = QRect(m_uiSet.exitButton.x, m_uiSet.exitButton.y, exit.width(), exit.height());
    plan.skins[kMinimize] = 155;
    plan.skins[kExit] = 151;
    m_button.Layout(*this, plan);
    const QSize dock = SkinStateSize(224);
    m_graphDockButton.Init(1123);
    m_mapDockButton.Init(1122);
    m_graphDockButton.SetRect(0, 0, dock.width(), dock.height());
    m_mapDockButton.SetRect(0, 0, dock.width(), dock.height());
    for (CObjLayoutBase* element :
         {static_cast<CObjLayoutBase*>(&m_grid), static_cast<CObjLayoutBase*>(&m_list)}) {
        if (element->IsEnabled()) {
            element->Show(plan);
        } else {
            element->Hide(plan);
        }
    }
    const QSize screen = inputs.screen;
    m_bSmallScreen = !(screen.width() > 1024 && screen.height() > 768);
    if (screen.height() >= 600 && screen.height() < 768) {
        m_uiSet.window.height = 568;
    } else if (screen.height() == 768) {
        m_uiSet.window.height = 736;
    }
    m_graph.SetEnabled(m_uiSet.flagGSensorDefault != 0);
    m_map.SetRect(m_uiSet.map.x, m_uiSet.map.y, 300, 300);
    RunPass(plan, true);
    return plan;
}

void CObjLayout::LayoutPanes(LayoutPlan& plan) {
    m_map.Layout(*this, plan);
    m_graph.Layout(*this, plan);
    if (!m_inputs.volumeExists && !m_inputs.volumeIconExists) {
        return;
    }
    const int y = m_body.Height() - 36;
    const int s = ShortShift();
    if (m_inputs.volumeIconExists) {
        plan.rects[kVolumeIcon] = QRect(504 - s, y, 16, 16);
    }
    if (m_inputs.volumeExists) {
        m_volume.SetRect(524 - s, y + 1, 100, 13);
        m_volume.MoveWnd(plan);
    }
    plan.shown[kLink] = false;
}

void CObjLayout::DockingStep(CObjLayoutBase& element, LayoutPane& pane, int& state,
                             std::optional<bool>& action, LayoutPlan& plan) {
    if (!element.IsEnabled()) {
        state = 0;
        return;
    }
    if (!pane.exists) {
        return;
    }
    if (Mode() == 0) {
        if (!pane.popup) {
            if (state != 2) {
                pane.popup = true;
                action = false;
            }
            state = 2;
            element.Layout(*this, plan);
        }
        element.MoveWnd(plan);
        return;
    }
    if (!element.IsFloating()) {
        if (state != 1) {
            pane.popup = false;
            action = true;
            element.SetFloating(false);
            state = 1;
        }
        element.Layout(*this, plan);
    } else if (!pane.popup) {
        if (state != 2) {
            pane.popup = true;
            action = false;
            element.SetFloating(true);
            state = 2;
        }
        element.Layout(*this, plan);
    }
}

LayoutPlan CObjLayout::ApplyLayout(const LayoutInputs& inputs, bool dock) {
    LayoutPlan plan;
    if (!m_bound) {
        return plan;
    }
    m_inputs = inputs;
    RunPass(plan, dock);
    return plan;
}

void CObjLayout::RunPass(LayoutPlan& plan, bool dock) {
    m_view.Layout(*this, plan);
    if (m_view.Width() != m_lastViewWidth) {
        m_lastViewWidth = m_view.Width();
        plan.lockUpdates = true;
    }
    m_body.Layout(*this, plan);
    plan.body = m_body.GetRect();
    m_button.Layout(*this, plan);
    LayoutPanes(plan);
    m_progress.Layout(*this, plan);
    m_progress.MoveWnd(plan);
    for (CObjLayoutBase* element :
         {static_cast<CObjLayoutBase*>(&m_grid), static_cast<CObjLayoutBase*>(&m_list)}) {
        if (element->IsEnabled() && Mode() != 0) {
            element->Show(plan);
        } else {
            element->Hide(plan);
        }
    }
    if (dock) {
        DockingStep(m_map, m_inputs.map, m_mapDockState, plan.dockMap, plan);
        DockingStep(m_graph, m_inputs.graph, m_graphDockState, plan.dockGraph, plan);
    }
    if (m_graph.IsEnabled()) {
        m_graph.Layout(*this, plan);
        if (m_inputs.graph.exists) {
            m_graph.MoveWnd(plan);
        }
    }
    m_list.Layout(*this, plan);
    m_list.MoveWnd(plan);
    m_grid.Layout(*this, plan);
    m_grid.MoveWnd(plan);
    m_body.Layout(*this, plan);
    plan.body = m_body.GetRect();
    const int offset = m_body.Height() - kDesignHeight;
    m_button.SetRect(0, offset, 0, 0);
    m_button.Layout(*this, plan);
    m_map.Layout(*this, plan);
    LayoutPanes(plan);
    plan.columnWidths = m_columns.current;
    if (m_grid.Width() != m_lastGridWidth) {
        plan.refillGrid = true;
        m_lastGridWidth = m_grid.Width();
    }
    if (m_inputs.graph.exists) {
        plan.shown[kGraphPane] = true;
    }
    if (m_inputs.map.exists && !(m_inputs.mapOnline && m_inputs.fileTableLastRow >= 1)) {
        plan.shown[kMapPane] = false;
    }
    m_slider.Layout(*this, plan);
}
