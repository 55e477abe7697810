/*
 * Draws surfaces through a presentation device into a test view and reads pixels back from the
 * picture the view was handed. The device has to be created on a view before a surface can be
 * created on the device. Present takes the full-screen aspect mode, the source rectangle, the
 * frame size code and the display mode, and it remembers the settings to decide whether the view
 * has to be cleared. It also writes to the source rectangle, so the tests set that up anew where
 * its value matters.
 */
#include "video/CDDraw7Ctx.h"

#include "HeadlessGuiApp.h"
#include "TestVideoView.h"
#include "video/CDDS7Ctx.h"
#include "video/PresentRules.h"
#include "video/VideoAdapters.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

// QRgb is 0xAARRGGBB. Fill is given colours without alpha, and the shown pixels are expected to be
// opaque.
const QRgb kBlack = 0xFF000000u;
const QRgb kRed = 0xFFFF0000u;
const QRgb kBlue = 0xFF0000FFu;
const QRgb kGreen = 0xFF00FF00u;

class PresentationTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureGuiApplication(); }
};

} // namespace

TEST_F(PresentationTest, FramePictureReachesTheViewMirroredAsAsked) {
    TestVideoView view(QRect(40, 30, 100, 60), QSize(1920, 1080));
    CDDraw7Ctx device;
    ASSERT_TRUE(device.Create(&view));
    CDDS7Ctx surface;
    ASSERT_TRUE(surface.Create(&device, 100, 60));
    surface.Fill(0x0000FF);
    {
        // The painter lives in a scope of its own so that it has finished with the image before
        // the surface is presented.
        QPainter painter(&surface.Image());
        painter.fillRect(QRect(0, 0, 10, 10), QColor(kRed));
    }

    struct Case {
        uint32_t mirror;
        QPoint red;
    };
    // The red patch starts in the top left corner. Mode 1 moves it to the bottom right, so both
    // axes are flipped; mode 2 flips left and right only; mode 3 shows the picture as mode 0 does.
    for (const Case& tc : {Case{0, {0, 0}}, Case{1, {99, 59}}, Case{2, {99, 0}}, Case{3, {0, 0}}}) {
        device.SetMirrorMode(tc.mirror);
        // Built anew in each round because Present changes it: the rectangle comes back moved to
        // the origin, as checked at the end of the loop.
        QRect source(40, 30, 100, 60);
        device.Present(&surface, 1, &source, 0, 0);
        const QImage shown = view.LastPicture();
        ASSERT_EQ(shown.size(), QSize(100, 60));
        EXPECT_EQ(shown.pixel(tc.red), kRed) << "mirror " << tc.mirror;
        EXPECT_EQ(shown.pixel(50, 30), kBlue) << "mirror " << tc.mirror;
        EXPECT_EQ(source, QRect(0, 0, 100, 60));
    }
}

TEST_F(PresentationTest, PictureIsPlacedByTheRulesAndBandsStayBlack) {
    // A 1280 x 720 picture in a 640 x 400 view: 640 x 360 with 20 rows above and below.
    TestVideoView view(QRect(0, 0, 640, 400), QSize(1920, 1080));
    CDDraw7Ctx device;
    ASSERT_TRUE(device.Create(&view));
    CDDS7Ctx surface;
    ASSERT_TRUE(surface.Create(&device, 1280, 720));
    surface.Fill(0x00FF00);
    QRect source(0, 0, 640, 400);
    device.Present(&surface, 1, &source, FrameSizeCode(1280, 720), 0);
    const QImage shown = view.LastPicture();
    // The pairs 19 and 20, and 379 and 380, lie on either side of the picture's edges, so a shift
    // by a single row fails.
    EXPECT_EQ(shown.pixel(320, 19), kBlack);
    EXPECT_EQ(shown.pixel(320, 20), kGreen);
    EXPECT_EQ(shown.pixel(320, 379), kGreen);
    EXPECT_EQ(shown.pixel(320, 380), kBlack);
}

