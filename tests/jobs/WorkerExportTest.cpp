// The exports as jobs of the card-job worker: by group (kind 4) and by time
// range (kind 3), on a synthetic card image.
#include "CSourceBoxCtx.h"
#include "CStoReader.h"
#include "CardDeviceClipFile.h"
#include "CardImage.h"
#include "CardStatus.h"
#include "DiskFileIO.h"
#include "JobMessageBox.h"
#include "JobTestSupport.h"
#include "OutsideTool.h"
#include "QDiskSystem.h"
#include "RecordingSynth.h"
#include "TimeRangeExport.h"
#include "core/EngineMessages.h"
#include "recorder/KVAVICodec.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

constexpr uint32_t kClips = 2;

// 30 frames at 10 a second make the three seconds. The minute sets the clips apart in time, and
// the stamp marks the single GPS fix and G-sensor sample, so a test can tell from which clip a
// record came.
RecordingSynthOptions ThreeSeconds(uint8_t minute, uint16_t gpsStamp) {
    RecordingSynthOptions o;
    o.frameCount = 30;
    o.frameRate = 10;
    o.recorderByte = 4; // one group
    o.start = {24, 5, 17, 10, minute, 0};
    o.gps = {SynthGpsFix(gpsStamp, 48.1, 11.5, 50, 90)};
    o.gsensor = {{gpsStamp, 1, 2, 3}};
    return o;
}

// Fails every write: a destination that takes nothing.
class RefusingFile : public DiskFileIO {
public:
    int64_t Write(const void*, size_t) override { return -1; }
};

// Each test gets a fresh card image with two recorded clips in four slots, a reader opened on it,
// a play list naming both clips and an empty output folder. The worker posts to m_target through
// the engine. The members are destroyed in reverse order, so the worker goes before the play list,
// engine, target and reader it was given, and the image file goes last.
class WorkerExport : public testing::Test {
protected:
    void SetUp() override {
        CardImageOptions options;
        options.clipCount = 4;
        for (uint32_t n = 1; n <= kClips; ++n) {
            CardImageClip clip;
            clip.number = n;
            CardClipSynthOptions content;
            // Clip 1 gets minute 1 and stamp 5, clip 2 gets minute 2 and stamp 10; the time job's
            // GPS check relies on the 10.
            content.main = ThreeSeconds(static_cast<uint8_t>(n), static_cast<uint16_t>(5 * n));
            clip.writer = SynthCardClipWriter(content);
            options.clips.push_back(std::move(clip));
            FakeJobPlayList::Entry entry;
            entry.clip[0] = n == 1 ? "PICT0001" : "PICT0002";
            m_playList.entries.push_back(entry);
        }
        std::string error;
        ASSERT_TRUE(WriteCardImage(m_image.path(), options, &m_layout, &error)) << error;
        ASSERT_EQ(m_reader.Init(m_image.string()), kCardOk);
        // The entries are changed in the reader itself, through the reference, before a job
        // starts: each window spans a whole clip.
        for (DirFileEntry& entry : m_reader.GetFileEntries()) {
            entry.windowSize = card::kClipBytes;
        }
        m_worker.SetPlayList(&m_playList);
        fs::create_directories(m_folder);
    }
    void TearDown() override {
        // The worker is closed first because it reads through m_reader; the folder goes last, when
        // no job can still write into it.
        m_worker.Close();
        m_reader.CloseAll();
        // A test's message box function may refer to a local of the test body, which is gone by
        // now, so it must not stay installed.
        SetJobMessageBox({});
        std::error_code error;
        fs::remove_all(m_folder, error);
    }

    // Waits for the job's end and stops the worker as the user interface does.
    std::vector<uint32_t> Finish() {
        // Either end message will do, so a failed job does not sit out the 60 seconds. The checks
        // are EXPECT, so the worker is stopped and closed even after a timeout.
        EXPECT_TRUE(m_target.waitForAny({WM_JOB_DONE, WM_ENGINE_ERROR}, 0, 60s));
        EXPECT_TRUE(m_worker.Stop(CMyThread::kInfinite));
        m_worker.Close();
        // Collected after the stop, so the list also holds what the worker posted between its end
        // message and its halt.
        std::vector<uint32_t> ids;
        for (const auto& arrival : m_target.arrivals()) {
            ids.push_back(arrival.id);
        }
        return ids;
    }

