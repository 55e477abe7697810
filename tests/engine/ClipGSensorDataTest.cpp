/*
 * Checks how raw acceleration records become the block and header that are posted for a clip.
 * Single values are scaled first, then whole records, then LoadGSensorData takes both parts from a
 * FakeMetadata codec and fills one ClipGSensorData. That struct is reused for a second clip, so a
 * load also has to clear what the previous one left.
 */
#include "core/ClipGSensorData.h"

#include "FakeMetadata.h"
#include "RecorderRecords.h"

#include <gtest/gtest.h>

TEST(ClipGSensorData, AxisValuesAreScaledCutTowardZeroAndLimited) {
    struct Case {
        int16_t value;
        uint8_t scale;
        int16_t scaled;
    };
    // The rows fit value * (20 + scale) / 20, cut toward zero and limited to 1024 either way: 3 at
    // scale 10 is 4.5 and gives 4, -3 gives -4.
    const Case cases[] = {
        {600, 0, 600}, {-700, 0, -700}, {600, 20, 1024},  {-700, 20, -1024},    {3, 10, 4},
        {-3, 10, -4},  {511, 20, 1022}, {32767, 0, 1024}, {-32768, 255, -1024}, {0, 255, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScaleGSensorValue(c.value, c.scale), c.scaled) << c.value << " " << int(c.scale);
    }
}

TEST(ClipGSensorData, BlockKeepsTheDataSizeAndScalesWholeRecords) {
    const GSensorRecord records[2] = {{17, 100, -100, 3}, {18, 1, 1, 1}};
    std::vector<uint8_t> bytes(sizeof records);
    std::memcpy(bytes.data(), records, sizeof records);
    const uint8_t scale[3] = {0, 20, 10};
    // Twelve bytes hold one 8-byte record and half of the next. The half is not scaled but comes
    // back as zeros, so the block keeps its size.
    const std::vector<uint8_t> block = ScaleGSensorRecords(bytes.data(), 12, scale);
    ASSERT_EQ(block.size(), 12u);
    GSensorRecord first;
    std::memcpy(&first, block.data(), sizeof first);
    EXPECT_EQ(first.stamp, 17);
    EXPECT_EQ(first.x, 100);
    EXPECT_EQ(first.y, -200);
    EXPECT_EQ(first.z, 4);
    for (size_t i = 8; i < 12; ++i) {
        EXPECT_EQ(block[i], 0) << i;
    }
    EXPECT_EQ(ScaleGSensorRecords(bytes.data(), 7, scale), std::vector<uint8_t>(7, 0));
    EXPECT_TRUE(ScaleGSensorRecords(nullptr, 16, scale).empty());
}

TEST(ClipGSensorData, LoadTakesTheScaleBytesBehindTheCodecsSizeField) {
    ClipGSensorData data;
    EXPECT_EQ(LoadGSensorData(nullptr, data), -1);

    FakeMetadata clip;
    const GSensorRecord record{5, 10, 20, 30};
    clip.gsensor = std::vector<uint8_t>(sizeof record);
    std::memcpy(clip.gsensor->data(), &record, sizeof record);
    // The first four bytes are filler that must not reach the result; dataSize comes from the
    // block's real 8 bytes.
    const uint8_t header[7] = {0xEE, 0xEE, 0xEE, 0xEE, 0, 10, 20};
    std::memcpy(clip.gsensorHeader, header, sizeof header);
    ASSERT_EQ(LoadGSensorData(&clip, data), 0);
    EXPECT_EQ(clip.outstanding, 0);
    EXPECT_EQ(data.dataSize, 8u);
    EXPECT_EQ(data.scale[0], 0);
    EXPECT_EQ(data.scale[1], 10);
    EXPECT_EQ(data.scale[2], 20);
    GSensorRecord scaled;
    ASSERT_EQ(data.data.size(), 8u);
    std::memcpy(&scaled, data.data.data(), sizeof scaled);
    EXPECT_EQ(scaled.x, 10);
    EXPECT_EQ(scaled.y, 30);
    EXPECT_EQ(scaled.z, 60);

    const GSensorHeader payload = std::any_cast<GSensorHeader>(GSensorHeaderPayload(data));
    EXPECT_EQ(payload.dataSize, 8u);
    EXPECT_EQ(payload.gsensorXyz[2], 20);

    FakeMetadata without;
    ASSERT_EQ(LoadGSensorData(&without, data), 0);
    EXPECT_EQ(data.dataSize, 0u);
    EXPECT_EQ(data.scale[1], 0);
    EXPECT_TRUE(data.data.empty());
}
