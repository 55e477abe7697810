/*
 * Checks ConvertPcm and ConvertPcmResultSize in both directions between PCM samples and IMA ADPCM
 * blocks, by hand-computed values, by round trips and against ffmpeg. The mono helpers size a
 * buffer with ConvertPcmResultSize, convert, and expect the returned byte count to match. The
 * count argument is in bytes when decoding and in samples when encoding, whereas the destination
 * capacity is in bytes both ways. A mono block of 256 bytes holds 505 samples: one in the 4-byte
 * header and two in each of the other 252 bytes.
 */
#include "PcmConvert.h"

#include "OutsideTool.h"

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<int16_t> DecodeMono16(const Bytes& blocks, int blockAlign = kImaBlockBytes) {
    std::vector<int16_t> samples(ConvertPcmResultSize(ImaToPcm, blocks.size(), blockAlign, true, false) / 2);
    const int64_t got = ConvertPcm(blocks.data(), samples.data(), samples.size() * 2, ImaToPcm, blocks.size(),
                                   blockAlign, true, false, false, 0);
    // EXPECT rather than ASSERT, because a gtest ASSERT can only return from a void function; the
    // samples are returned even after a mismatch.
    EXPECT_EQ(got, static_cast<int64_t>(samples.size() * 2));
    return samples;
}

// Samples that do not fill a block are dropped: 1017 samples give two blocks, 512 bytes.
Bytes EncodeMono16(const std::vector<int16_t>& samples, int blockAlign = kImaBlockBytes) {
    Bytes blocks(ConvertPcmResultSize(PcmToIma, samples.size(), blockAlign, true, false));
    const int64_t got = ConvertPcm(samples.data(), blocks.data(), blocks.size(), PcmToIma, samples.size(),
                                   blockAlign, true, false, false, 0);
    EXPECT_EQ(got, static_cast<int64_t>(blocks.size()));
    return blocks;
}

// Blocks of random codes with valid headers: every code and step index gets exercised.
Bytes RandomBlocks(size_t blocks, unsigned seed) {
    std::mt19937 random(seed);
    Bytes bytes(blocks * kImaBlockBytes);
    for (auto& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    for (size_t block = 0; block < blocks; ++block) {
        uint8_t* header = bytes.data() + block * kImaBlockBytes;
        // The modulus keeps the step index within 0 to 88, the range of the IMA step table. Bytes
        // 0 and 1 stay random and give the block's first sample.
        header[2] = static_cast<uint8_t>(random() % 89);
        header[3] = 0;
    }
    return bytes;
}

// One period takes about 126 samples (2 pi / 0.05), so a block spans some four periods. The
// amplitude has to stay within 32767, as the cast does not clamp.
std::vector<int16_t> Sine(size_t count, double amplitude) {
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<int16_t>(amplitude * std::sin(static_cast<double>(i) * 0.05));
    }
    return samples;
}

// ffmpeg's adpcm_ima_wav decoding of the blocks, written as a WAV file of our own making.
std::vector<int16_t> FfmpegDecode(const Bytes& blocks) {
    Bytes file(kImaWaveHeaderBytes + blocks.size());
    // Encoding nothing with the WAVE flag would not write the header, so encode one
    // block of silence and keep only its header, with the sizes patched.
    const std::vector<int16_t> silence(kImaSamplesPerBlock);
    Bytes one(kImaWaveHeaderBytes + kImaBlockBytes);
    EXPECT_EQ(ConvertPcm(silence.data(), one.data(), one.size(), PcmToIma, silence.size(), kImaBlockBytes,
                         true, false, true, 8080),
              kImaBlockBytes);
    std::memcpy(file.data(), one.data(), kImaWaveHeaderBytes);
    const auto dataBytes = static_cast<uint32_t>(blocks.size());
    // The RIFF size counts what follows its own first 8 bytes: 48 header bytes minus 8 is 40, plus
    // the data. For 32 blocks that is 40 + 8192 = 8232.
    const uint32_t riffBytes = 40 + dataBytes;
    std::memcpy(file.data() + 4, &riffBytes, 4);
    std::memcpy(file.data() + 44, &dataBytes, 4);
    std::memcpy(file.data() + kImaWaveHeaderBytes, blocks.data(), blocks.size());

    const auto path = UniqueTempPath("ima.wav");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before ffmpeg opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    // Raw little-endian 16-bit samples arrive on standard output without a header, so two bytes
    // make one sample.
    const auto output = RunOutsideTool("ffmpeg -v error -i " + ShellQuoted(path) + " -f s16le -");
    std::filesystem::remove(path);
    EXPECT_TRUE(output.has_value()) << "ffmpeg failed to decode the WAV file";
    // A failed run yields an empty vector, which then also fails the caller's size comparison.
    std::vector<int16_t> samples(output ? output->size() / 2 : 0);
    if (output) {
        std::memcpy(samples.data(), output->data(), samples.size() * 2);
    }
    return samples;
}

} // namespace