    // With -count_frames ffprobe decodes the stream, so nb_read_frames is the number of frames
    // really read and not a count taken from the header. If the tool fails, the returned text
    // matches none of the expected parts, and the test fails with a readable message.
    static std::string Probe(const fs::path& file) {
        const auto probe = RunOutsideTool("ffprobe -v error -count_frames -show_entries "
                                          "stream=codec_name,nb_read_frames,sample_rate -of compact " +
                                          ShellQuoted(file));
        return probe.value_or("ffprobe failed");
    }

    ScratchFile m_image{"worker-export"};
    card::KvfsLayout m_layout{};
    QDiskSystem m_reader;
    JobMessageTarget m_target;
    TestEngine m_engine{"car2://" + m_image.string(), &m_target};
    FakeJobPlayList m_playList;
    CSourceBoxCtx m_worker{m_engine.get(), &m_reader};
    fs::path m_folder = UniqueTempPath("worker-export");
};

TEST_F(WorkerExport, GroupJobWritesTheChosenFormAndEndsIdle) {
    if (!OutsideToolAvailable("ffprobe")) {
        FAIL() << "ffprobe is not installed (scripts/install-deps.sh)";
    }
    EXPECT_TRUE(m_worker.IsOwnContainer()) << "until the first export";
    // The record covers both clips, and its path is only a prefix: the file checked below is
    // F2024-0-CH2.avi.
    const GroupJobRecord record = MakeGroupRecord(0, 0, kClips, (m_folder / "F2024").string());
    m_worker.SetExportFormat(0);
    ASSERT_TRUE(m_worker.SetGroupJob(&record, 1, AVI_EVENT_RECORD_BY_GROUP));
    ASSERT_TRUE(m_worker.Start());
    const std::vector<uint32_t> ids = Finish();
    // Must be an ASSERT: front and back of an empty vector are undefined.
    ASSERT_FALSE(ids.empty());
    EXPECT_EQ(ids.front(), WM_JOB_GPSLIST);
    EXPECT_EQ(ids.back(), WM_JOB_DONE);
    // Six matches two clips of three seconds each.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), WM_JOB_PROGRESS), 6);
    EXPECT_FALSE(m_worker.IsOwnContainer());
    EXPECT_EQ(m_worker.GetJobKind(), AVI_EVENT_NONE);
    const std::string probe = Probe(m_folder / "F2024-0-CH2.avi");
    // 2 clips of 30 frames give 60.
    EXPECT_THAT(probe, testing::HasSubstr("codec_name=mjpeg|nb_read_frames=60"));
    EXPECT_THAT(probe, testing::HasSubstr("codec_name=pcm_s16le|sample_rate=8080"));
}

TEST_F(WorkerExport, AFailedWriteIsFollowedByTheEngineError) {
    std::vector<std::string> boxes;
    SetJobMessageBox([&boxes](const std::string& text) { boxes.push_back(text); });
    // Set before Start, so the job's output goes to a file whose writes return -1 from the first
    // one on.
    m_worker.SetExportFileFactory([] { return std::make_unique<RefusingFile>(); });
    const GroupJobRecord record = MakeGroupRecord(0, 0, kClips, (m_folder / "F2024").string());
    m_worker.SetExportFormat(1);
    ASSERT_TRUE(m_worker.SetGroupJob(&record, 1, AVI_EVENT_RECORD_BY_GROUP));
    ASSERT_TRUE(m_worker.Start());
    // Waits for the error by its id first, since Finish would also accept a done message.
    ASSERT_TRUE(m_target.waitForId(WM_ENGINE_ERROR, 60s));
    const std::vector<uint32_t> ids = Finish();
    // The writer cannot even write the header: no file, no success, and never done.
    EXPECT_EQ(ids, (std::vector<uint32_t>{WM_JOB_GPSLIST, WM_ENGINE_ERROR}));
    EXPECT_TRUE(fs::is_empty(m_folder));
}

