/*
 * Opens clips by name on a synthesised card image and compares frame counts, recorder blocks and
 * the clip header with the options the image was made from. SetUp has to write the image,
 * initialise the reader and set the window size of the entries before a test opens a codec on that
 * reader. Clip 1 holds a main and a sub recording with filled blocks; clip 2 keeps the default
 * options and serves the empty case.
 */
#include "recorder/KVCardAVICodec.h"

#include "CardImage.h"
#include "CardStatus.h"
#include "QDiskSystem.h"
#include "RecordingSynth.h"
#include "recorder/CardClipData.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

// 64 MiB into the clip. The main recording's info block carries this offset, and SetDataOffset
// takes it.
constexpr int32_t kSubOffset = 0x4000000;

template <typename Record> std::vector<uint8_t> BytesOf(const std::vector<Record>& records) {
    std::vector<uint8_t> bytes(records.size() * sizeof(Record));
    std::memcpy(bytes.data(), records.data(), bytes.size());
    return bytes;
}

// The bytes a getter returned, freed through the codec. The size is read after
// the getter has set it.
std::vector<uint8_t> Take(KVCardAVICodec& codec, uint8_t* data, const uint32_t& size) {
    if (data == nullptr) {
        return {};
    }
    std::vector<uint8_t> bytes(data, data + size);
    codec.FreeData(data);
    return bytes;
}

// The recordings differ in frame count, 40 against 20, and in camera, so a header built from the
// wrong one is noticed. GPS, sensor, IQ and user data are set for the main recording alone.
CardClipSynthOptions ClipWithSubRecording() {
    CardClipSynthOptions o;
    o.main.width = 720;
    o.main.height = 240;
    o.main.frameCount = 40;
    o.main.gps = {SynthGpsFix(0, 35.5, 139.75, 42, 90), SynthGpsNoFix(30)};
    o.main.gsensor = {{0, 10, 20, 512}, {5, -10, -20, 500}, {9, 1, 1, 1}};
    o.main.iq = {IqRecord{0, {7}}, IqRecord{25, {8}}};
    o.main.iqRecorderWord = 0x11223344;
    o.main.gsensorXyz = {3, 2, 1};
    o.main.userData = {{1, std::vector<uint8_t>(50, 0x5A)}};
    o.main.subRecordingOffset = kSubOffset;
    RecordingSynthOptions sub;
    sub.start = {26, 2, 3, 4, 5, 6};
    sub.camera = kCameraSub;
    sub.frameCount = 20;
    o.sub = sub;
    return o;
}

class CardClipCodec : public testing::Test {
protected:
    void SetUp() override {
        CardImageOptions options;
        options.clipCount = 2;
        options.clips = {ClipOf(1, m_options), ClipOf(2, CardClipSynthOptions{})};
        std::string error;
        ASSERT_TRUE(WriteCardImage(m_image.path(), options, nullptr, &error)) << error;
        ASSERT_EQ(m_reader.Init(m_image.string()), kCardOk);
        // The loop variable is a reference, since a copy of the entry would lose the new window
        // size.
        for (DirFileEntry& entry : m_reader.GetFileEntries()) {
            entry.windowSize = static_cast<uint32_t>(kCardClipSize); // as the play manager sets it
        }
    }
    static CardImageClip ClipOf(uint32_t number, const CardClipSynthOptions& content) {
        CardImageClip clip;
        clip.number = number;
        clip.writer = SynthCardClipWriter(content);
        return clip;
    }
    void TearDown() override { m_reader.CloseAll(); }

    CardClipSynthOptions m_options = ClipWithSubRecording();
    // Declared before the reader and so destroyed after it; TearDown has closed the reader by
    // then.
    ScratchFile m_image{"card-codec"};
    QDiskSystem m_reader;
};

