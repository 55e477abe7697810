/*
 * Runs KVAVICodec on recordings synthesised from a RecordingSynthOptions and compares what it
 * hands back with those same options. The fixture writes the files and can append hand-made chunks
 * for the malformed cases. Blocks from the getters mostly go through Take, which copies and frees
 * them, while the arrays from LoadUserDataBlocks are released with delete[]. One test carries a
 * recording through the writing side of a second codec and reads the export back with a third.
 */
#include "recorder/KVAVICodec.h"

#include "CodecTestSupport.h"
#include "RecordingSynth.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Copies the records with their layout in memory, which has to be the layout in the file for the
// comparisons to hold. Record must be trivially copyable.
template <typename Record> std::vector<uint8_t> BytesOf(const std::vector<Record>& records) {
    std::vector<uint8_t> bytes(records.size() * sizeof(Record));
    std::memcpy(bytes.data(), records.data(), bytes.size());
    return bytes;
}

// The bytes a getter returned, freed through the codec. The size is read after
// the getter has set it.
std::vector<uint8_t> Take(KVAVICodec& codec, uint8_t* data, const uint32_t& size) {
    // The size comes in by reference because the getter that fills it is called in the same
    // argument list, where the order of evaluation is not fixed: a copy might be taken too early.
    // On null the size is not looked at.
    if (data == nullptr) {
        return {};
    }
    std::vector<uint8_t> bytes(data, data + size);
    codec.FreeData(data);
    return bytes;
}

// The records of a block differ from one another, so a swapped or shifted block is noticed. The
// middle GPS record has no fix and must come back like the others.
RecordingSynthOptions WithRecorderData() {
    RecordingSynthOptions o;
    o.frameCount = 45;
    o.gps = {SynthGpsFix(0, 35.5, 139.75, 42.0, 90), SynthGpsNoFix(15),
             SynthGpsFix(30, -33.8, -151.2, 5.0, 180)};
    o.gsensor = {{0, 1, 2, 512}, {10, -3, 4, 500}, {20, 7, -8, 520}};
    o.iq = {IqRecord{0, {1}}, IqRecord{12, {2}}};
    o.iqRecorderWord = 0xA5A5A5A5;
    o.gsensorXyz = {9, 8, 7};
    o.userData = {{0, std::vector<uint8_t>(20, 0x11)}};
    return o;
}

class RecordingFile : public testing::Test {
protected:
    fs::path Write(const RecordingSynthOptions& options, const std::string& name = "clip.avi") {
        const fs::path path = m_dir / name;
        EXPECT_TRUE(WriteRecording(path, options));
        return path;
    }
    // Appends raw top-level chunks behind what the file holds.
    static void Append(const fs::path& path, const std::vector<uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    // Lays out code, size and data. The size is passed apart from the data so that a test can
    // claim more than it supplies, such as 1000 for 4 bytes. The id has to be a literal of four
    // characters plus its terminator. No pad byte is added, so the data should have an even
    // length.
    static std::vector<uint8_t> Chunk(const char (&id)[5], uint32_t size, std::vector<uint8_t> data) {
        std::vector<uint8_t> out(8 + data.size());
        const uint32_t code = FourCC(id);
        std::memcpy(out.data(), &code, 4);
        std::memcpy(out.data() + 4, &size, 4);
        std::copy(data.begin(), data.end(), out.begin() + 8);
        return out;
    }

    ScratchFolder m_dir{"kvavicodec"};
};

TEST_F(RecordingFile, HandsOutTheRecorderChunks) {
    const RecordingSynthOptions o = WithRecorderData();
    KVAVICodec codec;
    ASSERT_EQ(codec.Open(Write(o).string(), true), 0);
    uint32_t size = 0;
    EXPECT_EQ(Take(codec, codec.GetGpsData(&size), size), BytesOf(o.gps));

    GSensorHeader gsensorHeader{};
    // Filled with 0xEE so that a field the codec did not write cannot pass for a zero.
    std::memset(&gsensorHeader, 0xEE, sizeof gsensorHeader);
    EXPECT_EQ(Take(codec, codec.GetGSensorData(&size, reinterpret_cast<uint8_t*>(&gsensorHeader)), size),
              BytesOf(o.gsensor));
    EXPECT_EQ(gsensorHeader.dataSize, o.gsensor.size() * sizeof(GSensorRecord));
    EXPECT_EQ(gsensorHeader.gsensorXyz[0], 9);
    EXPECT_EQ(gsensorHeader.gsensorXyz[2], 7);

    IqHeader iqHeader{};
    EXPECT_EQ(Take(codec, codec.GetIqData(&size, reinterpret_cast<uint8_t*>(&iqHeader)), size),
              BytesOf(o.iq));
    EXPECT_EQ(iqHeader.magic, kIdCardIq);
    EXPECT_EQ(iqHeader.recorder, 0xA5A5A5A5u);
    EXPECT_EQ(Take(codec, codec.GetIqData(&size, nullptr), size), BytesOf(o.iq)) << "header is optional";

    const std::vector<uint8_t> info = Take(codec, codec.GetInfoHeader(&size), size);
    ASSERT_EQ(info.size(), sizeof(ClipInfoHeader));
    ClipInfoHeader expected = SynthClipInfoHeader(o);
    ClipInfoHeader got{};
    std::memcpy(&got, info.data(), sizeof got);
    expected.sizeMiB = got.sizeMiB; // worked out by the synthesiser from its index
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0);
    EXPECT_EQ(std::memcmp(got.magic, "0050", 4), 0);
    // Close is qualified because the codec has a reading side, AVIDec, and a writing side, AVIEnc,
    // and each is closed by itself.
    codec.AVIDec::Close();
    EXPECT_EQ(codec.GetGpsData(&size), nullptr) << "nothing without an open reader";
}

