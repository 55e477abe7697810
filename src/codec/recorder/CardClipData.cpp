/*
 * Reads the recorder's GPS, acceleration and image data and the clip details from fixed positions
 * of a card clip. ReadCardDataBlock looks up the layout for a kind, converts the clip offset to a
 * file position, checks the block's head and only then reads its records. Feeding its return value
 * back as appendOffset joins the records of several recordings in one buffer.
 * BuildCardClipInfoHeader works on recording offsets instead and checks the stored frame count
 * against the index before it reports it.
 */
#include "recorder/CardClipData.h"

#include "AviFormat.h"
#include "DebugLog.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kSectorSize = 512;

// Where one kind of block lies in the clip and how it is laid out; recordsOffset counts from the
// start of the block.
struct BlockKind {
    uint64_t clipOffset;
    uint32_t magic;
    uint32_t recordsOffset;
    uint32_t recordSize;
};

bool KindOf(char kind, BlockKind& out) {
    switch (kind) {
    case kCardGps:
        out = {kCardGpsBlockOffset, kIdCardGps, kCardGpsRecordsOffset, sizeof(GpsRecord)};
        return true;
    case kCardGSensor:
        out = {kCardGSensorBlockOffset, kIdCardGSensor, kCardGSensorRecordsOffset, sizeof(GSensorRecord)};
        return true;
    case kCardIq:
        out = {kCardIqBlockOffset, kIdCardIq, kCardIqRecordsOffset, sizeof(IqRecord)};
        return true;
    default:
        return false;
    }
}

// A short read counts as a failure. A negative position is what BlockPosition gives for a block
// that lies before the recording's start.
bool ReadAt(FileIOInstance& file, int64_t position, void* buffer, size_t size) {
    return position >= 0 && file.Seek(position, SeekOrigin::Begin) == position &&
           file.Read(buffer, size) == static_cast<int64_t>(size);
}

template <typename T> bool ReadValueAt(FileIOInstance& file, int64_t position, T& value) {
    return ReadAt(file, position, &value, sizeof value);
}

// Where a block lies for a file object whose position 0 is recordingOffset into the clip.
int64_t BlockPosition(uint64_t clipOffset, int64_t recordingOffset) {
    // A block at clip offset 1000 is at position 800 for a recording that begins at 200.
    return static_cast<int64_t>(clipOffset) - recordingOffset;
}

// Relies on the stamp being the first two bytes of a record. An incomplete record at the end is
// left alone, and memcpy avoids any alignment demand on the buffer.
void ShiftStamps(uint8_t* records, uint32_t size, const BlockKind& kind, int16_t shift) {
    const uint32_t count = size / kind.recordSize;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* record = records + static_cast<size_t>(i) * kind.recordSize;
        uint16_t stamp = 0;
        std::memcpy(&stamp, record, sizeof stamp);
        // The first record may carry stamp 0 and is still shifted.
        if (kind.magic == kIdCardIq && i > 0 && stamp == 0) {
            break; // the used image-data records end here
        }
        // Wraps modulo 65536: stamp 5 with a shift of -10 becomes 65531.
        stamp = static_cast<uint16_t>(stamp + shift);
        std::memcpy(record, &stamp, sizeof stamp);
    }
}

} // namespace

uint32_t ReadCardDataBlock(FileIOInstance& file, int64_t recordingOffset, uint8_t** buffer,
                           uint32_t appendOffset, char kind, int16_t stampShift) {
    BlockKind k{};
    if (buffer == nullptr || !KindOf(kind, k) || (appendOffset > 0 && *buffer == nullptr)) {
        // Failures return the old offset and leave *buffer as it was, so records joined so far
        // stay usable.
        return appendOffset;
    }
    const int64_t position = BlockPosition(k.clipOffset, recordingOffset);
    uint8_t head[kSectorSize];
    if (!ReadAt(file, position, head, sizeof head)) {
        return appendOffset;
    }
    CardDataBlock block{};
    std::memcpy(&block, head, sizeof block);
    // The size comes from the card: a block and its head fit in the span up to the next one.
    if (block.magic != k.magic || block.size < 1 || block.size > kCardDataBlockSpan - k.recordsOffset) {
        return appendOffset;
    }
    // Keeps the returned total from wrapping around.
    if (block.size > UINT32_MAX - appendOffset) {
        return appendOffset;
    }
    // Rounds head and records up to whole sectors: with a recordsOffset of 16 and 1000 bytes of
    // records, 1016 becomes 1024.
    const uint32_t covered = (k.recordsOffset + block.size + kSectorSize - 1) / kSectorSize * kSectorSize;
    std::vector<uint8_t> sectors(covered);
    if (!ReadAt(file, position, sectors.data(), sectors.size())) {
        return appendOffset;
    }
    uint8_t* records = sectors.data() + k.recordsOffset;
    // Shifted before the join, so records from earlier calls keep their stamps.
    if (stampShift != 0) {
        ShiftStamps(records, block.size, k, stampShift);
    }

    auto* grown = new uint8_t[static_cast<size_t>(appendOffset) + block.size];
    // With an offset of 0 the old pointer is replaced without being freed. Otherwise the old
    // buffer goes away, and pointers into it become invalid.
    if (appendOffset > 0) {
        std::memcpy(grown, *buffer, appendOffset);
        delete[] * buffer;
    }
    std::memcpy(grown + appendOffset, records, block.size);
    *buffer = grown;
    return appendOffset + block.size;
}

