#include "AVIDec.h"

#include <algorithm>

namespace {

// Lists nest a few levels deep in any real file; deeper nesting is damage.
constexpr int kMaxListDepth = 8;

// More movie lists than this in one RIFF chunk is damage.
constexpr size_t kMaxMovieLists = 4096;

} // namespace

// Parses the chunk at position, which must end by limit; returns its length
// (8 + size), or -1 when not even its header fits.
int64_t AVIDec::ParseChunk(uint64_t position, uint64_t limit, int depth) {
    AviContext& c = *m_context;
    RiffChunkHeader header{};
    if (position + sizeof(header) > limit || !ReadAt(position, &header, sizeof(header))) {
        return -1;
    }
    const uint64_t dataPosition = position + sizeof(header);
    const uint64_t length = sizeof(header) + uint64_t{header.size};
    // A chunk that claims more than its parent holds (a cut-off file) is read as far as it goes.
    const uint64_t dataEnd = std::min(position + length, limit);
    const uint64_t dataSize = dataEnd - dataPosition;
    auto readData = [&](void* buffer, size_t size) {
        return ReadAt(dataPosition, buffer, std::min<uint64_t>(size, dataSize));
    };

    switch (header.id) {
    case kIdRiff:
    case kIdKvff:
    case kIdList: {
        uint32_t type = 0;
        if (dataSize < sizeof(type) || !readData(&type, sizeof(type))) {
            return -1;
        }
        if (header.id != kIdList) {
            c.formType = type;
        }
        const uint64_t contentStart = dataPosition + sizeof(type);
        if (type == kTypeMovi) {
            if (c.movieLists.size() < kMaxMovieLists) {
                c.movieLists.push_back({contentStart, dataEnd - contentStart});
            }
            break;
        }
        if (depth >= kMaxListDepth) {
            break;
        }
        uint64_t sub = contentStart;
        while (sub + sizeof(RiffChunkHeader) <= dataEnd) {
            const int64_t sublength = ParseChunk(sub, dataEnd, depth + 1);
            if (sublength < 1) {
                break;
            }
            sub += static_cast<uint64_t>(sublength);
        }
        break;
    }
    case kIdAvih:
        readData(&c.mainHeader, sizeof(c.mainHeader));
        break;
    case kIdDmlh:
        readData(&c.extendedTotalFrames, sizeof(c.extendedTotalFrames));
        break;
    case kIdStrh: {
        AviStreamHeader streamHeader{};
        readData(&streamHeader, sizeof(streamHeader));
        c.streamType = streamHeader.type;
        if (streamHeader.type == kStreamVids) {
            c.videoStreamHeader = streamHeader;
        } else if (streamHeader.type == kStreamAuds) {
            c.audioStreamHeader = streamHeader;
        }
        break;
    }
    case kIdStrf:
        if (c.streamType == kStreamAuds) {
            c.audioStreamFormat = {};
            readData(&c.audioStreamFormat, sizeof(c.audioStreamFormat));
        } else if (c.streamType == kStreamVids) {
            c.videoStreamFormat = {};
            readData(&c.videoStreamFormat, sizeof(c.videoStreamFormat));
        }
        break;
    case kIdStrd:
        if (header.size == kClipInfoBlockSize && dataSize == kClipInfoBlockSize) {
            readData(&c.clipInfo, sizeof(c.clipInfo));
        }
        break;
    case kIdIdx1: {
        c.index.clear();
        // Only entries the file holds whole.
        const uint64_t count = std::min<uint64_t>(header.size, dataSize) / sizeof(AviIndexEntry);
        c.indexPosition = dataPosition;
        c.indexSize = header.size;
        c.index.resize(count);
        if (count > 0 && !ReadAt(dataPosition, c.index.data(), count * sizeof(AviIndexEntry))) {
            c.index.clear();
        }
        break;
    }
    default:
        // Padding and chunks of other writers: passed by their size, within the parent.
        break;
    }
    return static_cast<int64_t>(length);
}

void AVIDec::DeriveFormats() {
    AviContext& c = *m_context;
    if (c.audioStreamHeader.type == kStreamAuds) {
        const WaveFormat& wave = c.audioStreamFormat;
        uint32_t id = kAudioFormatNone;
        // PCM by its sample size; IMA ADPCM as what it decodes to.
        const bool pcm = wave.formatTag == 1 || wave.formatTag == 2;
        const bool adpcm = wave.formatTag == kWaveFormatImaAdpcm;
        if ((pcm && wave.bitsPerSample == 8) || (adpcm && wave.bitsPerSample == 4)) {
            id = kAudioFormat8Mono;
        } else if ((pcm && wave.bitsPerSample == 16) || (adpcm && wave.bitsPerSample == 8)) {
            id = kAudioFormat16Mono;
        }
        if (id != kAudioFormatNone && wave.channels > 1) {
            ++id;
        }
        c.audioFormat = {id, wave.samplesPerSec};
    }
    if (c.videoStreamHeader.type == kStreamVids) {
        const uint32_t handler = c.videoStreamHeader.handler;
        const uint16_t bits = c.videoStreamFormat.bitCount;
        uint32_t id = kVideoFormatNone;
        uint32_t bitsPerPixel = 0;
        if (handler == kHandlerMjpg) {
            id = kVideoFormatMjpeg;
        } else if (handler == kHandlerH264) {
            id = kVideoFormatH264;
        } else if (handler == 0 && bits == 15) {
            id = kVideoFormatRgb555;
            bitsPerPixel = 16;
        } else if (handler == 0 && bits == 24) {
            id = kVideoFormatBgr24;
            bitsPerPixel = 24;
        }
        c.videoFormat.formatId = id;
        if (id != kVideoFormatNone) {
            // A negative size (bottom-up bitmaps) or garbage gives no picture buffer.
            const int32_t width = c.videoStreamFormat.width;
            const int32_t height = c.videoStreamFormat.height;
            c.videoFormat.width = width > 0 ? static_cast<uint32_t>(width) : 0;
            c.videoFormat.height = height > 0 ? static_cast<uint32_t>(height) : 0;
            c.videoFormat.bytesPerLine =
                static_cast<uint32_t>(uint64_t{bitsPerPixel} * c.videoFormat.width / 8);
        }
    }
}
