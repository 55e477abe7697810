#include "video/CVideoCtx.h"

#include "HeadlessGuiApp.h"
#include "RecordingMessageTarget.h"
#include "TestVideoView.h"
#include "VideoFramesForTests.h"
#include "core/EngineMessages.h"
#include "core/KVCtrl.h"
#include "video/PresentRules.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <string>

namespace {

const QSize kScreen(1920, 1080);

// PSNR over the RGB components of two equally large pictures, leaving out the
// rows from `skipFrom` on.
double Psnr(const QImage& a, const QImage& b, int skipFrom = INT32_MAX) {
    double squares = 0;
    size_t count = 0;
    const int rows = std::min(a.height(), skipFrom);
    for (int y = 0; y < rows; ++y) {
        const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            for (int shift : {0, 8, 16}) {
                const double d = static_cast<double>((pa[x] >> shift) & 0xFF) - ((pb[x] >> shift) & 0xFF);
                squares += d * d;
                ++count;
            }
        }
    }
    const double mse = squares / static_cast<double>(std::max<size_t>(count, 1));
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The box around every pixel whose green component differs by more than 60.
QRect DifferenceBox(const QImage& a, const QImage& b) {
    QRect box;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (std::abs(qGreen(a.pixel(x, y)) - qGreen(b.pixel(x, y))) > 60) {
                box = box.united(QRect(x, y, 1, 1));
            }
        }
    }
    return box;
}

class VideoOutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGuiApplication();
        m_engine.SetNotifyWindow(&m_messages);
    }

    // A video output for a view of the given size at (50, 60) on a 1920 x 1080 screen.
    std::unique_ptr<CVideoCtx> MakeOutput(TestVideoView& view) {
        auto video = std::make_unique<CVideoCtx>(&m_engine);
        EXPECT_TRUE(video->Init(&view));
        return video;
    }

    // What the view shows where the presentation put the scaled picture.
    QImage ShownPicture(const TestVideoView& view, QSize scaled, uint8_t code) {
        PresentRequest request;
        request.view = view.ClientRectOnScreen();
        request.screen = kScreen;
        request.source = QRect(QPoint(0, 0), scaled);
        request.frameSizeCode = code;
        request.aspectMode = 1;
        request.displayMode = m_engine.GetDisplayMode();
        const PresentPlacement placement = PlacePresentation(request);
        EXPECT_EQ(placement.destination.size(), scaled) << "the test expects an unstretched picture";
        return view.LastPicture().copy(placement.destination.translated(-request.view.topLeft()));
    }

    KVCtrl m_engine;
    RecordingMessageTarget m_messages;
};

struct SizeCase {
    int pw, ph;
    QSize view;
    int32_t displayMode;
    QSize scaled; // what the scaler makes of the picture in that view
};

} // namespace

