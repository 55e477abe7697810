/*
 * Writes synthetic card clips to a scratch file and checks that the reading functions return their
 * data blocks and headers as written, and reject damaged ones. A clip is made from options and
 * opened for reading; damage is patched in through a second handle while the first is closed. Data
 * blocks sit at fixed places in the whole clip, so for a recording that starts part way in, the
 * tests read through a shifted view and pass its start along. Block buffers are handed back
 * through a pointer and freed by the caller with delete[].
 */
#include "recorder/CardClipData.h"

#include "AviFormat.h"
#include "CodecTestSupport.h"
#include "DiskFileIO.h"
#include "RecordingSynth.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A recording that starts `offset` bytes into a clip file, as the card's file
// window presents it.
class RecordingView : public FileIOInstance {
public:
    // Keeps a reference, so the clip has to outlive the view. Both share one read position: using
    // the clip directly moves the view as well.
    RecordingView(FileIOInstance& clip, int64_t offset) : m_clip(clip), m_offset(offset) {}
    bool Open(const std::string&, const std::string&) override { return m_clip.IsOpen(); }
    int64_t Read(void* buffer, size_t n) override { return m_clip.Read(buffer, n); }
    int64_t Write(const void* buffer, size_t n) override { return m_clip.Write(buffer, n); }
    // For a position from the beginning: with a view at 0x4000000, seeking to 16 moves the clip to
    // 0x4000010 and returns 16. A failed seek comes back as -1.
    int64_t Seek(int64_t offset, SeekOrigin origin) override {
        return m_clip.Seek(offset + m_offset, origin) < 0 ? -1 : offset;
    }
    // The reverse of Seek: takes the view's start off the clip's position.
    int64_t Tell(SeekOrigin selector) override { return m_clip.Tell(selector) - m_offset; }
    // The clip belongs to the caller and stays open.
    void Close() override {}
    bool IsOpen() const override { return m_clip.IsOpen(); }

private:
    FileIOInstance& m_clip;
    int64_t m_offset;
};

// Three records of 32 bytes, 96 in all, with one lacking a fix in the middle.
std::vector<GpsRecord> ThreeFixes() {
    return {SynthGpsFix(0, 35.5, 139.75, 40, 0), SynthGpsNoFix(30), SynthGpsFix(60, 35.6, 139.8, 41, 10)};
}

// The stamp is the first two bytes of a record. It is copied out because a byte buffer promises no
// alignment for a u16.
uint16_t StampAt(const uint8_t* records, size_t recordSize, size_t i) {
    uint16_t stamp = 0;
    std::memcpy(&stamp, records + i * recordSize, sizeof stamp);
    return stamp;
}

class CardClip : public testing::Test {
protected:
    // Writes the clip as a sparse file and opens it for reading.
    void Make(const CardClipSynthOptions& options) {
        // Closed first, so a test can call Make again and replace the clip.
        m_file.Close();
        DiskFileIO out;
        ASSERT_TRUE(out.Open(m_path.string(), "w+b"));
        ASSERT_TRUE(WriteCardClip(out, 0, options));
        out.Close();
        // Blocks are looked up at fixed offsets in a full-size clip, so a shorter file would spoil
        // the tests.
        ASSERT_EQ(fs::file_size(m_path), kCardClipSize);
        ASSERT_TRUE(m_file.Open(m_path.string(), "rb"));
    }
    // Overwrites bytes of the clip.
    void Patch(uint64_t offset, const void* bytes, size_t size) {
        m_file.Close();
        DiskFileIO out;
        // "r+b" keeps the rest of the clip, where "w+b" would empty it. The reading handle is
        // closed meanwhile and opened afresh, so it holds no old bytes.
        ASSERT_TRUE(out.Open(m_path.string(), "r+b"));
        ASSERT_EQ(out.Seek(static_cast<int64_t>(offset), SeekOrigin::Begin), static_cast<int64_t>(offset));
        ASSERT_EQ(out.Write(bytes, size), static_cast<int64_t>(size));
        out.Close();
        ASSERT_TRUE(m_file.Open(m_path.string(), "rb"));
    }

    // The order counts: the path is built from the folder, and the file, declared last, is closed
    // before the folder object goes.
    ScratchFolder m_dir{"cardclip"};
    fs::path m_path = m_dir / "PICT0001.AVI";
    DiskFileIO m_file;
};

