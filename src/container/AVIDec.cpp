/*
 * Reads an AVI recording through a file object supplied from outside. Opening parses the chunk
 * tree into one context: headers, index and the ranges of the movie lists. Video, audio and raw
 * chunk reads then each advance a place of their own, through the index when it is usable and
 * otherwise by walking the movie lists. They share the counters of frames and audio chunks, from
 * which the times are derived, so passed or damaged chunks must be counted as well. SeekVideo sets
 * all places and counters together. Nearly every method needs a successful Open first and gives
 * null, zero or -1 without it.
 */
#include "AVIDec.h"

#include "DebugLog.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// Lists nest a few levels deep in any real file; deeper nesting is damage.
constexpr int kMaxListDepth = 8;
// More movie lists than this in one RIFF chunk is damage.
constexpr size_t kMaxMovieLists = 4096;
// Largest chunk a chunk record takes.
constexpr uint32_t kMaxChunkBytes = 64u << 20;

bool IsVideoId(uint32_t id) {
    return id == kIdVideoDb || id == kIdVideoDc;
}

bool IsDataId(uint32_t id) {
    return IsVideoId(id) || id == kIdAudioWb;
}

// Letters, digits and spaces only, as every chunk id is.
bool IsFourCharacterCode(uint32_t id) {
    for (int i = 0; i < 4; ++i) {
        // The cast to unsigned char is needed: isalnum is undefined for the negative values a
        // plain char could give.
        const auto c = static_cast<unsigned char>(id >> (8 * i));
        if (!std::isalnum(c) && c != ' ') {
            return false;
        }
    }
    return true;
}

// frames x microseconds per frame x factor / divisor, saturated: a damaged header must
// not overflow the times.
int64_t FrameTime(int64_t frames, uint32_t microSecPerFrame, int64_t factor, int64_t divisor) {
    // ReadVideo asks for milliseconds and GetPosition for nanoseconds. Thirty frames of 33,333
    // microseconds give 999,990, so 999 ms with divisor 1000, or 999,990,000 ns with factor 1000.
    int64_t product = 0;
    if (__builtin_mul_overflow(frames, int64_t{microSecPerFrame}, &product) ||
        __builtin_mul_overflow(product, factor, &product)) {
        return frames < 0 ? INT64_MIN : INT64_MAX;
    }
    return product / divisor;
}

// Formats whose bytes ReadVideo loads into the frame; for others it delivers a frame with size 0.
bool HasReadablePicture(uint32_t formatId) {
    return formatId == kVideoFormatMjpeg || formatId == kVideoFormatJpeg || formatId == kVideoFormatH264;
}

} // namespace

int AVIDec::Open(const std::string& path, bool parse) {
    if (m_file == nullptr) {
        return 1;
    }
    // The earlier recording goes first, so a failed open leaves nothing open rather than the old
    // file.
    Close();
    return avi_open_read(path, parse) == 0 ? 0 : 1;
}

int AVIDec::avi_open_read(const std::string& path, bool parse) {
    auto context = std::make_unique<AviContext>();
    if (!m_file->Open(path, "rb")) {
        std::fprintf(stderr, "open %s: %s\n", path.c_str(), std::strerror(errno));
        return -1;
    }
    // The context is set only once the file is open, because Close takes its presence as the sign
    // that there is a file to close. It must be set before the first ReadAt, which checks against
    // its fileSize.
    m_context = std::move(context);
    const int64_t size = m_file->Tell(SeekOrigin::End);
    // A failed or empty size becomes 0, so the header read below fails and the file is closed
    // again.
    m_context->fileSize = size > 0 ? static_cast<uint64_t>(size) : 0;

    RiffListHeader form{};
    if (!ReadAt(0, &form, sizeof(form)) || (form.id != kIdRiff && form.id != kIdKvff) ||
        (form.type != kTypeAvi && form.type != kTypeAvix)) {
        Close();
        return -1;
    }
    // Without parsing there is no index and no movie list; only the file type has been checked.
    if (!parse) {
        return 0;
    }

    // One call covers the RIFF chunk at offset 0 and what is nested in it. Its result can be
    // ignored, since a tree too damaged to use shows as a missing movie list below.
    ParseChunk(0, m_context->fileSize, 0);
    // Only logged, because UsesIndex then turns false and the readers walk the movie lists
    // instead.
    if (m_context->mainHeader.totalFrames == 0 || m_context->index.empty()) {
        DebugPrint("AVIDec::avi_open_read - totoal frame == %u index count %u \n",
                   m_context->mainHeader.totalFrames, m_context->IndexCount());
    }
    if (m_context->movieLists.empty()) {
        DebugPrint("AVIDec::avi_open_read - no movi chunk");
        Close();
        return -1;
    }
    // The three walks start at the same chunk but move independently, so reading audio does not
    // disturb the place of the video.
    const uint64_t movieStart = m_context->FirstMovieStart();
    m_context->audioPosition = movieStart;
    m_context->videoPosition = movieStart;
    m_context->chunkPosition = movieStart;
    DeriveFormats();
    return 0;
}