TEST(PcmConvert, SilentBlockRisesByAnEighthStepWhileTheIndexFalls) {
    Bytes block(kImaBlockBytes, 0);
    const int16_t first = -1000;
    std::memcpy(block.data(), &first, 2);
    block[2] = 20; // step 50
    const std::vector<int16_t> samples = DecodeMono16(block);
    ASSERT_EQ(samples.size(), 505u);
    // Steps of index 20 down to 0 are 50 45 41 37 34 31 28 25 23 21 19 17 16 14 13 12 11 10 9 8 7.
    const std::array<int, 21> eighths = {6, 5, 5, 4, 4, 3, 3, 3, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 0};
    int expected = first;
    EXPECT_EQ(samples[0], first);
    for (size_t i = 1; i < samples.size(); ++i) {
        // Past the end of the table its last entry, 0, repeats. The rises add up to 50, so the
        // signal climbs from -1000 over -994 to -950 at sample 20 and stays there, since at index
        // 0 a code 0 adds 7 / 8 = 0.
        expected += eighths[std::min<size_t>(i - 1, eighths.size() - 1)];
        ASSERT_EQ(samples[i], expected) << "sample " << i;
    }
}

TEST(PcmConvert, DecodesWholeBlocksOnlyIntoTheRequestedFormat) {
    const Bytes blocks = RandomBlocks(16, 1);
    struct Case {
        size_t inputBytes;
        bool sixteenBit;
        size_t resultBytes;
    };
    // 4096 bytes are 16 blocks of 505 samples, at two bytes or one byte each. 300 bytes hold one
    // whole block and the other 44 are ignored; 255 bytes hold none.
    for (const Case& c :
         {Case{4096, true, 16160}, Case{4096, false, 8080}, Case{300, true, 1010}, Case{255, true, 0}}) {
        EXPECT_EQ(ConvertPcmResultSize(ImaToPcm, c.inputBytes, kImaBlockBytes, c.sixteenBit, false),
                  c.resultBytes);
        // The extra byte is a guard. It is included in the capacity passed below, so only the
        // result size keeps the converter from touching it.
        Bytes out(c.resultBytes + 1, 0xEE);
        EXPECT_EQ(ConvertPcm(blocks.data(), out.data(), out.size(), ImaToPcm, c.inputBytes, kImaBlockBytes,
                             c.sixteenBit, false, false, 0),
                  static_cast<int64_t>(c.resultBytes));
        EXPECT_EQ(out.back(), 0xEE) << "wrote past the result";
    }

    // 8-bit results are the high bytes (signed) or the biased value / 256 (unsigned);
    // unsigned 16-bit results are biased by 32768.
    const std::vector<int16_t> reference = DecodeMono16(blocks);
    Bytes signed8(reference.size()), unsigned8(reference.size());
    std::vector<uint16_t> unsigned16(reference.size());
    ConvertPcm(blocks.data(), signed8.data(), signed8.size(), ImaToPcm, blocks.size(), 256, false, false,
               false, 0);
    ConvertPcm(blocks.data(), unsigned8.data(), unsigned8.size(), ImaToPcm, blocks.size(), 256, false, true,
               false, 0);
    ConvertPcm(blocks.data(), unsigned16.data(), unsigned16.size() * 2, ImaToPcm, blocks.size(), 256, true,
               true, false, 0);
    // A sample of -1000, for example, becomes -4 as signed 8-bit, 31768 / 256 = 124 as unsigned
    // 8-bit and 31768 as unsigned 16-bit.
    for (size_t i = 0; i < reference.size(); ++i) {
        ASSERT_EQ(static_cast<int8_t>(signed8[i]), reference[i] >> 8) << i;
        ASSERT_EQ(unsigned8[i], (reference[i] + 32768) / 256) << i;
        ASSERT_EQ(unsigned16[i], reference[i] + 32768) << i;
    }
}