TEST_F(CardClip, GpsBlockIsReadAppendedAndShifted) {
    CardClipSynthOptions o;
    o.main.gps = ThreeFixes();
    Make(o);
    uint8_t* buffer = nullptr;
    EXPECT_EQ(ReadCardDataBlock(m_file, 0, &buffer, 0, kCardGps, 0), 96u);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(std::memcmp(buffer, o.main.gps.data(), 96), 0);
    // A joined export: the same clip again, 300 frames later.
    EXPECT_EQ(ReadCardDataBlock(m_file, 0, &buffer, 96, kCardGps, 300), 192u);
    EXPECT_EQ(std::memcmp(buffer, o.main.gps.data(), 96), 0);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(StampAt(buffer + 96, sizeof(GpsRecord), i), o.main.gps[i].stamp + 300);
    }
    // The shift touches the two stamp bytes; the other 30 of the record stay as they were.
    EXPECT_EQ(std::memcmp(buffer + 96 + 2, reinterpret_cast<const uint8_t*>(o.main.gps.data()) + 2, 30), 0);
    delete[] buffer;
}

TEST_F(CardClip, ImageDataShiftEndsAtTheFirstLaterZeroStampButAllRecordsAreCopied) {
    CardClipSynthOptions o;
    o.main.iq = {IqRecord{0, {1}}, IqRecord{5, {2}}, IqRecord{9, {3}}, IqRecord{0, {4}}, IqRecord{20, {5}}};
    o.main.iqRecorderWord = 0x01020304;
    o.main.gsensor = {{0, 1, 2, 3}, {3, 4, 5, 6}};
    Make(o);
    uint8_t* buffer = nullptr;
    ASSERT_EQ(ReadCardDataBlock(m_file, 0, &buffer, 0, kCardIq, 100), 5 * sizeof(IqRecord));
    // Shifting by 100 turns 0, 5, 9 into 100, 105, 109. The zero in the first record is shifted
    // like the others; the one in the fourth ends the shifting, so 20 stays 20.
    const std::vector<uint16_t> expected = {100, 105, 109, 0, 20};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(StampAt(buffer, sizeof(IqRecord), i), expected[i]) << "record " << i;
        // The byte after the stamp numbers the records 1 to 5, which shows that the unshifted ones
        // were copied too.
        EXPECT_EQ(buffer[i * sizeof(IqRecord) + 2], i + 1);
    }
    delete[] buffer;

    buffer = nullptr;
    // Two records of 8 bytes. 0 - 3 wraps to 65533 = 0xFFFD, and 3 - 3 gives 0.
    ASSERT_EQ(ReadCardDataBlock(m_file, 0, &buffer, 0, kCardGSensor, -3), 16u);
    EXPECT_EQ(StampAt(buffer, sizeof(GSensorRecord), 0), 0xFFFD) << "the stamp wraps as a u16";
    EXPECT_EQ(StampAt(buffer, sizeof(GSensorRecord), 1), 0);
    delete[] buffer;

    IqHeader iq{};
    EXPECT_EQ(ReadCardIqHeader(m_file, 0, reinterpret_cast<uint8_t*>(&iq)), 0);
    EXPECT_EQ(iq.magic, kIdCardIq);
    // The header's size counts bytes, not records.
    EXPECT_EQ(iq.size, 5 * sizeof(IqRecord));
    EXPECT_EQ(iq.recorder, 0x01020304u);
}

