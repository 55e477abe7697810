/*
 * Checks what a video output exchanges with its port, using synthetic MJPEG frames and a test
 * view. RenderFrame takes a frame descriptor; the recording port logs the callbacks that follow,
 * and the view keeps the last picture so that its pixels can be compared with FFmpeg's own decode.
 * Settings travel the other way: an output reads them from the port when it is built, and
 * SetSettings replaces them later. The last test uses no recording port and follows the settings
 * from the engine to its two outputs instead.
 */
#include "video/VideoOutputPort.h"

#include "HeadlessGuiApp.h"
#include "TestVideoView.h"
#include "VideoFramesForTests.h"
#include "core/KVCtrl.h"
#include "video/CVideoCtx.h"
#include "video/SnapshotNames.h"

#include <QPainter>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const QSize kScreen(1920, 1080);

// A port that records what the output reports and paints nothing.
class RecordingPort : public VideoOutputPort {
public:
    // The values are copied during the callback because a drawn picture refers to its frame by
    // pointer, and a test's descriptor may live for a single loop pass.
    struct Drawn {
        int channel;
        uint32_t frameIndex;
        int32_t speed;
        int32_t width, height;
        QSize scaled;
        int32_t request;
    };

    VideoSettings CurrentVideoSettings() const override { return start; }
    void GpsShown(const _GpsValEntry& gps) override {
        gpsReports.push_back(gps.valid != 0 ? "fix" : "no fix");
    }
    void GpsCleared() override { gpsReports.push_back("clear"); }
    void PictureDrawn(const DrawnPicture& picture, QPainter& painter) override {
        EXPECT_TRUE(painter.isActive());
        drawn.push_back({picture.channel, picture.frame->index, picture.frame->speed, picture.width,
                         picture.height, picture.scaled, picture.snapshotRequest});
    }

    // Fill this before building an output on the port: the output takes its first settings from
    // here through CurrentVideoSettings.
    VideoSettings start;
    std::vector<std::string> gpsReports;
    std::vector<Drawn> drawn;
};

// How many pixels of the top-right quarter differ clearly from the plain decode:
// the speed caption sits there.
int CaptionPixels(const QImage& shown, const QImage& reference) {
    // The region is the right half of the top quarter, 320 x 120 = 38400 pixels for a 640 x 480
    // reference. A pixel counts when its green differs by more than 60 either way, so slight
    // scaling differences stay out of the count. The shown picture must be at least as large as
    // the reference.
    int count = 0;
    for (int y = 0; y < reference.height() / 4; ++y) {
        for (int x = reference.width() / 2; x < reference.width(); ++x) {
            count += std::abs(qGreen(shown.pixel(x, y)) - qGreen(reference.pixel(x, y))) > 60;
        }
    }
    return count;
}

class VideoOutputPortTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureGuiApplication(); }

    // The view is as large as the 640 x 480 clips, so their pictures appear unscaled and can be
    // compared with a reference of that size pixel by pixel. Outputs are locals of the test
    // bodies, so they are destroyed before this view and the port they point to.
    TestVideoView m_view{QRect(QPoint(0, 0), QSize(640, 480)), kScreen};
    RecordingPort m_port;
};

} // namespace

// The port hears the GPS of each frame, then each drawn picture with its sizes,
// the frame's speed code and the snapshot asked for with it, once.
TEST_F(VideoOutputPortTest, ReportsGpsAndDrawnPicturesToItsPort) {
    CVideoCtx video(&m_port);
    ASSERT_TRUE(video.Init(&m_view));
    auto frames = SynthClipFrames(640, 480, 3);
    ASSERT_EQ(frames.size(), 3u);
    const int32_t states[] = {kGpsFix, kGpsClear, kGpsNoFix};
    for (uint32_t i = 0; i < 3; ++i) {
        // Indexes 20 to 22 and speeds 1 to 3 differ from frame to frame, so a report carrying
        // another frame's values would fail below.
        _frame_t frame = VideoDescriptor(frames[i], 20 + i);
        frame.gps = states[i];
        frame.speed = static_cast<int32_t>(i + 1);
        // Asked for before the second frame only: the first must report none, and the third shows
        // that drawing the second used the request up.
        if (i == 1) {
            video.SetSnapshotRequest(kSnapshotChannel1);
        }
        ASSERT_EQ(video.RenderFrame(&frame), 0);
    }
    EXPECT_EQ(m_port.gpsReports, (std::vector<std::string>{"fix", "clear", "no fix"}));
    ASSERT_EQ(m_port.drawn.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const RecordingPort::Drawn& d = m_port.drawn[i];
        EXPECT_EQ(d.channel, 1) << "a 640 x 480 picture is channel 1's";
        EXPECT_EQ(d.frameIndex, 20 + i);
        EXPECT_EQ(d.speed, static_cast<int32_t>(i + 1));
        EXPECT_EQ(d.width, 640);
        EXPECT_EQ(d.height, 480);
        EXPECT_EQ(d.scaled, QSize(640, 480));
        EXPECT_EQ(d.request, i == 1 ? kSnapshotChannel1 : kSnapshotNone);
    }
    EXPECT_EQ(video.GetSnapshotRequest(), kSnapshotNone);
}