// Every picture size the recorder makes, shown one to one and scaled down: the
// view shows FFmpeg's own decode of the frame, scaled the same way.
TEST_F(VideoOutputTest, PresentsTheDecodedPictureOfEachFrameSize) {
    const SizeCase cases[] = {
        {640, 480, {640, 480}, 0, {640, 480}},    {1280, 720, {1280, 720}, 0, {1280, 720}},
        {1280, 480, {1280, 480}, 0, {1280, 480}}, {720, 480, {720, 480}, 0, {720, 480}},
        {720, 576, {720, 576}, 0, {720, 576}},    {640, 390, {688, 390}, 0, {640, 390}},
        {640, 360, {640, 360}, 0, {640, 360}},    {720, 240, {720, 240}, 0, {720, 240}},
        {720, 288, {720, 288}, 0, {720, 288}},    {1280, 720, {640, 360}, 0, {640, 360}},
        {720, 240, {720, 240}, 1, {360, 240}},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.pw) + "x" + std::to_string(c.ph) + " in " +
                     std::to_string(c.view.width()) + "x" + std::to_string(c.view.height()));
        m_engine.SetDisplayMode(c.displayMode);
        TestVideoView view(QRect(QPoint(50, 60), c.view), kScreen);
        auto video = MakeOutput(view);
        auto frames = SynthClipFrames(static_cast<uint32_t>(c.pw), static_cast<uint32_t>(c.ph), 3);
        ASSERT_EQ(frames.size(), 3u);
        for (uint32_t i = 0; i < frames.size(); ++i) {
            const _frame_t frame = VideoDescriptor(frames[i], i);
            ASSERT_EQ(video->RenderFrame(&frame), 0);
        }
        EXPECT_GE(view.ShownCount(), 3);
        EXPECT_EQ(video->GetFrameSizeCode(), FrameSizeCode(c.pw, c.ph));
        EXPECT_EQ(m_engine.GetScalerWidth(), static_cast<uint32_t>(c.scaled.width()));
        EXPECT_EQ(m_engine.GetScalerHeight(), static_cast<uint32_t>(c.scaled.height()));

        const QImage reference = ReferencePicture(frames[2], c.scaled.width(), c.scaled.height());
        const QImage shown = ShownPicture(view, c.scaled, FrameSizeCode(c.pw, c.ph));
        // Field pictures carry the date caption in their bottom rows.
        const int captionFrom = c.pw == 720 && c.ph <= 288 ? c.scaled.height() - 22 : INT32_MAX;
        const double psnr = Psnr(shown, reference, captionFrom);
        EXPECT_GT(psnr, 40.0);
        // The picture is the last frame's, not an earlier one's.
        EXPECT_GT(psnr,
                  Psnr(shown, ReferencePicture(frames[0], c.scaled.width(), c.scaled.height()), captionFrom));
    }
}

// Pictures go straight into the view's picture where it shows them one to one:
// a picture the view (or anyone) still holds never changes under it, and the
// bands around the picture stay black.
TEST_F(VideoOutputTest, HeldPicturesStayAsShownAndBandsStayBlack) {
    // 1280 x 720 in a 1280 x 800 view: 40 black rows above and below.
    TestVideoView view(QRect(QPoint(50, 60), QSize(1280, 800)), kScreen);
    auto video = MakeOutput(view);
    auto frames = SynthClipFrames(1280, 720, 3);
    ASSERT_EQ(frames.size(), 3u);
    std::vector<QImage> held;
    for (uint32_t i = 0; i < frames.size(); ++i) {
        const _frame_t frame = VideoDescriptor(frames[i], i);
        ASSERT_EQ(video->RenderFrame(&frame), 0);
        held.push_back(view.LastPicture());
    }
    for (size_t i = 0; i < held.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const QImage& shown = held[i];
        ASSERT_EQ(shown.size(), QSize(1280, 800));
        const QImage picture = shown.copy(0, 40, 1280, 720);
        const double own = Psnr(picture, ReferencePicture(frames[i], 1280, 720));
        EXPECT_GT(own, 40.0);
        for (size_t other = 0; other < frames.size(); ++other) {
            if (other != i) {
                EXPECT_GT(own, Psnr(picture, ReferencePicture(frames[other], 1280, 720)));
            }
        }
        for (int y : {0, 39, 760, 799}) {
            EXPECT_EQ(shown.pixel(0, y), 0xFF000000u) << "row " << y;
            EXPECT_EQ(shown.pixel(1279, y), 0xFF000000u) << "row " << y;
        }
    }
}

struct CaptionCase {
    const char* name;
    int pw, ph;
    int32_t rotate;
    QRect box; // where caption pixels may be, in picture coordinates
};