// Parses the chunk at position, which must end by limit; returns its length
// (8 + size), or -1 when not even its header fits.
int64_t AVIDec::ParseChunk(uint64_t position, uint64_t limit, int depth) {
    AviContext& c = *m_context;
    RiffChunkHeader header{};
    // The header check comes first, so dataPosition never lies past limit and the subtraction for
    // dataSize cannot wrap.
    if (position + sizeof(header) > limit || !ReadAt(position, &header, sizeof(header))) {
        return -1;
    }
    const uint64_t dataPosition = position + sizeof(header);
    // Widened before adding, since a size near 4 GiB would wrap in 32 bits.
    const uint64_t length = sizeof(header) + uint64_t{header.size};
    // A chunk that claims more than its parent holds (a cut-off file) is read as far as it goes.
    const uint64_t dataEnd = std::min(position + length, limit);
    // A chunk at 100 that claims 1000 bytes in a parent ending at 600 has data from 108 to 600, so
    // 492 bytes. The returned length is still 1008, which takes the parent's loop past its end.
    const uint64_t dataSize = dataEnd - dataPosition;
    // Copies no more than the chunk holds: a short structure fills its leading fields and the rest
    // keep their earlier values.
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
        // Movie lists are recorded as ranges and not entered, so opening does not visit every
        // frame. The range begins behind the type code, and the lists are stored in file order,
        // which ScanNextChunk relies on.
        if (type == kTypeMovi) {
            if (c.movieLists.size() < kMaxMovieLists) {
                c.movieLists.push_back({contentStart, dataEnd - contentStart});
            }
            break;
        }
        // Bounds the recursion on damaged files. A list this deep is passed by its length and its
        // siblings are still parsed.
        if (depth >= kMaxListDepth) {
            break;
        }
        uint64_t sub = contentStart;
        while (sub + sizeof(RiffChunkHeader) <= dataEnd) {
            const int64_t sublength = ParseChunk(sub, dataEnd, depth + 1);
            // A parsed chunk returns at least 8, so the loop always advances. On -1 this list ends
            // early but keeps what was parsed from it.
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
        // The format chunk names no stream type of its own, so the type is remembered here for the
        // strf that follows. A type that is neither video nor audio makes that strf pass unread.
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
            // Cleared first, so a short format chunk cannot mix with the fields of an earlier
            // stream.
            c.audioStreamFormat = {};
            readData(&c.audioStreamFormat, sizeof(c.audioStreamFormat));
        } else if (c.streamType == kStreamVids) {
            c.videoStreamFormat = {};
            readData(&c.videoStreamFormat, sizeof(c.videoStreamFormat));
        }
        break;
    case kIdStrd:
        // Both the claimed and the present size must match, so a cut-off block or another writer's
        // strd is left out whole.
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
        // With 16-byte entries, an index that claims 1600 bytes but has 1000 left yields 62
        // entries. indexSize keeps the claimed 1600.
        c.index.resize(count);
        if (count > 0 && !ReadAt(dataPosition, c.index.data(), count * sizeof(AviIndexEntry))) {
            // An unreadable index is dropped whole, which sends the readers to the movie list
            // walk.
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

// Turns the parsed stream headers into the formats handed to callers and used to size buffers.
// Runs once per open, after parsing; a stream that was not found keeps its default format.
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
        // Counts on each stereo id being one above its mono id, so the constants must keep that
        // order. More than two channels are treated as stereo.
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
            // Pixels of 15 bits occupy two bytes, so the line length counts 16.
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
            // Lines carry no padding here: 640 pixels of 24 bits give 1920 bytes. Compressed
            // formats have bitsPerPixel 0 and so a line length of 0. The product is 64 bits wide
            // so that a huge width cannot wrap before the division.
            c.videoFormat.bytesPerLine =
                static_cast<uint32_t>(uint64_t{bitsPerPixel} * c.videoFormat.width / 8);
        }
    }
}

void AVIDec::Close() {
    // Makes repeated calls harmless and also covers a decoder without a file, which never gets a
    // context.
    if (!m_context) {
        return;
    }
    m_context.reset();
    m_file->Close();
    m_userValue1 = 0;
    m_userValue2 = 0;
}

// The pointer leads into the context, so it is valid only until Close or the next Open; the same
// holds for the two getters below.
const VideoFormat* AVIDec::GetVideoFormat() const {
    return m_context ? &m_context->videoFormat : nullptr;
}

// Null also when the stream is missing or its encoding was not recognised, whereas GetWaveFormat
// returns the raw header for any open recording.
const AudioFormat* AVIDec::GetAudioFormat() const {
    return m_context && m_context->audioFormat.formatId > 0 ? &m_context->audioFormat : nullptr;
}

const WaveFormat* AVIDec::GetWaveFormat() const {
    return m_context ? &m_context->audioStreamFormat : nullptr;
}

// The way from the parser and the chunk readers to the file's bytes. It seeks before each read, so
// callers keep their own positions and need not care who read last. A failed read may leave the
// buffer partly written.
bool AVIDec::ReadAt(uint64_t position, void* buffer, size_t size) {
    if (size == 0) {
        return true;
    }
    // Subtracting instead of adding keeps the test free of overflow. In a file of 1000 bytes, 10
    // bytes at 990 pass and 11 do not.
    if (position > m_context->fileSize || size > m_context->fileSize - position) {
        return false;
    }
    if (m_file->Seek(static_cast<int64_t>(position), SeekOrigin::Begin) != static_cast<int64_t>(position)) {
        return false;
    }
    return m_file->Read(buffer, size) == static_cast<int64_t>(size);
}

