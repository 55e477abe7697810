#pragma once

// The recorder's records: clip information, GPS fixes, acceleration samples and
// image data. On the card they sit in the "strd" chunk and the data blocks near the
// end of each clip; in export files they are the top-level recorder chunks. The first
// field of every series record is a frame stamp: the number of the video frame,
// (counting from the recording's start) when the record was made.

#include <cstddef>
#include <cstdint>
#include <cstring>

#pragma pack(push, 1)

// Local date and time as the recorder keeps them, in six bytes: the year less 2000, then
// month (1-12), day, hour, minute and second.
struct DateBytes {
    uint8_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint8_t hour = 0;
    uint8_t minute = 0;
    uint8_t second = 0;

    // The six bytes at `bytes` (a record's time field), copied as they lie.
    static DateBytes From(const uint8_t* bytes) {
        DateBytes date;
        std::memcpy(&date, bytes, sizeof date);
        return date;
    }
};
static_assert(sizeof(DateBytes) == 6);

inline constexpr uint32_t kClipInfoSignature = 0x4B560000; // bytes 00 00 'V' 'K'

// Camera byte of the clip information.
enum ClipCamera : uint8_t {
    kCameraMain = 0,
    kCameraSub = 1,
    kCameraMainWithSub = 2, // the card file holds a second recording, of the sub camera
    kCameraSubAlt = 3,
};

// What the video stream's "strd" chunk holds (at byte 220 of a card recording).
// Unnamed bytes belong to the recorder and are passed on as they are.
struct ClipInfoBlock {
    uint32_t signature; // kClipInfoSignature
    uint8_t recorder1[86];
    DateBytes start; // offset 90
    uint8_t recorder2;
    uint8_t gsensorXyz[3]; // offset 97
    uint8_t recorder3;
    uint8_t recorderByte; // offset 101, copied into ClipInfoHeader::recorderByte
    uint8_t recorder4;
    uint8_t camera;              // offset 103: main camera for 0 or 2, sub camera for 1 or 3
    uint32_t subRecordingOffset; // offset 104, with camera 2: where the sub camera's recording starts, or 0
    uint8_t recorder5[28];
};
static_assert(sizeof(ClipInfoBlock) == 136);
static_assert(offsetof(ClipInfoBlock, start) == 90 && offsetof(ClipInfoBlock, gsensorXyz) == 97);
static_assert(offsetof(ClipInfoBlock, recorderByte) == 101 && offsetof(ClipInfoBlock, camera) == 103);
static_assert(offsetof(ClipInfoBlock, subRecordingOffset) == 104);

inline constexpr char kClipInfoHeaderMagic[4] = {'0', '0', '5', '0'};

// The summary of one recording ("kvh1" chunk of export files).
struct ClipInfoHeader {
    char magic[4]; // "0050"
    uint8_t zero1[11];
    uint8_t resolutionCode; // byte 15, see ResolutionCode
    uint8_t entryIndex;     // byte 16, the card file-table entry; set by the play manager
    uint8_t frameRate;      // byte 17
    DateBytes start;        // byte 18
    uint16_t sizeMiB;       // byte 24, 0 when unknown
    uint8_t lockByte;       // byte 26, set by the play manager
    uint8_t noFrames;       // byte 27, 1 when the frame count is 0
    uint8_t recorderByte;   // byte 28
    uint8_t zero2[3];
    uint32_t frameCount;    // byte 32
    ClipInfoBlock clipInfo; // byte 36
    uint8_t channel;        // byte 172: 0 main camera, 1 sub camera
    uint8_t zero3[4];
};
static_assert(sizeof(ClipInfoHeader) == 177);
static_assert(offsetof(ClipInfoHeader, resolutionCode) == 15 && offsetof(ClipInfoHeader, start) == 18);
static_assert(offsetof(ClipInfoHeader, sizeMiB) == 24 && offsetof(ClipInfoHeader, recorderByte) == 28);
static_assert(offsetof(ClipInfoHeader, frameCount) == 32 && offsetof(ClipInfoHeader, channel) == 172);

// GPS status byte.
enum GpsStatus : uint8_t {
    kGpsValidKnots = 'A',   // NMEA degrees and minutes, speed in knots
    kGpsValidNmeaKmh = 'C', // NMEA degrees and minutes, speed in km/h
    kGpsValidDecimal = 'B', // decimal degrees, speed in km/h
    kGpsInvalid = 'V',      // only the stamp counts
};

// One GPS fix. A value with fraction is whole + fraction / 10^digits.
struct GpsRecord {
    uint16_t stamp;
    uint8_t status;
    uint16_t latWhole; // A, C: degrees * 100 + whole minutes; B: whole degrees
    uint16_t latFraction;
    uint8_t latDigits;
    uint8_t latHemisphere; // 'N'; anything else is south
    uint16_t lonWhole;
    uint16_t lonFraction;
    uint8_t lonDigits;
    uint8_t lonHemisphere; // 'E'; anything else is west
    uint16_t speedWhole;
    uint8_t speedFraction;
    uint8_t speedDigits;
    uint16_t heading; // degrees
    uint8_t unused[11];
};
static_assert(sizeof(GpsRecord) == 32);
static_assert(offsetof(GpsRecord, lonWhole) == 9 && offsetof(GpsRecord, speedWhole) == 15);
static_assert(offsetof(GpsRecord, heading) == 19);

// One acceleration sample in the sensor's raw units.
struct GSensorRecord {
    uint16_t stamp;
    int16_t x;
    int16_t y;
    int16_t z;
};
static_assert(sizeof(GSensorRecord) == 8);
inline constexpr int kGSensorUnitsPerG = 512;

// Handed out with the acceleration records ("gsrh" chunk).
struct GSensorHeader {
    uint32_t dataSize; // bytes of GSensorRecord data; samples = dataSize / 8
    uint8_t gsensorXyz[3];
};
static_assert(sizeof(GSensorHeader) == 7);

// One image-data record. In a series the used records end at the first record,
// after the first one, whose stamp is 0.
struct IqRecord {
    uint16_t stamp;
    uint8_t recorder[22];
};
static_assert(sizeof(IqRecord) == 24);

// Head of the card's image-data block, 12 bytes (the "iqdh" chunk).
struct IqHeader {
    uint32_t magic; // "KVIQ"
    uint32_t size;
    uint32_t recorder;
};
static_assert(sizeof(IqHeader) == 12);

// Head of each data block near the end of a card recording. The records follow at
// offset 8 ("KVGI", "KVGS") or 12 ("KVIQ", behind a u32 of the recorder's). A block,
// with its head, stays within the 32 KiB before the next block.
struct CardDataBlock {
    uint32_t magic; // "KVGI", "KVGS" or "KVIQ"
    uint32_t size;  // bytes of record data; 0 means no records
};
static_assert(sizeof(CardDataBlock) == 8);

#pragma pack(pop)

inline constexpr uint32_t kMaxCardGpsRecords = 1023;

// Resolution code of ClipInfoHeader from the video size; 0 for any other size.
constexpr uint8_t ResolutionCode(uint32_t width, uint32_t height) {
    if (width == 1280 && height == 720)
        return 1;
    if (width == 640 && height == 480)
        return 2;
    if (width == 720 && (height == 480 || height == 240))
        return 3;
    if (width == 720 && (height == 576 || height == 288))
        return 4;
    if (width == 1280 && height == 480)
        return 5;
    if (width == 640 && (height == 390 || height == 360))
        return 6;
    return 0;
}
