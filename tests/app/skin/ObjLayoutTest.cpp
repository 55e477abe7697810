/*
 * Checks the window layout as pure numbers: inputs such as view mode, screen size and pane states
 * go into CObjLayout, and a plan with rectangles, visibility and bitmaps comes out, without real
 * windows. Init has to run before ApplyLayout, which otherwise gives an empty plan. The layout
 * object remembers the previous state between calls, so several tests call it repeatedly and
 * compare what changes. A table of cases covers the geometry, and the later tests cover columns,
 * buttons, redraw flags and docking.
 */
#include "ObjLayout.h"

#include <QDebug>
#include <gtest/gtest.h>

namespace {

using Rects = std::map<int, QRect>;

// The expected map lists the controls worth checking in a case, not every control of the plan; an
// empty one checks the body alone. The two docking flags come last with defaults, so most cases
// can leave them out.
struct LayoutCase {
    const char* name;
    int mode;
    QSize screen;
    QPoint windowPos;
    int channelDisplay;
    QRect body;
    Rects expected;
    bool mapDocked = false;
    bool graphDocked = false;
};

// Rectangles are compared as text, so a failure prints position and size in a readable form: {10,
// 38, 426, 320} becomes "10,38 426x320".
std::string Text(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

// Start-up lays out in mode 5 first and then in the mode the screen gives.
LayoutPlan RunStartUp(CObjLayout& layout, LayoutInputs inputs, int mode) {
    // The wanted mode is saved before 5 overwrites it. The inputs are a copy, so the caller's mode
    // stays as it was.
    const int wanted = inputs.viewSize;
    inputs.viewSize = 5;
    layout.Init(inputs);
    inputs.viewSize = wanted == 0 ? mode : wanted;
    return layout.ApplyLayout(inputs, true);
}

// The numbers of a case hang together. On 800x600 the small view loses 112 in width: both pictures
// shrink from 320 to 264 and the grid moves from 648 to 536, while button 1095 moves by 70, from
// 314 to 244. A docked graph of height 54 moves the slider from 358 to 412 and takes the same 54
// from the list, 160 to 106. A docked map of 280 leaves the grid 211 of its 491.
const LayoutCase kCases[] = {
    {"large view on 1280x1024",
     1,
     {1280, 1024},
     {0, 0},
     0,
     {0, 0, 1148, 585},
     {{1079, {10, 38, 426, 320}},
      {1078, {436, 38, 426, 320}},
      {1034, {8, 369, 852, 160}},
      {1033, {860, 38, 280, 491}},
      {1088, {8, 358, 852, 11}},
      {1010, {8, 338, 852, 20}},
      {32786, {16, 553, 45, 24}},
      {1014, {196, 553, 45, 24}},
      {1112, {151, 553, 45, 24}},
      {1095, {314, 553, 45, 24}},
      {1096, {449, 553, 45, 24}},
      {1129, {868, 553, 24, 24}},
      {1130, {1108, 553, 24, 24}},
      {1116, {827, 22, 26, 17}},
      {1118, {777, 22, 26, 17}},
      {1011, {1098, 1, 46, 18}},
      {1015, {1073, 1, 26, 18}},
      {1090, {524, 550, 100, 13}},
      {layout_id::kVolumeIcon, {504, 549, 16, 16}}}},
    {"small view on 1024x768",
     2,
     {1024, 768},
     {0, 0},
     0,
     {0, 0, 936, 505},
     {{1079, {10, 38, 320, 240}},
      {1078, {330, 38, 320, 240}},
      {1034, {8, 289, 640, 160}},
      {1033, {648, 38, 280, 411}},
      {1088, {8, 278, 640, 11}},
      {1010, {8, 258, 640, 20}},
      {1095, {314, 473, 45, 24}},
      {1129, {656, 473, 24, 24}},
      {1116, {743, 22, 26, 17}},
      {1117, {718, 22, 26, 17}},
      {1011, {886, 1, 46, 18}}}},
    {"small view on 800x600 is shifted and pulled inside",
     2,
     {800, 600},
     {0, 0},
     0,
     {1, 0, 824, 505},
     {{1079, {10, 38, 264, 240}},
      {1078, {274, 38, 264, 240}},
      {1034, {8, 289, 528, 160}},
      {1033, {536, 38, 280, 411}},
      {1088, {8, 278, 528, 11}},
      {1095, {244, 473, 45, 24}},
      {1116, {631, 22, 26, 17}},
      {1090, {454, 470, 100, 13}}}},
    {"one channel covers the whole view",
     1,
     {1280, 1024},
     {0, 0},
     1,
     {0, 0, 1148, 585},
     {{1079, {10, 38, 852, 320}}, {1078, {10, 38, 852, 320}}}},
    {"a window crossing the screen edges is pulled back",
     1,
     {1920, 1080},
     {900, 600},
     0,
     {772, 463, 1148, 585},
     {}},
    {"screens 2000 wide or more are not fitted",
     1,
     {2560, 1440},
     {2000, 1300},
     0,
     {2000, 1300, 1148, 585},
     {}},
    {"full view",
     0,
     {1920, 1080},
     {0, 0},
     0,
     {0, 0, 1280, 815},
     {{1079, {2, 36, 640, 720}}, {1078, {642, 36, 640, 720}}, {1010, {0, 736, 1278, 20}}}},
    {"docked graph moves slider and list down",
     1,
     {1280, 1024},
     {0, 0},
     0,
     {0, 0, 1148, 585},
     {{183, {9, 358, 849, 54}},
      {1088, {8, 412, 852, 11}},
      {1034, {8, 423, 852, 106}},
      {1033, {860, 38, 280, 491}}},
     false,
     true},
    {"docked map moves the grid down",
     1,
     {1280, 1024},
     {0, 0},
     0,
     {0, 0, 1148, 585},
     {{165, {860, 38, 280, 280}}, {1033, {860, 318, 280, 211}}},
     true,
     false},
};

TEST(ObjLayout, EveryElementSitsAtItsRuleForEachCase) {
    for (const LayoutCase& c : kCases) {
        SCOPED_TRACE(c.name);
        CObjLayout layout;
        LayoutInputs inputs;
        inputs.viewSize = c.mode;
        inputs.screen = c.screen;
        inputs.windowPos = c.windowPos;
        inputs.channelDisplay = c.channelDisplay;
        if (c.mapDocked) {
            inputs.map = {true, false, {860, 38, 280, 280}, true};
            // The map also has to be enabled in the layout itself, while the graph case below gets
            // by with its input.
            layout.m_map.SetEnabled(true);
        }
        if (c.graphDocked) {
            inputs.graph = {true, false, {9, 358, 849, 54}, false};
        }
        const LayoutPlan plan = RunStartUp(layout, inputs, c.mode);
        // The body is optional and is read in the next step, so the test must stop here if it is
        // missing.
        ASSERT_TRUE(plan.body.has_value());
        EXPECT_EQ(Text(*plan.body), Text(c.body));
        for (const auto& [id, rect] : c.expected) {
            // The count is checked first because at() throws for a missing control; this way the
            // failure names the control.
            ASSERT_EQ(plan.rects.count(id), 1U) << "control " << id;
            EXPECT_EQ(Text(plan.rects.at(id)), Text(rect)) << "control " << id;
        }
    }
}

TEST(ObjLayout, ScreenMeasuresShiftDesignHeightAndSmallFlag) {
    struct Screen {
        QSize size;
        int shift;
        int shortShift;
        bool small;
        int designHeight;
        bool largeSizeEnabled;
        std::pair<int, int> smallSliderBitmaps;
    };
    // The small flag needs more than the width: 1366x700 is small and 1280x800 is not. The design
    // height goes by steps, 568 for heights of 600 and 700, and 736 for 768. One pixel less than
    // 1024 in width does not yet bring a shift; 800 does, along with narrower slider bitmaps.
    const Screen screens[] = {
        {{1024, 768}, 0, 0, true, 736, false, {341, 344}},
        {{1023, 768}, 0, 0, true, 736, false, {341, 344}},
        {{800, 600}, 112, 70, true, 568, false, {272, 273}},
        {{1280, 1024}, 0, 0, false, 752, true, {341, 344}},
        {{1366, 700}, 0, 0, true, 568, false, {341, 344}},
        {{1280, 800}, 0, 0, false, 752, true, {341, 344}},
    };
    for (const Screen& s : screens) {
        SCOPED_TRACE(Text(QRect(QPoint(), s.size)));
        CObjLayout layout;
        LayoutInputs inputs;
        inputs.screen = s.size;
        inputs.viewSize = 2;
        // Init alone already returns a complete plan, so no second layout pass is needed for these
        // values.
        const LayoutPlan plan = layout.Init(inputs);
        EXPECT_EQ(layout.ScreenShiftX(), s.shift);
        EXPECT_EQ(layout.ShortShift(), s.shortShift);
        EXPECT_EQ(layout.SmallScreen(), s.small);
        const int designHeight = layout.Table().window.height;
        EXPECT_EQ(designHeight, s.designHeight);
        // In each of these screens the button for the large view is enabled exactly when the
        // screen is not small.
        EXPECT_EQ(plan.enabled.at(layout_id::kLargeSizeButton), s.largeSizeEnabled);
        EXPECT_EQ(plan.sliderBitmaps, s.smallSliderBitmaps);
    }
}

TEST(ObjLayout, ListColumnsGrowEquallyAndSliderBitmapsFollowTheView) {
    CObjLayout layout;
    LayoutInputs inputs;
    inputs.viewSize = 1;
    LayoutPlan plan = RunStartUp(layout, inputs, 1);
    ASSERT_TRUE(plan.columnWidths.has_value());
    // The five columns add up to 830, which stays within the 852 of the list in this view.
    EXPECT_EQ(*plan.columnWidths, (std::array<int, 5>{150, 140, 220, 160, 160}));
    EXPECT_EQ(plan.sliderBitmaps, (std::pair<int, int>{342, 345}));
    // The same layout object switches to the full view, where grid and list are hidden and the
    // slider takes another pair of bitmaps.
    inputs.viewSize = 0;
    plan = layout.ApplyLayout(inputs, true);
    EXPECT_EQ(plan.sliderBitmaps, (std::pair<int, int>{343, 346}));
    EXPECT_FALSE(plan.shown.at(layout_id::kGrid));
    EXPECT_FALSE(plan.shown.at(layout_id::kList));
}

TEST(ObjLayout, UpdatesLockOnlyWhenTheViewWidthChangesAndTheGridRefillsOnItsWidth) {
    CObjLayout layout;
    LayoutInputs inputs;
    inputs.viewSize = 2;
    inputs.fileTableLastRow = 4;
    // The first layout counts as a change of width, so it both locks the updates and refills the
    // grid.
    LayoutPlan first = layout.Init(inputs);
    EXPECT_TRUE(first.lockUpdates);
    EXPECT_TRUE(first.refillGrid);
    // Same inputs again: nothing has changed since Init, so neither flag may be set.
    LayoutPlan again = layout.ApplyLayout(inputs, false);
    EXPECT_FALSE(again.lockUpdates);
    EXPECT_FALSE(again.refillGrid);
    // Going from mode 2 to mode 1 widens the window from 936 to 1148, which sets the lock again.
    inputs.viewSize = 1;
    EXPECT_TRUE(layout.ApplyLayout(inputs, false).lockUpdates);
}

TEST(ObjLayout, ButtonRowsShowTheFlaggedButtonsAndOnlyTheFirstOfTheSharedPosition) {
    CObjLayout layout;
    // The flag has to be cleared before Init, which already places the buttons.
    layout.Table().flagGSensorButton = 0;
    LayoutInputs inputs;
    inputs.viewSize = 5;
    const LayoutPlan bound = layout.Init(inputs);
    // Buttons 1119 and 1120 share a position: only the first is placed, once.
    EXPECT_EQ(Text(bound.rects.at(1119)), Text({710, 19, 30, 14}));
    EXPECT_EQ(bound.rects.count(1120), 0U);
    inputs.viewSize = 1;
    // The earlier plan is a finished value of its own and is not altered by this call. In the new
    // mode button 1119 is no longer placed.
    const LayoutPlan plan = layout.ApplyLayout(inputs, true);
    EXPECT_EQ(plan.rects.count(1119), 0U);
    for (int id : {1112, 1113, 1115, 1121, 1124, 1125, 1126, 1127, 1128, 1129, 1130}) {
        // The count comes first, as at() would throw for a button the plan does not mention.
        EXPECT_TRUE(plan.shown.count(id) == 1 && plan.shown.at(id)) << id;
    }
    for (int id : {1114, 1116, 1117, 1118, 1119, 1120, 1122, 1123}) {
        // Having no entry is not the same as being hidden: the plan leaves the visibility of these
        // buttons alone. Button 1116, for one, has a rectangle in the large view of the case
        // table.
        EXPECT_EQ(plan.shown.count(id), 0U) << id;
    }
    EXPECT_EQ(plan.skins.at(1129), 257);
    // The repeat mark changes the skin of 1129 from 257 to 258, but only a new plan shows it.
    layout.m_button.SetRepeatMark(1);
    EXPECT_EQ(layout.ApplyLayout(inputs, false).skins.at(1129), 258);
    EXPECT_FALSE(plan.shown.at(layout_id::kLink));
}

TEST(ObjLayout, DockingFollowsTheWantedStateAndFullViewFreesThePanes) {
    CObjLayout layout;
    LayoutInputs inputs;
    // The pane is still a popup while docking is wanted, so the plan has to carry an order to
    // dock.
    inputs.graph = {true, true, {100, 100, 600, 79}, false};
    LayoutPlan plan = layout.Init(inputs);
    ASSERT_TRUE(plan.dockGraph.has_value());
    EXPECT_TRUE(*plan.dockGraph);
    EXPECT_EQ(layout.GraphDockState(), 1);

    // Freed by the user: the window is a popup again and keeps its place.
    layout.m_graph.SetFloating(true);
    // Now the pane sits docked while floating is wanted; the order is reversed and the dock state
    // goes from 1 to 2.
    inputs.graph = {true, false, {9, 358, 849, 54}, false};
    plan = layout.ApplyLayout(inputs, true);
    ASSERT_TRUE(plan.dockGraph.has_value());
    EXPECT_FALSE(*plan.dockGraph);
    EXPECT_EQ(layout.GraphDockState(), 2);
    // Pane and wish agree this time, so the plan gives no docking order and returns the rectangle
    // the pane already has, not a docked place.
    inputs.graph = {true, true, {300, 200, 849, 79}, false};
    plan = layout.ApplyLayout(inputs, true);
    EXPECT_FALSE(plan.dockGraph.has_value());
    EXPECT_EQ(Text(plan.rects.at(layout_id::kGraphPane)), Text({300, 200, 849, 79}));

    // A disabled pane forgets its docking.
    layout.m_graph.SetEnabled(false);
    // The new state is taken over during the layout pass, so the dock state is read after this
    // call; it falls back to 0.
    layout.ApplyLayout(inputs, true);
    EXPECT_EQ(layout.GraphDockState(), 0);
}

TEST(ObjLayout, NothingIsPlacedBeforeTheOwnerIsBound) {
    CObjLayout layout;
    // Without Init the call must still return, with an empty plan that moves nothing.
    const LayoutPlan plan = layout.ApplyLayout(LayoutInputs{}, true);
    EXPECT_FALSE(plan.body.has_value());
    EXPECT_TRUE(plan.rects.empty());
}

} // namespace