TEST(PcmConvert, RefusesWhatCannotBeConverted) {
    const Bytes blocks = RandomBlocks(2, 2);
    Bytes out(4096, 0xEE);
    // An unknown conversion number returns 0, unlike the -1 for a short buffer or an unusable
    // block size below.
    EXPECT_EQ(ConvertPcm(blocks.data(), out.data(), out.size(), 5, blocks.size(), 256, true, false, false, 0),
              0);
    EXPECT_EQ(out, Bytes(4096, 0xEE));
    // One byte short of two blocks' samples: nothing is written.
    EXPECT_EQ(
        ConvertPcm(blocks.data(), out.data(), 2019, ImaToPcm, blocks.size(), 256, true, false, false, 0), -1);
    // The full result takes 2 x 505 x 2 = 2020 bytes. The first block alone would have fitted, but
    // it must not be written either.
    EXPECT_EQ(out, Bytes(4096, 0xEE));
    // Three bytes cannot even hold the 4-byte block header.
    EXPECT_EQ(
        ConvertPcm(blocks.data(), out.data(), out.size(), ImaToPcm, blocks.size(), 3, true, false, false, 0),
        -1);
    // Two stereo headers take 8 of the 12 bytes, which leaves one 4-byte group for the left
    // channel and none for the right.
    EXPECT_EQ(ConvertPcm(blocks.data(), out.data(), out.size(), StereoImaToPcm, blocks.size(), 12, true,
                         false, false, 0),
              -1);
}

TEST(PcmConvert, StepIndexAbove88IsTreatedAs88) {
    Bytes high = RandomBlocks(1, 3);
    Bytes at88 = high;
    // Byte 2 of the header is the step index. The blocks differ in nothing else, so their decodes
    // can be compared directly.
    high[2] = 200;
    at88[2] = 88;
    EXPECT_EQ(DecodeMono16(high), DecodeMono16(at88));
}

namespace {

// ffmpeg's adpcm_ima_wav computes a code's difference in one step, (2 x magnitude + 1) x
// step / 8, where the IMA standard (and so the recorder and we) adds the truncated
// step / 8, step / 4, step / 2 and step. The step indexes follow the codes alike, so the
// two decodes start each block at the same sample and each sample's change differs by
// at most the three truncations, unless a sample was clamped at the 16-bit limits.
void ExpectSameAsFfmpegUpToRounding(const Bytes& blocks) {
    const std::vector<int16_t> ours = DecodeMono16(blocks);
    const std::vector<int16_t> theirs = FfmpegDecode(blocks);
    ASSERT_EQ(ours.size(), theirs.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        // The header sample restarts both decoders, so it has to match exactly. Leaving the loop
        // body here also keeps i - 1 valid below, as sample 0 starts a block.
        if (i % kImaSamplesPerBlock == 0) {
            ASSERT_EQ(ours[i], theirs[i]) << "first sample of block " << i / kImaSamplesPerBlock;
            continue;
        }
        const auto clamped = [](int v) { return v == 32767 || v == -32768; };
        // Clamping cuts off part of a change, so a limit value at either end of the change makes
        // the comparison meaningless.
        if (clamped(ours[i]) || clamped(theirs[i]) || clamped(ours[i - 1]) || clamped(theirs[i - 1])) {
            continue;
        }
        // Changes are compared instead of values because the rounding adds up within a block, to
        // as much as 504 x 3 = 1512. For code 7 at step 7 we add 0 + 1 + 3 + 7 = 11, while ffmpeg
        // adds 15 x 7 / 8 = 13.
        const int ourChange = ours[i] - ours[i - 1];
        const int theirChange = theirs[i] - theirs[i - 1];
        ASSERT_LE(std::abs(ourChange - theirChange), 3) << "sample " << i;
    }
}

} // namespace

