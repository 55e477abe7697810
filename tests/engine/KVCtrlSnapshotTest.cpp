#include "HeadlessGuiApp.h"
#include "OutsideTool.h"
#include "TestVideoView.h"
#include "VideoFramesForTests.h"
#include "core/KVCtrl.h"
#include "video/CVideoCtx.h"
#include "video/SnapshotNames.h"

#include <QPainter>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

namespace fs = std::filesystem;

namespace {

const QSize kScreen(1920, 1080);

std::vector<uint8_t> FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string Exif(const fs::path& path, const std::string& tags) {
    return RunOutsideTool("exiftool -s3 -n " + tags + " " + ShellQuoted(path)).value_or("<exiftool failed>");
}

std::string Probe(const fs::path& path) {
    return RunOutsideTool(
               "ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 " +
               ShellQuoted(path))
        .value_or("<ffprobe failed>");
}

int GreenPixels(const QImage& image, const QRect& area) {
    int green = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            green += qGreen(p) > 200 && qRed(p) < 80 && qBlue(p) < 80;
        }
    }
    return green;
}

// Both channels' video outputs with a shown frame each: channel 0 the main
// camera's 1280 x 720, channel 1 a picture of the given size.
class SnapshotTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGuiApplication();
        ASSERT_TRUE(OutsideToolAvailable("exiftool")) << "exiftool is needed (scripts/install-deps.sh)";
        ASSERT_TRUE(OutsideToolAvailable("ffprobe")) << "ffprobe is needed (scripts/install-deps.sh)";
        m_folder = UniqueTempPath("snapshots");
        fs::create_directories(m_folder);
        m_engine.SetViewWindows(&m_view0, &m_view1);
        ASSERT_TRUE(m_engine.CreateChannels());
    }
    void TearDown() override { fs::remove_all(m_folder); }

    // holdsFix: whether a frame without a new sample still carries an earlier fix.
    void Show(int channel, uint32_t width, uint32_t height, int32_t gps, int64_t time = 1716000000,
              bool holdsFix = true) {
        m_frames[channel] = SynthClipFrames(width, height, 1).at(0);
        _frame_t frame = VideoDescriptor(m_frames[channel]);
        frame.time = time;
        frame.gps = gps;
        frame.holdsFix = gps == kGpsFix || (gps == kGpsNoNewSample && holdsFix);
        frame.latitude = 35.5;
        frame.longitude = 139.75;
        frame.gpsSpeed = 42.37;
        ASSERT_EQ(m_engine.GetVideoContext(channel)->RenderFrame(&frame), 0);
    }

    TestVideoView m_view0{QRect(0, 0, 640, 360), kScreen};
    TestVideoView m_view1{QRect(640, 0, 640, 480), kScreen};
    KVCtrl m_engine;
    std::vector<uint8_t> m_frames[2];
    fs::path m_folder;
};

} // namespace

