#include "GroupExport.h"

#include "CardImage.h"
#include "CardStatus.h"
#include "DiskFileIO.h"
#include "ExportCaption.h"
#include "HeadlessGuiApp.h"
#include "ImaTestSound.h"
#include "JobMessageBox.h"
#include "JobTestSupport.h"
#include "OutsideTool.h"
#include "QDiskSystem.h"
#include "RecordingMessageTarget.h"
#include "RecordingSynth.h"
#include "core/EngineMessages.h"
#include "recorder/KVAVICodec.h"
#include "recorder/KVCardAVICodec.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Writes through a disk file but fails every write past `limit` bytes: a disk that fills up.
class FillingDiskFile : public DiskFileIO {
public:
    explicit FillingDiskFile(int64_t limit) : m_limit(limit) {}
    int64_t Write(const void* buffer, size_t n) override {
        if (m_written + static_cast<int64_t>(n) > m_limit) {
            return -1;
        }
        m_written += static_cast<int64_t>(n);
        return DiskFileIO::Write(buffer, n);
    }

private:
    int64_t m_limit;
    int64_t m_written = 0;
};

RecordingSynthOptions SmallRecording(uint32_t frames, uint32_t frameRate = 10) {
    RecordingSynthOptions o;
    o.frameCount = frames;
    o.frameRate = frameRate;
    o.audioBlocksPerChunk = 32;
    return o;
}

GroupJobRecord RecordOf(const fs::path& base, uint32_t firstEntry, uint32_t clips) {
    GroupJobRecord record{};
    record.firstEntryIndex = firstEntry;
    record.clipCount = clips;
    const std::string path = base.string();
    for (size_t i = 0; i < path.size() && i + 1 < 254; ++i) {
        record.outputPath[i] = static_cast<char16_t>(path[i]);
    }
    return record;
}

std::string ClipName(uint32_t number) {
    char name[16];
    std::snprintf(name, sizeof name, "PICT%04u", number);
    return name;
}

FakeJobPlayList::Entry EntryOf(const std::string& channel0, const std::string& channel1 = "") {
    FakeJobPlayList::Entry entry;
    entry.clip[0] = channel0;
    entry.clip[1] = channel1;
    entry.frameRate = 10;
    return entry;
}

struct ExportResult {
    bool done = false;
    std::vector<uint32_t> ids;
    std::vector<std::string> boxes;
    CardJobReport report;
};

constexpr uint32_t kVideoDc = 0x30306463; // "00dc" as chunk records carry it
constexpr uint32_t kVideoDb = 0x30306462;

class GroupExportOnCard : public testing::Test {
protected:
    // A card clip of ten 720-wide field pictures of the given height.
    static CardClipSynthOptions FieldClip(uint32_t height) {
        CardClipSynthOptions clip;
        clip.main = SmallRecording(10);
        clip.main.width = 720;
        clip.main.height = height;
        return clip;
    }
    void TearDown() override {
        m_reader.CloseAll();
        SetJobMessageBox({});
        std::error_code error;
        fs::remove_all(m_folder, error);
    }

    // Writes the card with these clips (numbers 1, 2, ...) and lists them one entry each on channel 0.
    void MakeCard(const std::vector<CardClipSynthOptions>& clips) {
        m_clips = clips;
        CardImageOptions options;
        options.clipCount = static_cast<int32_t>(clips.size());
        options.cardSectors = CardImageOptions::kSmallestCard * 2; // room for 15 clips
        for (size_t i = 0; i < clips.size(); ++i) {
            CardImageClip clip;
            clip.number = static_cast<uint32_t>(i + 1);
            clip.writer =
                i == m_cutOff
                    ? SynthCardClipWriter(clips[i], BuildCutOffCardRecording(clips[i].main, false, 0))
                    : SynthCardClipWriter(clips[i]);
            options.clips.push_back(std::move(clip));
            m_playList.entries.push_back(EntryOf(ClipName(static_cast<uint32_t>(i + 1))));
        }
        std::string error;
        ASSERT_TRUE(WriteCardImage(m_image.path(), options, &m_layout, &error)) << error;
        ASSERT_EQ(m_reader.Init(m_image.string()), kCardOk);
        for (DirFileEntry& entry : m_reader.GetFileEntries()) {
            entry.windowSize = static_cast<uint32_t>(kCardClipSize);
        }
        fs::create_directories(m_folder);
    }