// Chooses between index and walk for all readers. A zero frame count rules the index out even when
// entries were loaded.
bool AVIDec::UsesIndex() const {
    return !m_context->index.empty() && m_context->mainHeader.totalFrames != 0;
}

// Whether the chunk of an entry, header and data, lies inside the first movie list.
bool AVIDec::EntryInMovieList(const AviIndexEntry& entry) const {
    // Offsets count from the type code, 4 bytes before the list's content, so anything below 4
    // would point in front of it. In a list of 1000 bytes an entry at offset 4 may have up to 992
    // bytes of data: 4 + 8 - 4 + 992 = 1000.
    return entry.offset >= 4 &&
           uint64_t{entry.offset} + sizeof(RiffChunkHeader) - 4 + entry.size <= m_context->FirstMovieSize();
}

// Offset 4 gives FirstMovieStart itself, the header of the first chunk in the list. The data
// begins 8 bytes further on.
uint64_t AVIDec::EntryHeaderPosition(const AviIndexEntry& entry) const {
    return m_context->FirstMovieStart() + entry.offset - 4;
}

// Reads the chunk header at (or after) position in the movie lists and moves position
// behind the chunk, and behind the user-data trailer of an audio chunk. A header that
// cannot be one (an id that is no four-character code, or a size past the list) is
// damage: the walk goes on at the next data chunk header further in the list. False
// when no movie list is left.
bool AVIDec::ScanNextChunk(uint64_t& position, ScannedChunk& chunk) {
    for (const AviMovieList& list : m_context->movieLists) {
        const uint64_t end = list.start + list.size;
        // Lists already walked are recognised by position alone, so position is the only state
        // this walk needs between calls.
        if (position >= end) {
            continue;
        }
        // When the previous list is used up, this jumps over whatever lies between the two lists.
        position = std::max(position, list.start);
        if (position + sizeof(RiffChunkHeader) > end ||
            !ReadAt(position, &chunk.header, sizeof(chunk.header))) {
            // A tail shorter than a header, or one that cannot be read, finishes this list and the
            // loop tries the next.
            position = end;
            continue;
        }
        chunk.dataPosition = position + sizeof(RiffChunkHeader);
        uint64_t next = chunk.dataPosition + chunk.header.size;
        chunk.fitsInList = next <= end;
        if (!chunk.fitsInList || !IsFourCharacterCode(chunk.header.id)) {
            DebugPrint("AVIDec::ScanNextChunk damaged chunk header at %llu\n",
                       static_cast<unsigned long long>(position));
            // The damaged chunk is still reported, with fitsInList false, so FindChunk can count
            // it as a lost frame if its id is the wanted one. Searching from position + 1 ensures
            // progress.
            chunk.fitsInList = false;
            position = FindDataChunkHeader(position + 1, end);
            return true;
        }
        UserDataTrailerHeader trailer{};
        // The trailer lies outside the size in the chunk header. Unless it is stepped over here,
        // the next call would take its bytes for a chunk header and report damage.
        if (chunk.header.id == kIdAudioWb && next + sizeof(trailer) <= end &&
            ReadAt(next, &trailer, sizeof(trailer)) && trailer.magic == kIdUserData && trailer.length >= 1 &&
            trailer.length <= kMaxUserDataLength) {
            next += sizeof(trailer) + trailer.length;
        }
        position = next;
        return true;
    }
    return false;
}

// The position of the first data chunk header from `from` on whose chunk ends by
// `end`, or `end` when there is none.
uint64_t AVIDec::FindDataChunkHeader(uint64_t from, uint64_t end) {
    constexpr size_t kWindow = 64 * 1024;
    std::vector<uint8_t> window;
    while (from + sizeof(RiffChunkHeader) <= end) {
        const size_t length = static_cast<size_t>(std::min<uint64_t>(kWindow, end - from));
        window.resize(length);
        if (!ReadAt(from, window.data(), length)) {
            // An unreadable stretch gives up the rest of this list.
            return end;
        }
        for (size_t at = 0; at + sizeof(RiffChunkHeader) <= length; ++at) {
            RiffChunkHeader header{};
            std::memcpy(&header, window.data() + at, sizeof(header));
            // The id alone could turn up by chance inside picture data, so the size behind it must
            // also fit the list.
            if (IsDataId(header.id) && from + at + sizeof(header) + header.size <= end) {
                return from + at;
            }
        }
        // The next window overlaps this one by a header less one byte.
        from += length - (sizeof(RiffChunkHeader) - 1);
    }
    return end;
}

// Finds the next chunk with either id. With an index only cursor moves; without one only position
// does. Wanted chunks that proved unusable are counted in skipped, so the caller can advance its
// counter and keep the times right. When nothing is left size stays negative, though skipped may
// still be above zero.
AVIDec::FoundChunk AVIDec::FindChunk(uint32_t id1, uint32_t id2, uint64_t& position, uint32_t& cursor) {
    FoundChunk found;
    const AviContext& c = *m_context;
    if (UsesIndex()) {
        for (uint32_t i = cursor; i < c.IndexCount(); ++i) {
            const AviIndexEntry& entry = c.index[i];
            if (entry.id != id1 && entry.id != id2) {
                continue;
            }
            // Moved on before the check, so a bad entry is not met again by the next call.
            cursor = i + 1;
            if (!EntryInMovieList(entry)) {
                DebugPrint("AVIDec::FindChunk index entry %u lies outside the movie list\n", i);
                ++found.skipped;
                continue;
            }
            // The size is the index's own claim; the chunk header has not been read. ReadAudio
            // compares the two before it uses the data.
            found.size = entry.size;
            found.dataPosition = EntryHeaderPosition(entry) + sizeof(RiffChunkHeader);
            found.indexFlags = entry.flags;
            return found;
        }
        return found;
    }
    ScannedChunk chunk;
    while (ScanNextChunk(position, chunk)) {
        if (chunk.header.id != id1 && chunk.header.id != id2) {
            continue;
        }
        if (!chunk.fitsInList) {
            ++found.skipped;
            continue;
        }
        found.size = chunk.header.size;
        found.dataPosition = chunk.dataPosition;
        return found;
    }
    return found;
}