TEST(PcmConvert, DecodingMatchesFfmpegUpToRounding) {
    // A missing ffmpeg fails the test instead of skipping it, and FAIL returns before the
    // comparisons run.
    if (!OutsideToolAvailable("ffmpeg")) {
        FAIL() << "ffmpeg is not installed (scripts/install-deps.sh)";
    }
    // Random codes reach every nibble, the 16-bit limits and the whole step table.
    // Stored step indexes above 88 are left out: ffmpeg rejects such a block, while we
    // limit the index to 88.
    ExpectSameAsFfmpegUpToRounding(RandomBlocks(32, 4));
    // An ASSERT inside the helper leaves only the helper, so this comparison runs even if the one
    // before it failed.
    ExpectSameAsFfmpegUpToRounding(EncodeMono16(Sine(16 * kImaSamplesPerBlock, 30000.0)));
}

TEST(PcmConvert, EncodingFollowsTheSignal) {
    // The 7 samples beyond two blocks are dropped. At index 0 the step is 7 and a code 0 adds
    // nothing, so the level is held exactly and decoding gives back 1234 throughout.
    const std::vector<int16_t> constant(1010 + 7, 1234);
    const Bytes blocks = EncodeMono16(constant);
    ASSERT_EQ(blocks.size(), 512u);
    for (size_t block = 0; block < 2; ++block) {
        EXPECT_EQ(blocks[block * 256 + 2], 0); // the index stays 0
        for (size_t i = 4; i < 256; ++i) {
            ASSERT_EQ(blocks[block * 256 + i], 0) << "a constant encodes to codes 0";
        }
    }
    EXPECT_EQ(DecodeMono16(blocks), std::vector<int16_t>(1010, 1234));

    const std::vector<int16_t> sine = Sine(8 * kImaSamplesPerBlock, 20000.0);
    const std::vector<int16_t> decoded = DecodeMono16(EncodeMono16(sine));
    ASSERT_EQ(decoded.size(), sine.size());
    double error = 0;
    for (size_t i = 0; i < sine.size(); ++i) {
        error += std::abs(decoded[i] - sine[i]);
    }
    // The bound, 1% of the amplitude, is on the mean error, so single samples may be further off.
    EXPECT_LT(error / static_cast<double>(sine.size()), 200.0);

    // The same signal as unsigned 8-bit samples encodes as its 16-bit form.
    std::vector<uint8_t> unsigned8(sine.size());
    std::vector<int16_t> widened(sine.size());
    for (size_t i = 0; i < sine.size(); ++i) {
        // Both forms drop the low byte, which 8-bit samples cannot carry: -1000 becomes 124 here
        // and -1024 in the widened copy, the same level, so the encoded blocks must be identical.
        unsigned8[i] = static_cast<uint8_t>((sine[i] >> 8) + 128);
        widened[i] = static_cast<int16_t>((sine[i] >> 8) * 256);
    }
    Bytes from8(8 * 256);
    EXPECT_EQ(ConvertPcm(unsigned8.data(), from8.data(), from8.size(), PcmToIma, unsigned8.size(), 256, false,
                         true, false, 0),
              8 * 256);
    EXPECT_EQ(from8, EncodeMono16(widened));
}