    ExportResult Run(const std::vector<GroupJobRecord>& records, bool ownContainer,
                     ExportFileFactory factory = {}, std::function<bool()> stop = {}) {
        RecordingMessageTarget window;
        TestEngine engine("", &window);
        ExportResult result;
        SetJobMessageBox([&result](const std::string& text) { result.boxes.push_back(text); });
        GroupExportSetup setup;
        setup.engine = engine.get();
        setup.playList = &m_playList;
        setup.cardReader = &m_reader;
        setup.ownContainer = ownContainer;
        setup.stopRequested = std::move(stop);
        setup.fileFactory = std::move(factory);
        setup.report = &result.report;
        GroupExport exporter(setup);
        result.done = exporter.Run(records.data(), static_cast<uint32_t>(records.size()));
        WaitForJobMessageBoxes();
        result.ids = window.ids();
        return result;
    }

    fs::path Output(uint32_t number, int channel, bool ownContainer) const {
        return GroupExport::OutputName(m_base.string(), number, channel, ownContainer);
    }

    // The chunks of one clip on the card, in index order.
    std::vector<std::pair<uint32_t, Bytes>> SourceChunks(uint32_t clipNumber) {
        KVCardAVICodec codec(&m_reader);
        EXPECT_EQ(codec.AVIDec::Open(ClipName(clipNumber), true), 0);
        return ChunksOf(codec);
    }
    // Video chunks as one kind ("00dc" from the recorder, "00db" from the writer).
    static std::vector<std::pair<uint32_t, Bytes>> ChunksOf(AVIDec& reader) {
        std::vector<std::pair<uint32_t, Bytes>> chunks;
        const AviContext* context = reader.GetAviContext();
        AviChunk* chunk = nullptr;
        for (uint32_t i = 0; context != nullptr && i < context->IndexCount(); ++i) {
            if (reader.ReadChunkDataByIndex(&chunk, i) != nullptr) {
                const bool video = chunk->id == kVideoDc || chunk->id == kVideoDb;
                chunks.emplace_back(video ? kVideoDb : chunk->id,
                                    Bytes(chunk->data, chunk->data + chunk->size));
            }
        }
        reader.FreeChunk(chunk);
        return chunks;
    }

    // Overwrites the bytes of picture `picture` (from 0) of clip `clipNumber` on the card with zeros.
    void BlankPicture(uint32_t clipNumber, int picture) {
        const uint64_t address = CardImageClipAddress(m_layout, clipNumber);
        const Bytes head = ReadImage(m_image.path(), address, 1 << 20);
        size_t at = 0;
        for (int found = 0; found <= picture; ++found) {
            const char code[] = "00dc";
            at = static_cast<size_t>(std::search(head.begin() + static_cast<long>(at) + (found > 0 ? 1 : 0),
                                                 head.end(), code, code + 4) -
                                     head.begin());
            ASSERT_LT(at, head.size());
        }
        uint32_t size = 0;
        std::memcpy(&size, head.data() + at + 4, sizeof size);
        ASSERT_TRUE(PatchImage(m_image.path(), address + at + 8, Bytes(size, 0)));
    }

    static size_t CountOf(const std::vector<uint32_t>& ids, uint32_t id) {
        return static_cast<size_t>(std::count(ids.begin(), ids.end(), id));
    }

    ScratchFile m_image{"export-card"};
    card::KvfsLayout m_layout{};
    QDiskSystem m_reader;
    FakeJobPlayList m_playList;
    std::vector<CardClipSynthOptions> m_clips;
    size_t m_cutOff = SIZE_MAX; // the clip MakeCard writes cut off before its index
    fs::path m_folder = UniqueTempPath("group-export");
    fs::path m_base = m_folder / "F2024-05-17-10-30-00";
};

constexpr uint32_t kSoundChunk = 0x30317762; // "01wb" as chunk records carry it

// A destination whose files can never be opened.
class RefusingOpenFile : public DiskFileIO {
public:
    bool Open(const std::string&, const std::string&) override { return false; }
};