// The next audio chunk. With an index the recorder's layout is tried first: one audio
// chunk behind each second of video chunks.
AVIDec::FoundChunk AVIDec::FindAudioChunk() {
    AviContext& c = *m_context;
    if (!UsesIndex()) {
        return FindChunk(kIdAudioWb, kIdAudioWb, c.audioPosition, c.audioCursor);
    }
    // At 30 frames a second, entries 0 to 29 are video and 30 is audio. From cursor 0 the guess is
    // 30; the cursor then becomes 31 and the next guess is 61. This spares a search through the
    // video entries, and a guess that is not audio falls back to that search.
    const uint64_t guess = uint64_t{c.audioCursor} + GetFrameRate();
    if (guess < c.IndexCount() && c.index[guess].id == kIdAudioWb) {
        FoundChunk found;
        const AviIndexEntry& entry = c.index[guess];
        c.audioCursor = static_cast<uint32_t>(guess + 1);
        if (!EntryInMovieList(entry)) {
            found.skipped = 1;
            // The outlying entry counts as one lost chunk, added to those the search itself
            // passes, so the audio time still moves on a second for it.
            FoundChunk rest = FindChunk(kIdAudioWb, kIdAudioWb, c.audioPosition, c.audioCursor);
            rest.skipped += found.skipped;
            return rest;
        }
        found.size = entry.size;
        found.dataPosition = EntryHeaderPosition(entry) + sizeof(RiffChunkHeader);
        found.indexFlags = entry.flags;
        return found;
    }
    return FindChunk(kIdAudioWb, kIdAudioWb, c.audioPosition, c.audioCursor);
}

// Shared by both public frame readers: one brings its own frame, the other a slot that may be
// empty and is then filled. After passing skip frames, it tries chunks until one loads or none is
// left.
VideoFrame* AVIDec::ReadVideo(VideoFrame* frame, VideoFrame** slot, uint32_t skip, bool allocate) {
    if (!m_context) {
        return nullptr;
    }
    AviContext& c = *m_context;
    // With a zero frame count, reading ends as soon as any frame has been counted.
    if (c.mainHeader.totalFrames == 0 && c.videoFramesRead > 0) {
        return nullptr;
    }
    if (!PassVideoFrames(skip)) {
        return nullptr;
    }
    bool allocatedHere = false;
    const bool readable = HasReadablePicture(c.videoFormat.formatId);
    for (;;) {
        const FoundChunk found = FindChunk(kIdVideoDb, kIdVideoDc, c.videoPosition, c.videoCursor);
        c.videoFramesRead += static_cast<int32_t>(found.skipped);
        if (found.size < 0) {
            // Reached when a frame was made for a chunk that then failed to load and no later one
            // did. Clearing the slot keeps the caller from holding a freed frame; a frame the
            // caller brought is left alone.
            if (allocatedHere) {
                FreeVideoFrame(frame);
                *slot = nullptr;
            }
            return nullptr;
        }
        const auto size = static_cast<uint32_t>(found.size);
        if (frame == nullptr) {
            if (!allocate || slot == nullptr) {
                return nullptr;
            }
            frame = AllocVideoFrame(c.videoFormat, size);
            if (frame == nullptr) {
                return nullptr;
            }
            *slot = frame;
            allocatedHere = true;
        }
        // A chunk too large for the buffer or cut off by the end of the file is a
        // skipped frame: the frames after it keep their times.
        if (readable && (size > frame->capacity || !ReadAt(found.dataPosition, frame->data, size))) {
            DebugPrint("AVIDec::ReadVideoFrame skips frame %d of %u bytes\n", c.videoFramesRead, size);
            ++c.videoFramesRead;
            continue;
        }
        frame->formatId = c.videoFormat.formatId;
        frame->width = c.videoFormat.width;
        frame->height = c.videoFormat.height;
        frame->bytesPerLine = c.videoFormat.bytesPerLine;
        // Nothing is read for uncompressed formats: such a frame holds no bytes.
        frame->size = readable ? size : 0;
        frame->index = static_cast<uint32_t>(c.videoFramesRead);
        frame->indexFlags = UsesIndex() ? found.indexFlags : 0;
        frame->byteFlag = 0;
        // Milliseconds. The dummy frames set by SeekVideo shift the time but not the index: frame
        // 45 with 15 dummy frames is timed as frame 60, at 1999 ms for 33,333 microseconds a
        // frame.
        frame->time =
            FrameTime(int64_t{c.dummyFrames} + c.videoFramesRead, c.mainHeader.microSecPerFrame, 1, 1000);
        ++c.videoFramesRead;
        return frame;
    }
}

