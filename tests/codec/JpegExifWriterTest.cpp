/*
 * Checks SaveJpegWithExifGps from outside: a frame encoded by ffmpeg goes in, and the saved file
 * is compared byte by byte, read back with exiftool and ffprobe, or decoded to pixels. The fixture
 * makes a new source frame for each test; Save has to write a file before ExiftoolGps can read it
 * by the same name. JpegBodyOffset gives the place where the input's own segments begin, and the
 * expected sizes and comparisons build on it. The last test covers input and paths that must give
 * -1.
 */
#include "jpeg/JpegExifWriter.h"

#include "CodecTestSupport.h"
#include "ffmpeg/FFDecoder.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

class SnapshotFile : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(OutsideToolAvailable("ffmpeg")) << "ffmpeg is missing (scripts/install-deps.sh)";
        const fs::path source = m_dir / "source.jpg";
        // The standard Huffman tables are asked for because one test strips them from this frame
        // and expects the tables added by the writer to decode it. DecodedPlanes relies on the
        // 4:2:2 format.
        ASSERT_TRUE(
            MakeTestPattern(320, 240, "yuvj422p", "-c:v mjpeg -huffman default " + ShellQuoted(source)));
        m_frame = ReadWholeFile(source);
        ASSERT_GT(m_frame.size(), 600u);
    }

    std::vector<uint8_t> Save(const std::vector<uint8_t>& frame, const SnapshotGps& gps,
                              const std::string& name = "snapshot.jpg") {
        const fs::path path = m_dir / name;
        EXPECT_EQ(SaveJpegWithExifGps(frame.data(), frame.size(), gps, path), 0);
        return ReadWholeFile(path);
    }

    // Values of the GPS tags as exiftool reads them, "-" for a missing one.
    std::vector<std::string> ExiftoolGps(const std::string& name) {
        // -f prints a dash for a missing tag and -s3 prints bare values, so the eight requested
        // tags give eight lines in this order and callers can index them. With -n the position
        // comes as unsigned decimal degrees, the hemisphere in its Ref tag.
        const auto output =
            RunOutsideTool("exiftool -n -f -s3 -GPS:GPSVersionID -GPS:GPSLatitudeRef -GPS:GPSLatitude "
                           "-GPS:GPSLongitudeRef -GPS:GPSLongitude -GPS:GPSSpeedRef -GPS:GPSSpeed -Warning " +
                           ShellQuoted(m_dir / name));
        EXPECT_TRUE(output.has_value()) << "exiftool failed or is missing (scripts/install-deps.sh)";
        std::vector<std::string> values;
        std::istringstream lines(output.value_or(""));
        for (std::string line; std::getline(lines, line);) {
            values.push_back(line);
        }
        return values;
    }

    ScratchFolder m_dir{"jpegexif"};
    std::vector<uint8_t> m_frame;
};

// The offsets follow from the segment sizes. The start marker and the 18-byte JFIF segment end at
// 20. APP1 has length 0xB4 = 180 plus a 2-byte marker and ends at 202. The Huffman segment has
// length 0x01A2 = 418 plus 2 and ends at 622, where the frame's own segments go on.
TEST_F(SnapshotFile, LayoutFromJfifHeadThroughTablesToTheFramesOwnSegments) {
    const std::vector<uint8_t> file = Save(m_frame, {true, 35.5, 139.75, 42.37});
    ASSERT_GT(file.size(), 622u);
    const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0};
    EXPECT_EQ(std::memcmp(file.data(), head, sizeof head), 0);
    const uint8_t app1[] = {0xFF, 0xE1, 0x00, 0xB4, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 0x2A, 0};
    EXPECT_EQ(std::memcmp(file.data() + 20, app1, sizeof app1), 0);
    EXPECT_EQ(file[202], 0xFF);
    EXPECT_EQ(file[203], 0xC4);
    EXPECT_EQ(file[204], 0x01);
    EXPECT_EQ(file[205], 0xA2);
    // Directory entries are 12 bytes long with the value at byte 8. These three hold a letter in
    // place; the fractions are too long for that and lie from 146 on.
    EXPECT_EQ(file[70 + 8], 'N');
    EXPECT_EQ(file[94 + 8], 'E');
    EXPECT_EQ(file[118 + 8], 'K');
    // Numerator and denominator pairs: 35.5 becomes 35/1, 30/1 and 0/100, and the speed 42.37 is
    // cut to 423/10. The 14 words of 4 bytes fill 146 up to 202, where the next segment starts.
    const uint32_t expected[] = {35, 1, 30, 1, 0, 100, 139, 1, 45, 1, 0, 100, 423, 10};
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(Le32(file, 146 + 4 * i), expected[i]) << "word " << i;
    }
    // ffmpeg's encoder heads its frames with JFIF and a "Lavc" comment: the
    // frame goes on from its first table behind those.
    const int64_t body = JpegBodyOffset(m_frame.data(), m_frame.size());
    ASSERT_GT(body, 20);
    EXPECT_EQ(m_frame[static_cast<size_t>(body) + 1], 0xDB);
    ASSERT_EQ(file.size(), 622 + m_frame.size() - static_cast<size_t>(body));
    EXPECT_EQ(std::memcmp(file.data() + 622, m_frame.data() + body, file.size() - 622), 0);
}