TEST_F(GroupExportOnCard, OwnContainerCopiesFramesAndShiftsTheRecorderData) {
    CardClipSynthOptions first;
    first.main = SmallRecording(20);
    first.main.gps = {SynthGpsFix(0, 35.5, 139.75, 42, 90), SynthGpsFix(15, 35.6, 139.8, 40, 91)};
    first.main.gsensor = {{0, 10, 20, 512}, {12, 1, 2, 3}};
    first.main.iq = {IqRecord{0, {7}}, IqRecord{5, {8}}};
    first.main.iqRecorderWord = 0x11223344;
    first.main.gsensorXyz = {9, 8, 7};
    first.main.userData = {{1, Bytes(40, 0x5A)}};
    CardClipSynthOptions second;
    second.main = SmallRecording(20);
    second.main.gps = {SynthGpsFix(3, 35.7, 139.9, 30, 92)};
    second.main.gsensor = {{4, 5, 6, 7}};
    second.main.start = {24, 5, 17, 10, 31, 0};
    CardClipSynthOptions sub;
    sub.main = SmallRecording(10);
    sub.main.camera = kCameraSub;
    MakeCard({first, second, sub});
    m_playList.entries = {EntryOf(ClipName(1)), EntryOf(ClipName(2), ClipName(3))};

    const ExportResult result = Run({RecordOf(m_base, 0, 2)}, true);
    ASSERT_TRUE(result.done);
    ASSERT_FALSE(result.ids.empty());
    EXPECT_EQ(result.ids.front(), WM_JOB_GPSLIST);
    EXPECT_EQ(result.ids.back(), WM_JOB_DONE);
    EXPECT_EQ(CountOf(result.ids, WM_JOB_PROGRESS), 2u + 2u + 1u) << "one per sound chunk";
    EXPECT_EQ(CountOf(result.ids, WM_JOB_DONE), 1u);

    KVAVICodec main;
    ASSERT_EQ(main.AVIDec::Open(Output(0, 0, true).string(), true), 0);
    EXPECT_EQ(ReadImage(Output(0, 0, true), 0, 4), Bytes({'K', 'V', 'F', 'F'}));
    EXPECT_EQ(main.GetFrameCount(), 40u);
    // Frames and sound chunks in the order of the clips; the sound decoded from the card's ADPCM.
    std::vector<std::pair<uint32_t, Bytes>> expected = SourceChunks(1);
    const auto more = SourceChunks(2);
    expected.insert(expected.end(), more.begin(), more.end());
    const auto written = ChunksOf(main);
    ASSERT_EQ(written.size(), expected.size());
    for (size_t i = 0; i < written.size(); ++i) {
        ASSERT_EQ(written[i].first, expected[i].first) << i;
        if (expected[i].first == kVideoDb) {
            const Bytes& picture = expected[i].second;
            ASSERT_GE(written[i].second.size(), picture.size());
            EXPECT_TRUE(std::equal(picture.begin(), picture.end(), written[i].second.begin())) << i;
        } else {
            EXPECT_EQ(written[i].second, DecodeImaAdpcm(expected[i].second)) << i;
        }
    }

    uint32_t size = 0;
    uint8_t* gps = main.GetGpsData(&size);
    ASSERT_NE(gps, nullptr);
    ASSERT_EQ(size, 3 * sizeof(GpsRecord));
    std::vector<GpsRecord> fixes(3);
    std::memcpy(fixes.data(), gps, size);
    main.FreeData(gps);
    EXPECT_EQ(fixes[0].stamp, 0);
    EXPECT_EQ(fixes[1].stamp, 15);
    EXPECT_EQ(fixes[2].stamp, 20 + 3) << "shifted by the first clip's frames";

    GSensorHeader gsensorHeader{};
    uint8_t* gsensor = main.GetGSensorData(&size, reinterpret_cast<uint8_t*>(&gsensorHeader));
    ASSERT_NE(gsensor, nullptr);
    ASSERT_EQ(size, 3 * sizeof(GSensorRecord));
    GSensorRecord last{};
    std::memcpy(&last, gsensor + 2 * sizeof(GSensorRecord), sizeof last);
    main.FreeData(gsensor);
    EXPECT_EQ(last.stamp, 24);
    EXPECT_EQ(gsensorHeader.dataSize, 3 * sizeof(GSensorRecord));
    EXPECT_EQ(gsensorHeader.gsensorXyz[0], 9);

    IqHeader iqHeader{};
    uint8_t* iq = main.GetIqData(&size, reinterpret_cast<uint8_t*>(&iqHeader));
    ASSERT_NE(iq, nullptr);
    EXPECT_EQ(size, 2 * sizeof(IqRecord));
    main.FreeData(iq);
    EXPECT_EQ(iqHeader.recorder, 0x11223344u);

    uint8_t* info = main.GetInfoHeader(&size);
    ASSERT_NE(info, nullptr);
    ClipInfoHeader header{};
    std::memcpy(&header, info, sizeof header);
    main.FreeData(info);
    EXPECT_EQ(header.frameCount, 40u);
    EXPECT_EQ(header.channel, 0);
    EXPECT_EQ(header.entryIndex, 0);
    EXPECT_EQ(std::memcmp(&header.start, &first.main.start, sizeof header.start), 0);

    uint32_t* index = nullptr;
    uint8_t* data = nullptr;
    uint32_t indexBytes = 0;
    uint32_t dataBytes = 0;
    ASSERT_EQ(main.LoadUserDataBlocks(&index, &indexBytes, &data, &dataBytes), 0);
    EXPECT_EQ(Bytes(data, data + dataBytes), Bytes(40, 0x5A)) << "the sound chunk's user data travels along";
    delete[] index;
    delete[] data;

    // The second channel has a clip in the second entry only: its own file, labelled CH1.
    KVAVICodec other;
    ASSERT_EQ(other.AVIDec::Open(Output(0, 1, true).string(), true), 0);
    EXPECT_EQ(other.GetFrameCount(), 10u);
    info = other.GetInfoHeader(&size);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info[172], 1) << "channel byte";
    other.FreeData(info);
}

