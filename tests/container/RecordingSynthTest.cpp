/*
 * Builds synthetic recordings and card clips and checks them from several sides: with ffprobe and
 * ffmpeg, with AVIDec, and by reading raw bytes at the format's offsets. An options struct says
 * what goes in, a build or write call turns it into bytes, and the checks look for the same values
 * in the result. The file-based tests write under the temporary directory and remove their file
 * again. The ffprobe test needs both command line programs to be installed.
 */
#include "RecordingSynth.h"

#include "AVIDec.h"
#include "AviFormat.h"
#include "DiskFileIO.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>

namespace {

std::filesystem::path TempPath(const char* name) {
    // The process id in the name keeps test processes that run side by side from writing to the
    // same file.
    return std::filesystem::temp_directory_path() / (std::to_string(getpid()) + name);
}

// What a command prints, or nullopt when it cannot be run.
std::optional<std::string> CommandOutput(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return std::nullopt;
    }
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr) {
        out += buffer;
    }
    // A non-zero exit status discards what was printed, so to the caller a command that failed
    // looks the same as one that never started.
    return pclose(pipe) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

// The position of a GPS record by the recorder's rules.
double NmeaDegrees(uint16_t whole, uint16_t fraction, uint8_t digits, bool negative) {
    // The last two digits of `whole` are minutes and the digits above them degrees; `digits` says
    // how many decimals `fraction` stands for, which keeps leading zeros. For example 4807, 404
    // and 3 digits are 48 degrees and 7.404 minutes, or 48.1234 degrees.
    const double minutes = whole % 100 + fraction / std::pow(10.0, digits);
    const double degrees = whole / 100 + minutes / 60.0;
    return negative ? -degrees : degrees;
}

} // namespace

TEST(RecordingSynth, FfprobeCountsTheVideoFramesOfARecording) {
    ASSERT_EQ(std::system("command -v ffprobe >/dev/null 2>&1"), 0) << "ffprobe is not installed";
    RecordingSynthOptions options;
    // 75 frames at 25 a second last three seconds, which gives three audio chunks and so 3 x 16 =
    // 48 sound packets below.
    options.frameCount = 75;
    options.frameRate = 25;
    options.userData = {{1, {'E', 'V', 'T'}}};
    options.gps = {SynthGpsFix(0, 48.1, 11.5, 50, 90)};
    const auto path = TempPath("synth_ffprobe.avi");
    ASSERT_TRUE(WriteRecording(path, options));
    const auto out =
        CommandOutput("ffprobe -v error -count_packets -show_entries stream=codec_name,nb_read_packets "
                      "-of csv=p=0 '" +
                      path.string() + "'");
    // Decoding every picture and sound block must give no error.
    const auto decodeErrors =
        CommandOutput("ffmpeg -nostdin -v error -xerror -i '" + path.string() + "' -f null - 2>&1");
    // Removed before the first check on the output, because a failing ASSERT leaves the test at
    // once and would leave the file behind.
    std::filesystem::remove(path);
    ASSERT_TRUE(out.has_value());
    EXPECT_NE(out->find("mjpeg,75"), std::string::npos) << *out;
    // ffprobe splits each second's audio chunk into its 16 ADPCM blocks.
    EXPECT_NE(out->find("adpcm_ima_wav,48"), std::string::npos) << *out;
    // With -xerror ffmpeg stops at an error with a failure status, which CommandOutput turns into
    // nullopt. Messages printed by a run that still succeeds are caught by the comparison after
    // this one.
    ASSERT_TRUE(decodeErrors.has_value());
    EXPECT_EQ(*decodeErrors, "");
}