// With the chunks missing, the getters return null and leave size at 77, yet GetGSensorData clears
// the seven header bytes. KVCardAVICodec differs here: it leaves the caller's header as it was.
TEST_F(RecordingFile, FileWithoutRecorderChunksHasNoData) {
    RecordingSynthOptions o = WithRecorderData();
    o.recorderChunks = false;
    KVAVICodec codec;
    ASSERT_EQ(codec.Open(Write(o).string(), false), 0);
    uint32_t size = 77;
    uint8_t header[7];
    std::memset(header, 0xEE, sizeof header);
    EXPECT_EQ(codec.GetGpsData(&size), nullptr);
    EXPECT_EQ(codec.GetGSensorData(&size, header), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(header, header + 7), std::vector<uint8_t>(7, 0));
    EXPECT_EQ(codec.GetInfoHeader(&size), nullptr);
    EXPECT_EQ(size, 77u);
    codec.FreeData(nullptr);
}

// The synthesised part has no recorder chunks, so whatever a getter returns comes from the
// appended ones. A chunk of size 0 ends the walk and hides the gps1 behind it; a gps1 that claims
// 1000 bytes with 4 present is refused.
TEST_F(RecordingFile, WalkStopsAtAnEmptyChunkAndRefusesChunksPastTheEnd) {
    RecordingSynthOptions o = WithRecorderData();
    o.recorderChunks = false;
    const fs::path emptyFirst = Write(o, "empty_first.avi");
    Append(emptyFirst, Chunk("JUNK", 0, {}));
    Append(emptyFirst, Chunk("gps1", 4, {1, 2, 3, 4}));
    const fs::path pastEnd = Write(o, "past_end.avi");
    Append(pastEnd, Chunk("gps1", 1000, {1, 2, 3, 4}));
    const fs::path shortChunks = Write(o, "short.avi");
    // Supplies four of the header's seven bytes; the codec has to return the other three as zero.
    // The 0x18 = 24 in it does not match the 8 bytes of gsr1, and the size handed out is that of
    // the chunk.
    Append(shortChunks, Chunk("gsrh", 4, {0x18, 0, 0, 0}));
    Append(shortChunks, Chunk("gsr1", 8, std::vector<uint8_t>(8, 5)));
    Append(shortChunks, Chunk("kvh1", 4, {'0', '0', '5', '0'}));

    uint32_t size = 0;
    KVAVICodec codec;
    // The same codec is opened three times without a Close in between, so Open has to let go of
    // the earlier file itself.
    ASSERT_EQ(codec.Open(emptyFirst.string(), false), 0);
    EXPECT_EQ(codec.GetGpsData(&size), nullptr);
    ASSERT_EQ(codec.Open(pastEnd.string(), false), 0);
    EXPECT_EQ(codec.GetGpsData(&size), nullptr);

    ASSERT_EQ(codec.Open(shortChunks.string(), false), 0);
    uint8_t header[7];
    std::memset(header, 0xEE, sizeof header);
    EXPECT_EQ(Take(codec, codec.GetGSensorData(&size, header), size), std::vector<uint8_t>(8, 5));
    EXPECT_EQ(std::vector<uint8_t>(header, header + 7), (std::vector<uint8_t>{0x18, 0, 0, 0, 0, 0, 0}));
    uint8_t* info = codec.GetInfoHeader(&size);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(size, 4u);
    ClipInfoHeader whole{};
    std::memcpy(&whole, info, sizeof whole); // the buffer holds a whole header
    codec.FreeData(info);
    // The chunk supplied just the first 4 bytes, so the rest of the header has to read as zero.
    EXPECT_EQ(whole.frameCount, 0u);
}