TEST_F(GroupExportOnCard, EverySoundChunkSizeIsDecodedAtItsOwnRate) {
    // The recorder writes 16 or 32 blocks a second; other whole-block sizes decode too.
    for (const uint32_t blocks : {16u, 32u, 20u}) {
        SCOPED_TRACE(blocks);
        m_reader.CloseAll();
        m_playList.entries.clear();
        CardClipSynthOptions clip;
        clip.main = SmallRecording(20);
        clip.main.audioBlocksPerChunk = blocks;
        MakeCard({clip});
        ASSERT_TRUE(Run({RecordOf(m_base, 0, 1)}, true).done);
        KVAVICodec exported;
        ASSERT_EQ(exported.AVIDec::Open(Output(0, 0, true).string(), true), 0);
        ASSERT_NE(exported.GetWaveFormat(), nullptr);
        EXPECT_EQ(exported.GetWaveFormat()->samplesPerSec, blocks * 505);
        const auto source = SourceChunks(1);
        const auto written = ChunksOf(exported);
        size_t sounds = 0;
        for (size_t i = 0; i < written.size() && i < source.size(); ++i) {
            if (written[i].first == kSoundChunk) {
                ++sounds;
                EXPECT_EQ(written[i].second.size(), blocks * 505 * 2);
                EXPECT_EQ(written[i].second, DecodeImaAdpcm(source[i].second));
                EXPECT_NE(std::count(written[i].second.begin(), written[i].second.end(), 0),
                          static_cast<long>(written[i].second.size()))
                    << "not silence";
            }
        }
        EXPECT_EQ(sounds, 2u);
    }
}