TEST(RecordingSynth, GpsFixesKeepTheirHemispheres) {
    const GpsRecord south = SynthGpsFix(7, -33.8688, -151.2093, 36.5, 270, 'A');
    // The unary plus promotes the narrow field to int, so a failure prints a number instead of a
    // character.
    EXPECT_EQ(+south.stamp, 7);
    EXPECT_EQ(+south.status, 'A');
    EXPECT_EQ(+south.latHemisphere, 'S');
    EXPECT_EQ(+south.lonHemisphere, 'W');
    // The record's numbers are unsigned and the sign lives in the hemisphere letter alone, so
    // `true` has to be passed here for south and west.
    EXPECT_NEAR(NmeaDegrees(south.latWhole, south.latFraction, south.latDigits, true), -33.8688, 1e-5);
    EXPECT_NEAR(NmeaDegrees(south.lonWhole, south.lonFraction, south.lonDigits, true), -151.2093, 1e-5);
    const double knots = south.speedWhole + south.speedFraction / std::pow(10.0, south.speedDigits);
    // The speed is stored in knots: 36.5 km/h is about 19.71 knots. The tolerance leaves room for
    // the rounding to a few decimals.
    EXPECT_NEAR(knots * 1.852, 36.5, 0.02);

    // Status 'B' stores plain decimal degrees: 48.1234 becomes 48 and 1234 with four digits, where
    // the 'A' form would hold degrees and minutes, 4807 and a fraction.
    const GpsRecord decimal = SynthGpsFix(1, 48.1234, 11.5, 20, 0, 'B');
    EXPECT_EQ(+decimal.latWhole, 48);
    EXPECT_EQ(+decimal.latFraction, 1234);
    EXPECT_EQ(+decimal.latDigits, 4);

    // A record without a fix still carries its stamp.
    const GpsRecord none = SynthGpsNoFix(9);
    EXPECT_EQ(+none.status, 'V');
    EXPECT_EQ(+none.stamp, 9);
}

