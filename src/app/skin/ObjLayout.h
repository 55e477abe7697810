#pragma once

#include "UiSetTable.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <array>
#include <map>
#include <optional>
#include <vector>

// Control ids of the main window that the skin layout places.
namespace layout_id {
inline constexpr int kExit = 1011;
inline constexpr int kMinimize = 1015;
inline constexpr int kProgress = 1010;
inline constexpr int kGrid = 1033;
inline constexpr int kList = 1034;
inline constexpr int kPanel0 = 1079; // left half of the view
inline constexpr int kPanel1 = 1078; // right half
inline constexpr int kSlider = 1088;
inline constexpr int kVolume = 1090;
inline constexpr int kLink = 1136;
inline constexpr int kMapPane = 165;
inline constexpr int kGraphPane = 183;
inline constexpr int kLargeSizeButton = 1130;
inline constexpr int kRepeatButton = 1129;
inline constexpr int kFirstSkinButton = 1112;
inline constexpr int kSkinButtonCount = 19;
// The 16 × 16 volume icon has no control id; the window names it so.
inline constexpr const char* kVolumeIconName = "VolumeIcon";
inline constexpr int kVolumeIcon = -1090;
} // namespace layout_id

// The skin bitmap a main-window button shows before any state changes it.
int DefaultButtonSkin(int controlId);

// A pane window (map or graph) as the layout sees it.
struct LayoutPane {
    bool exists = false;
    bool popup = false;           // a free-floating window with a frame; else a child of the main window
    QRect rect;                   // its geometry: in screen coordinates when a popup
    bool mapEnableMember = false; // map only: the map window's own enable flag
};

// What the rules read of the world.
struct LayoutInputs {
    int viewSize = 1;
    QSize screen{1280, 1024};
    QPoint windowPos{0, 0};
    int channelDisplay = 0; // 0 both channels, else one
    LayoutPane map;
    LayoutPane graph;
    bool sliderExists = true;
    bool volumeExists = true;
    bool volumeIconExists = true;
    int fileTableLastRow = -1;
    bool mapOnline = false;
    int scrollBarWidth = 16;
};

// What one layout pass asks of the main window.
struct LayoutPlan {
    std::optional<QRect> body;   // the main window, screen coordinates
    std::map<int, QRect> rects;  // control id → rectangle in the main window (a popup pane: screen)
    std::map<int, bool> shown;   // control id → shown or hidden
    std::map<int, bool> enabled; // control id → enabled or disabled
    std::map<int, int> skins;    // button id → skin bitmap id
    std::optional<bool> dockMap; // true: make the map window a child; false: a popup
    std::optional<bool> dockGraph;
    std::optional<std::array<int, 5>> columnWidths;
    std::optional<std::pair<int, int>> sliderBitmaps; // channel and active bitmap ids
    bool refillGrid = false;
    bool lockUpdates = false;
};

class CObjLayout;

// One region of the main window and its rule.
class CObjLayoutBase {
public:
    virtual ~CObjLayoutBase() = default;
    virtual void Layout(CObjLayout& layout, LayoutPlan& plan);

    void Init(int controlId, int index = 0) {
        m_id = controlId;
        m_nIndex = index;
    }
    int Id() const { return m_id; }
    void SetRect(const QRect& rect) { m_rect = rect; }
    void SetRect(int x, int y, int width, int height) { m_rect = QRect(x, y, width, height); }
    const QRect& GetRect() const { return m_rect; }
    int Left() const { return m_rect.x(); }
    int Top() const { return m_rect.y(); }
    int Right() const { return m_rect.x() + m_rect.width(); }
    int Bottom() const { return m_rect.y() + m_rect.height(); }
    int Width() const { return m_rect.width(); }
    int Height() const { return m_rect.height(); }
    void MoveTo(int x, int y, LayoutPlan& plan) {
        m_rect.moveTo(x, y);
        MoveWnd(plan);
    }
    void MoveWnd(LayoutPlan& plan) const;
    void Show(LayoutPlan& plan);
    void Hide(LayoutPlan& plan);
    bool IsVisible() const { return m_bVisible; }
    void SetFloating(bool floating) { m_bFloating = floating; }
    bool IsFloating() const { return m_bFloating; }
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    bool IsEnabled() const { return m_bEnabled; }
    void SetScale(float scale) { m_fScale = scale; }
    float Scale() const { return m_fScale; }
    int Index() const { return m_nIndex; }

protected:
    int m_id = 0;
    bool m_bFloating = false;
    bool m_bVisible = false;
    bool m_bEnabled = false;
    float m_fScale = 1.0F;
    int m_nIndex = 0;
    QRect m_rect;
};