TEST(PcmConvert, StereoKeepsTheLeftChannel) {
    const std::vector<int16_t> left = Sine(2 * kImaSamplesPerBlock, 15000.0);
    // The right channel differs in amplitude and sign, so mixing or swapping the channels would
    // show in the encoded blocks.
    const std::vector<int16_t> right = Sine(2 * kImaSamplesPerBlock, -9000.0);
    std::vector<int16_t> interleaved;
    for (size_t i = 0; i < left.size(); ++i) {
        interleaved.push_back(left[i]);
        interleaved.push_back(right[i]);
    }
    const std::vector<int16_t> source = interleaved;
    Bytes fromStereo(512);
    // The count covers both channels: 2020 interleaved values are 1010 per channel, which fill two
    // mono blocks.
    EXPECT_EQ(ConvertPcm(interleaved.data(), fromStereo.data(), fromStereo.size(), StereoPcmToIma,
                         interleaved.size(), 256, true, false, false, 0),
              512);
    EXPECT_EQ(fromStereo, EncodeMono16(left));
    EXPECT_EQ(interleaved, source) << "the source is left as it was";

    // A stereo block of 512 bytes: both 4-byte headers, then 4-byte groups taking turns.
    const Bytes leftBlock = RandomBlocks(1, 5);
    const Bytes rightBlock = RandomBlocks(1, 6);
    Bytes stereo;
    // Group 0 of each mono block is its header, so one loop lays out the headers and the codes: 64
    // groups x 4 bytes x 2 channels = 512.
    for (size_t group = 0; group < 64; ++group) {
        stereo.insert(stereo.end(), leftBlock.begin() + 4 * group, leftBlock.begin() + 4 * group + 4);
        stereo.insert(stereo.end(), rightBlock.begin() + 4 * group, rightBlock.begin() + 4 * group + 4);
    }
    std::vector<int16_t> decoded(505);
    EXPECT_EQ(ConvertPcm(stereo.data(), decoded.data(), decoded.size() * 2, StereoImaToPcm, stereo.size(),
                         512, true, false, false, 0),
              1010);
    EXPECT_EQ(decoded, DecodeMono16(leftBlock));
}

// With the flag set, decoding depends on finding the "data" chunk: the 300 raw bytes at the end
// contain a whole block, yet give 0.
TEST(PcmConvert, WaveFlagWrapsTheBlocksAndIsSkippedWhenDecoding) {
    const std::vector<int16_t> sine = Sine(2 * kImaSamplesPerBlock, 10000.0);
    Bytes wave(kImaWaveHeaderBytes + 512);
    ASSERT_EQ(ConvertPcmResultSize(PcmToIma, sine.size(), 256, true, true), wave.size());
    // The return value leaves out the header: ConvertPcmResultSize reports 48 + 512 = 560 bytes,
    // the conversion 512.
    EXPECT_EQ(ConvertPcm(sine.data(), wave.data(), wave.size(), PcmToIma, sine.size(), 256, true, false, true,
                         16160),
              512);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(wave.data()), 4), "RIFF");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(wave.data()) + 40, 4), "data");
    uint32_t bytesPerSecond = 0;
    std::memcpy(&bytesPerSecond, wave.data() + 28, 4);
    // A 256-byte block lasts 505 samples, so 16160 samples a second take 32 blocks, or 8192 bytes.
    EXPECT_EQ(bytesPerSecond, 256u * 16160 / 505);
    const Bytes blocks(wave.begin() + kImaWaveHeaderBytes, wave.end());
    EXPECT_EQ(blocks, EncodeMono16(sine));

    std::vector<int16_t> decoded(1010);
    // Here the count includes the header, and a sample rate of 0 is accepted.
    EXPECT_EQ(ConvertPcm(wave.data(), decoded.data(), decoded.size() * 2, ImaToPcm, wave.size(), 256, true,
                         false, true, 0),
              2020);
    EXPECT_EQ(decoded, DecodeMono16(blocks));
    // Without a "data" chunk nothing is decoded.
    EXPECT_EQ(ConvertPcm(blocks.data(), decoded.data(), decoded.size() * 2, ImaToPcm, 300, 256, true, false,
                         true, 0),
              0);
}