// Without a slot the frame cannot be replaced, so a chunk larger than its capacity is skipped.
VideoFrame* AVIDec::ReadVideoFrameInto(VideoFrame* frame, uint32_t skip) {
    if (frame == nullptr || frame->data == nullptr) {
        return nullptr;
    }
    return ReadVideo(frame, nullptr, skip, false);
}

// With an empty *frame one is made and stored there; otherwise the given frame is used again.
VideoFrame* AVIDec::ReadVideoFrame(VideoFrame** frame, uint32_t skip) {
    if (frame == nullptr) {
        return nullptr;
    }
    return ReadVideo(*frame, frame, skip, true);
}

// Returns null on every path; the effect is on the video place and counter only.
VideoFrame* AVIDec::SkipVideoFrames(uint32_t count) {
    if (!m_context || count == 0) {
        return nullptr;
    }
    AviContext& c = *m_context;
    if (c.mainHeader.totalFrames == 0 && c.videoFramesRead > 0) {
        return nullptr;
    }
    PassVideoFrames(count);
    return nullptr;
}

// Passes frames without loading their pictures; false when they run out. Damaged frames raise the
// counter but do not use up count: passing 2 with one damaged between them moves it by 3.
bool AVIDec::PassVideoFrames(uint32_t count) {
    AviContext& c = *m_context;
    for (uint32_t i = 0; i < count; ++i) {
        const FoundChunk found = FindChunk(kIdVideoDb, kIdVideoDc, c.videoPosition, c.videoCursor);
        c.videoFramesRead += static_cast<int32_t>(found.skipped);
        if (found.size < 0) {
            return false;
        }
        ++c.videoFramesRead;
    }
    return true;
}

VideoFrame* AVIDec::ReadNextVideoFrame(VideoFrame** frame) {
    return ReadVideoFrame(frame, 0);
}

// Serves three callers: one with a fixed frame, one with a slot where the frame may be made or
// replaced, and SkipAudioFrame with neither. Each chunk passed must raise audioChunksRead, because
// a chunk stands for one second.
AudioFrame* AVIDec::ReadAudio(AudioFrame* frame, AudioFrame** slot, bool allocate) {
    if (!m_context || m_context->mainHeader.totalFrames == 0) {
        return nullptr;
    }
    AviContext& c = *m_context;
    for (;;) {
        const FoundChunk found = FindAudioChunk();
        c.audioChunksRead += static_cast<int32_t>(found.skipped);
        if (found.size < 0) {
            return nullptr;
        }
        const auto size = static_cast<uint32_t>(found.size);
        if (size > kMaxAudioFramePayload) {
            DebugPrint("AVIDec::ReadAudioFrame skips an audio chunk of %u bytes\n", size);
            ++c.audioChunksRead;
            continue;
        }
        if (frame == nullptr || frame->capacity < size) {
            if (!allocate || slot == nullptr) {
                // Passed, not delivered (SkipAudioFrame, or a frame too small for the chunk).
                ++c.audioChunksRead;
                c.audioBytesRead += size;
                // SkipAudioFrame is done after one such chunk, while a frame that was too small is
                // tried on the next.
                if (frame == nullptr) {
                    return nullptr;
                }
                continue;
            }
            // A replacement keeps the format of the caller's frame rather than the stream's. If it
            // cannot be made, the old frame stays valid in its slot.
            AudioFrame* larger = AllocAudioFrame(
                frame ? AudioFormat{frame->formatId, frame->sampleRate} : c.audioFormat, size);
            if (larger == nullptr) {
                return nullptr;
            }
            // The frame's origin is carried over before the old one is freed. Pointers to the old
            // frame are dead after this; the slot holds the new one.
            if (frame != nullptr) {
                larger->clipListIndex = frame->clipListIndex;
                larger->sourceDecoder = frame->sourceDecoder;
                ::FreeAudioFrame(frame);
            }
            frame = larger;
            *slot = frame;
        }
        frame->size = size;
        RiffChunkHeader header{};
        // The header in the file must agree with the size found, which catches an index that does
        // not match the data. Clearing the whole payload on failure also removes what a partial
        // read left behind.
        const bool intact = ReadAt(found.dataPosition - sizeof(header), &header, sizeof(header)) &&
                            header.size == size && ReadAt(found.dataPosition, frame->data, size);
        if (!intact) {
            std::memset(frame->data, 0, size); // a damaged chunk plays as silence
        }
        // Milliseconds, one second per chunk: with three chunks counted before it, a chunk starts
        // at 3000.
        frame->time = int64_t{c.audioChunksRead} * 1000;
        c.audioBytesRead += size;

        // Cleared each time, since a reused frame would otherwise show the user data of the chunk
        // before.
        frame->userData = nullptr;
        frame->userDataLength = 0;
        UserDataTrailerHeader trailer{};
        // The user-data record is built directly behind the sound, past the range that capacity is
        // checked for. Buffers therefore need kAudioUserDataRecordHead + kMaxUserDataLength more
        // bytes than their capacity.
        uint8_t* record = frame->data + size;
        if (ReadAt(found.dataPosition + size, &trailer, sizeof(trailer)) && trailer.magic == kIdUserData &&
            trailer.length >= 1 && trailer.length <= kMaxUserDataLength &&
            ReadAt(found.dataPosition + size + sizeof(trailer), record + kAudioUserDataRecordHead,
                   trailer.length)) {
            // The head holds the zero-based chunk number, the offset of the bytes within the
            // record, and their length. It is copied with memcpy because the record follows a
            // payload of any length and may be unaligned.
            const uint32_t head[3] = {static_cast<uint32_t>(c.audioChunksRead), kAudioUserDataRecordHead,
                                      trailer.length};
            std::memcpy(record, head, sizeof(head));
            frame->userData = record;
            frame->userDataLength = trailer.length + kAudioUserDataRecordHead;
        }
        ++c.audioChunksRead;
        return frame;
    }
}

