/*
 * Checks which firmware images are accepted, which card area they go to and what an update leaves
 * on an in-memory card. The update tests format a card first, because UpdateFirmware fails on a
 * disk without the recorder's layout, and then compare raw bytes or count writes. Rejected input
 * must leave the write count untouched, and a write that fails midway must reach the caller as
 * kCardFailed.
 */
#include "CDiskSystem.h"
#include "CardLayout.h"
#include "FirmwareImage.h"
#include "MemoryCardDevice.h"
#include "UtcOffset.h"

#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr uint32_t kCheck = 0xC0DE1234;

// The bytes run 1 to 251 and repeat, and the check word has no zero byte either, so zero padding
// after an image is easy to tell from its content. The word at 0xFFC needs 4096 bytes; a shorter
// image goes without it.
std::vector<uint8_t> CheckedImage(uint32_t length) {
    std::vector<uint8_t> image(length);
    for (uint32_t i = 0; i < length; ++i) {
        image[i] = static_cast<uint8_t>(i % 251 + 1);
    }
    if (length >= 4096) {
        card::PutU32(image.data() + 0xFFC, kCheck);
    }
    return image;
}

} // namespace

TEST(FirmwareImage, AcceptanceAndAreaChoice) {
    std::vector<uint8_t> image = CheckedImage(4096);
    EXPECT_TRUE(IsAcceptedFirmware(image.data(), 4096, kCheck));
    EXPECT_FALSE(IsAcceptedFirmware(image.data(), 4096, kCheck + 1));
    // 3000 bytes end before 0xFFC, so there is no check word to compare.
    EXPECT_FALSE(IsAcceptedFirmware(image.data(), 3000, kCheck));
    // With a check value of 0 the leading text decides: six bytes are enough, and the different
    // word at 0xFFC does not matter.
    std::memcpy(image.data(), "KVBOOT", 6);
    EXPECT_TRUE(IsAcceptedFirmware(image.data(), 6, 0));
    EXPECT_TRUE(IsAcceptedFirmware(image.data(), 4096, 0));
    EXPECT_FALSE(IsAcceptedFirmware(nullptr, 0, 0));

    // Four spare bytes, so that a whole 32-bit word at 0xA81F8 lies inside the buffer.
    std::vector<uint8_t> big(0xA81F8 + 4, 0);
    // An image that ends at 0xA81F8 has no word there and counts like one with a zero word: second
    // area.
    EXPECT_EQ(FirmwareAreaAddress(big.data(), 0xA81F8, 0), card::kFirmwareArea2);
    EXPECT_EQ(FirmwareAreaAddress(big.data(), 0xA81FC, 0), card::kFirmwareArea2);
    big[0xA81F8] = 1;
    EXPECT_EQ(FirmwareAreaAddress(big.data(), 0xA81FC, 0), card::kFirmwareArea1);
    EXPECT_EQ(FirmwareAreaAddress(big.data(), 0xA81F9, 0), card::kFirmwareArea1); // partial u32 counts
    // A non-zero last argument names the address in MiB and overrides the choice by content: 125
    // is 0x7D, and 0x7D * 0x100000 = 0x7D00000.
    EXPECT_EQ(FirmwareAreaAddress(big.data(), 0xA81FC, 125), 0x7D00000u);

    // Each area holds its header and whole pieces up to the next area.
    EXPECT_EQ(FirmwareFootprint(204801), 512u + 3 * 0x19000);
    // A piece is 0x19000 = 102400 bytes and is counted whole, so a single byte beyond 30 pieces
    // needs a 31st, which no longer fits.
    EXPECT_TRUE(FirmwareFitsArea(card::kFirmwareArea2, 30 * 0x19000));
    EXPECT_FALSE(FirmwareFitsArea(card::kFirmwareArea2, 30 * 0x19000 + 1));
    EXPECT_TRUE(FirmwareFitsArea(card::kFirmwareArea1, 51 * 0x19000));
    EXPECT_FALSE(FirmwareFitsArea(card::kFirmwareArea1, 51 * 0x19000 + 1));
    EXPECT_FALSE(FirmwareFitsArea(0x7D00000, 4096)); // inside partition 1
    EXPECT_FALSE(FirmwareFitsArea(card::kPartition2Offset, 4096));
}

TEST(CardFirmware, WritesHeaderAndWholePiecesThenTheTimeZone) {
    MemoryCard memory(0x400001ull * 512);
    CDiskSystem tools(memory.Opener());
    tools.SetProgramPath("/nonexistent");
    const std::vector<uint8_t> head = card::BuildCardHeadImage();
    int error = 0;
    ASSERT_TRUE(tools.FormatCard("card", head.data(), head.size(), nullptr, nullptr, &error));
    card::KvfsLayout layout;
    ASSERT_TRUE(card::ComputeKvfsLayout(0x400001, layout));
    const uint64_t settings = layout.RootClusterAddress() + card::kSettingsOffset;
    memory.Write(settings, std::vector<uint8_t>(512, 0).data(), 512); // no time zone yet

    // 204801 is one byte more than two pieces, so a third piece goes out that is nearly all
    // padding: 3 * 102400 = 307200 bytes. The image ends before 0xA81F8, which selects the second
    // area.
    const std::vector<uint8_t> image = CheckedImage(204801);
    EXPECT_EQ(tools.UpdateFirmware("card", image.data(), 204801, 0xABCD0001, kCheck, 0), kCardOk);
    const std::vector<uint8_t> header = memory.Bytes(card::kFirmwareArea2, 512);
    EXPECT_EQ(card::GetU32(header.data()), 0xABCD0001u);
    EXPECT_EQ(card::GetU32(header.data() + 4), 204801u);
    EXPECT_TRUE(std::all_of(header.begin() + 8, header.end(), [](uint8_t b) { return b == 0; }));
    const std::vector<uint8_t> body = memory.Bytes(card::kFirmwareArea2 + 512, 307200);
    EXPECT_TRUE(std::equal(image.begin(), image.end(), body.begin()));
    EXPECT_TRUE(std::all_of(body.begin() + 204801, body.end(), [](uint8_t b) { return b == 0; }));
    const std::vector<uint8_t> zone = memory.Bytes(settings + 40, 2);
    EXPECT_EQ(zone[0], 'U');
    EXPECT_EQ(static_cast<int8_t>(zone[1]), GetUtcOffsetHours());
    // The first area still holds its blank header.
    EXPECT_EQ(memory.Bytes(card::kFirmwareArea1, 512), std::vector<uint8_t>(512, 0xFF));
}