TEST(SnapshotNames, FileModeMarksOnlyTheFileSuffix) {
    struct Case {
        std::string path;
        int32_t code;
        std::string expected;
    };
    const Case cases[] = {
        {"/home/u/shot.jpg", kSnapshotChannel0, "/home/u/shot-ch2.jpg"},
        {"/home/u/shot.jpg", kSnapshotChannel1, "/home/u/shot-ch1.jpg"},
        {"/home/u/shot.jpg", kSnapshotOnlyChannel, "/home/u/shot.jpg"},
        {"/home/u/shot.JPG", kSnapshotChannel0, "/home/u/shot-ch2.JPG"},
        {"/home/u/shot", kSnapshotChannel1, "/home/u/shot-ch1.jpg"},
        {"/home/u/shot", kSnapshotOnlyChannel, "/home/u/shot.jpg"},
        {"/media/a.jpg/shot.jpg", kSnapshotChannel0, "/media/a.jpg/shot-ch2.jpg"},
        {"/media/a.jpg/shot", kSnapshotChannel0, "/media/a.jpg/shot-ch2.jpg"},
        {"/media/.jpg", kSnapshotChannel1, "/media/.jpg-ch1.jpg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SnapshotFilePath(c.path, c.code), c.expected) << c.path << " code " << c.code;
    }
}

TEST(SnapshotNames, FolderModeCountsSnapshotsOfTheSameSecond) {
    setenv("TZ", "UTC", 1);
    tzset();
    SnapshotFolderNamer namer;
    const int64_t t = 1716000000; // 2024-05-18 02:40:00 UTC
    EXPECT_EQ(namer.Next("/s/", t, false), "/s/20240518-02-40-00.jpg");
    EXPECT_EQ(namer.Next("/s/", t, false), "/s/20240518-02-40-00-1.jpg");
    EXPECT_EQ(namer.Next("/s/", t, false), "/s/20240518-02-40-00-2.jpg");
    EXPECT_EQ(namer.Next("/s/", t + 1, false), "/s/20240518-02-40-01.jpg");
    EXPECT_EQ(namer.Next("/s/", t + 1, true), "/s/20240518-02-40-01.jpg");

    EXPECT_EQ(ShortenedSnapshotName(std::string(34, 'a')), std::string(34, 'a'));
    const std::string forty = "0123456789012345678901234567890123456789";
    EXPECT_EQ(ShortenedSnapshotName(forty), ".." + forty.substr(6));
}

// File mode with both channels shown: one file per channel, "-ch2" for channel
// 0 and "-ch1" for channel 1, taken from the paused pictures by a repaint, with
// the frame's GPS position in EXIF.
TEST_F(SnapshotTest, BothChannelsInFileModeWithGps) {
    Show(0, 1280, 720, kGpsFix);
    Show(1, 640, 480, kGpsNoNewSample);
    const fs::path path = m_folder / "F2024-05-18.jpg";
    EXPECT_EQ(m_engine.RequestSnapshot(0, 0, 0xFF, path.string()), 1);

    const fs::path ch2 = m_folder / "F2024-05-18-ch2.jpg";
    const fs::path ch1 = m_folder / "F2024-05-18-ch1.jpg";
    ASSERT_TRUE(fs::exists(ch2));
    ASSERT_TRUE(fs::exists(ch1));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(Probe(ch2), "1280,720\n");
    EXPECT_EQ(Probe(ch1), "640,480\n");
    const std::string gps = Exif(ch2, "-GPSLatitude -GPSLongitude -GPSLatitudeRef -GPSLongitudeRef");
    EXPECT_EQ(gps, "35.5\n139.75\nN\nE\n");
    EXPECT_EQ(Exif(ch1, "-GPSLatitude"), "35.5\n");
    // The request is used up by the picture it was drawn with.
    EXPECT_EQ(m_engine.GetVideoContext(0)->GetSnapshotRequest(), kSnapshotNone);
}

// One channel shown: only its picture is saved, under the path as given; a
// frame without a fix gets no EXIF block.
TEST_F(SnapshotTest, OneChannelShownWithoutFix) {
    Show(0, 1280, 720, kGpsNoFix);
    Show(1, 640, 480, kGpsNoFix);
    m_engine.SetDisplayMode(KVCtrl::kDisplayChannel0);
    const fs::path path = m_folder / "shot.jpg";
    EXPECT_EQ(m_engine.RequestSnapshot(0, 0, 0xFF, path.string()), 1);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 1);
    EXPECT_EQ(Probe(path), "1280,720\n");
    EXPECT_EQ(Exif(path, "-GPSLatitude"), "");

    EXPECT_EQ(m_engine.RequestSnapshot(0, 0, 0xFF, ""), 0);
}

