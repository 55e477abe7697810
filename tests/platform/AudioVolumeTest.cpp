/*
 * Checks a copy routine that scales 8-bit and 16-bit samples by a volume in hundredths of a
 * decibel.
 */
#include "AudioVolume.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Low byte first: 1000 (0x03E8) becomes E8 03.
std::vector<uint8_t> Samples16(std::initializer_list<int16_t> samples) {
    std::vector<uint8_t> bytes;
    for (int16_t sample : samples) {
        const auto value = static_cast<uint16_t>(sample);
        bytes.push_back(static_cast<uint8_t>(value & 0xFF));
        bytes.push_back(static_cast<uint8_t>(value >> 8));
    }
    return bytes;
}

std::vector<uint8_t> Copy(const std::vector<uint8_t>& source, uint16_t bits, int32_t volume) {
    // Prefilled so that a byte left unwritten shows up.
    std::vector<uint8_t> destination(source.size(), 0xAA);
    CopyWithVolume(destination.data(), source.data(), static_cast<uint32_t>(source.size()), bits, volume);
    return destination;
}

TEST(AudioVolume, FullVolumeCopiesUnchangedAndSilenceIsTheFormatsRestValue) {
    const auto pcm16 = Samples16({1000, -32768, 32767, 0});
    EXPECT_EQ(Copy(pcm16, 16, 0), pcm16);
    EXPECT_EQ(Copy(pcm16, 16, -10000), std::vector<uint8_t>(pcm16.size(), 0x00));
    const std::vector<uint8_t> pcm8{0, 128, 255};
    EXPECT_EQ(Copy(pcm8, 8, 0), pcm8);
    // Volumes below -10000 are silence too.
    EXPECT_EQ(Copy(pcm8, 8, -12000), std::vector<uint8_t>(3, 0x80));
}

TEST(AudioVolume, SixDecibelsDownHalvesTheAmplitude) {
    // 10^(-600/2000) = 0.501
    EXPECT_EQ(Copy(Samples16({10000, -10000}), 16, -600), Samples16({5012, -5012}));
    // 8-bit samples swing around 128: 228 is +100, scaled to +50, giving 178; 28 is -100 and gives
    // 78.
    EXPECT_EQ(Copy({228, 28, 128}, 8, -600), (std::vector<uint8_t>{178, 78, 128}));
}

} // namespace