class CiBody : public CObjLayoutBase {
public:
    void Layout(CObjLayout& layout, LayoutPlan& plan) override;
};
class CiPanel : public CObjLayoutBase {
public:
    void Layout(CObjLayout& layout, LayoutPlan& plan) override;
};
class CiView : public CObjLayoutBase {
public:
    void Layout(CObjLayout& layout, LayoutPlan& plan) override;
    void SetPanelCount(int count) { m_nPanelCount = count; }
    int PanelCount() const { return m_nPanelCount; }
    bool Split() const { return m_bSplit != 0; }
    std::array<CiPanel, 2> m_panels;

private:
    int m_bSplit = 0;
    int m_nPanelCount = 1;
};
class CiFileGrid : public CObjLayoutBase {
public:
    void Layout(CObjLayout& layout, LayoutPlan& plan) override;
};
class CiFileList : public CObjLayoutBase {
public:
    void Layout(CObjLayout& layout, LayoutPlan& plan) override;
};
class CiGoogleMap : public CObjLayoutBase {
public:
    void Layout(CObjLayout& layout, LayoutPlan& plan) override;
};
class CiGSensor : public CObjLayoutBase {
public:
    void Layout(CObjLayout& layout, LayoutPlan& plan) override;
};
class CiProgressBar : public CObjLayoutBase {
public:
    void Layout(CObjLayout& layout, LayoutPlan& plan) override;
};
class CiSliderBar : public CObjLayoutBase {
public:
    void Layout(CObjLayout& layout, LayoutPlan& plan) override;
};
class CiButton : public CObjLayoutBase {
public:
    void Layout(CObjLayout& layout, LayoutPlan& plan) override;
    void SetRepeatMark(int mark) { m_nRepeatMark = mark; }
    int RepeatMark() const { return m_nRepeatMark; }

private:
    int m_nRepeatMark = 0;
};

// The main window's skin layout: every rule is a function of the table, the
// view-size mode, the screen, the panes and the rectangles computed before, so
// a pass gives the same plan for the same inputs and state.
class CObjLayout {
public:
    CObjLayout();

    // Binds the elements and runs the first pass (with docking).
    LayoutPlan Init(const LayoutInputs& inputs);
    bool IsBound() const { return m_bound; }
    // One pass in the fixed order; `dock` also settles the panes' docking.
    LayoutPlan ApplyLayout(const LayoutInputs& inputs, bool dock);
    // The map and graph rules and the volume controls.
    void LayoutPanes(LayoutPlan& plan);

    UiSetTable& Table() { return m_uiSet; }
    const UiSetTable& Table() const { return m_uiSet; }
    const LayoutInputs& Inputs() const { return m_inputs; }
    int Mode() const { return m_inputs.viewSize; }
    // (1024 − screen width) / 2 on screens at most 1024 wide, else 0.
    int ScreenShiftX() const;
    // How far the bottom middle row and the volume move: five eighths of the screen shift, rounded.
    int ShortShift() const;
    bool SmallScreen() const { return m_bSmallScreen; }
    bool GraphDocked() const;
    bool MapDocked() const;
    const ListColumnWidths& ColumnWidths() const { return m_columns; }
    ListColumnWidths& MutableColumnWidths() { return m_columns; }
    bool GridOriented() const { return m_bGridOriented; }
    void SetGridOriented(bool oriented) { m_bGridOriented = oriented; }
    // Docking states: 0 none, 1 docked, 2 floating.
    int MapDockState() const { return m_mapDockState; }
    int GraphDockState() const { return m_graphDockState; }

    CiBody m_body;
    CiView m_view;
    CiFileGrid m_grid;
    CiFileList m_list;
    CiGoogleMap m_map;
    CiGSensor m_graph;
    CiProgressBar m_progress;
    CiSliderBar m_slider;
    CiButton m_button;
    CObjLayoutBase m_volume;
    CObjLayoutBase m_graphDockButton; // 1123
    CObjLayoutBase m_mapDockButton;   // 1122
    std::array<int, 11> m_groupCounts{};
    std::array<std::array<CObjLayoutBase, 11>, 11> m_groups;

    // The panes as the current pass sees them (docking changes them).
    LayoutPane& MapPane() { return m_inputs.map; }
    LayoutPane& GraphPane() { return m_inputs.graph; }

private:
    void RunPass(LayoutPlan& plan, bool dock);
    void DockingStep(CObjLayoutBase& element, LayoutPane& pane, int& state, std::optional<bool>& action,
                     LayoutPlan& plan);

    UiSetTable m_uiSet;
    LayoutInputs m_inputs;
    ListColumnWidths m_columns = kDefaultListColumnWidths;
    bool m_bound = false;
    bool m_bSmallScreen = false;
    bool m_bGridOriented = false;
    int m_lastViewWidth = 0;
    int m_lastGridWidth = 0;
    int m_mapDockState = 0;
    int m_graphDockState = 0;
    int m_lastPositionSum = 0;

    friend class CiButton;
};