struct GpsCase {
    const char* name;
    SnapshotGps gps;
    const char* latitudeRef;
    double latitude;
    const char* longitudeRef;
    double longitude;
    double speed;
};

// Speed is cut to tenths, so 118.99 reads back as 118.9, while seconds are rounded. In the
// "rounded" row 59.996 seconds become 60.00, and 1' 60" equals 2' 0"; the check is on the sum, so
// it accepts either form.
TEST_F(SnapshotFile, ExiftoolReadsPositionHemispheresAndSpeedAsWritten) {
    const GpsCase cases[] = {
        {"north_east", {true, 35.5, 139.75, 42.37}, "N", 35.5, "E", 139.75, 42.3},
        // Seconds keep their hundredths: 52' 7.68" and 12' 33.48".
        {"south_west", {true, -33.8688, -151.2093, 0}, "S", 33.8688, "W", 151.2093, 0},
        {"north_west", {true, 51.5, -0.1275, 118.99}, "N", 51.5, "W", 0.1275, 118.9},
        // 0.001" rounds to the nearest hundredth of a second.
        {"rounded", {true, 10 + 1 / 60.0 + 59.996 / 3600.0, 1.0, 1}, "N", 10 + 2 / 60.0, "E", 1.0, 1},
        {"south_east", {true, -22.25, 43.125, 7.5}, "S", 22.25, "E", 43.125, 7.5},
    };
    for (const GpsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name) + ".jpg";
        Save(m_frame, c.gps, name);
        const std::vector<std::string> v = ExiftoolGps(name);
        ASSERT_EQ(v.size(), 8u);
        EXPECT_EQ(v[0], "2 2 0 0");
        EXPECT_EQ(v[1], c.latitudeRef);
        EXPECT_NEAR(std::stod(v[2]), c.latitude, 1e-8);
        EXPECT_EQ(v[3], c.longitudeRef);
        EXPECT_NEAR(std::stod(v[4]), c.longitude, 1e-8);
        EXPECT_EQ(v[5], "K");
        EXPECT_NEAR(std::stod(v[6]), c.speed, 1e-9);
        EXPECT_EQ(v[7], "-") << "exiftool warning";

        const auto probe =
            RunOutsideTool("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " +
                           ShellQuoted(m_dir / name));
        ASSERT_TRUE(probe.has_value()) << "ffprobe failed or is missing";
        EXPECT_EQ(*probe, "mjpeg,320,240\n");
    }
}

// A set fix flag is not enough: 0/0, a NaN and a latitude beyond 90 count as no fix. The save
// still succeeds without the APP1 segment, so the Huffman tables move up from 202 to 20.
TEST_F(SnapshotFile, FrameWithoutAUsableFixGetsNoGpsBlock) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const GpsCase cases[] = {
        {"no_fix", {false, 35.5, 139.75, 40}, "", 0, "", 0, 0},
        {"zero_position", {true, 0, 0, 0}, "", 0, "", 0, 0},
        {"not_a_number", {true, nan, 10, 0}, "", 0, "", 0, 0},
        {"out_of_range", {true, 91, 10, 0}, "", 0, "", 0, 0},
    };
    for (const GpsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string(c.name) + ".jpg";
        const std::vector<uint8_t> file = Save(m_frame, c.gps, name);
        ASSERT_GT(file.size(), 24u);
        EXPECT_EQ(file[20], 0xFF);
        EXPECT_EQ(file[21], 0xC4) << "tables follow the JFIF segment directly";
        const std::vector<std::string> v = ExiftoolGps(name);
        EXPECT_EQ(v, std::vector<std::string>(8, "-"));
    }
}