TEST(CardFirmware, RejectedImagesWriteNothing) {
    MemoryCard memory(0x400001ull * 512);
    CDiskSystem tools(memory.Opener());
    tools.SetProgramPath("/nonexistent");
    const std::vector<uint8_t> head = card::BuildCardHeadImage();
    int error = 0;
    ASSERT_TRUE(tools.FormatCard("card", head.data(), head.size(), nullptr, nullptr, &error));
    // Drops the format's own writes from the count, so the check for zero below covers the
    // rejected updates alone.
    memory.writes = 0;
    const std::vector<uint8_t> small = CheckedImage(3000);
    EXPECT_EQ(tools.UpdateFirmware("card", small.data(), 3000, 1, kCheck, 0), kCardFirmwareRejected);
    const std::vector<uint8_t> image = CheckedImage(8192);
    EXPECT_EQ(tools.UpdateFirmware("card", image.data(), 8192, 1, kCheck + 1, 0), kCardFirmwareRejected);
    // Areas that would overwrite partition 1 or partition 2, or an image too long for its area.
    EXPECT_EQ(tools.UpdateFirmware("card", image.data(), 8192, 1, kCheck, 0x7D), kCardFirmwareRejected);
    // 0x200 MiB is 0x20000000, the first byte of partition 2.
    EXPECT_EQ(tools.UpdateFirmware("card", image.data(), 8192, 1, kCheck, 0x200), kCardFirmwareRejected);
    const std::vector<uint8_t> twoMiB = CheckedImage(0x200000);
    // 0x1FF lies one MiB before partition 2, and this image is two MiB long.
    EXPECT_EQ(tools.UpdateFirmware("card", twoMiB.data(), 0x200000, 1, kCheck, 0x1FF), kCardFirmwareRejected);
    // Automatic choice: zero at 0xA81F8 picks the second area, which is too small.
    std::vector<uint8_t> huge = CheckedImage(31 * 0x19000);
    // CheckedImage leaves no zero bytes, so without this patch the image would go to the first
    // area, where its 31 pieces fit.
    card::PutU32(huge.data() + 0xA81F8, 0);
    EXPECT_EQ(tools.UpdateFirmware("card", huge.data(), 31 * 0x19000, 1, kCheck, 0), kCardFirmwareRejected);
    EXPECT_EQ(memory.writes, 0);
    // The same image goes to the larger first area when asked.
    EXPECT_EQ(tools.UpdateFirmware("card", huge.data(), 31 * 0x19000, 1, kCheck, 0x1F8), kCardOk);

    // A disk of any other kind is never written.
    MemoryCard blank(0x400001ull * 512);
    // The size is acceptable here, but the card was never formatted.
    CDiskSystem blankTools(blank.Opener());
    EXPECT_EQ(blankTools.UpdateFirmware("card", image.data(), 8192, 1, kCheck, 0), kCardFailed);
    EXPECT_EQ(blank.writes, 0);

    // One sector less than the cards formatted above.
    MemoryCard tooSmall(0x400000ull * 512);
    CDiskSystem smallTools(tooSmall.Opener());
    EXPECT_EQ(smallTools.UpdateFirmware("card", image.data(), 8192, 1, kCheck, 0), kCardFailed);
    EXPECT_EQ(tooSmall.writes, 0);
}

// Fails each of the first four writes of an update in turn, on a freshly formatted card each time,
// so that no round sees what an earlier one left.
TEST(CardFirmware, AFailedWriteIsReported) {
    const std::vector<uint8_t> image = CheckedImage(204801);
    const std::vector<uint8_t> head = card::BuildCardHeadImage();
    for (int failing = 0; failing < 4; ++failing) {
        MemoryCard memory(0x400001ull * 512);
        CDiskSystem tools(memory.Opener());
        tools.SetProgramPath("/nonexistent");
        int error = 0;
        ASSERT_TRUE(tools.FormatCard("card", head.data(), head.size(), nullptr, nullptr, &error));
        // Write numbers count from 0 over the card's whole life. Adding the format's writes makes
        // failing = 0 the first write of the update.
        memory.failWriteNumber = memory.writes + failing;
        EXPECT_EQ(tools.UpdateFirmware("card", image.data(), 204801, 1, kCheck, 0), kCardFailed) << failing;
    }
}