TEST_F(WorkerExport, TimeJobCopiesTheRangeAcrossClips) {
    if (!OutsideToolAvailable("ffprobe") || !OutsideToolAvailable("ffmpeg")) {
        FAIL() << "ffprobe and ffmpeg are not installed (scripts/install-deps.sh)";
    }
    // Skip one second, copy four: seconds 2 and 3 of the first clip, 1 and 2 of the second.
    const std::string prefix = (m_folder / "T").string();
    // The values are the low and high half of the seconds to skip, the same for the length, and
    // the clips to pass: skip 1, copy 4, pass none.
    ASSERT_TRUE(m_worker.SetTimeJob(prefix, {1, 0, 4, 0, 0}, AVI_EVENT_RECORD_BY_TIME));
    ASSERT_TRUE(m_worker.Start());
    const std::vector<uint32_t> ids = Finish();
    // One progress message for each of the four copied seconds, and no GPS list message, unlike
    // the group job.
    EXPECT_EQ(ids, (std::vector<uint32_t>{WM_JOB_PROGRESS, WM_JOB_PROGRESS, WM_JOB_PROGRESS, WM_JOB_PROGRESS,
                                          WM_JOB_DONE}));
    const fs::path file = prefix + "-0.avi";
    const std::string probe = Probe(file);
    // 4 seconds at 10 frames a second: 20 frames from each clip.
    EXPECT_THAT(probe, testing::HasSubstr("codec_name=mjpeg|nb_read_frames=40"));
    EXPECT_THAT(probe, testing::HasSubstr("codec_name=pcm_s16le|sample_rate=8080"));
    // ffmpeg decodes the whole file and throws the result away. It reports on stderr, so 2>&1 is
    // needed to catch the messages; at level "error" an empty text means it decoded without
    // complaint.
    const auto errors = RunOutsideTool("ffmpeg -v error -i " + ShellQuoted(file) + " -f null - 2>&1");
    ASSERT_TRUE(errors.has_value());
    EXPECT_EQ(*errors, "");

    KVAVICodec exported;
    // The qualified name calls AVIDec's Open directly, whatever KVAVICodec declares under that
    // name.
    ASSERT_EQ(exported.AVIDec::Open(file.string(), true), 0);
    uint32_t size = 0;
    uint8_t* gps = exported.GetGpsData(&size);
    ASSERT_NE(gps, nullptr);
    // Must hold before the copy below, which reads the second record, one GpsRecord into the
    // buffer.
    ASSERT_EQ(size, 2 * sizeof(GpsRecord));
    GpsRecord second{};
    // Copied out because the buffer is plain bytes without a promised alignment, and because it is
    // given back before the stamp is checked.
    std::memcpy(&second, gps + sizeof(GpsRecord), sizeof second);
    exported.FreeData(gps);
    EXPECT_EQ(second.stamp, 20 + 10) << "the second clip's stamp after the 20 frames of the first";
}

TEST_F(WorkerExport, TimeJobNeedsTheRawCard) {
    // The fixture's worker is closed first, as the second worker takes the same reader.
    m_worker.Close();
    TestEngine files("/tmp/recordings", &m_target);
    CSourceBoxCtx worker(files.get(), &m_reader);
    ASSERT_TRUE(worker.SetTimeJob((m_folder / "T").string(), {0, 0, 4, 0, 0}, AVI_EVENT_RECORD_BY_TIME));
    EXPECT_FALSE(worker.Start()) << "a time job reads the raw card";
}

// The card as the export by time reads it, over a device opened on the image.
class ImageCard : public TimeRangeCard {
public:
    explicit ImageCard(CStoReader& device) : m_device(device) {}
    // The card owns the file: the returned pointer is valid until the next ClipFile call or the
    // end of the card, so just one clip can be read at a time.
    FileIOInstance* ClipFile(uint64_t address) override {
        m_file = std::make_unique<CardDeviceClipFile>(m_device, address, card::kClipBytes);
        return m_file.get();
    }
    // Claims a full read and leaves the buffer as the caller passed it, so the data block adds
    // nothing from the card.
    uint32_t ReadCardDataBlock(uint64_t, std::vector<uint8_t>& buffer, char, uint16_t) override {
        return static_cast<uint32_t>(buffer.size());
    }
    int32_t ReadGSensorHeader(uint64_t, uint8_t*) override { return 0; }

private:
    CStoReader& m_device;
    std::unique_ptr<CardDeviceClipFile> m_file;
};