TEST_F(GroupExportOnCard, AviReencodesFieldPicturesToFullHeightAndPassesFfmpeg) {
    if (!OutsideToolAvailable("ffprobe") || !OutsideToolAvailable("ffmpeg")) {
        FAIL() << "ffprobe and ffmpeg are not installed (scripts/install-deps.sh)";
    }
    CardClipSynthOptions clip = FieldClip(240);
    clip.main.audioBlocksPerChunk = 16;
    CardClipSynthOptions next = clip;
    next.main.frameCount = 20;
    MakeCard({clip, next});
    const ExportResult result = Run({RecordOf(m_base, 0, 2)}, false);
    ASSERT_TRUE(result.done);
    const fs::path avi = Output(0, 0, false);
    ASSERT_TRUE(fs::exists(avi));

    const auto streams =
        RunOutsideTool("ffprobe -v error -count_frames -show_entries "
                       "stream=codec_type,codec_name,width,height,nb_read_frames,sample_rate,"
                       "channels:format=duration -of compact " +
                       ShellQuoted(avi));
    ASSERT_TRUE(streams.has_value());
    EXPECT_THAT(*streams, testing::HasSubstr("codec_name=mjpeg|codec_type=video|width=720|height=480"));
    EXPECT_THAT(*streams, testing::HasSubstr("nb_read_frames=30"));
    EXPECT_THAT(*streams,
                testing::HasSubstr("codec_name=pcm_s16le|codec_type=audio|sample_rate=8080|channels=1"));
    EXPECT_THAT(*streams, testing::HasSubstr("duration=3.0"));
    const auto errors = RunOutsideTool("ffmpeg -v error -i " + ShellQuoted(avi) + " -f null - 2>&1");
    ASSERT_TRUE(errors.has_value());
    EXPECT_EQ(*errors, "");
}

// Clips whose last second holds half a second of pictures: that second's sound is cut
// to its pictures, so each clip's sound starts with its first picture (ffprobe's
// packet times) and sound and pictures end together.
TEST_F(GroupExportOnCard, SoundOfAPartialLastSecondIsCutToItsPictures) {
    ASSERT_TRUE(OutsideToolAvailable("ffprobe")) << "ffprobe is not installed (scripts/install-deps.sh)";
    CardClipSynthOptions clip;
    clip.main = SmallRecording(25);
    MakeCard({clip, clip, clip});
    ASSERT_TRUE(Run({RecordOf(m_base, 0, 3)}, false).done);
    // ffmpeg splits the sound into packets of 1024 samples; the clips' sound starts
    // where their pictures do, at 2.5 and 5 seconds, and the last packet ends at 7.5.
    const std::vector<std::pair<double, double>> times = SoundPacketTimes(Output(0, 0, false));
    ASSERT_FALSE(times.empty());
    for (double start : {2.5, 5.0}) {
        EXPECT_TRUE(
            std::any_of(times.begin(), times.end(), [start](const auto& t) { return t.first == start; }))
            << "no packet at " << start;
    }
    EXPECT_NEAR(times.back().first + times.back().second, 7.5, 1e-6);
}

// A damaged sound rate in a clip's header (one the recorder never writes) does not
// size the silence that stands in for sound chunks without a whole block: the
// export's own rate does, and the file stays small.
TEST_F(GroupExportOnCard, DamagedSoundRateIsNotTrusted) {
    ASSERT_TRUE(OutsideToolAvailable("ffprobe")) << "ffprobe is not installed (scripts/install-deps.sh)";
    CardClipSynthOptions clip;
    clip.main = SmallRecording(20);
    clip.main.audioBlocksPerChunk = 0; // sound chunks without a block
    clip.main.headerSampleRate = 0x01000000;
    MakeCard({clip});
    ASSERT_TRUE(Run({RecordOf(m_base, 0, 1)}, false).done);
    const fs::path avi = Output(0, 0, false);
    EXPECT_LT(fs::file_size(avi), 1u << 20);
    const auto rate = RunOutsideTool("ffprobe -v error -select_streams a -show_entries stream=sample_rate "
                                     "-of csv=p=0 " +
                                     ShellQuoted(avi));
    EXPECT_EQ(rate.value_or("ffprobe failed"), "16160\n");
    const std::vector<std::pair<double, double>> times = SoundPacketTimes(avi);
    ASSERT_FALSE(times.empty());
    EXPECT_NEAR(times.back().first + times.back().second, 2.0, 1e-6) << "two seconds of silence";
}

TEST_F(GroupExportOnCard, OwnContainerKeepsFieldPicturesUnderAFullHeightHeader) {
    CardClipSynthOptions clip = FieldClip(288);
    MakeCard({clip});
    ASSERT_TRUE(Run({RecordOf(m_base, 0, 1)}, true).done);
    KVAVICodec exported;
    ASSERT_EQ(exported.AVIDec::Open(Output(0, 0, true).string(), true), 0);
    ASSERT_NE(exported.GetVideoFormat(), nullptr);
    EXPECT_EQ(exported.GetVideoFormat()->width, 720u);
    EXPECT_EQ(exported.GetVideoFormat()->height, 576u);
    const auto source = SourceChunks(1);
    const auto written = ChunksOf(exported);
    ASSERT_EQ(written.size(), source.size());
    ASSERT_EQ(written[0].first, kVideoDb);
    EXPECT_TRUE(std::equal(source[0].second.begin(), source[0].second.end(), written[0].second.begin()))
        << "the field JPEG is copied as it is";
}

