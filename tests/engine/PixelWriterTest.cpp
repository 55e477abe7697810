/*
 * Checks the bytes that pixel writers put into caller-owned buffers for packed RGB, packed YUV and
 * planar YUV. Each test sets a colour first, where it needs one, then writes through the packed or
 * planar calls and compares raw bytes. Buffers are prefilled with known values, so a write that
 * should not happen shows up as a changed byte.
 */
#include "video/CBasePixel.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

namespace {

uint16_t PackedAfterWrite(CBasePixel& writer, const PixelColor& color) {
    writer.SetForeColor(color);
    uint8_t pixel[2] = {0, 0};
    writer.WritePackedFore(pixel);
    // Joins the bytes low first, so the expected values hold whatever the host's byte order.
    return static_cast<uint16_t>(pixel[0] | (pixel[1] << 8));
}

} // namespace

TEST(PixelWriter, SixteenBitWritersPackRedHighLowByteFirst) {
    CPixelRGB565 rgb565;
    EXPECT_EQ(PackedAfterWrite(rgb565, {255, 255, 255}), 0xFFFF);
    // Red 128 >> 3 = 16 gives 0x8000, green 64 >> 2 = 16 gives 0x0200 and blue 32 >> 3 = 4 gives
    // 0x0004.
    EXPECT_EQ(PackedAfterWrite(rgb565, {128, 64, 32}), 0x8204);
    CPixelRGB555 rgb555;
    EXPECT_EQ(PackedAfterWrite(rgb555, {255, 0, 0}), 0x7C00);
    EXPECT_EQ(PackedAfterWrite(rgb555, {0, 0, 255}), 0x001F);
}

TEST(PixelWriter, RgbWritersStoreBlueFirstAndOnlyRgb24DrawsAnOutline) {
    const PixelColor fore{10, 20, 30};
    const PixelColor back{40, 50, 60};

    CPixelRGB32 rgb32;
    rgb32.SetForeColor(fore);
    rgb32.SetBackColor(back);
    uint8_t pixel32[4] = {9, 9, 9, 9};
    rgb32.WritePackedFore(pixel32);
    EXPECT_EQ(std::vector<uint8_t>(pixel32, pixel32 + 4), (std::vector<uint8_t>{30, 20, 10, 0}));
    rgb32.WritePackedBack(pixel32);
    // The back write must leave the fore bytes in place: 60, 50, 40 here would mean an outline was
    // drawn.
    EXPECT_EQ(std::vector<uint8_t>(pixel32, pixel32 + 4), (std::vector<uint8_t>{30, 20, 10, 0}));

    CPixelRGB24 rgb24;
    rgb24.SetForeColor(fore);
    rgb24.SetBackColor(back);
    uint8_t pixel24[3] = {0, 0, 0};
    rgb24.WritePackedBack(pixel24);
    EXPECT_EQ(std::vector<uint8_t>(pixel24, pixel24 + 3), (std::vector<uint8_t>{60, 50, 40}));
    rgb24.WritePackedFore(pixel24);
    EXPECT_EQ(std::vector<uint8_t>(pixel24, pixel24 + 3), (std::vector<uint8_t>{30, 20, 10}));

    CPixelRGB565 rgb565;
    rgb565.SetBackColor(back);
    uint8_t pixel16[2] = {7, 7};
    rgb565.WritePackedBack(pixel16);
    EXPECT_EQ(pixel16[0], 7);
    EXPECT_EQ(pixel16[1], 7);

    CPixelRGB8 rgb8;
    uint8_t pixel8 = 0;
    rgb8.WritePackedFore(&pixel8);
    // No colour was set on this writer, so the 10 does not come from fore, whose red is also 10.
    EXPECT_EQ(pixel8, 10);
}

TEST(PixelWriter, InvertComplementsExactlyBytesPerPixel) {
    CPixelRGB24 writer;
    writer.SetBytesPerPixel(3);
    // The fourth byte lies past the three-byte pixel and must keep 0x55.
    uint8_t bytes[4] = {0x00, 0x0F, 0xF0, 0x55};
    writer.InvertPixel(bytes);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 4), (std::vector<uint8_t>{0xFF, 0xF0, 0x0F, 0x55}));
}

TEST(PixelWriter, YuvPlanarPixelWritesLumaAndItsShareOfTheChromaSample) {
    CPixelYUV422 writer;
    writer.SetForeColor({235, 16, 240});
    writer.SetBackColor({1, 2, 3});
    std::vector<uint8_t> y(720, 0), u(360, 0), v(360, 0);

    // Caption at x = 430: column 0 is frame column 430 (even, U), column 1 is 431 (odd, V).
    writer.WritePlanarFore(y.data(), u.data(), v.data(), 0, 430);
    EXPECT_EQ(y[430], 235);
    EXPECT_EQ(u[215], 16);
    EXPECT_EQ(v[215], 0);
    writer.WritePlanarFore(y.data(), u.data(), v.data(), 1, 430);
    EXPECT_EQ(y[431], 235);
    EXPECT_EQ(v[215], 240);

    // A caption at an odd column: the chroma sample follows the frame column.
    writer.WritePlanarBack(y.data(), u.data(), v.data(), 1, 45);
    // 45 + 1 = 46 is even, so U goes to 46 / 2 = 23; halving 45 alone would wrongly hit 22.
    EXPECT_EQ(y[46], 1);
    EXPECT_EQ(u[23], 2);
    EXPECT_EQ(u[22], 0);
    writer.WritePlanarBack(y.data(), u.data(), v.data(), 0, 45);
    EXPECT_EQ(y[45], 1);
    EXPECT_EQ(v[22], 3);
}

TEST(PixelWriter, YuvPackedWritesYuyvByFrameColumn) {
    CPixelYUV422 writer;
    writer.SetBytesPerPixel(2);
    writer.SetForeColor({200, 11, 22});
    uint8_t row[8] = {};
    writer.WritePackedFore(writer.PixelAddress(row, 0, 2));
    writer.WritePackedFore(writer.PixelAddress(row, 1, 2));
    // Both pixels carry luma 200; the second byte is U (11) for column 0 and V (22) for column 1.
    EXPECT_EQ(std::vector<uint8_t>(row, row + 8), (std::vector<uint8_t>{200, 11, 200, 22, 0, 0, 0, 0}));
}