// A frame without a new sample after a sample without a fix shows no position, so its
// snapshot carries none, for a full picture and for a field picture alike.
TEST_F(SnapshotTest, NoPositionAfterASampleWithoutFix) {
    Show(0, 1280, 720, kGpsNoNewSample, 1716000000, false);
    Show(1, 720, 240, kGpsNoNewSample, 1716000000, false);
    const fs::path path = m_folder / "lost.jpg";
    EXPECT_EQ(m_engine.RequestSnapshot(0, 0, 0xFF, path.string()), 1);
    for (const char* name : {"lost-ch2.jpg", "lost-ch1.jpg"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(fs::exists(m_folder / name));
        EXPECT_EQ(Exif(m_folder / name, "-GPSLatitude"), "");
    }
}

// A half-height field picture is saved doubled in height, captioned and encoded
// again, with the GPS position.
TEST_F(SnapshotTest, FieldPictureIsSavedAtFullHeight) {
    Show(1, 720, 240, kGpsFix);
    m_engine.SetDisplayMode(KVCtrl::kDisplayChannel1);
    const fs::path path = m_folder / "field.jpg";
    EXPECT_EQ(m_engine.RequestSnapshot(0, 0, 0xFF, path.string()), 1);
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(Probe(path), "720,480\n");
    EXPECT_EQ(Exif(path, "-GPSLongitude"), "139.75\n");
}

// Folder mode: the file is named by the frame's time, the message shows for 60
// pictures; a write that fails is a failure and shows no message.
TEST_F(SnapshotTest, FolderModeMessageAndFailedWrite) {
    setenv("TZ", "UTC", 1);
    tzset();
    Show(1, 640, 480, kGpsNoFix, 1716000000);
    m_engine.SetDisplayMode(KVCtrl::kDisplayChannel1);
    const std::string folder = m_folder.string() + "/";
    EXPECT_EQ(m_engine.RequestSnapshot(1, 0, 0xFF, folder), 1);
    EXPECT_TRUE(fs::exists(m_folder / "20240518-02-40-00.jpg"));

    // The message is drawn in green at the top left of the picture.
    EXPECT_GT(GreenPixels(m_view1.LastPicture(), QRect(15, 15, 185, 75)), 50);

    QImage surface(640, 480, QImage::Format_RGB32);
    QPainter painter(&surface);
    _frame_t frame = VideoDescriptor(m_frames[1]);
    // The repaint drew the first picture of the period; 59 more do not end it.
    for (int i = 0; i < 59; ++i) {
        EXPECT_FALSE(m_engine.DrawOSD(1, painter, frame, 1, 640, 480, kSnapshotNone));
    }
    EXPECT_TRUE(m_engine.DrawOSD(1, painter, frame, 1, 640, 480, kSnapshotNone));
    EXPECT_FALSE(m_engine.DrawOSD(1, painter, frame, 1, 640, 480, kSnapshotNone));

    std::string name = "unchanged";
    m_engine.RequestSnapshot(1, 0, 0xFF, (m_folder / "missing").string() + "/");
    EXPECT_EQ(m_engine.OnSnapShoting(1, frame, name, 640, 480, kSnapshotOnlyChannel), 0);
    EXPECT_EQ(name, "unchanged");
    EXPECT_FALSE(m_engine.DrawOSD(1, painter, frame, 1, 640, 480, kSnapshotOnlyChannel));
}

// The JPEG writer of recorded frames puts a JFIF head and the standard Huffman
// tables (440 bytes) in place of the frame's own 20-byte head.
TEST(VideoOutputJpeg, SaveJpegReplacesTheRecordedHead) {
    const fs::path path = UniqueTempPath("frame.jpg");
    std::vector<uint8_t> frame(1000, 0x11);
    const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'A', 'V', 'I', '1'};
    std::copy(std::begin(head), std::end(head), frame.begin());
    frame[20] = 0xFF;
    frame[21] = 0xDB;
    ASSERT_TRUE(CVideoCtx::SaveJPEG(frame.data(), frame.size(), path));
    const std::vector<uint8_t> written = FileBytes(path);
    ASSERT_EQ(written.size(), 440u + 980u);
    EXPECT_EQ(written[0], 0xFF);
    EXPECT_EQ(written[3], 0xE0);
    EXPECT_EQ(written[20], 0xFF);
    EXPECT_EQ(written[21], 0xC4);
    EXPECT_TRUE(std::equal(frame.begin() + 20, frame.end(), written.begin() + 440));

    // A recorded frame written this way is a picture ffprobe reads.
    std::vector<uint8_t> recorded = SynthClipFrames(640, 480, 1).at(0);
    ASSERT_TRUE(CVideoCtx::SaveJPEG(recorded.data(), recorded.size(), path));
    EXPECT_EQ(Probe(path), "640,480\n");

    EXPECT_FALSE(CVideoCtx::SaveJPEG(frame.data(), 10, path));
    EXPECT_FALSE(CVideoCtx::SaveJPEG(frame.data(), frame.size(), "/nonexistent-folder/x.jpg"));
    EXPECT_FALSE(CVideoCtx::SaveJPEG2(frame.data(), frame.size(), "/nonexistent-folder/x.jpg"));
    ASSERT_TRUE(CVideoCtx::SaveJPEG2(frame.data(), frame.size(), path));
    EXPECT_EQ(FileBytes(path), frame);
    fs::remove(path);
}

// The message reads at the top left also when the channel's picture is shown
// turned or mirrored.
TEST_F(SnapshotTest, MessageFollowsTheChannelsOrientation) {
    m_engine.SetDisplayMode(KVCtrl::kDisplayChannel1);
    const std::string folder = m_folder.string() + "/";
    for (const int32_t rotate : {KVCtrl::kRotate180, KVCtrl::kRotateMirror}) {
        SCOPED_TRACE(rotate);
        m_engine.SetChannelRotate(1, rotate);
        Show(1, 640, 480, kGpsNoFix, 1716000000 + rotate);
        EXPECT_EQ(m_engine.RequestSnapshot(1, 0, 0xFF, folder), 1);
        const QImage shown = m_view1.LastPicture();
        EXPECT_GT(GreenPixels(shown, QRect(15, 15, 185, 75)), 50);
        EXPECT_EQ(GreenPixels(shown, QRect(440, 15, 185, 75)), 0);
        EXPECT_EQ(GreenPixels(shown, QRect(15, 390, 185, 75)), 0);
        m_engine.ClearSaveMessage();
    }
    // Making the channels again keeps the outputs there are.
    CVideoCtx* video = m_engine.GetVideoContext(1);
    ASSERT_TRUE(m_engine.CreateChannels());
    EXPECT_EQ(m_engine.GetVideoContext(1), video);
}