TEST_F(GroupExportOnCard, AnUndecodableFrameIsRepeatedNotTheExportLost) {
    if (!OutsideToolAvailable("ffprobe") || !OutsideToolAvailable("ffmpeg")) {
        FAIL() << "ffprobe and ffmpeg are not installed (scripts/install-deps.sh)";
    }
    CardClipSynthOptions clip = FieldClip(240);
    MakeCard({clip});
    ASSERT_NO_FATAL_FAILURE(BlankPicture(1, 3));

    ASSERT_TRUE(Run({RecordOf(m_base, 0, 1)}, false).done);
    const fs::path avi = Output(0, 0, false);
    const auto frames = RunOutsideTool("ffprobe -v error -count_frames -select_streams v -show_entries "
                                       "stream=nb_read_frames -of csv=p=0 " +
                                       ShellQuoted(avi));
    ASSERT_TRUE(frames.has_value());
    EXPECT_EQ(*frames, "10\n") << "the bad frame's place is kept";
    const auto errors = RunOutsideTool("ffmpeg -v error -i " + ShellQuoted(avi) + " -f null - 2>&1");
    ASSERT_TRUE(errors.has_value());
    EXPECT_EQ(*errors, "");
}

// Pictures are re-encoded ahead of the file on several threads; each still carries
// the time of the place it takes in the file, also when a bad first picture is left
// out and every later one moves up a place, and is the picture one re-encoder makes.
TEST_F(GroupExportOnCard, ReencodedPicturesCarryTheTimeOfTheirPlaceInTheFile) {
    EnsureGuiApplication(); // the caption font of the reference re-encoder
    // Two pictures a second: the time changes while the first picture's fate is still
    // open, however few pictures are read ahead.
    CardClipSynthOptions clip = FieldClip(240);
    clip.main.frameRate = 2;
    CardClipSynthOptions next = clip;
    next.main.frameCount = 7;
    MakeCard({clip, next});
    ASSERT_NO_FATAL_FAILURE(BlankPicture(1, 0));
    ASSERT_TRUE(Run({RecordOf(m_base, 0, 2)}, false).done);

    ClipInfoHeader header{};
    {
        KVCardAVICodec first(&m_reader);
        ASSERT_EQ(first.AVIDec::Open(ClipName(1), true), 0);
        uint32_t size = 0;
        uint8_t* bytes = first.GetInfoHeader(&size);
        ASSERT_TRUE(bytes != nullptr && size >= sizeof header);
        std::memcpy(&header, bytes, sizeof header);
        first.FreeData(bytes);
    }
    FieldFrameReencoder reference;
    ASSERT_TRUE(reference.Setup(720, 240));
    ASSERT_EQ(header.frameRate, 2);
    std::vector<Bytes> expected;
    bool blanked = true;
    for (uint32_t number : {1u, 2u}) {
        for (const auto& [id, bytes] : SourceChunks(number)) {
            if (id != kVideoDb || std::exchange(blanked, false)) {
                continue; // the blanked first picture is left out
            }
            const std::string caption = ExportCaptionText(reinterpret_cast<const uint8_t*>(&header.start),
                                                          static_cast<uint32_t>(expected.size()), 2);
            ASSERT_EQ(reference.Reencode(bytes.data(), static_cast<uint32_t>(bytes.size()), caption),
                      FieldFrameReencoder::Result::kEncoded);
            expected.emplace_back(reference.Output(), reference.Output() + reference.OutputSize());
        }
    }
    ASSERT_EQ(expected.size(), 16u);
    KVAVICodec exported;
    ASSERT_EQ(exported.AVIDec::Open(Output(0, 0, false).string(), true), 0);
    std::vector<Bytes> written;
    for (auto& [id, bytes] : ChunksOf(exported)) {
        if (id == kVideoDb) {
            written.push_back(std::move(bytes));
        }
    }
    ASSERT_EQ(written.size(), expected.size());
    for (size_t n = 0; n < written.size(); ++n) {
        // The writer pads chunks to four bytes.
        EXPECT_TRUE(written[n].size() - expected[n].size() < 4 &&
                    std::equal(expected[n].begin(), expected[n].end(), written[n].begin()))
            << "picture " << n;
    }
}