TEST_F(CardClip, EmptyWrongOrOversizedBlocksGiveNothing) {
    CardClipSynthOptions o;
    o.main.gps = ThreeFixes();
    Make(o); // acceleration and image-data blocks: right magic, size 0
    uint8_t* buffer = nullptr;
    EXPECT_EQ(ReadCardDataBlock(m_file, 0, &buffer, 0, kCardGSensor, 0), 0u);
    EXPECT_EQ(ReadCardDataBlock(m_file, 0, &buffer, 0, kCardIq, 0), 0u);
    EXPECT_EQ(ReadCardDataBlock(m_file, 0, &buffer, 0, 'x', 0), 0u);
    EXPECT_EQ(buffer, nullptr);
    // The GPS block is valid here, so a result of 50 means that nothing was appended and the given
    // offset came back.
    EXPECT_EQ(ReadCardDataBlock(m_file, 0, &buffer, 50, kCardGps, 0), 50u)
        << "append offset without a buffer";

    // One byte more than fits between the first record and the end of the block's span.
    const CardDataBlock oversized{kIdCardGps, kCardDataBlockSpan - kCardGpsRecordsOffset + 1};
    Patch(kCardGpsBlockOffset, &oversized, sizeof oversized);
    EXPECT_EQ(ReadCardDataBlock(m_file, 0, &buffer, 0, kCardGps, 0), 0u);
    // A size this large would slip through a limit check that adds in 32 bits: 0xFFFFFFF0 + 0x20
    // wraps to 0x10.
    const CardDataBlock huge{kIdCardGps, 0xFFFFFFF0};
    Patch(kCardGpsBlockOffset, &huge, sizeof huge);
    EXPECT_EQ(ReadCardDataBlock(m_file, 0, &buffer, 0, kCardGps, 0), 0u);
    const CardDataBlock wrongMagic{kIdCardGSensor, 96};
    Patch(kCardGpsBlockOffset, &wrongMagic, sizeof wrongMagic);
    EXPECT_EQ(ReadCardDataBlock(m_file, 0, &buffer, 0, kCardGps, 0), 0u);
    // The largest size that fits must still be accepted, which pins the limit from the other side.
    const CardDataBlock fullSpan{kIdCardGps, kCardDataBlockSpan - kCardGpsRecordsOffset};
    Patch(kCardGpsBlockOffset, &fullSpan, sizeof fullSpan);
    EXPECT_EQ(ReadCardDataBlock(m_file, 0, &buffer, 0, kCardGps, 0), fullSpan.size) << "up to the clip's end";
    delete[] buffer;
}

TEST_F(CardClip, ClipInfoHeaderFromTheFixedOffsets) {
    CardClipSynthOptions o;
    o.main.width = 640;
    o.main.height = 360;
    o.main.frameCount = 40;
    o.main.frameRate = 20;
    o.main.start = {25, 12, 31, 23, 59, 58};
    o.main.recorderByte = 0x5C;
    o.main.gsensorXyz = {4, 5, 6};
    Make(o);
    ClipInfoHeader header{};
    ASSERT_TRUE(BuildCardClipInfoHeader(m_file, header));
    const ClipInfoHeader synth = SynthClipInfoHeader(o.main);
    EXPECT_EQ(std::memcmp(header.magic, "0050", 4), 0);
    EXPECT_EQ(header.resolutionCode, 6);
    EXPECT_EQ(header.frameRate, 20);
    EXPECT_EQ(std::memcmp(&header.start, &o.main.start, sizeof header.start), 0);
    EXPECT_EQ(header.frameCount, 40u);
    EXPECT_EQ(header.noFrames, 0);
    EXPECT_EQ(header.recorderByte, 0x5C);
    EXPECT_EQ(std::memcmp(&header.clipInfo, &synth.clipInfo, sizeof header.clipInfo), 0);
    EXPECT_EQ(header.entryIndex, 0);
    EXPECT_EQ(header.lockByte, 0);
    EXPECT_EQ(header.channel, 0);
    EXPECT_EQ(header.sizeMiB, 0) << "a small recording ends in its first MiB";

    GSensorHeader gsensor{};
    EXPECT_EQ(ReadCardGSensorHeader(m_file, reinterpret_cast<uint8_t*>(&gsensor)), 0);
    EXPECT_EQ(gsensor.dataSize, 0u);
    EXPECT_EQ(gsensor.gsensorXyz[0], 4);
    EXPECT_EQ(gsensor.gsensorXyz[2], 6);
    uint8_t block[sizeof(ClipInfoBlock)];
    EXPECT_EQ(ReadCardClipInfoBlock(m_file, block), 0);
    EXPECT_EQ(std::memcmp(block, &synth.clipInfo, sizeof block), 0);
    EXPECT_EQ(ReadCardClipInfoBlock(m_file, nullptr), -1);

    // The size rule reads the last index entry: move it to 3 MiB.
    uint32_t listSize = 0;
    // The list's size counts from its type code, so the index chunk starts at kRecMovieCodeOffset
    // + listSize. Its own size follows 4 bytes in, and its entries 8 bytes in.
    ASSERT_EQ(m_file.Seek(kRecMovieListOffset + 4, SeekOrigin::Begin), kRecMovieListOffset + 4);
    ASSERT_EQ(m_file.Read(&listSize, 4), 4);
    uint32_t indexBytes = 0;
    ASSERT_EQ(m_file.Seek(kRecMovieCodeOffset + int64_t{listSize} + 4, SeekOrigin::Begin),
              kRecMovieCodeOffset + int64_t{listSize} + 4);
    ASSERT_EQ(m_file.Read(&indexBytes, 4), 4);
    const uint32_t lastOffset = 3u << 20;
    // An AVI index entry is 16 bytes with the offset at byte 8, so the last offset lies 8 bytes
    // before the index ends. 3 << 20 is 3 MiB.
    Patch(kRecMovieCodeOffset + uint64_t{listSize} + 8 + indexBytes - 8, &lastOffset, 4);
    ASSERT_TRUE(BuildCardClipInfoHeader(m_file, header));
    EXPECT_EQ(header.sizeMiB, 3);
}