// A new frame size code, display mode or full-screen aspect mode clears the view
// before the blit; unchanged settings leave what lies outside the destination.
TEST_F(PresentationTest, ChangedSettingsClearTheViewOnce) {
    TestVideoView view(QRect(2, 2, 1916, 1076), QSize(1920, 1080));
    CDDraw7Ctx device;
    ASSERT_TRUE(device.Create(&view));
    CDDS7Ctx surface;
    ASSERT_TRUE(surface.Create(&device, 1920, 1080));
    // Both points are in the view's own coordinates. The corner is covered only by a picture that
    // reaches the view's edge, and the middle is half of 1916 x 1076.
    const QPoint corner(5, 5);
    const QPoint middle(958, 538);

    surface.Fill(0xFF0000);
    QRect whole(0, 0, 1920, 1080);
    device.Present(&surface, 1, &whole, 1, 0);
    EXPECT_EQ(view.LastPicture().pixel(corner), kRed);

    // Same settings, a 640 x 480 picture one to one: the red border stays.
    surface.Fill(0x0000FF);
    QRect small(0, 0, 640, 480);
    device.Present(&surface, 1, &small, 1, 0);
    EXPECT_EQ(view.LastPicture().pixel(corner), kRed);
    EXPECT_EQ(view.LastPicture().pixel(middle), kBlue);

    // Another display mode clears first.
    small = QRect(0, 0, 640, 480);
    device.Present(&surface, 1, &small, 1, 1);
    // Black here can only come from clearing: the small picture does not reach the corner, which
    // was red until now.
    EXPECT_EQ(view.LastPicture().pixel(corner), kBlack);
    EXPECT_EQ(view.LastPicture().pixel(middle), kBlue);

    // Back to full size, then another aspect mode (keep ratio): the side bands are cleared.
    surface.Fill(0xFF0000);
    whole = QRect(0, 0, 1920, 1080);
    // Paints the corner red again under unchanged settings, so that the black after the next call
    // proves a new clear.
    device.Present(&surface, 1, &whole, 1, 1);
    EXPECT_EQ(view.LastPicture().pixel(corner), kRed);
    whole = QRect(0, 0, 1920, 1080);
    device.Present(&surface, 2, &whole, 1, 1);
    EXPECT_EQ(view.LastPicture().pixel(corner), kBlack);
    EXPECT_EQ(view.LastPicture().pixel(middle), kRed);

    // Another frame size code clears too.
    whole = QRect(0, 0, 1920, 1080);
    // With the ratio kept, the frame size code decides the picture's shape: under code 2 it
    // reaches the corner, under code 5 it does not, and the red left there has to go.
    device.Present(&surface, 2, &whole, 2, 1);
    EXPECT_EQ(view.LastPicture().pixel(corner), kRed);
    whole = QRect(0, 0, 1920, 1080);
    device.Present(&surface, 2, &whole, 5, 1);
    EXPECT_EQ(view.LastPicture().pixel(corner), kBlack);
}

// The view may still paint a picture it was handed while the next frames come:
// those never change it. (ChangedSettingsClearTheViewOnce checks that what lies
// outside a blit is carried from one picture to the next.)
TEST_F(PresentationTest, PicturesHandedToTheViewStayAsShown) {
    TestVideoView view(QRect(0, 0, 200, 100), QSize(1920, 1080));
    CDDraw7Ctx device;
    ASSERT_TRUE(device.Create(&view));
    CDDS7Ctx surface;
    ASSERT_TRUE(surface.Create(&device, 200, 100));
    // Copies of a QImage share their pixels, so these would show it if the device drew into memory
    // it had already handed over.
    std::vector<QImage> shown;
    for (const QRgb colour : {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFF0000u}) {
        surface.Fill(colour);
        QRect whole(0, 0, 200, 100);
        device.Present(&surface, 1, &whole, 0, 0);
        shown.push_back(view.LastPicture());
    }
    const QRgb expected[] = {kRed, kGreen, kBlue, kRed};
    // Checked only after the last Present, when a reused picture would show a later colour.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(shown[i].pixel(0, 0), expected[i]) << "picture " << i;
        EXPECT_EQ(shown[i].pixel(199, 99), expected[i]) << "picture " << i;
    }
}

TEST_F(PresentationTest, ClearOutputShowsBlackAndNothingWorksWithoutAView) {
    TestVideoView view(QRect(0, 0, 32, 16), QSize(800, 600));
    CDDraw7Ctx device;
    CDDS7Ctx surface;
    // The device has no view yet, so no surface can be created on it.
    EXPECT_FALSE(surface.Create(&device, 32, 16));
    EXPECT_FALSE(device.Create(nullptr));
    // Values that Lock cannot leave by chance: the checks below prove that a failed Lock sets both
    // outputs to null and 0.
    uint8_t* bits = reinterpret_cast<uint8_t*>(1);
    int32_t pitch = 7;
    EXPECT_EQ(surface.Lock(&bits, &pitch), -1);
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(pitch, 0);

    ASSERT_TRUE(device.Create(&view));
    EXPECT_FALSE(surface.Create(&device, 0, 16));
    ASSERT_TRUE(surface.Create(&device, 32, 16));
    EXPECT_EQ(surface.Lock(&bits, &pitch), 32);
    // The pitch is in bytes: 32 pixels of 4 bytes.
    EXPECT_EQ(pitch, 128);
    surface.Fill(0xFFFFFF);
    QRect source(0, 0, 32, 16);
    device.Present(&surface, 1, &source, 0, 0);
    EXPECT_EQ(view.LastPicture().pixel(3, 3), 0xFFFFFFFFu);
    device.ClearOutput();
    EXPECT_EQ(view.LastPicture().pixel(3, 3), kBlack);
    // One picture came from Present and one from ClearOutput. After Release both calls do nothing,
    // so the count stays at 2.
    EXPECT_EQ(view.ShownCount(), 2);

    device.Release();
    device.Present(&surface, 1, &source, 0, 0);
    device.ClearOutput();
    EXPECT_EQ(view.ShownCount(), 2);
}

TEST_F(PresentationTest, DisplayDevicesAreTheScreens) {
    EnumVideoAdapters();
    // Compared with Qt's own list, as the number of screens depends on the platform the test runs
    // on.
    EXPECT_EQ(GetVideoAdapterCount(), static_cast<int>(QGuiApplication::screens().size()));
    EXPECT_GE(GetVideoAdapterCount(), 1);
}
