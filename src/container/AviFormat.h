#pragma once

// Byte layout of the recording container: RIFF/AVI with MJPEG video and one audio
// stream, the recorder's own chunks and trailers, and the fixed-offset blocks of
// card clips. All numbers little-endian; chunk sizes are never padded to even.

#include <cstdint>

// A four-character code as it lies in the file, read as a little-endian u32.
constexpr uint32_t FourCC(const char (&code)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}

// The same code with its first byte highest ("00dc" is 0x30306463), the form that
// chunk records (AviChunk) carry.
constexpr uint32_t FourCCNumber(uint32_t fileCode) {
    return (fileCode & 0xFFu) << 24 | (fileCode & 0xFF00u) << 8 | (fileCode >> 8 & 0xFF00u) | fileCode >> 24;
}

// Form and list codes.
inline constexpr uint32_t kIdRiff = FourCC("RIFF");
inline constexpr uint32_t kIdKvff = FourCC("KVFF"); // the program's own container (".zeb")
inline constexpr uint32_t kIdList = FourCC("LIST");
inline constexpr uint32_t kTypeAvi = FourCC("AVI ");
inline constexpr uint32_t kTypeAvix = FourCC("AVIX");
inline constexpr uint32_t kTypeHdrl = FourCC("hdrl");
inline constexpr uint32_t kTypeStrl = FourCC("strl");
inline constexpr uint32_t kTypeOdml = FourCC("odml");
inline constexpr uint32_t kTypeMovi = FourCC("movi");

// Header chunks.
inline constexpr uint32_t kIdAvih = FourCC("avih");
inline constexpr uint32_t kIdStrh = FourCC("strh");
inline constexpr uint32_t kIdStrf = FourCC("strf");
inline constexpr uint32_t kIdStrd = FourCC("strd");
inline constexpr uint32_t kIdDmlh = FourCC("dmlh");
inline constexpr uint32_t kIdIdx1 = FourCC("idx1");
inline constexpr uint32_t kIdJunk = FourCC("JUNK");
inline constexpr uint32_t kStreamVids = FourCC("vids");
inline constexpr uint32_t kStreamAuds = FourCC("auds");
inline constexpr uint32_t kHandlerMjpg = FourCC("MJPG");
inline constexpr uint32_t kHandlerH264 = FourCC("H264");

// Data chunks of the movie list.
inline constexpr uint32_t kIdVideoDc = FourCC("00dc");
inline constexpr uint32_t kIdVideoDb = FourCC("00db"); // what the writer uses
inline constexpr uint32_t kIdAudioWb = FourCC("01wb");

// The recorder's top-level chunks behind the RIFF chunk, in the order exporters write them.
inline constexpr uint32_t kIdGps1 = FourCC("gps1"); // GpsRecord records
inline constexpr uint32_t kIdGsrh = FourCC("gsrh"); // GSensorHeader
inline constexpr uint32_t kIdGsr1 = FourCC("gsr1"); // GSensorRecord records
inline constexpr uint32_t kIdIqdh = FourCC("iqdh"); // IqHeader
inline constexpr uint32_t kIdIqd1 = FourCC("iqd1"); // IqRecord records
inline constexpr uint32_t kIdKvh1 = FourCC("kvh1"); // ClipInfoHeader
inline constexpr uint32_t kGsrhChunkSize = 7;
inline constexpr uint32_t kIqdhChunkSize = 12;
inline constexpr uint32_t kKvh1ChunkSize = 177;

// Main header flag: the file has an "idx1" index.
inline constexpr uint32_t kAviFlagHasIndex = 0x10;
// Index entry flags as the writer sets them.
inline constexpr uint32_t kIndexFlagsVideo = 0x12;
inline constexpr uint32_t kIndexFlagsAudio = 0;
inline constexpr uint32_t kIndexFlagKeyFrame = 0x10;

// Audio stream format tags.
inline constexpr uint16_t kWaveFormatPcm = 1;
inline constexpr uint16_t kWaveFormatImaAdpcm = 0x11;
// Sound from the recorder: mono IMA ADPCM, 505 samples packed in each 256-byte block.
inline constexpr uint32_t kAdpcmBlockBytes = 256;
inline constexpr uint32_t kAdpcmSamplesPerBlock = 505;

#pragma pack(push, 1)

struct RiffChunkHeader {
    uint32_t id;
    uint32_t size; // bytes of data following; the next chunk starts at 8 + size
};
static_assert(sizeof(RiffChunkHeader) == 8);

struct RiffListHeader {
    uint32_t id; // "RIFF", "KVFF" or "LIST"
    uint32_t size;
    uint32_t type;
};
static_assert(sizeof(RiffListHeader) == 12);

// "avih" data.
struct AviMainHeader {
    uint32_t microSecPerFrame;
    uint32_t maxBytesPerSec;
    uint32_t paddingGranularity;
    uint32_t flags;
    uint32_t totalFrames;
    uint32_t initialFrames;
    uint32_t streams;
    uint32_t suggestedBufferSize;
    uint32_t width;
    uint32_t height;
    uint32_t reserved[4];
};
static_assert(sizeof(AviMainHeader) == 56);

// The first 48 bytes of "strh" data (the writer writes exactly these; the recorder
// may write more, which readers skip).
struct AviStreamHeader {
    uint32_t type; // "vids" or "auds"
    uint32_t handler;
    uint32_t flags;
    uint32_t priorityAndLanguage;
    uint32_t initialFrames;
    uint32_t scale;
    uint32_t rate;
    uint32_t start;
    uint32_t length;
    uint32_t suggestedBufferSize;
    uint32_t quality;
    uint32_t sampleSize;
};
static_assert(sizeof(AviStreamHeader) == 48);