AudioFrame* AVIDec::ReadAudioFrameInto(AudioFrame* frame) {
    if (frame == nullptr || frame->data == nullptr) {
        return nullptr;
    }
    return ReadAudio(frame, nullptr, false);
}

// The frame in the slot may be freed and replaced by a larger one, so callers must go on with
// *frame and drop older copies of the pointer.
AudioFrame* AVIDec::ReadAudioFrame(AudioFrame** frame) {
    if (frame == nullptr) {
        return nullptr;
    }
    return ReadAudio(*frame, frame, true);
}

AudioFrame* AVIDec::SkipAudioFrame() {
    return ReadAudio(nullptr, nullptr, false);
}

// The leading :: selects the free function; without it the method would call itself. The same goes
// for FreeAudioFrame.
void AVIDec::ReleaseVideoFrame(VideoFrame* frame) {
    ::ReleaseVideoFrame(frame);
}

void AVIDec::FreeAudioFrame(AudioFrame* frame) {
    ::FreeAudioFrame(frame);
}

// Fills a chunk record (made when *chunk is null) with the chunk at dataPosition;
// extraRoom more bytes of buffer are kept free behind the data.
AviChunk* AVIDec::FillChunk(AviChunk** chunk, const RiffChunkHeader& header, uint64_t dataPosition,
                            uint32_t extraRoom) {
    // Also keeps the sum below from wrapping.
    if (header.size > kMaxChunkBytes) {
        return nullptr;
    }
    const uint32_t needed = header.size + extraRoom;
    AviChunk* record = *chunk;
    if (record == nullptr) {
        record = static_cast<AviChunk*>(std::calloc(1, sizeof(AviChunk)));
        if (record == nullptr) {
            return nullptr;
        }
        // A new buffer is sized for an uncompressed picture, 6,220,800 bytes at 1920 x 1080, so
        // later chunks seldom need a larger one. The clamp keeps it at least as large as this
        // chunk; extraRoom must stay within 4096 for the bounds to be in order.
        const uint64_t frameRoom = uint64_t{m_context->videoFormat.width} * m_context->videoFormat.height * 3;
        const auto room =
            static_cast<uint32_t>(std::clamp<uint64_t>(frameRoom, needed, kMaxChunkBytes + 4096));
        record->data = static_cast<uint8_t*>(std::malloc(room));
        if (record->data == nullptr) {
            std::free(record);
            return nullptr;
        }
        record->capacity = room;
        *chunk = record;
    } else if (record->capacity < needed) {
        // Held in a separate pointer so that a failure leaves the record with its old buffer and
        // capacity.
        auto* larger = static_cast<uint8_t*>(std::realloc(record->data, needed));
        if (larger == nullptr) {
            return nullptr;
        }
        record->data = larger;
        record->capacity = needed;
    }
    // On failure *chunk may already hold a new record, which the caller still has to free with
    // FreeChunk.
    if (!ReadAt(dataPosition, record->data, header.size)) {
        return nullptr;
    }
    record->id = FourCCNumber(header.id);
    record->size = header.size;
    return record;
}

// Delivers video and audio chunks in stored order from a place of its own. It raises the same
// counters as the frame readers, so mixing the two on one recording shifts their times.
AviChunk* AVIDec::ReadNextChunk(AviChunk** chunk) {
    if (!m_context || chunk == nullptr) {
        return nullptr;
    }
    AviContext& c = *m_context;
    for (;;) {
        RiffChunkHeader header{};
        uint64_t dataPosition = 0;
        if (UsesIndex()) {
            // The cursor stays on an entry outside the list, so later calls end here too.
            if (c.chunkCursor >= c.IndexCount() || !EntryInMovieList(c.index[c.chunkCursor])) {
                return nullptr;
            }
            const uint64_t headerPosition = EntryHeaderPosition(c.index[c.chunkCursor]);
            ++c.chunkCursor;
            if (!ReadAt(headerPosition, &header, sizeof(header)) || !IsDataId(header.id)) {
                continue;
            }
            dataPosition = headerPosition + sizeof(header);
            // EntryInMovieList checked the size in the index; the header in the file may claim
            // another, and that is the one used for reading.
            if (dataPosition + header.size > c.FirstMovieStart() + c.FirstMovieSize()) {
                continue;
            }
        } else {
            ScannedChunk scanned;
            if (!ScanNextChunk(c.chunkPosition, scanned)) {
                return nullptr;
            }
            if (!IsDataId(scanned.header.id) || !scanned.fitsInList) {
                continue;
            }
            header = scanned.header;
            dataPosition = scanned.dataPosition;
        }
        AviChunk* record = FillChunk(chunk, header, dataPosition, 0);
        if (record == nullptr) {
            // A chunk that is too large or unreadable is passed and the next one tried.
            continue;
        }
        if (IsVideoId(header.id)) {
            ++c.videoFramesRead;
        } else {
            ++c.audioChunksRead;
        }
        return record;
    }
}