TEST_F(GroupExportOnCard, FourteenClipsToAFile) {
    std::vector<CardClipSynthOptions> clips(15);
    for (CardClipSynthOptions& clip : clips) {
        clip.main = SmallRecording(4, 2);
    }
    MakeCard(clips);
    ASSERT_TRUE(Run({RecordOf(m_base, 0, 15)}, true).done);
    KVAVICodec first;
    ASSERT_EQ(first.AVIDec::Open(Output(0, 0, true).string(), true), 0);
    EXPECT_EQ(first.GetFrameCount(), 14u * 4u);
    KVAVICodec second;
    ASSERT_EQ(second.AVIDec::Open(Output(1, 0, true).string(), true), 0);
    EXPECT_EQ(second.GetFrameCount(), 4u);
    EXPECT_FALSE(fs::exists(Output(2, 0, true)));
    EXPECT_FALSE(fs::exists(Output(0, 1, true))) << "no clips of the second channel";
}

TEST_F(GroupExportOnCard, SkippedRecordsAndClipsStillEndTheJob) {
    CardClipSynthOptions clip;
    clip.main = SmallRecording(10);
    MakeCard({clip});
    m_playList.entries.push_back(EntryOf(""));         // an entry without clips
    m_playList.entries.push_back(EntryOf("PICT0099")); // a clip that cannot be opened
    const ExportResult none = Run({}, true);
    EXPECT_TRUE(none.done);
    EXPECT_EQ(none.ids, (std::vector<uint32_t>{WM_JOB_GPSLIST, WM_JOB_DONE}));

    const ExportResult pastTheEnd = Run({RecordOf(m_base, 2, 5)}, true);
    EXPECT_TRUE(pastTheEnd.done);
    EXPECT_EQ(pastTheEnd.ids, (std::vector<uint32_t>{WM_JOB_GPSLIST, WM_JOB_DONE}));

    const ExportResult mixed = Run({RecordOf(m_base, 0, 3)}, true);
    EXPECT_TRUE(mixed.done);
    KVAVICodec exported;
    ASSERT_EQ(exported.AVIDec::Open(Output(0, 0, true).string(), true), 0);
    EXPECT_EQ(exported.GetFrameCount(), 10u);
    EXPECT_EQ(fs::directory_iterator(m_folder)->path(), Output(0, 0, true));
}

TEST_F(GroupExportOnCard, FailingDestinationsAreReportedAndLeaveNoBrokenFile) {
    CardClipSynthOptions clip;
    clip.main = SmallRecording(20);
    MakeCard({clip, clip});
    const std::vector<GroupJobRecord> records = {RecordOf(m_base, 0, 2)};

    // The disk fills up in the middle of the movie data.
    const ExportResult full =
        Run(records, false, [] { return std::make_unique<FillingDiskFile>(100 * 1024); });
    EXPECT_FALSE(full.done);
    EXPECT_EQ(CountOf(full.ids, WM_JOB_DONE), 0u) << "a failure is never done";
    EXPECT_EQ(full.report.incomplete, std::vector<std::string>{Output(0, 0, false).string()});
    EXPECT_EQ(full.boxes, std::vector<std::string>{"Make sure the disk capacity is adequate !!"});
    EXPECT_TRUE(fs::is_empty(m_folder)) << "the half-written file is removed";

    // The disk fills up just when the index and the recorder data go behind the movie
    // data of a new export over an earlier one of the same name: the earlier one stays.
    ASSERT_TRUE(Run(records, false).done);
    const Bytes earlier = ReadWholeFile(Output(0, 0, false));
    const ExportResult tail = Run(records, false, [&earlier] {
        return std::make_unique<FillingDiskFile>(static_cast<int64_t>(earlier.size()) - 200);
    });
    EXPECT_FALSE(tail.done) << "an output that could not be completed is no success";
    EXPECT_EQ(ReadWholeFile(Output(0, 0, false)), earlier);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 1);
    fs::remove(Output(0, 0, false));

    // An output that cannot be opened leaves an earlier export of the same name alone.
    {
        std::ofstream(Output(0, 0, false)) << "an earlier export";
        const ExportResult refused = Run(records, false, [] { return std::make_unique<RefusingOpenFile>(); });
        EXPECT_FALSE(refused.done);
        EXPECT_EQ(fs::file_size(Output(0, 0, false)), std::string("an earlier export").size());
    }

    // A destination folder that is not there.
    m_base = m_folder / "missing" / "F2024";
    const ExportResult missing = Run({RecordOf(m_base, 0, 2)}, false);
    EXPECT_FALSE(missing.done);
    EXPECT_EQ(CountOf(missing.ids, WM_JOB_DONE), 0u);
    EXPECT_TRUE(missing.boxes.empty());
}