TEST(RecordingSynth, RecorderHeaderOffsetsHoldTheirFields) {
    RecordingSynthOptions options;
    options.frameCount = 30;
    options.start = {25, 12, 31, 23, 59, 58};
    options.gsensorXyz = {7, 8, 9};
    options.recorderByte = 0x5A;
    const std::vector<uint8_t> bytes = BuildRecording(options, false);
    auto u32At = [&](size_t at) {
        uint32_t v = 0;
        // memcpy may read from an offset of any alignment, which dereferencing a uint32_t pointer
        // may not. The four bytes must lie inside the recording, as nothing here checks that.
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    EXPECT_EQ(u32At(kRecTotalFramesOffset), 30u);
    EXPECT_EQ(u32At(kRecWidthOffset), options.width);
    EXPECT_EQ(u32At(kRecHeightOffset), options.height);
    EXPECT_EQ(bytes[kRecFrameRateOffset], 30);
    EXPECT_EQ(u32At(kRecClipInfoOffset), kClipInfoSignature);
    EXPECT_EQ(bytes[kRecDateOffset], 25);
    // The start time is six single bytes from year to second, so the sixth one holds the 58
    // seconds.
    EXPECT_EQ(bytes[kRecDateOffset + 5], 58);
    EXPECT_EQ(bytes[kRecGSensorXyzOffset + 2], 9);
    EXPECT_EQ(bytes[kRecRecorderByteOffset], 0x5A);
    EXPECT_EQ(u32At(kRecMovieListOffset), kIdList);
    EXPECT_EQ(u32At(kRecMovieCodeOffset), kTypeMovi);
    // A RIFF list's size counts from its type code on, so the code's offset plus the size is the
    // first byte behind the list. The index has to start exactly there.
    EXPECT_EQ(u32At(kRecMovieCodeOffset + u32At(kRecMovieListOffset + 4)), kIdIdx1);
}

TEST(RecordingSynth, CardClipIsA128MiBSparseFileWithItsBlocks) {
    CardClipSynthOptions options;
    options.main.frameCount = 30;
    options.main.gps = {SynthGpsFix(0, 1, 2, 3, 4), SynthGpsNoFix(15)};
    options.main.gsensor = {{0, 512, -512, 0}, {10, 1, 2, 3}};
    options.main.iq = {{0, {}}};
    options.main.subRecordingOffset = 0x2000000;
    // Copied once the main options are complete; a field set on `main` after this line would not
    // reach the sub recording.
    options.sub = options.main;
    options.sub->camera = kCameraSub;
    const auto path = TempPath("synth_card_clip.avi");
    {
        // The writer lives in this inner scope, so it is destroyed before the file is measured and
        // opened again.
        DiskFileIO file;
        ASSERT_TRUE(file.Open(path.string(), "w+b"));
        ASSERT_TRUE(WriteCardClip(file, 0, options));
    }
    EXPECT_EQ(std::filesystem::file_size(path), kCardClipSize);
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    // st_blocks counts units of 512 bytes whatever the file system's own block size is. The limit
    // is 16 MiB, so the temporary directory must be on a file system that supports holes.
    EXPECT_LT(uint64_t(status.st_blocks) * 512, 16u << 20); // holes where the clip is empty

    DiskFileIO file;
    ASSERT_TRUE(file.Open(path.string(), "rb"));
    auto blockAt = [&](uint64_t at) {
        // Zeroed first, so a read that delivers nothing is not compared against leftover memory.
        CardDataBlock block{};
        file.Seek(static_cast<int64_t>(at), SeekOrigin::Begin);
        file.Read(&block, sizeof(block));
        return block;
    };
    EXPECT_EQ(blockAt(kCardGpsBlockOffset).magic, kIdCardGps);
    // The size is in bytes and includes the record without a fix.
    EXPECT_EQ(blockAt(kCardGpsBlockOffset).size, 2 * sizeof(GpsRecord));
    EXPECT_EQ(blockAt(kCardGSensorBlockOffset).magic, kIdCardGSensor);
    EXPECT_EQ(blockAt(kCardGSensorBlockOffset).size, 2 * sizeof(GSensorRecord));
    EXPECT_EQ(blockAt(kCardIqBlockOffset).magic, kIdCardIq);
    EXPECT_EQ(blockAt(kCardIqBlockOffset).size, sizeof(IqRecord));
    ClipInfoBlock info{};
    file.Seek(kRecClipInfoOffset, SeekOrigin::Begin);
    file.Read(&info, sizeof(info));
    EXPECT_EQ(info.camera, kCameraMainWithSub);
    EXPECT_EQ(info.subRecordingOffset, 0x2000000u);
    file.Seek(0x2000000 + kRecClipInfoOffset, SeekOrigin::Begin);
    file.Read(&info, sizeof(info));
    EXPECT_EQ(info.camera, kCameraSub);
    // The reader gets this same file object together with the path to open, so the handle used for
    // the checks is closed first.
    file.Close();

    AVIDec reader(&file);
    ASSERT_EQ(reader.Open(path.string(), true), 0);
    // 30 and not 60: the frames of the sub recording are not counted.
    EXPECT_EQ(reader.GetFrameCount(), 30u);
    reader.Close();
    std::filesystem::remove(path);
}

TEST(RecordingSynth, FileFormCarriesTheRecorderChunksInOrder) {
    RecordingSynthOptions options;
    options.frameCount = 30;
    options.width = 640;
    options.height = 480;
    options.channel = 1;
    options.gps = {SynthGpsFix(0, 1, 2, 3, 4), SynthGpsNoFix(15), SynthGpsFix(29, -1, -2, 3, 4)};
    options.gsensor = {{0, 1, 2, 3}};
    options.iq = {{0, {}}, {5, {}}};
    const std::vector<uint8_t> bytes = BuildRecording(options);
    uint32_t riffSize = 0;
    std::memcpy(&riffSize, bytes.data() + 4, 4);
    std::vector<std::pair<uint32_t, uint32_t>> chunks;
    // The RIFF size leaves out the 8 bytes of id and size before it, so the recorder's own chunks
    // begin at 8 + riffSize.
    for (size_t at = 8 + size_t{riffSize}; at + 8 <= bytes.size();) {
        RiffChunkHeader header{};
        std::memcpy(&header, bytes.data() + at, sizeof(header));
        chunks.emplace_back(header.id, header.size);
        // No padding is skipped after an odd size: the chunk behind the 7-byte one starts on the
        // very next byte. Rounding up to an even offset, as RIFF readers usually do, would lose
        // every chunk after it.
        at += 8 + size_t{header.size};
    }
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {kIdGps1, 3 * 32}, {kIdGsrh, 7}, {kIdGsr1, 8}, {kIdIqdh, 12}, {kIdIqd1, 2 * 24}, {kIdKvh1, 177}};
    EXPECT_EQ(chunks, expected);
    ClipInfoHeader header{};
    // The header is found by counting back from the end of the file, so nothing may be written
    // after it.
    std::memcpy(&header, bytes.data() + bytes.size() - sizeof(header), sizeof(header));
    EXPECT_EQ(std::memcmp(header.magic, "0050", 4), 0);
    // 2 is the code of 640 x 480.
    EXPECT_EQ(+header.resolutionCode, 2);
    EXPECT_EQ(+header.frameRate, 30);
    EXPECT_EQ(+header.frameCount, 30u);
    EXPECT_EQ(+header.channel, 1);
    EXPECT_EQ(+header.clipInfo.signature, kClipInfoSignature);
}