// Reads by index number and changes no place or counter, so it can be used between sequential
// reads. For audio, the trailer is placed behind the data and is not part of record->size.
AviChunk* AVIDec::ReadChunkDataByIndex(AviChunk** chunk, uint32_t index) {
    if (!m_context || chunk == nullptr || index >= m_context->IndexCount()) {
        return nullptr;
    }
    const AviIndexEntry& entry = m_context->index[index];
    if (!EntryInMovieList(entry)) {
        return nullptr;
    }
    const uint64_t headerPosition = EntryHeaderPosition(entry);
    RiffChunkHeader header{};
    if (!ReadAt(headerPosition, &header, sizeof(header)) || !IsDataId(header.id)) {
        return nullptr;
    }
    const uint64_t dataPosition = headerPosition + sizeof(header);
    if (dataPosition + header.size > m_context->FirstMovieStart() + m_context->FirstMovieSize()) {
        return nullptr;
    }
    const bool audio = header.id == kIdAudioWb;
    // Reserved for each audio chunk before it is known whether a trailer exists.
    constexpr uint32_t kTrailerRoom = sizeof(UserDataTrailerHeader) + kMaxUserDataLength;
    AviChunk* record = FillChunk(chunk, header, dataPosition, audio ? kTrailerRoom : 0);
    if (record == nullptr || !audio) {
        return record;
    }
    uint8_t* behind = record->data + record->size;
    UserDataTrailerHeader trailer{};
    if (ReadAt(dataPosition + header.size, &trailer, sizeof(trailer))) {
        // Whatever follows the chunk is copied, trailer or not, so the caller must check magic and
        // length before using it. The payload is loaded only when both are valid.
        std::memcpy(behind, &trailer, sizeof(trailer));
        if (trailer.magic == kIdUserData && trailer.length <= kMaxUserDataLength &&
            !ReadAt(dataPosition + header.size + sizeof(trailer), behind + sizeof(trailer), trailer.length)) {
            // Zeroing the head keeps a trailer with unreadable bytes from looking complete.
            std::memset(behind, 0, sizeof(trailer));
        }
    } else {
        std::memset(behind, 0, sizeof(trailer));
    }
    return record;
}

// Record and buffer come from calloc, malloc and realloc, so they must go back through free, not
// delete.
void AVIDec::FreeChunk(AviChunk* chunk) {
    if (chunk != nullptr) {
        std::free(chunk->data);
        std::free(chunk);
    }
}

int64_t AVIDec::GetFrameDuration() const {
    // Nanoseconds: 33,333 microseconds become 33,333,000.
    return m_context ? int64_t{m_context->mainHeader.microSecPerFrame} * 1000 : 0;
}

// Whole frames only: 30000 / 1001 gives 29. Zero means unknown; SeekVideo then refuses, and
// FindAudioChunk's guess is the entry at its cursor.
uint32_t AVIDec::GetFrameRate() const {
    if (!m_context || m_context->videoStreamHeader.scale == 0) {
        return 0;
    }
    return m_context->videoStreamHeader.rate / m_context->videoStreamHeader.scale;
}

uint32_t AVIDec::GetFrameCount() const {
    return m_context ? m_context->mainHeader.totalFrames : 0;
}

// Nanoseconds, and without dummy frames, so after a seek it can differ from the time stamped on
// the next frame.
int64_t AVIDec::GetPosition() const {
    return m_context ? FrameTime(m_context->videoFramesRead, m_context->mainHeader.microSecPerFrame, 1000, 1)
                     : 0;
}

// Frames passed so far, which is the index of the next one when no damaged frame comes first.
uint32_t AVIDec::GetCurrentFrame() const {
    return m_context ? static_cast<uint32_t>(m_context->videoFramesRead) : 0;
}

uint32_t AVIDec::SetUserParams(uint32_t value1, uint32_t value2) {
    m_userValue1 = value1;
    m_userValue2 = value2;
    return value1;
}