// A frame as the recorder stores it: an "AVI1" APP0 head and no Huffman tables.
std::vector<uint8_t> AsRecordedFrame(const std::vector<uint8_t>& jpeg) {
    const int64_t body = JpegBodyOffset(jpeg.data(), jpeg.size());
    std::vector<uint8_t> out = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'A', 'V', 'I', '1',
                                0,    0,    0,    0,    0,    0,    0,   0,   0,   0};
    size_t at = static_cast<size_t>(body);
    // Walks the segments up to the start of scan, 0xDA. The big-endian length counts its own two
    // bytes but not the marker, hence 2 + length per step: length 0x01A2 spans 420 bytes. Segments
    // marked 0xC4 are the Huffman tables and are dropped.
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
        const size_t length = static_cast<size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (jpeg[at + 1] != 0xC4) {
            out.insert(out.end(), jpeg.begin() + static_cast<ptrdiff_t>(at),
                       jpeg.begin() + static_cast<ptrdiff_t>(at + 2 + length));
        }
        at += 2 + length;
    }
    out.insert(out.end(), jpeg.begin() + static_cast<ptrdiff_t>(at), jpeg.end());
    return out;
}

// Returns the three planes packed without row padding, so that two results compare directly, or an
// empty vector on failure. The JPEG is taken by value because the packet needs a non-const
// pointer.
std::vector<uint8_t> DecodedPlanes(std::vector<uint8_t> jpeg) {
    FFDecoder decoder;
    if (decoder.Init(AV_CODEC_ID_MJPEG) == nullptr || decoder.Open() != 0) {
        return {};
    }
    AVPacket* packet = decoder.GetPacket();
    packet->data = jpeg.data();
    packet->size = static_cast<int>(jpeg.size());
    const AVFrame* frame = decoder.DecodeVideo(packet);
    if (frame == nullptr) {
        return {};
    }
    std::vector<uint8_t> planes;
    for (int p = 0; p < 3; ++p) {
        const int width = p == 0 ? frame->width : (frame->width + 1) / 2; // 4:2:2
        for (int y = 0; y < frame->height; ++y) {
            // linesize can exceed the visible width, so rows are copied singly: for a 320 x 240
            // frame 320 bytes per luma row and 160 per chroma row.
            const uint8_t* row = frame->data[p] + static_cast<ptrdiff_t>(y) * frame->linesize[p];
            planes.insert(planes.end(), row, row + width);
        }
    }
    return planes;
}

TEST_F(SnapshotFile, RecordedFrameWithoutTablesDecodesThroughTheStandardTables) {
    const std::vector<uint8_t> recorded = AsRecordedFrame(m_frame);
    ASSERT_EQ(JpegBodyOffset(recorded.data(), recorded.size()), 20);
    const std::vector<uint8_t> file = Save(recorded, {true, 48.8584, 2.2945, 3});
    const std::vector<uint8_t> expected = DecodedPlanes(m_frame);
    // Without this check two failed decodes would both be empty and compare equal.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(DecodedPlanes(file), expected);
    EXPECT_EQ(std::memcmp(file.data() + 622, recorded.data() + 20, recorded.size() - 20), 0);
}

TEST(SaveJpegWithExifGps, RefusesWhatIsNotAJpegPictureAndUnwritablePaths) {
    const ScratchFolder dir("jpegexif_bad");
    const std::vector<uint8_t> notJpeg = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '};
    const std::vector<uint8_t> headOnly = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0, 0};
    // The comment segment claims 0x4000 = 16384 bytes in a 12-byte input. The table marker at the
    // end lies inside the claimed range and must not be taken for the next segment.
    const std::vector<uint8_t> segmentPastTheEnd = {0xFF, 0xD8, 0xFF, 0xFE, 0x40, 0x00,
                                                    'L',  'a',  'v',  'c',  0xFF, 0xDB};
    const SnapshotGps gps{true, 1, 1, 1};
    for (const auto* bytes : {&notJpeg, &headOnly, &segmentPastTheEnd}) {
        const fs::path path = dir / "bad.jpg";
        EXPECT_EQ(SaveJpegWithExifGps(bytes->data(), bytes->size(), gps, path), -1);
        EXPECT_FALSE(fs::exists(path));
    }
    EXPECT_EQ(SaveJpegWithExifGps(nullptr, 0, gps, dir / "null.jpg"), -1);
    const std::vector<uint8_t> minimal = {0xFF, 0xD8, 0xFF, 0xD9};
    EXPECT_EQ(SaveJpegWithExifGps(minimal.data(), minimal.size(), gps, dir / "missing" / "x.jpg"), -1);
}

} // namespace