TEST_F(GroupExportOnCard, AStopKeepsAnEarlierExportWholeAndNamesWhatIsNotComplete) {
    CardClipSynthOptions clip;
    clip.main = SmallRecording(20);
    MakeCard({clip, clip, clip});
    const fs::path second = m_folder / "F2024-05-17-10-31-00";
    const std::vector<GroupJobRecord> records = {RecordOf(m_base, 0, 2), RecordOf(second, 2, 1)};
    ASSERT_TRUE(Run(records, true).done);
    const Bytes earlier = ReadWholeFile(Output(0, 0, true));

    // Stopped inside the first group's second clip.
    int polls = 0;
    const ExportResult stopped = Run(records, true, {}, [&polls] { return ++polls > 25; });
    EXPECT_TRUE(stopped.done);
    EXPECT_EQ(stopped.ids.back(), WM_JOB_DONE);
    EXPECT_TRUE(stopped.report.stopped);
    EXPECT_EQ(ReadWholeFile(Output(0, 0, true)), earlier) << "the partial file never takes the name";
    EXPECT_EQ(stopped.report.incomplete,
              (std::vector<std::string>{Output(0, 0, true).string(),
                                        GroupExport::OutputName(second.string(), 0, 0, true)}));
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 2)
        << "nothing of the stopped file stays behind";
}

TEST_F(GroupExportOnCard, AClipCutOffBeforeItsIndexIsExportedAsThePlayerPlaysIt) {
    CardClipSynthOptions whole;
    whole.main = SmallRecording(20);
    whole.main.gps = {SynthGpsFix(0, 35.5, 139.75, 42, 90)};
    m_cutOff = 1;
    MakeCard({whole, whole});
    const ExportResult result = Run({RecordOf(m_base, 0, 2)}, false);
    ASSERT_TRUE(result.done);
    EXPECT_TRUE(result.report.leftOut.empty());
    KVAVICodec exported;
    ASSERT_EQ(exported.AVIDec::Open(Output(0, 0, false).string(), true), 0);
    EXPECT_EQ(exported.GetFrameCount(), 40u);
    // Only the closed clip's track: the cut one's blocks are not its own.
    uint32_t size = 0;
    uint8_t* gps = exported.GetGpsData(&size);
    EXPECT_EQ(size, 32u);
    exported.FreeData(gps);
}

TEST(JobMessageBox, GoesToTheInstalledBoxUntilItIsRemoved) {
    std::vector<std::string> shown;
    SetJobMessageBox([&shown](const std::string& text) { shown.push_back(text); });
    ShowJobMessageBox("first");
    SetJobMessageBox({});
    ShowJobMessageBox("to the debug output");
    EXPECT_EQ(shown, std::vector<std::string>{"first"});
}

TEST(GroupExport, WithoutAPlayListNothingHappens) {
    GroupExport exporter(GroupExportSetup{});
    const GroupJobRecord record{};
    EXPECT_FALSE(exporter.Run(&record, 1));
}

TEST(GroupExport, OutputNamesLabelChannelZeroCH2) {
    EXPECT_EQ(GroupExport::OutputName("/x/F1", 0, 0, true), "/x/F1-0-CH2.zeb");
    EXPECT_EQ(GroupExport::OutputName("/x/F1", 2, 1, false), "/x/F1-2-CH1.avi");
}

} // namespace