TEST_F(CardClip, RecordingWithoutIndexReportsNoFrames) {
    CardClipSynthOptions o;
    o.main.withIndex = false;
    Make(o);
    ClipInfoHeader header{};
    ASSERT_TRUE(BuildCardClipInfoHeader(m_file, header));
    EXPECT_EQ(header.frameCount, 0u);
    EXPECT_EQ(header.noFrames, 1);
    EXPECT_EQ(header.sizeMiB, 0);

    // With frames but a movie list said to run past the clip, it reads the same
    // (the player scans it), and is not lost from the card's list.
    o.main.withIndex = true;
    o.main.frameCount = 40;
    for (const uint32_t listSize : {0xFFFFFFFFu, 0x08000000u}) { // never closed; a whole card clip
        Make(o);
        Patch(kRecMovieListOffset + 4, &listSize, sizeof listSize);
        ASSERT_TRUE(BuildCardClipInfoHeader(m_file, header)) << listSize;
        // The 40 frames are in the clip, but the index that counts them would follow the list, and
        // the damaged list size leads past the clip's end.
        EXPECT_EQ(header.frameCount, 0u);
        EXPECT_EQ(header.noFrames, 1);
    }
}

TEST_F(CardClip, SubRecordingReadsItsHeaderFromItsStartAndTheBlocksFromTheClip) {
    CardClipSynthOptions o;
    o.main.gps = ThreeFixes();
    // 0x4000000 is 64 MiB, half of a card clip's 128 MiB.
    o.main.subRecordingOffset = 0x4000000;
    RecordingSynthOptions sub;
    sub.start = {26, 1, 2, 3, 4, 5};
    sub.camera = kCameraSub;
    o.sub = sub;
    Make(o);
    RecordingView view(m_file, 0x4000000);
    ClipInfoHeader header{};
    ASSERT_TRUE(BuildCardClipInfoHeader(view, header));
    EXPECT_EQ(std::memcmp(&header.start, &sub.start, sizeof header.start), 0);
    EXPECT_EQ(header.clipInfo.camera, kCameraSub);
    uint8_t* buffer = nullptr;
    // The second argument is where the view starts in the clip; the block's place is worked out
    // relative to it.
    ASSERT_EQ(ReadCardDataBlock(view, 0x4000000, &buffer, 0, kCardGps, 0), 96u);
    EXPECT_EQ(std::memcmp(buffer, o.main.gps.data(), 96), 0);
    delete[] buffer;
    EXPECT_EQ(ReadCardDataBlock(view, 0x7FF9000, &buffer, 0, kCardGps, 0), 0u) << "block before the view";
}

TEST(CardClipFile, FailedReadsAreReported) {
    DiskFileIO closed;
    ClipInfoHeader header{};
    EXPECT_FALSE(BuildCardClipInfoHeader(closed, header));
    uint8_t gsensor[7];
    // Filled with a value other than zero, so the zeros found afterwards show that a failed read
    // clears the output.
    std::memset(gsensor, 0xEE, sizeof gsensor);
    EXPECT_EQ(ReadCardGSensorHeader(closed, gsensor), -1);
    EXPECT_EQ(std::vector<uint8_t>(gsensor, gsensor + 7), std::vector<uint8_t>(7, 0));
    uint8_t iq[12];
    EXPECT_EQ(ReadCardIqHeader(closed, 0, iq), -1);
    uint8_t* buffer = nullptr;
    EXPECT_EQ(ReadCardDataBlock(closed, 0, &buffer, 0, kCardGps, 0), 0u);
}

} // namespace