// The output starts with the port's settings and shows each picture with those
// last handed to it: a repaint after new settings shows them.
TEST_F(VideoOutputPortTest, ShowsPicturesWithTheSettingsHandedToIt) {
    // The second entry is the one that counts here, because a 640 x 480 picture belongs to channel
    // 1.
    m_port.start.rotate = {VideoSettings::kRotateNone, VideoSettings::kRotate180};
    CVideoCtx video(&m_port);
    EXPECT_EQ(video.Settings(), m_port.start);
    ASSERT_TRUE(video.Init(&m_view));
    auto frames = SynthClipFrames(640, 480, 1);
    const QImage reference = ReferencePicture(frames[0], 640, 480);
    const _frame_t frame = VideoDescriptor(frames[0]);
    ASSERT_EQ(video.RenderFrame(&frame), 0);
    const QImage turned = m_view.LastPicture();
    ASSERT_EQ(turned.size(), QSize(640, 480));

    VideoSettings upright = m_port.start;
    upright.rotate[1] = VideoSettings::kRotateNone;
    video.SetSettings(upright);
    // No new frame is rendered, so the upright picture has to come from the one the output kept.
    video.Repaint();
    const QImage shown = m_view.LastPicture();
    EXPECT_EQ(CaptionPixels(shown, reference), 0) << "upright and without a caption";
    EXPECT_GT(CaptionPixels(turned, reference), 1000) << "the first picture was turned";
    // Mirroring both ways is a half turn. Undoing it must give the reference back, which proves
    // the first picture was rotated by exactly 180 degrees and not merely different.
    EXPECT_EQ(CaptionPixels(turned.mirrored(true, true), reference), 0);

    // A single channel shown alone narrows a field picture to its aspect.
    VideoSettings alone;
    alone.displayMode = KVCtrl::kDisplayChannel1;
    video.SetSettings(alone);
    TestVideoView field(QRect(QPoint(0, 0), QSize(720, 240)), kScreen);
    CVideoCtx fieldVideo(&m_port);
    // A second output on the same port would start with the port's rotated settings, so it gets
    // its own before Init.
    fieldVideo.SetSettings(alone);
    ASSERT_TRUE(fieldVideo.Init(&field));
    auto fieldFrames = SynthClipFrames(720, 240, 1);
    const _frame_t fieldFrame = VideoDescriptor(fieldFrames[0]);
    ASSERT_EQ(fieldVideo.RenderFrame(&fieldFrame), 0);
    ASSERT_FALSE(m_port.drawn.empty());
    // Both outputs report to this one port, so the last entry is the field picture's. The 720 x
    // 240 view narrows to 360 wide, which is 240 * 3 / 2.
    EXPECT_EQ(m_port.drawn.back().scaled, QSize(360, 240));
}

// The speed caption is the frame's; the settings' caption switch keeps it off.
TEST_F(VideoOutputPortTest, SpeedCaptionComesFromTheFrameUnlessSwitchedOff) {
    CVideoCtx video(&m_port);
    ASSERT_TRUE(video.Init(&m_view));
    auto frames = SynthClipFrames(640, 480, 1);
    const QImage reference = ReferencePicture(frames[0], 640, 480);
    _frame_t frame = VideoDescriptor(frames[0]);
    frame.speed = 6; // "X1/2"
    ASSERT_EQ(video.RenderFrame(&frame), 0);
    EXPECT_GT(CaptionPixels(m_view.LastPicture(), reference), 50);

    VideoSettings paused;
    // Frame and speed code stay the same, so the switch alone accounts for the caption's absence.
    paused.speedCaption = false;
    video.SetSettings(paused);
    ASSERT_EQ(video.RenderFrame(&frame), 0);
    EXPECT_EQ(CaptionPixels(m_view.LastPicture(), reference), 0);
}

// The engine hands its display settings to both channels' outputs: those set
// before the outputs exist and every change after.
TEST(EngineVideoSettings, TheEngineHandsItsSettingsToEachOutput) {
    EnsureGuiApplication();
    KVCtrl engine;
    // Set before CreateChannels, so these values can only reach the outputs if the engine keeps
    // them and passes them on at creation.
    engine.SetChannelRotate(1, KVCtrl::kRotateMirror);
    engine.SetAspectMode(KVCtrl::kAspectKeepRatio);
    ASSERT_TRUE(engine.CreateChannels());
    for (int channel = 0; channel < 2; ++channel) {
        SCOPED_TRACE(channel);
        const VideoSettings settings = engine.GetVideoContext(channel)->Settings();
        // Both outputs are checked for channel 1's rotation, since each one holds the settings of
        // both channels.
        EXPECT_EQ(settings.rotate[1], KVCtrl::kRotateMirror);
        EXPECT_EQ(settings.aspectMode, KVCtrl::kAspectKeepRatio);
        EXPECT_TRUE(settings.speedCaption);
    }
    engine.SetDisplayMode(KVCtrl::kDisplayChannel0);
    engine.SetDisplaySize(1);
    engine.SetChannelRotate(0, KVCtrl::kRotate180);
    engine.SetAspectMode(KVCtrl::kAspectStretch);
    engine.SetPauseRequest(1);
    VideoSettings expected;
    expected.displayMode = KVCtrl::kDisplayChannel0;
    expected.aspectMode = KVCtrl::kAspectStretch;
    // Channel 1 still has the mirror set before the outputs existed: changing channel 0 must not
    // reset it.
    expected.rotate = {KVCtrl::kRotate180, KVCtrl::kRotateMirror};
    expected.largeViews = true;
    // The pause request is what switches the caption off, and withdrawing it below brings the
    // caption back.
    expected.speedCaption = false;
    EXPECT_EQ(engine.GetVideoContext(0)->Settings(), expected);
    EXPECT_EQ(engine.GetVideoContext(1)->Settings(), expected);
    engine.SetPauseRequest(0);
    EXPECT_TRUE(engine.GetVideoContext(1)->Settings().speedCaption);
}
