/*
 * Checks the rules that decide where a video picture lands on the screen and which part of it is
 * drawn. The placement table turns each row into a PresentRequest, hands it to PlacePresentation
 * and compares the destination, the source and the full-screen flag with the row. Two smaller
 * tests pin the codes FrameSizeCode gives to picture sizes, which the table uses as input, and the
 * axes MirrorAxesFor picks for a mode. No state passes from one row or test to the next.
 */
#include "video/PresentRules.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

std::string Show(const QRect& r) {
    return std::string("(") + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
           std::to_string(r.width()) + "x" + std::to_string(r.height()) + ")";
}

// Edges as the rules state them: right and bottom exclusive.
QRect Edges(int left, int top, int right, int bottom) {
    // QRect stores a size, and its own right() is left + width - 1, so exclusive edges have to be
    // turned into width and height: Edges(285, 110, 915, 590) is 630x480.
    return QRect(left, top, right - left, bottom - top);
}

// One row of the placement table: view, screen, source, code, aspect and displayMode go into the
// request, while destination and expectedSource are what must come out. The name appears only in
// failure messages.
struct PlacementCase {
    const char* name;
    QRect view;
    QSize screen;
    QRect source;
    uint8_t code;
    uint8_t aspect;
    int32_t displayMode;
    QRect destination;
    QRect expectedSource;
};

} // namespace

// Width and height must match as a pair: 640x480 gives 1, but 480x640 gives 0, the code for a size
// without a rule of its own.
TEST(PresentRules, FrameSizeCodes) {
    const std::vector<std::tuple<int, int, int>> sizes = {
        {640, 480, 1}, {1280, 720, 2}, {1280, 480, 3}, {720, 480, 4}, {720, 576, 5},   {640, 390, 6},
        {640, 360, 7}, {720, 240, 8},  {720, 288, 9},  {480, 640, 0}, {1920, 1080, 0}, {0, 0, 0}};
    for (const auto& [w, h, code] : sizes) {
        EXPECT_EQ(FrameSizeCode(w, h), code) << w << "x" << h;
    }
}