// Speed captions burn in where the rules put them, turned for a turned channel
// (whose picture the presentation turns back); the date only on field pictures.
TEST_F(VideoOutputTest, BurnsTheSpeedAndDateCaptionsWhereTheRulesPutThem) {
    const CaptionCase cases[] = {
        {"640x480", 640, 480, KVCtrl::kRotateNone, QRect(487, 47, 110, 60)},
        {"640x480 turned", 640, 480, KVCtrl::kRotate180, QRect(64, 357, 110, 70)},
        {"720x480", 720, 480, KVCtrl::kRotateNone, QRect(617, 7, 100, 50)},
        {"720x240", 720, 240, KVCtrl::kRotateNone, QRect(617, 7, 100, 40)},
    };
    for (const CaptionCase& c : cases) {
        SCOPED_TRACE(c.name);
        m_engine.SetChannelRotate(1, c.rotate);
        TestVideoView view(QRect(QPoint(50, 60), QSize(c.pw, c.ph)), kScreen);
        auto video = MakeOutput(view);
        auto frames = SynthClipFrames(static_cast<uint32_t>(c.pw), static_cast<uint32_t>(c.ph), 1);
        ASSERT_EQ(frames.size(), 1u);
        _frame_t frame = VideoDescriptor(frames[0]);
        frame.speed = 2; // "X2", as the player stamps it
        ASSERT_EQ(video->RenderFrame(&frame), 0);

        QImage shown = ShownPicture(view, QSize(c.pw, c.ph), FrameSizeCode(c.pw, c.ph));
        if (c.rotate == KVCtrl::kRotate180) {
            shown = shown.mirrored(true, true);
        }
        const QImage reference = ReferencePicture(frames[0], c.pw, c.ph);
        QImage upper = shown.copy(0, 0, c.pw, c.ph >= 480 ? c.ph : c.ph - 30);
        const QRect box = DifferenceBox(upper, reference.copy(upper.rect()));
        EXPECT_FALSE(box.isEmpty());
        EXPECT_TRUE(c.box.contains(box))
            << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
        if (c.ph == 240) {
            const QRect dateRow(0, c.ph - 30, c.pw, 30);
            const QRect date = DifferenceBox(shown.copy(dateRow), reference.copy(dateRow));
            EXPECT_GE(date.x(), 720 / 2 + 70 - 3);
            EXPECT_GT(date.width(), 100);
        }
    }
    // At normal speed there is no caption.
    m_engine.SetChannelRotate(1, KVCtrl::kRotateNone);
    TestVideoView view(QRect(QPoint(50, 60), QSize(640, 480)), kScreen);
    auto video = MakeOutput(view);
    auto frames = SynthClipFrames(640, 480, 1);
    const _frame_t frame = VideoDescriptor(frames[0]);
    ASSERT_EQ(video->RenderFrame(&frame), 0);
    EXPECT_GT(Psnr(ShownPicture(view, QSize(640, 480), 1), ReferencePicture(frames[0], 640, 480)), 40.0);
}

// A view of at most half the picture each way is fed from a half-size decode: it
// still shows the frame as the full decode scaled down, the engine still sees the
// full picture, and a speed caption asked for on the way burns in as before.
TEST_F(VideoOutputTest, SmallViewsShowTheFullPictureScaledAndItsCaptions) {
    TestVideoView view(QRect(QPoint(50, 60), QSize(640, 360)), kScreen);
    auto video = MakeOutput(view);
    auto frames = SynthClipFrames(1280, 720, 6);
    ASSERT_EQ(frames.size(), 6u);
    for (uint32_t i = 0; i < 4; ++i) {
        const _frame_t frame = VideoDescriptor(frames[i], i);
        ASSERT_EQ(video->RenderFrame(&frame), 0);
        SCOPED_TRACE(i);
        const QImage shown = ShownPicture(view, QSize(640, 360), FrameSizeCode(1280, 720));
        EXPECT_GT(Psnr(shown, ReferencePicture(frames[i], 640, 360)), 35.0);
        EXPECT_EQ(video->GetFrameSizeCode(), FrameSizeCode(1280, 720));
        EXPECT_EQ(m_engine.GetScalerWidth(), 640u);
        EXPECT_EQ(m_engine.GetScalerHeight(), 360u);
    }
    _frame_t plain = VideoDescriptor(frames[4], 4);
    plain.speed = 2; // "X2"
    ASSERT_EQ(video->RenderFrame(&plain), 0);
    const QImage reference = ReferencePicture(frames[4], 640, 360);
    const QRect box = DifferenceBox(ShownPicture(view, QSize(640, 360), FrameSizeCode(1280, 720)), reference);
    EXPECT_FALSE(box.isEmpty()) << "no speed caption";
    EXPECT_GT(box.x(), 640 / 2) << "the caption sits top right";
    EXPECT_LT(box.y(), 360 / 4);
}

