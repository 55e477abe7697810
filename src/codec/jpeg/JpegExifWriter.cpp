/*
 * Builds a snapshot file by giving one JPEG frame a new head. SaveJpegWithExifGps finds where the
 * frame's own APPn and comment segments end, writes the head from SnapshotHead and then copies the
 * rest of the frame unchanged. The EXIF part is laid out by hand at fixed offsets, so the order of
 * the writes in AppendExifSegment and the offset constants must change together.
 */
#include "jpeg/JpegExifWriter.h"

#include "DebugLog.h"
#include "jpeg/StandardHuffmanTables.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr uint8_t kMarker = 0xFF;
constexpr uint8_t kStartOfImage = 0xD8;
constexpr uint8_t kFirstApp = 0xE0;
constexpr uint8_t kLastApp = 0xEF;
constexpr uint8_t kComment = 0xFE;

// Start of image and a JFIF 1.02 segment without density and thumbnail.
constexpr uint8_t kJfifHead[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',
                                 0x00, 0x01, 0x02, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// TIFF offsets (from the byte order mark) of the EXIF segment's parts.
constexpr uint32_t kGpsIfdOffset = 26;
// The GPS directory at 26 takes 2 + 7 * 12 + 4 = 90 bytes, so its values start at 116. Each
// coordinate is three rationals of 8 bytes, hence the steps of 24, and the speed is one more,
// which ends the data at 172.
constexpr uint32_t kLatitudeOffset = 116;
constexpr uint32_t kLongitudeOffset = 140;
constexpr uint32_t kSpeedOffset = 164;
constexpr size_t kTiffSize = 172;

enum TiffType : uint16_t { kByte = 1, kAscii = 2, kLong = 4, kRational = 5 };

// Appends integers low byte first whatever the host's byte order, to match the "II" mark. It holds
// a reference, so the vector must outlive it.
class LittleEndianWriter {
public:
    explicit LittleEndianWriter(std::vector<uint8_t>& out) : m_out(out) {}
    void U16(uint16_t v) {
        m_out.push_back(static_cast<uint8_t>(v & 0xFF));
        m_out.push_back(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v) {
        U16(static_cast<uint16_t>(v & 0xFFFF));
        U16(static_cast<uint16_t>(v >> 16));
    }
    // One 12-byte directory entry. The last field holds the value itself when it fits in four
    // bytes, otherwise its TIFF offset.
    void Entry(uint16_t tag, TiffType type, uint32_t count, uint32_t value) {
        U16(tag);
        U16(type);
        U32(count);
        U32(value);
    }
    // An ASCII entry of one letter and its terminating zero, held in the entry itself.
    void LetterEntry(uint16_t tag, char letter) {
        U16(tag);
        U16(kAscii);
        U32(2);
        m_out.push_back(static_cast<uint8_t>(letter));
        // The string's terminator and two bytes that fill up the four-byte value field.
        m_out.insert(m_out.end(), 3, 0);
    }

private:
    std::vector<uint8_t>& m_out;
};

struct DegreesMinutesSeconds {
    uint32_t degrees;
    uint32_t minutes;
    uint32_t hundredthSeconds;
};

// Whole degrees and minutes of |value| and its seconds in hundredths (0.3 m on the
// ground), so that a position keeps the precision a GPS receiver gives it.
// Counted in whole hundredths so that float error cannot carry into the minutes.
DegreesMinutesSeconds ToDegreesMinutesSeconds(double value) {
    constexpr uint32_t kPerDegree = 3600 * 100;
    // For 12.5825 the total is 4529700: 12 degrees leave 209700, which is 34 minutes and 5700
    // hundredths, or 57 seconds. The sign is dropped here and carried by the N/S and E/W letters.
    const auto total = static_cast<uint32_t>(std::llround(std::fabs(value) * kPerDegree)); // |value| <= 180
    return {total / kPerDegree, total % kPerDegree / 6000, total % 6000};
}

uint32_t SpeedInTenths(double speed) {
    if (!(speed > 0)) { // also NaN
        return 0;
    }
    // Cuts rather than rounds: 52.37 becomes 523, stored as 523/10. The upper limit keeps the
    // conversion defined for huge or infinite speeds.
    return static_cast<uint32_t>(std::min(std::trunc(speed * 10.0), 4294967295.0));
}

bool HasUsablePosition(const SnapshotGps& gps) {
    if (!gps.hasFix || !std::isfinite(gps.latitude) || !std::isfinite(gps.longitude)) {
        return false;
    }
    // This also bounds the later integer conversion: 180 * 360000 = 64800000 fits in 32 bits.
    if (std::fabs(gps.latitude) > 90.0 || std::fabs(gps.longitude) > 180.0) {
        return false;
    }
    // 0/0 is what a receiver without a position reports.
    return gps.latitude != 0.0 || gps.longitude != 0.0;
}

void AppendExifSegment(std::vector<uint8_t>& out, const SnapshotGps& gps) {
    // The length counts its own two bytes and the "Exif" mark but not the marker: 2 + 6 + 172 =
    // 180. It is stored high byte first, as JPEG wants, unlike the TIFF data behind it.
    const uint16_t segmentLength = static_cast<uint16_t>(2 + 6 + kTiffSize);
    out.insert(out.end(), {kMarker, 0xE1, static_cast<uint8_t>(segmentLength >> 8),
                           static_cast<uint8_t>(segmentLength & 0xFF), 'E', 'x', 'i', 'f', 0, 0});
    LittleEndianWriter w(out);
    out.insert(out.end(), {'I', 'I'});
    w.U16(42);
    // The first directory follows this 8-byte TIFF header directly.
    w.U32(8);

    w.U16(1); // IFD0: the GPS IFD pointer only
    w.Entry(0x8825, kLong, 1, kGpsIfdOffset);
    w.U32(0);

    // The count must match the entries below, which TIFF wants in ascending tag order.
    w.U16(7);
    w.Entry(0x0000, kByte, 4, 0x00000202); // GPSVersionID 2.2.0.0
    w.LetterEntry(0x0001, gps.latitude > 0 ? 'N' : 'S');
    w.Entry(0x0002, kRational, 3, kLatitudeOffset);
    w.LetterEntry(0x0003, gps.longitude > 0 ? 'E' : 'W');
    w.Entry(0x0004, kRational, 3, kLongitudeOffset);
    w.LetterEntry(0x000C, 'K'); // km/h
    w.Entry(0x000D, kRational, 1, kSpeedOffset);
    w.U32(0);

    // Latitude goes first because kLatitudeOffset lies before kLongitudeOffset.
    for (const double coordinate : {gps.latitude, gps.longitude}) {
        const DegreesMinutesSeconds dms = ToDegreesMinutesSeconds(coordinate);
        w.U32(dms.degrees);
        w.U32(1);
        w.U32(dms.minutes);
        w.U32(1);
        w.U32(dms.hundredthSeconds);
        w.U32(100);
    }
    w.U32(SpeedInTenths(gps.speed));
    w.U32(10);
}

} // namespace

int64_t JpegBodyOffset(const uint8_t* jpeg, size_t size) {
    if (jpeg == nullptr || size < 4 || jpeg[0] != kMarker || jpeg[1] != kStartOfImage) {
        return -1;
    }
    size_t at = 2;
    while (at + 4 <= size && jpeg[at] == kMarker &&
           ((jpeg[at + 1] >= kFirstApp && jpeg[at + 1] <= kLastApp) || jpeg[at + 1] == kComment)) {
        // The length includes its own two bytes: a segment at 2 with length 16 moves `at` to 20.
        // The loop condition has ensured at + 4 <= size, so the subtraction below cannot wrap.
        const size_t length = (static_cast<size_t>(jpeg[at + 2]) << 8) | jpeg[at + 3];
        if (length < 2 || length > size - at - 2) {
            return -1;
        }
        at += 2 + length;
    }
    // Something must follow the head: tables and image data.
    if (at + 2 > size || jpeg[at] != kMarker) {
        return -1;
    }
    return static_cast<int64_t>(at);
}

std::vector<uint8_t> SnapshotHead(const SnapshotGps& gps) {
    std::vector<uint8_t> head(std::begin(kJfifHead), std::end(kJfifHead));
    if (HasUsablePosition(gps)) {
        AppendExifSegment(head, gps);
    }
    // A frame that brings its own tables still decodes with them, since a later DHT definition
    // replaces an earlier one in the same slot.
    const auto& dht = StandardDhtSegment();
    head.insert(head.end(), dht.begin(), dht.end());
    return head;
}

int SaveJpegWithExifGps(const uint8_t* frame, size_t size, const SnapshotGps& gps,
                        const std::filesystem::path& path) {
    // Checked before fopen, which would empty an existing file of that name.
    const int64_t body = JpegBodyOffset(frame, size);
    if (body < 0) {
        DebugPrint("SaveJpegWithExifGps: the frame for %s is not a JPEG picture\n", path.c_str());
        return -1;
    }
    const std::vector<uint8_t> head = SnapshotHead(gps);

    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        DebugPrint("Error creating file %s\n", path.c_str());
        return -1;
    }
    const size_t bodySize = size - static_cast<size_t>(body);
    int result = 0;
    if (std::fwrite(head.data(), 1, head.size(), file) != head.size() ||
        std::fwrite(frame + body, 1, bodySize, file) != bodySize) {
        DebugPrint("Error writing to file %s\n", path.c_str());
        result = -1;
    }
    // fclose writes out what is still buffered, so a full disk may show up only here. It stands
    // first in the condition so that the file is closed after a failed write too.
    if (std::fclose(file) != 0 && result == 0) {
        DebugPrint("Error writing to file %s\n", path.c_str());
        return 1;
    }
    if (result == 0) {
        DebugPrint("Wrote file %s\n", path.c_str());
    }
    return result;
}