// In the windowed rows displayMode 0 means both channels are shown, 1 or 2 a single one. It
// changes the result for 720x480 in 700x470: one channel keeps 3:2 (700 * 2 / 3 = 466 rows, from 2
// to 468), both channels fill the view.
TEST(PresentRules, PlacementTable) {
    const QSize hd(1920, 1080);
    // The view leaves 2 pixels free on each side of the screen, so its exclusive edges are 2, 2,
    // 1918 and 1078. The keep-ratio rows agree with bands worked out from the whole screen and
    // then taken off these edges: 1080 * 4 / 3 = 1440, (1920 - 1440) / 2 = 240, which gives 242 to
    // 1678.
    const QRect fullView(2, 2, 1916, 1076);
    // Destinations include the view's offset, while expected sources start at (0,0). A 4:3 picture
    // 480 high needs 640 columns, so a 600 wide view gets a left edge of (600 - 640) / 2 = -20. A
    // 16:9 picture 640 wide needs 360 rows, so a 400 high view at top 20 shows it from 40 to 400.
    // Halves are dropped per margin: 5:4 at height 500 is 625 wide, the spare 75 gives 37 on each
    // side, hence 37 to 663.
    const std::vector<PlacementCase> cases = {
        // Windowed views.
        {"640x480 in 1000x600: 630x480 in the middle", QRect(100, 50, 1000, 600), hd,
         QRect(100, 50, 1000, 600), 1, 1, 0, Edges(285, 110, 915, 590), QRect(0, 0, 630, 480)},
        {"640x480 in a view narrower than 4:3 overflows it", QRect(0, 0, 600, 480), hd, QRect(0, 0, 600, 480),
         1, 1, 0, Edges(-20, 0, 620, 480), QRect(0, 0, 640, 480)},
        {"640x480 in a lower wide view keeps 4:3", QRect(0, 0, 800, 300), hd, QRect(0, 0, 800, 300), 1, 1, 0,
         Edges(200, 0, 600, 300), QRect(0, 0, 400, 300)},
        {"1280x720 in 640x400: bands of 20 above and below", QRect(10, 20, 640, 400), hd,
         QRect(0, 0, 640, 400), 2, 1, 0, Edges(10, 40, 650, 400), QRect(0, 0, 640, 360)},
        {"1280x720 in a wide view: side bands", QRect(0, 0, 1000, 450), hd, QRect(0, 0, 1000, 450), 2, 1, 0,
         Edges(100, 0, 900, 450), QRect(0, 0, 1000, 450)},
        {"720x480 in 700x470 with one channel: 3:2", QRect(0, 0, 700, 470), hd, QRect(0, 0, 700, 470), 4, 1,
         1, Edges(0, 2, 700, 468), QRect(0, 0, 700, 466)},
        {"720x480 in 700x470 with both channels fills it", QRect(0, 0, 700, 470), hd, QRect(0, 0, 700, 470),
         4, 1, 0, Edges(0, 0, 700, 470), QRect(0, 0, 700, 470)},
        {"720x480 in a large view: centred 720x480", QRect(0, 0, 1000, 700), hd, QRect(0, 0, 1000, 700), 4, 1,
         0, Edges(140, 110, 860, 590), QRect(0, 0, 720, 480)},
        {"720x576 in 700x500: 5:4 whatever the display mode", QRect(0, 0, 700, 500), hd,
         QRect(0, 0, 700, 500), 5, 1, 0, Edges(37, 0, 663, 500), QRect(0, 0, 700, 500)},
        {"640x360 in 800x500: centred 640x360", QRect(0, 0, 800, 500), hd, QRect(0, 0, 800, 500), 7, 1, 0,
         Edges(80, 70, 720, 430), QRect(0, 0, 640, 360)},
        {"640x390 in 600x300: 16:9 margin", QRect(0, 0, 600, 300), hd, QRect(0, 0, 600, 300), 6, 1, 0,
         Edges(36, 0, 564, 300), QRect(0, 0, 528, 300)},
        {"720x240 in 700x300 with both channels: source cut to 240 rows", QRect(0, 0, 700, 300), hd,
         QRect(0, 0, 700, 300), 8, 1, 0, Edges(0, 0, 700, 300), QRect(0, 0, 700, 240)},
        {"720x288 in 700x280 with one channel: 5:4", QRect(0, 0, 700, 280), hd, QRect(0, 0, 700, 280), 9, 1,
         2, Edges(175, 0, 525, 280), QRect(0, 0, 350, 280)},
        {"720x240 in 900x300: 3:2 margin", QRect(0, 0, 900, 300), hd, QRect(0, 0, 900, 300), 8, 1, 0,
         Edges(225, 0, 675, 300), QRect(0, 0, 450, 240)},
        {"unknown size fills the view", QRect(5, 5, 1000, 700), hd, QRect(5, 5, 1000, 700), 0, 1, 0,
         Edges(5, 5, 1005, 705), QRect(0, 0, 1000, 700)},
        // Full-screen views (4 pixels smaller than the screen).
        {"full-screen 1280x720 one to one: 1284x724 in the middle", fullView, hd, QRect(0, 0, 1280, 720), 2,
         1, 0, Edges(318, 178, 1602, 902), QRect(0, 0, 1280, 720)},
        {"full-screen 640x480 one to one", fullView, hd, QRect(0, 0, 640, 480), 1, 1, 0,
         Edges(642, 302, 1278, 778), QRect(0, 0, 640, 480)},
        {"full-screen 720x480 one to one", fullView, hd, QRect(0, 0, 720, 480), 4, 1, 0,
         Edges(600, 300, 1320, 780), QRect(0, 0, 720, 480)},
        {"full-screen keep ratio 4:3", fullView, hd, QRect(0, 0, 640, 480), 1, 2, 0,
         Edges(242, 2, 1678, 1078), QRect(0, 0, 640, 480)},
        {"full-screen keep ratio 8:3", fullView, hd, QRect(0, 0, 1280, 480), 3, 2, 0,
         Edges(2, 182, 1918, 898), QRect(0, 0, 1280, 480)},
        {"full-screen stretch", fullView, hd, QRect(0, 0, 1280, 720), 2, 3, 0, Edges(2, 2, 1918, 1078),
         QRect(0, 0, 1280, 720)},
        {"full-screen source larger than the screen is cut to it", QRect(2, 2, 1020, 764), QSize(1024, 768),
         QRect(0, 0, 1280, 720), 2, 3, 0, Edges(2, 2, 1022, 766), QRect(0, 0, 1024, 720)},
        {"window rectangle in screen coordinates is taken from the surface's corner",
         QRect(300, 200, 1000, 700), hd, QRect(300, 200, 1000, 700), 2, 1, 0, Edges(300, 271, 1300, 829),
         QRect(0, 0, 1000, 700)},
    };
    for (const PlacementCase& tc : cases) {
        PresentRequest request;
        request.view = tc.view;
        request.screen = tc.screen;
        request.source = tc.source;
        request.frameSizeCode = tc.code;
        request.aspectMode = tc.aspect;
        request.displayMode = tc.displayMode;
        const PresentPlacement placement = PlacePresentation(request);
        EXPECT_EQ(placement.destination, tc.destination) << tc.name << ": " << Show(placement.destination);
        EXPECT_EQ(placement.source, tc.expectedSource) << tc.name << ": " << Show(placement.source);
        // The flag is held against IsFullScreenView for the same view and screen, so the placement
        // and that function must agree on what counts as full screen.
        EXPECT_EQ(placement.fullScreen, IsFullScreenView(tc.view, tc.screen)) << tc.name;
    }
}

TEST(PresentRules, MirrorModes) {
    EXPECT_TRUE(MirrorAxesFor(1).horizontal);
    EXPECT_TRUE(MirrorAxesFor(1).vertical);
    EXPECT_TRUE(MirrorAxesFor(2).horizontal);
    EXPECT_FALSE(MirrorAxesFor(2).vertical);
    // Modes other than 1 and 2 must leave the picture unmirrored, including 3, the value next to
    // the known ones, and a far-off 99.
    for (const uint32_t mode : {0u, 3u, 99u}) {
        EXPECT_FALSE(MirrorAxesFor(mode).horizontal) << mode;
        EXPECT_FALSE(MirrorAxesFor(mode).vertical) << mode;
    }
}