// Each frame's GPS state reaches the user interface in order, each message with
// its own copy of the sample; frames that show nothing still report.
// On a channel the presentation mirrors left to right, the speed caption is shown
// as on an upright channel: the right way round and in the same place.
TEST_F(VideoOutputTest, SpeedCaptionOfAMirroredChannelReadsTheRightWayRound) {
    auto frames = SynthClipFrames(640, 480, 1);
    ASSERT_EQ(frames.size(), 1u);
    _frame_t frame = VideoDescriptor(frames[0]);
    frame.speed = 2; // "X2"
    QImage shown[2];
    const int32_t orientations[2] = {KVCtrl::kRotateNone, KVCtrl::kRotateMirror};
    for (int i = 0; i < 2; ++i) {
        m_engine.SetChannelRotate(1, orientations[i]);
        TestVideoView view(QRect(QPoint(50, 60), QSize(640, 480)), kScreen);
        auto video = MakeOutput(view);
        ASSERT_EQ(video->RenderFrame(&frame), 0);
        shown[i] = ShownPicture(view, QSize(640, 480), 1);
    }
    m_engine.SetChannelRotate(1, KVCtrl::kRotateNone);
    // The upright caption's pixels, where the upright picture differs clearly from the
    // recorded one, look the same in the mirrored channel's picture.
    const QImage reference = ReferencePicture(frames[0], 640, 480);
    int captionPixels = 0;
    int matching = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            const int drawn = qGray(shown[0].pixel(x, y));
            if (std::abs(drawn - qGray(reference.pixel(x, y))) < 96) {
                continue;
            }
            ++captionPixels;
            matching += std::abs(drawn - qGray(shown[1].pixel(x, y))) < 48;
        }
    }
    ASSERT_GT(captionPixels, 50);
    EXPECT_GT(matching, captionPixels * 9 / 10) << matching << " of " << captionPixels;
}

// Each frame's GPS state reaches the user interface in order, each message with
// its own copy of the sample; frames that show nothing still report.
TEST_F(VideoOutputTest, PostsTheGpsStateOfEveryFrameWithCopies) {
    TestVideoView view(QRect(QPoint(0, 0), QSize(640, 480)), kScreen);
    auto video = MakeOutput(view);
    auto frames = SynthClipFrames(640, 480, 5);
    ASSERT_EQ(frames.size(), 5u);
    struct Step {
        int32_t state;
        double latitude, longitude;
    };
    const Step steps[] = {{kGpsFix, 35.5, 139.75},
                          {kGpsNoNewSample, 1, 1},
                          {kGpsNoFix, 2, 2},
                          {kGpsClear, 3, 3},
                          {kGpsFix, -33.8, -151.2}};
    for (uint32_t i = 0; i < 5; ++i) {
        _frame_t frame = VideoDescriptor(frames[i], 10 + i);
        frame.gps = steps[i].state;
        frame.latitude = steps[i].latitude;
        frame.longitude = steps[i].longitude;
        frame.gpsSpeed = 40.0 + i;
        frame.heading = 90;
        if (i == 4) {
            frame.fsize = 10; // not a picture: nothing shown, the GPS still reported
            EXPECT_EQ(video->RenderFrame(&frame), 1);
        } else {
            EXPECT_EQ(video->RenderFrame(&frame), 0);
        }
    }
    const std::vector<WindowMessage> messages = m_messages.messages();
    ASSERT_EQ(m_messages.ids(),
              (std::vector<uint32_t>{WM_PLAYER_GPS, WM_PLAYER_GPS, WM_PLAYER_GPS_CLEAR, WM_PLAYER_GPS}));
    for (const WindowMessage& m : messages) {
        EXPECT_EQ(m.wParam, m_engine.Identity());
        EXPECT_EQ(m.lParam, 0);
    }
    const auto sample = [&](size_t i) { return std::any_cast<_GpsValEntry>(messages[i].payload); };
    EXPECT_EQ(sample(0).valid, 1);
    EXPECT_EQ(sample(0).frameIndex, 10u);
    EXPECT_DOUBLE_EQ(sample(0).latitude, 35.5);
    EXPECT_DOUBLE_EQ(sample(0).longitude, 139.75);
    EXPECT_DOUBLE_EQ(sample(0).speed, 40.0);
    EXPECT_DOUBLE_EQ(sample(0).heading, 90.0);
    // No fix: the previous position with the valid flag cleared.
    EXPECT_EQ(sample(1).valid, 0);
    EXPECT_EQ(sample(1).frameIndex, 10u);
    EXPECT_DOUBLE_EQ(sample(1).latitude, 35.5);
    EXPECT_FALSE(messages[2].payload.has_value());
    EXPECT_EQ(sample(3).valid, 1);
    EXPECT_EQ(sample(3).frameIndex, 14u);
    EXPECT_DOUBLE_EQ(sample(3).latitude, -33.8);
}

