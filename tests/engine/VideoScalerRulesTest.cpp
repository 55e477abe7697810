/*
 * Pins down, with fixed numbers, how a picture is placed in its view. A table feeds PlanScaler the
 * view, screen, picture size, display mode and full-screen flag, then compares the window and the
 * output size it returns. The second test covers the kept full-screen window and the channel
 * derived from a picture's size.
 */
#include "video/VideoScalerRules.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// The window is where the picture goes and may reach outside the view; the output is the size it
// is scaled to, and the two can differ.
struct Case {
    const char* name;
    QRect window;
    QSize screen;
    QSize picture;
    int32_t displayMode;
    bool fullScreen;
    QRect expectedWindow;
    QSize expectedOutput;
};

} // namespace

TEST(VideoScalerRules, WindowAndOutputByPictureSize) {
    const QSize screen(1920, 1080);
    // For 1280x720 in a 1000 x 400 view, 400 * 16 / 9 gives 711, expected as 704, and the margin
    // is (1000 - 704) / 2 = 148. For 720x480 alone, 400 * 3 / 2 = 600 leaves 50 on each side,
    // while with both channels shown it fills the view. The 640x480 rows keep the picture's own
    // size as output even though the window is 800 x 600.
    const Case cases[] = {
        {"640x480 in 4:3",
         QRect(10, 20, 800, 600),
         screen,
         {640, 480},
         0,
         false,
         QRect(10, 20, 800, 600),
         {640, 480}},
        // Narrower than 4:3: the margin is negative, the window wider than the view.
        {"640x480 narrow",
         QRect(0, 0, 400, 600),
         screen,
         {640, 480},
         0,
         false,
         QRect(-200, 0, 800, 600),
         {640, 480}},
        {"1280x720 wide view",
         QRect(0, 0, 1000, 400),
         screen,
         {1280, 720},
         0,
         false,
         QRect(148, 0, 704, 400),
         {704, 400}},
        {"1280x720 tall view",
         QRect(0, 0, 640, 400),
         screen,
         {1280, 720},
         0,
         false,
         QRect(0, 20, 640, 360),
         {640, 360}},
        {"720x480 both channels",
         QRect(0, 0, 700, 400),
         screen,
         {720, 480},
         0,
         false,
         QRect(0, 0, 700, 400),
         {700, 400}},
        {"720x480 alone",
         QRect(0, 0, 700, 400),
         screen,
         {720, 480},
         1,
         false,
         QRect(50, 0, 600, 400),
         {600, 400}},
        {"720x576", QRect(0, 0, 700, 400), screen, {720, 576}, 0, false, QRect(100, 0, 500, 400), {500, 400}},
        {"720x240 alone",
         QRect(0, 0, 720, 240),
         screen,
         {720, 240},
         2,
         false,
         QRect(180, 0, 360, 240),
         {360, 240}},
        {"720x240 full-screen",
         QRect(0, 0, 720, 240),
         screen,
         {720, 240},
         2,
         true,
         QRect(0, 0, 720, 240),
         {720, 240}},
        {"720x288 alone",
         QRect(0, 0, 720, 288),
         screen,
         {720, 288},
         1,
         false,
         QRect(180, 0, 360, 288),
         {360, 288}},
        {"640x390 any view",
         QRect(0, 0, 300, 300),
         screen,
         {640, 390},
         1,
         false,
         QRect(0, 0, 300, 300),
         {300, 300}},
        // Full screen, with the screen less wide than the picture.
        {"1280x720 on 1024x768",
         QRect(0, 0, 1020, 764),
         QSize(1024, 768),
         {1280, 720},
         0,
         true,
         QRect(0, 0, 1020, 572),
         {1020, 572}},
        {"1280x480 on 1024x768",
         QRect(0, 0, 1020, 764),
         QSize(1024, 768),
         {1280, 480},
         0,
         true,
         QRect(0, 0, 1020, 764),
         {1024, 768}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The plan's input is filled by position, so the order of these five values matters.
        const ScalerPlan plan = PlanScaler({c.window, c.screen, c.picture, c.displayMode, c.fullScreen});
        EXPECT_EQ(plan.window, c.expectedWindow);
        EXPECT_EQ(plan.output, c.expectedOutput);
    }
}

TEST(VideoScalerRules, KeptFullScreenWindowAndPictureChannel) {
    EXPECT_EQ(FullScreenWindow({1280, 720}, {1920, 1080}), QRect(0, 0, 1280, 720));
    // A picture larger than the screen is shrunk to fit: both results are multiples of 8 and stay
    // below 1024 x 768. On the larger screen above it keeps its own size.
    EXPECT_EQ(FullScreenWindow({1280, 720}, {1024, 768}), QRect(0, 0, 1016, 568));
    EXPECT_EQ(PictureChannel(1280, 720), 0);
    EXPECT_EQ(PictureChannel(640, 480), 1);
    EXPECT_EQ(PictureChannel(720, 240), 1);
}