TEST_F(CardClipCodec, HandsOutTheBlocksAndBuildsTheClipHeader) {
    const RecordingSynthOptions& main = m_options.main;
    KVCardAVICodec codec(&m_reader);
    ASSERT_EQ(codec.Open("PICT0001", true), 0);
    EXPECT_EQ(codec.GetFrameCount(), main.frameCount);

    uint32_t size = 0;
    EXPECT_EQ(Take(codec, codec.GetGpsData(&size), size), BytesOf(main.gps));
    GSensorHeader gsensor{};
    EXPECT_EQ(Take(codec, codec.ReadGSensorData(&size, reinterpret_cast<uint8_t*>(&gsensor)), size),
              BytesOf(main.gsensor));
    EXPECT_EQ(gsensor.dataSize, 3 * sizeof(GSensorRecord));
    EXPECT_EQ(gsensor.gsensorXyz[0], 3);
    EXPECT_EQ(gsensor.gsensorXyz[2], 1);
    IqHeader iq{};
    EXPECT_EQ(Take(codec, codec.GetIqData(&size, reinterpret_cast<uint8_t*>(&iq)), size), BytesOf(main.iq));
    EXPECT_EQ(iq.magic, kIdCardIq);
    EXPECT_EQ(iq.recorder, 0x11223344u);

    const std::vector<uint8_t> bytes = Take(codec, codec.GetInfoHeader(&size), size);
    ASSERT_EQ(bytes.size(), sizeof(ClipInfoHeader));
    ClipInfoHeader header{};
    std::memcpy(&header, bytes.data(), sizeof header);
    EXPECT_EQ(std::memcmp(header.magic, "0050", 4), 0);
    // The code that goes with the main recording's 720 x 240.
    EXPECT_EQ(header.resolutionCode, 3);
    EXPECT_EQ(header.frameCount, main.frameCount);
    EXPECT_EQ(header.frameRate, main.frameRate);
    EXPECT_EQ(std::memcmp(&header.start, &main.start, sizeof header.start), 0);
    EXPECT_EQ(header.clipInfo.camera, kCameraMainWithSub);
    EXPECT_EQ(header.clipInfo.subRecordingOffset, static_cast<uint32_t>(kSubOffset));

    ClipInfoBlock block{};
    EXPECT_EQ(codec.ReadInfoBlock(reinterpret_cast<uint8_t*>(&block)), 0);
    EXPECT_EQ(std::memcmp(&block, &header.clipInfo, sizeof block), 0);

    uint32_t* index = nullptr;
    uint8_t* data = nullptr;
    uint32_t indexBytes = 0;
    uint32_t dataBytes = 0;
    ASSERT_EQ(codec.LoadUserDataBlocks(&index, &indexBytes, &data, &dataBytes), 0);
    ASSERT_EQ(indexBytes, 12u);
    // One entry of three words: number 1 from the options, data offset 0, length 50.
    EXPECT_EQ(std::vector<uint32_t>(index, index + 3), (std::vector<uint32_t>{1, 0, 50}));
    EXPECT_EQ(std::vector<uint8_t>(data, data + dataBytes), std::vector<uint8_t>(50, 0x5A));
    delete[] index;
    delete[] data;

    uint8_t* joined = nullptr;
    const uint32_t first = codec.ReadCardDataBlock(&joined, 0, kCardGps, 0);
    // The second read goes behind the bytes already held and returns the new total. Its last
    // argument is added to the stamps of the records it appends: the second GPS record has stamp
    // 30, so its second copy reads 30 + 40 = 70. The buffer pointer is passed by address and may
    // change, and one FreeData covers both reads.
    EXPECT_EQ(codec.ReadCardDataBlock(&joined, first, kCardGps, 40), 2 * first);
    uint16_t stamp = 0;
    std::memcpy(&stamp, joined + first + sizeof(GpsRecord), sizeof stamp);
    EXPECT_EQ(stamp, 30 + 40);
    codec.FreeData(joined);
}

// After SetDataOffset the header shows the sub recording's start and 20 frames, while GetGpsData
// still returns the block of the main options. A negative offset is refused. The clip name is
// accepted with its extension here and without it in the other tests.
TEST_F(CardClipCodec, SubRecordingHeaderComesFromItsOffsetAndTheBlocksFromTheClip) {
    KVCardAVICodec codec(&m_reader);
    ASSERT_EQ(codec.Open("PICT0001.AVI", false), 0);
    ASSERT_TRUE(codec.SetDataOffset(kSubOffset));
    uint32_t size = 0;
    const std::vector<uint8_t> bytes = Take(codec, codec.GetInfoHeader(&size), size);
    ASSERT_EQ(bytes.size(), sizeof(ClipInfoHeader));
    ClipInfoHeader header{};
    std::memcpy(&header, bytes.data(), sizeof header);
    EXPECT_EQ(std::memcmp(&header.start, &m_options.sub->start, sizeof header.start), 0);
    EXPECT_EQ(header.frameCount, m_options.sub->frameCount);
    EXPECT_EQ(header.clipInfo.camera, kCameraSub);
    EXPECT_EQ(Take(codec, codec.GetGpsData(&size), size), BytesOf(m_options.main.gps));
    EXPECT_FALSE(codec.SetDataOffset(-1));
}

TEST_F(CardClipCodec, ClipWithEmptyBlocksHasNoRecorderData) {
    KVCardAVICodec codec(&m_reader);
    ASSERT_EQ(codec.Open("PICT0002", false), 0); // a recording without GPS or sensor data
    uint32_t size = 0;
    uint8_t header[12];
    // One buffer serves both calls, so it has the 12 bytes of the larger IQ header. The filler has
    // to survive, whereas KVAVICodec clears the sensor header when there is no data.
    std::memset(header, 0xEE, sizeof header);
    EXPECT_EQ(codec.GetGpsData(&size), nullptr);
    EXPECT_EQ(codec.ReadGSensorData(&size, header), nullptr);
    EXPECT_EQ(codec.ReadIQData(&size, header), nullptr);
    EXPECT_EQ(header[0], 0xEE) << "headers are left alone without data";
}

} // namespace
