#include "AVIDec.h"
#include "AviChunkRules.h"
#include "DebugLog.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace {

// Letters, digits and spaces only, as every chunk id is.
bool IsFourCharacterCode(uint32_t id) {
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<unsigned char>(id >> (8 * i));
        if (!std::isalnum(c) && c != ' ') {
            return false;
        }
    }
    return true;
}

} // namespace

bool AVIDec::UsesIndex() const {
    return !m_context->index.empty() && m_context->mainHeader.totalFrames != 0;
}

// Whether the chunk of an entry, header and data, lies inside the first movie list.
bool AVIDec::EntryInMovieList(const AviIndexEntry& entry) const {
    return entry.offset >= 4 &&
           uint64_t{entry.offset} + sizeof(RiffChunkHeader) - 4 + entry.size <= m_context->FirstMovieSize();
}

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
        if (position >= end) {
            continue;
        }
        position = std::max(position, list.start);
        if (position + sizeof(RiffChunkHeader) > end ||
            !ReadAt(position, &chunk.header, sizeof(chunk.header))) {
            position = end;
            continue;
        }
        chunk.dataPosition = position + sizeof(RiffChunkHeader);
        uint64_t next = chunk.dataPosition + chunk.header.size;
        chunk.fitsInList = next <= end;
        if (!chunk.fitsInList || !IsFourCharacterCode(chunk.header.id)) {
            DebugPrint("AVIDec::ScanNextChunk damaged chunk header at %llu\n",
                       static_cast<unsigned long long>(position));
            chunk.fitsInList = false;
            position = FindDataChunkHeader(position + 1, end);
            return true;
        }
        UserDataTrailerHeader trailer{};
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
            return end;
        }
        for (size_t at = 0; at + sizeof(RiffChunkHeader) <= length; ++at) {
            RiffChunkHeader header{};
            std::memcpy(&header, window.data() + at, sizeof(header));
            if (avi_read::IsDataId(header.id) && from + at + sizeof(header) + header.size <= end) {
                return from + at;
            }
        }
        // The next window overlaps this one by a header less one byte.
        from += length - (sizeof(RiffChunkHeader) - 1);
    }
    return end;
}

AVIDec::FoundChunk AVIDec::FindChunk(uint32_t id1, uint32_t id2, uint64_t& position, uint32_t& cursor) {
    FoundChunk found;
    const AviContext& c = *m_context;
    if (UsesIndex()) {
        for (uint32_t i = cursor; i < c.IndexCount(); ++i) {
            const AviIndexEntry& entry = c.index[i];
            if (entry.id != id1 && entry.id != id2) {
                continue;
            }
            cursor = i + 1;
            if (!EntryInMovieList(entry)) {
                DebugPrint("AVIDec::FindChunk index entry %u lies outside the movie list\n", i);
                ++found.skipped;
                continue;
            }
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
    const uint64_t guess = uint64_t{c.audioCursor} + GetFrameRate();
    if (guess < c.IndexCount() && c.index[guess].id == kIdAudioWb) {
        FoundChunk found;
        const AviIndexEntry& entry = c.index[guess];
        c.audioCursor = static_cast<uint32_t>(guess + 1);
        if (!EntryInMovieList(entry)) {
            found.skipped = 1;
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