// A repaint shows the last frame again, from the output's own copy of its bytes;
// after the frame is forgotten it shows nothing new.
TEST_F(VideoOutputTest, RepaintShowsTheKeptFrameUntilItIsForgotten) {
    TestVideoView view(QRect(QPoint(0, 0), QSize(640, 480)), kScreen);
    auto video = MakeOutput(view);
    video->Repaint();
    EXPECT_EQ(view.ShownCount(), 0);

    auto frames = SynthClipFrames(640, 480, 1);
    std::vector<uint8_t> ring = frames[0];
    const _frame_t frame = VideoDescriptor(ring);
    ASSERT_EQ(video->RenderFrame(&frame), 0);
    const int shown = view.ShownCount();
    std::fill(ring.begin(), ring.end(), 0); // the player's ring moves on
    video->Repaint();
    EXPECT_EQ(view.ShownCount(), shown + 1);
    EXPECT_GT(Psnr(ShownPicture(view, QSize(640, 480), 1), ReferencePicture(frames[0], 640, 480)), 40.0);

    video->ForgetLastFrame();
    video->Repaint();
    EXPECT_EQ(view.ShownCount(), shown + 1);
}

// A frame of a codec that has no decoder shows nothing; the next MJPEG frame
// opens the MJPEG decoder again.
TEST_F(VideoOutputTest, CodecChangesReopenTheDecoder) {
    TestVideoView view(QRect(QPoint(0, 0), QSize(640, 480)), kScreen);
    auto video = MakeOutput(view);
    auto frames = SynthClipFrames(640, 480, 2);
    _frame_t other = VideoDescriptor(frames[0]);
    other.ftype = AV_CODEC_ID_NONE;
    EXPECT_EQ(video->RenderFrame(&other), 1);
    EXPECT_EQ(video->RenderFrame(&other), 1);
    EXPECT_EQ(view.ShownCount(), 0);
    const _frame_t mjpeg = VideoDescriptor(frames[1]);
    EXPECT_EQ(video->RenderFrame(&mjpeg), 0);
    EXPECT_GE(view.ShownCount(), 1);

    _frame_t empty = mjpeg;
    empty.data = nullptr;
    EXPECT_EQ(video->RenderFrame(&empty), 1);
    EXPECT_EQ(video->RenderFrame(nullptr), 1);
}

// Without a view nothing can be shown, and nothing breaks.
TEST_F(VideoOutputTest, WithoutAViewNothingIsShown) {
    CVideoCtx video(&m_engine);
    EXPECT_FALSE(video.Init(nullptr));
    auto frames = SynthClipFrames(640, 480, 1);
    const _frame_t frame = VideoDescriptor(frames[0]);
    EXPECT_EQ(video.RenderFrame(&frame), 1);
    video.Repaint();
}