TEST_F(RecordingFile, ExportCarriesPicturesSoundAndRecorderChunks) {
    const RecordingSynthOptions o = WithRecorderData();
    KVAVICodec source;
    ASSERT_EQ(source.Open(Write(o).string(), true), 0);

    const fs::path exported = m_dir / "export.zeb";
    KVAVICodec target;
    const VideoFormat video = *source.GetVideoFormat();
    const AudioFormat audio{kAudioFormat16Mono, 8080};
    ASSERT_EQ(target.OpenOwnForm(exported.string(), video, AVIEnc::MjpegCodec(), 30, audio), 0);
    VideoFrame* frame = nullptr;
    uint32_t frames = 0;
    // The same pointer goes into each call, and the frame is released once, after the loop has
    // ended.
    while (source.ReadVideoFrame(&frame, 0) != nullptr) {
        ASSERT_EQ(target.WriteVideoFrame(*frame), 0);
        ++frames;
    }
    source.ReleaseVideoFrame(frame);
    EXPECT_EQ(frames, o.frameCount);
    AudioFrame* sound = AllocAudioFrame(audio, 1600);
    ASSERT_NE(sound, nullptr);
    ASSERT_EQ(target.WriteAudioFrame(*sound), 0);
    FreeAudioFrame(sound);
    // Pictures and sound are finished first; the recorder chunks follow, and AVIEnc::Close comes
    // last.
    ASSERT_EQ(target.FinishSegment(), 0);

    uint32_t size = 0;
    uint8_t gsensorHeader[7];
    uint8_t iqHeader[12];
    const std::vector<uint8_t> gps = Take(source, source.GetGpsData(&size), size);
    const std::vector<uint8_t> gsensor = Take(source, source.GetGSensorData(&size, gsensorHeader), size);
    const std::vector<uint8_t> iq = Take(source, source.GetIqData(&size, iqHeader), size);
    ClipInfoHeader info = SynthClipInfoHeader(o);
    info.channel = 1;
    EXPECT_EQ(target.WriteGpsChunk(gps.data(), static_cast<uint32_t>(gps.size())), 0);
    EXPECT_EQ(target.WriteGSensorChunks(gsensor.data(), static_cast<uint32_t>(gsensor.size()), gsensorHeader),
              0);
    EXPECT_EQ(target.WriteIqChunks(nullptr, 0, iqHeader), 0) << "no data: no chunk";
    EXPECT_EQ(target.WriteInfoChunk(info), 0);
    EXPECT_EQ(target.AVIEnc::Close(), 0);

    KVAVICodec reread;
    ASSERT_EQ(reread.Open(exported.string(), true), 0);
    EXPECT_EQ(reread.GetFrameCount(), o.frameCount);
    EXPECT_EQ(Take(reread, reread.GetGpsData(&size), size), gps);
    uint8_t rereadHeader[7];
    EXPECT_EQ(Take(reread, reread.GetGSensorData(&size, rereadHeader), size), gsensor);
    EXPECT_EQ(std::memcmp(rereadHeader, gsensorHeader, 7), 0);
    EXPECT_EQ(reread.GetIqData(&size, iqHeader), nullptr);
    const std::vector<uint8_t> rereadInfo = Take(reread, reread.GetInfoHeader(&size), size);
    ASSERT_EQ(rereadInfo.size(), sizeof info);
    // Unlike in the test of a synthesised file, sizeMiB is compared too, because WriteInfoChunk
    // was given the complete header.
    EXPECT_EQ(std::memcmp(rereadInfo.data(), &info, sizeof info), 0);

    // ffprobe reads the RIFF form of the same export, recorder chunks and all.
    const fs::path avi = m_dir / "export.avi";
    std::vector<uint8_t> bytes = ReadWholeFile(exported);
    ASSERT_EQ(std::memcmp(bytes.data(), "KVFF", 4), 0);
    std::memcpy(bytes.data(), "RIFF", 4);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before ffprobe opens it.
    std::ofstream(avi, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto probe = RunOutsideTool("ffprobe -v error -count_frames -select_streams v -show_entries "
                                      "stream=codec_name,nb_read_frames -of csv=p=0 " +
                                      ShellQuoted(avi));
    ASSERT_TRUE(probe.has_value()) << "ffprobe failed or is missing";
    EXPECT_EQ(*probe, "mjpeg," + std::to_string(o.frameCount) + "\n");
}

TEST_F(RecordingFile, CollectsUserDataTrailersBehindAudioChunks) {
    RecordingSynthOptions o;
    o.frameRate = 1;
    o.frameCount = 60; // one frame and one audio chunk a second
    o.audioBlocksPerChunk = 1;
    std::vector<uint8_t> first(100);
    for (size_t i = 0; i < first.size(); ++i) {
        first[i] = static_cast<uint8_t>(i);
    }
    o.userData = {{5, first}, {40, std::vector<uint8_t>(30, 0xAB)}};
    KVAVICodec codec;
    ASSERT_EQ(codec.Open(Write(o).string(), true), 0);

    uint32_t* index = nullptr;
    uint8_t* data = nullptr;
    uint32_t indexBytes = 0;
    uint32_t dataBytes = 0;
    ASSERT_EQ(codec.LoadUserDataBlocks(&index, &indexBytes, &data, &dataBytes), 0);
    ASSERT_NE(index, nullptr);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(indexBytes, 24u);
    EXPECT_EQ(dataBytes, 130u);
    // An index entry is three words: the number given in the options, the offset in data and the
    // length. The second block starts at 100, where the first one ends, so two entries make 24
    // bytes of index and 130 bytes of data.
    EXPECT_EQ(std::vector<uint32_t>(index, index + 6), (std::vector<uint32_t>{5, 0, 100, 40, 100, 30}));
    EXPECT_EQ(std::vector<uint8_t>(data, data + 100), first);
    EXPECT_EQ(std::vector<uint8_t>(data + 100, data + 130), std::vector<uint8_t>(30, 0xAB));
    delete[] index;
    delete[] data;
    EXPECT_EQ(codec.LoadUserDataBlocks(&index, nullptr, &data, &dataBytes), -1);

    o.userData.clear();
    ASSERT_EQ(codec.Open(Write(o, "plain.avi").string(), true), 0);
    // Any non-null value will do: the checks below then show that the codec itself sets the
    // pointer to null when there are no blocks.
    index = reinterpret_cast<uint32_t*>(&indexBytes);
    ASSERT_EQ(codec.LoadUserDataBlocks(&index, &indexBytes, &data, &dataBytes), 0);
    EXPECT_EQ(index, nullptr);
    EXPECT_EQ(data, nullptr);
    codec.AVIDec::Close();
    EXPECT_EQ(codec.LoadUserDataBlocks(&index, &indexBytes, &data, &dataBytes), -1);
}

} // namespace