int ReadCardGSensorHeader(FileIOInstance& file, uint8_t* header) {
    std::memset(header, 0, sizeof(GSensorHeader));
    if (!ReadAt(file, kRecGSensorXyzOffset, header + offsetof(GSensorHeader, gsensorXyz), 3)) {
        DEBUG_TRACE("KVCardAVICodec::ReadGSensorHeader - Read AVI_GSENSOR_XYZ_ADDR failed \n");
        return -1;
    }
    return 0;
}

int ReadCardIqHeader(FileIOInstance& file, int64_t recordingOffset, uint8_t* header) {
    std::memset(header, 0, sizeof(IqHeader));
    if (!ReadAt(file, BlockPosition(kCardIqBlockOffset, recordingOffset), header, sizeof(IqHeader))) {
        DEBUG_TRACE("KVCardAVICodec::ReadIQData - Read AVI_IQ_DATA_START_ADDR failed \n");
        return -1;
    }
    return 0;
}

int ReadCardClipInfoBlock(FileIOInstance& file, uint8_t* block) {
    uint8_t sector[kSectorSize];
    // The sector is read into a local buffer first, so the caller's block stays untouched on
    // failure.
    if (block == nullptr || !ReadAt(file, kRecClipInfoOffset, sector, sizeof sector)) {
        return -1;
    }
    std::memcpy(block, sector, sizeof(ClipInfoBlock));
    return 0;
}

// After a false return the header may be partly filled and must not be used.
bool BuildCardClipInfoHeader(FileIOInstance& file, ClipInfoHeader& header) {
    header = ClipInfoHeader{};
    std::memcpy(header.magic, kClipInfoHeaderMagic, sizeof header.magic);
    uint32_t width = 0;
    uint32_t height = 0;
    if (!ReadValueAt(file, kRecDateOffset, header.start) ||
        !ReadValueAt(file, kRecFrameRateOffset, header.frameRate) ||
        !ReadValueAt(file, kRecTotalFramesOffset, header.frameCount) ||
        !ReadValueAt(file, kRecWidthOffset, width) || !ReadValueAt(file, kRecHeightOffset, height) ||
        !ReadValueAt(file, kRecRecorderByteOffset, header.recorderByte)) {
        return false;
    }

    // A stored frame count is kept only when an index chunk follows the movie list.
    if (header.frameCount != 0) {
        uint32_t movieListSize = 0;
        uint8_t behind[kSectorSize];
        const int64_t listEnd = int64_t{kRecMovieListOffset} + 8;
        if (!ReadValueAt(file, kRecMovieListOffset + 4, movieListSize)) {
            return false;
        }
        // This is 8 bytes before the index. A list at 1000 with size 5000 has its data from 1008
        // to 6008; the read starts at 6000, so the index header is at byte 8 of the sector.
        const int64_t indexAt = kRecMovieListOffset + int64_t{movieListSize};
        const int64_t recordingEnd = file.Tell(SeekOrigin::End);
        // A movie list said to run past the recording (a size the recorder never
        // closed): the clip reads as one cut off before its index, not as no clip.
        const bool pastTheEnd = recordingEnd >= 0 && indexAt + int64_t{sizeof behind} > recordingEnd;
        // Stays zero when the read is skipped, so the id test below takes the path without an
        // index.
        RiffChunkHeader index{};
        if (!pastTheEnd) {
            if (!ReadAt(file, indexAt, behind, sizeof behind)) {
                return false;
            }
            std::memcpy(&index, behind + 8, sizeof index);
        }
        if (index.id != kIdIdx1) {
            // The call still succeeds; the zero sets noFrames further down.
            header.frameCount = 0;
        } else {
            const uint64_t entries = index.size / sizeof(AviIndexEntry);
            // For 100 frames an index of 1 to 299 entries is accepted; otherwise sizeMiB stays 0.
            // The 64-bit product cannot overflow.
            if (entries > 0 && entries < uint64_t{3} * header.frameCount) {
                // Only the last entry counts: it ends the recording's data.
                AviIndexEntry last{};
                const int64_t lastPosition = listEnd + movieListSize + int64_t{sizeof index} +
                                             static_cast<int64_t>((entries - 1) * sizeof(AviIndexEntry));
                if (!ReadValueAt(file, lastPosition, last)) {
                    return false;
                }
                const uint64_t end = uint64_t{last.offset} + last.size + 0x10200;
                // Whole MiB, rounded down: an end of 10000000 gives 9.
                header.sizeMiB = static_cast<uint16_t>(end >> 20);
            }
        }
    }

    if (ReadCardClipInfoBlock(file, reinterpret_cast<uint8_t*>(&header.clipInfo)) != 0) {
        return false;
    }
    header.resolutionCode = ResolutionCode(width, height);
    header.noFrames = header.frameCount == 0 ? 1 : 0;
    return true;
}