// Lands on the first frame of the second that holds the target: the recorder writes
// each second's audio chunk behind that second's video chunks.
int64_t AVIDec::SeekVideo(uint32_t target) {
    if (!m_context) {
        return -1;
    }
    AviContext& c = *m_context;
    const uint32_t rate = GetFrameRate();
    if ((target >= c.mainHeader.totalFrames && c.mainHeader.totalFrames != 0) || rate == 0) {
        // Refused before anything is reset, so reading can go on where it was.
        return -1;
    }
    c.videoFramesRead = 0;
    c.audioChunksRead = 0;
    c.audioBytesRead = 0;
    c.dummyFrames = 0;
    c.audioPosition = c.videoPosition = c.chunkPosition = c.FirstMovieStart();
    c.audioCursor = c.videoCursor = c.chunkCursor = 0;
    if (!UsesIndex()) {
        // Without an index the target cannot be looked up, but the rewind above stands: reading
        // continues from the first frame.
        return -1;
    }

    bool haveCandidate = false;
    uint32_t candidateVideo = 0;
    uint32_t candidateIndex = 0;
    uint32_t video = 0;
    bool audioJustSeen = false;
    bool reached = false;
    bool anyAudio = false;
    std::optional<uint32_t> targetIndex;
    for (uint32_t i = 0; i < c.IndexCount(); ++i) {
        const AviIndexEntry& entry = c.index[i];
        if (IsVideoId(entry.id)) {
            if (video == target) {
                targetIndex = i;
            }
            // The candidate is the first video entry behind the latest audio chunk. At 30 frames a
            // second and target 45, the audio at entry 30 makes entry 31, frame 30, the candidate.
            if (!haveCandidate || audioJustSeen) {
                haveCandidate = true;
                candidateVideo = video;
                candidateIndex = i;
                audioJustSeen = false;
            }
            if (video >= target) {
                reached = true;
                if (video > uint64_t{target} + 30) {
                    candidateVideo = video;
                    candidateIndex = i;
                    break;
                }
            }
            ++video;
        } else if (entry.id == kIdAudioWb) {
            anyAudio = true;
            c.audioBytesRead += entry.size;
            c.audioPosition = EntryHeaderPosition(entry);
            c.audioCursor = i;
            audioJustSeen = true;
            // The audio chunk that closes the target's second ends the search. It is not counted,
            // because it still has to be read: for target 45 that is entry 61, leaving
            // audioChunksRead at 1.
            if (reached) {
                break;
            }
            ++c.audioChunksRead;
        } else {
            DebugPrint("AVIDec::SeekVideo data error index %u \n", i);
        }
    }
    // An index without video entries; the returned count is still 0.
    if (!haveCandidate) {
        return c.videoFramesRead;
    }
    if (!anyAudio && targetIndex) {
        // No sound to keep in step with: the target frame itself.
        c.videoFramesRead = static_cast<int32_t>(target);
        c.audioCursor = c.videoCursor = c.chunkCursor = *targetIndex;
        c.videoPosition = c.chunkPosition = EntryHeaderPosition(c.index[*targetIndex]);
        return c.videoFramesRead;
    }
    c.videoFramesRead = static_cast<int32_t>(candidateVideo);
    // All three walks resume at the same entry, and from there FindAudioChunk's guess again points
    // at the audio that closes this second.
    c.audioCursor = c.videoCursor = c.chunkCursor = candidateIndex;
    c.videoPosition = c.chunkPosition = EntryHeaderPosition(c.index[candidateIndex]);

    const auto framesRead = static_cast<uint32_t>(c.videoFramesRead);
    uint32_t seconds = framesRead / rate;
    const uint32_t remainder = framesRead % rate;
    // Sound and picture already agree: landing on frame 30 at rate 30 is one second, and one audio
    // chunk was counted.
    if (static_cast<uint32_t>(c.audioChunksRead) == seconds && remainder == 0) {
        return c.videoFramesRead;
    }
    // The landing frame is not on a full second. Frame 45 at rate 30 gives 2 seconds and 15 dummy
    // frames, so the video is timed as frame 60, level with the third audio chunk.
    if (remainder != 0) {
        ++seconds;
        c.dummyFrames = static_cast<int32_t>(rate - remainder);
        DebugPrint("AVIDec::SeekVideo - Add dummy frames %d \n", c.dummyFrames);
    }
    const auto audioChunks = static_cast<uint32_t>(c.audioChunksRead);
    if (audioChunks != seconds) {
        DebugPrint("AVIDec::SeekVideo - audio data does not match video data, video frames %d, time %u , "
                   "audio count %d \n",
                   c.videoFramesRead, seconds, c.audioChunksRead);
        if (audioChunks < seconds) {
            DebugPrint("AVIDec::SeekVideo - update audio from %d to %u \n", c.audioChunksRead, seconds);
            // Only the count is raised, which moves the audio time forward; no chunk is passed
            // over.
            c.audioChunksRead = static_cast<int32_t>(seconds);
        } else {
            // More audio than video was counted, so the video time moves up instead. Three chunks
            // against 2 seconds add 30 dummy frames at rate 30.
            const uint64_t extra = uint64_t{audioChunks - seconds} * rate;
            c.dummyFrames = static_cast<int32_t>(std::min<uint64_t>(c.dummyFrames + extra, INT32_MAX));
            DebugPrint("AVIDec::SeekVideo - Add dummy frames %d again \n", c.dummyFrames);
        }
    }
    return c.videoFramesRead;
}

int AVIDec::FindH264PictureType(const uint8_t* data, size_t size) {
    // At least 6 bytes are needed; with fewer, size - 5 would be zero or wrap round.
    if (data == nullptr || size <= 5) {
        return 0;
    }
    for (size_t i = 0; i < size - 5; ++i) {
        // Looks for the start code 0, 0, 0, 1 followed by a NAL header whose top bit is clear.
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 0 || data[i + 3] != 1 ||
            (data[i + 4] & 0x80) != 0) {
            continue;
        }
        // The low five bits are the NAL type and the two above them the reference level. 0x65
        // gives type 5 with level 3, a key picture; 0x41 gives type 1, an ordinary one; 0x67 gives
        // type 7, a parameter set, and the search goes on. The first picture found decides, and 0
        // means there was none.
        const int type = data[i + 4] & 0x1F;
        const int reference = data[i + 4] >> 5 & 3;
        if (type == 5 && reference != 0) {
            return 5;
        }
        if (type == 1) {
            return 1;
        }
    }
    return 0;
}