// Video "strf" data.
struct BitmapInfoHeader {
    uint32_t size; // 40
    int32_t width;
    int32_t height;
    uint16_t planes;
    uint16_t bitCount;
    uint32_t compression;
    uint32_t sizeImage;
    int32_t xPelsPerMeter;
    int32_t yPelsPerMeter;
    uint32_t clrUsed;
    uint32_t clrImportant;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

// The first 16 bytes of audio "strf" data.
struct WaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
};
static_assert(sizeof(WaveFormat) == 16);

// Audio "strf" data of IMA ADPCM: the format followed by its extra bytes.
struct ImaAdpcmWaveFormat {
    WaveFormat format;
    uint16_t extraSize; // 2
    uint16_t samplesPerBlock;
};
static_assert(sizeof(ImaAdpcmWaveFormat) == 20);

// One "idx1" entry.
struct AviIndexEntry {
    uint32_t id;
    uint32_t flags;
    uint32_t offset; // of the chunk header from the "movi" code on, so 4 for the first chunk
    uint32_t size;   // without any trailer
};
static_assert(sizeof(AviIndexEntry) == 16);

// Header of a continuation segment: "RIFF", data + 16, "AVIX", "LIST", data + 4, "movi".
struct AviSegmentHeader {
    RiffListHeader riff;
    RiffListHeader movi;
};
static_assert(sizeof(AviSegmentHeader) == 24);

// The user-data trailer directly behind an audio chunk's data, not counted in its size.
struct UserDataTrailerHeader {
    uint32_t magic;  // "USR1"
    uint16_t length; // 1..kMaxUserDataLength; anything else means no trailer
};
static_assert(sizeof(UserDataTrailerHeader) == 6);

#pragma pack(pop)

inline constexpr uint32_t kIdUserData = FourCC("USR1");
inline constexpr uint32_t kMaxUserDataLength = 498;

// Pieces of the header the writer writes, each left out with its stream.
inline constexpr uint32_t kMainHeaderPieceBytes = 88;  // RIFF, hdrl list, avih
inline constexpr uint32_t kVideoStreamListBytes = 116; // strl with strh (48) and strf (40)
inline constexpr uint32_t kAudioStreamListBytes = 92;  // strl with strh (48) and strf (16)
inline constexpr uint32_t kOdmlListBytes = 24;         // odml list with dmlh, present with video
inline constexpr uint32_t kMovieListHeaderBytes = 12;  // LIST, size, "movi"
// With video and audio: 320 header bytes, the first data chunk at 332.
inline constexpr uint32_t kWriterHeaderBytesAv =
    kMainHeaderPieceBytes + kVideoStreamListBytes + kAudioStreamListBytes + kOdmlListBytes;
static_assert(kWriterHeaderBytesAv == 320);

// Movie data beyond this in one RIFF chunk continues in an "AVIX" segment (2000 MiB).
inline constexpr uint64_t kSegmentThreshold = 0x7D000000;

// Offsets in the recorder's own header that the program relies on, counted from the
// start of the recording.
inline constexpr uint32_t kRecRiffSizeOffset = 4;
inline constexpr uint32_t kRecMainFlagsOffset = 44;
inline constexpr uint32_t kRecTotalFramesOffset = 48;
inline constexpr uint32_t kRecWidthOffset = 64;
inline constexpr uint32_t kRecHeightOffset = 68;
inline constexpr uint32_t kRecVideoStreamHeaderOffset = 100;
inline constexpr uint32_t kRecFrameRateOffset = 132; // low byte of the video rate, the scale being 1
inline constexpr uint32_t kRecVideoLengthOffset = 140;
inline constexpr uint32_t kRecClipInfoOffset = 220; // where the video stream's "strd" data begins
inline constexpr uint32_t kRecDateOffset = 310;
inline constexpr uint32_t kRecGSensorXyzOffset = 317;
inline constexpr uint32_t kRecRecorderByteOffset = 321; // the group key's low byte
inline constexpr uint32_t kRecCameraOffset = 323;
inline constexpr uint32_t kRecSubRecordingOffset = 324;
inline constexpr uint32_t kRecAudioStreamHeaderOffset = 368;
inline constexpr uint32_t kRecAudioScaleOffset = 396;
inline constexpr uint32_t kRecAudioLengthOffset = 408;
inline constexpr uint32_t kRecMovieListOffset = 500; // "LIST"; size at 504, "movi" at 508
inline constexpr uint32_t kRecMovieSizeOffset = 504;
inline constexpr uint32_t kRecMovieCodeOffset = 508;
// A "strd" chunk is clip information only with exactly this size.
inline constexpr uint32_t kClipInfoBlockSize = 136;

// Recording files on the card: 128 MiB each, with three data blocks near the end,
// 32 KiB apart, each a CardDataBlock.
inline constexpr uint64_t kCardClipSize = 0x8000000;
inline constexpr uint64_t kCardIqBlockOffset = 0x7FE8000;
inline constexpr uint64_t kCardGSensorBlockOffset = 0x7FF0000;
inline constexpr uint64_t kCardGpsBlockOffset = 0x7FF8000;
inline constexpr uint32_t kCardDataBlockSpan = 0x8000;
inline constexpr uint32_t kIdCardIq = FourCC("KVIQ");
inline constexpr uint32_t kIdCardGSensor = FourCC("KVGS");
inline constexpr uint32_t kIdCardGps = FourCC("KVGI");
// Where the records start inside each block.
inline constexpr uint32_t kCardIqRecordsOffset = 12;
inline constexpr uint32_t kCardGSensorRecordsOffset = 8;
inline constexpr uint32_t kCardGpsRecordsOffset = 8;