TEST_F(WorkerExport, TimeRangeStartsANewFileOnceTheDataLimitIsReached) {
    CStoReader device;
    ASSERT_TRUE(device.OpenFile(m_image.string(), false));
    ImageCard card(device);
    TimeRangeSetup setup;
    setup.pathPrefix = (m_folder / "T").string();
    // Far more than the six recorded seconds, so the export ends with the clips and not with the
    // range.
    setup.range.lengthSeconds = 100;
    setup.fileDataLimit = 1; // every clip fills a file
    const std::vector<TimeRangeClip> clips = {{CardImageClipAddress(m_layout, 1), 10},
                                              {CardImageClipAddress(m_layout, 2), 10}};
    ASSERT_TRUE(ExportTimeRange(setup, card, clips));
    for (const char* name : {"T-0.avi", "T-1.avi"}) {
        KVAVICodec exported;
        ASSERT_EQ(exported.AVIDec::Open((m_folder / name).string(), true), 0) << name;
        EXPECT_EQ(exported.GetFrameCount(), 30u) << name;
    }
    // The limit is also reached at the end of the last clip, but with no clip to follow no third
    // file may appear.
    EXPECT_FALSE(fs::exists(m_folder / "T-2.avi"));
}

// Clips whose last second is half a second of pictures, the second with a sound rate
// the recorder never writes and sound chunks without a whole block: one file, the
// second clip's sound starting with its pictures at 2.5 s, the silence sized by the
// export's own rate.
TEST(TimeRange, SoundStaysWithThePicturesAndADamagedRateIsNotTrusted) {
    ASSERT_TRUE(OutsideToolAvailable("ffprobe")) << "ffprobe is not installed (scripts/install-deps.sh)";
    ScratchFile image("time-range-sound");
    CardImageOptions options;
    options.clipCount = 2;
    for (uint32_t n = 1; n <= 2; ++n) {
        CardClipSynthOptions content;
        content.main = ThreeSeconds(static_cast<uint8_t>(n), 0);
        // 25 frames at 10 a second are 2.5 seconds, so the second clip has to start in the middle
        // of a second.
        content.main.frameCount = 25;
        if (n == 2) {
            content.main.audioBlocksPerChunk = 0;
            // 0x01000000 is 16,777,216 samples a second.
            content.main.headerSampleRate = 0x01000000;
        }
        CardImageClip clip;
        clip.number = n;
        clip.writer = SynthCardClipWriter(content);
        options.clips.push_back(std::move(clip));
    }
    card::KvfsLayout layout{};
    std::string error;
    ASSERT_TRUE(WriteCardImage(image.path(), options, &layout, &error)) << error;
    CStoReader device;
    ASSERT_TRUE(device.OpenFile(image.string(), false));
    ImageCard card(device);
    const fs::path folder = UniqueTempPath("time-range-sound");
    fs::create_directories(folder);
    TimeRangeSetup setup;
    setup.pathPrefix = (folder / "T").string();
    setup.range.lengthSeconds = 100;
    ASSERT_TRUE(ExportTimeRange(
        setup, card, {{CardImageClipAddress(layout, 1), 10}, {CardImageClipAddress(layout, 2), 10}}));
    EXPECT_FALSE(fs::exists(folder / "T-1.avi")) << "the damaged rate starts no file of its own";
    // Silence for 2.5 seconds at the damaged rate would take over 40 million bytes even at one
    // byte a sample, so a file below 1 MiB shows that rate was not used.
    EXPECT_LT(fs::file_size(folder / "T-0.avi"), 1u << 20);
    const std::vector<std::pair<double, double>> times = SoundPacketTimes(folder / "T-0.avi");
    ASSERT_FALSE(times.empty());
    // Comparing doubles exactly works here because 2.5 has an exact binary form.
    EXPECT_TRUE(std::any_of(times.begin(), times.end(), [](const auto& t) { return t.first == 2.5; }));
    // Start plus duration of the last packet: the sound ends with the pictures, at 2.5 + 2.5
    // seconds.
    EXPECT_NEAR(times.back().first + times.back().second, 5.0, 1e-6);
    fs::remove_all(folder);
}

TEST(TimeRange, JobValuesAreSigned64BitHalves) {
    // Two halves of all ones form the 64-bit value -1. The length has low half 5 and high half 1,
    // so it is 4294967296 + 5, which shows the high half is not dropped.
    const TimeRange range = TimeRange::FromJobValues({0xFFFFFFFFu, 0xFFFFFFFFu, 5, 1, 3});
    EXPECT_EQ(range.skipSeconds, -1);
    EXPECT_EQ(range.lengthSeconds, (int64_t{1} << 32) + 5);
    EXPECT_EQ(range.clipsToPass, 3u);
}

} // namespace
