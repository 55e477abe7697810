/*
 * Turns the chunks of the open file into video frames, sound frames or raw chunk records.
 * FindChunk, FindAudioChunk and ScanNextChunk locate a chunk, and ReadAt then copies its bytes
 * into a buffer of the caller's or one made here. Video, sound and raw reads each keep their own
 * place in the context, so they can be mixed without moving one another. They share the counters
 * videoFramesRead and audioChunksRead, from which frame numbers and times are derived. Chunks
 * passed over as damaged are counted too, which keeps later frames at their right times.
 */
#include "AVIDec.h"
#include "AviChunkRules.h"
#include "DebugLog.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Largest chunk a chunk record takes.
constexpr uint32_t kMaxChunkBytes = 64u << 20;

// Decides whether ReadVideo copies picture bytes. For other formats the chunk size is not compared
// with the buffer either, and the frame carries just its format, number, flags and time.
bool HasReadablePicture(uint32_t formatId) {
    return formatId == kVideoFormatMjpeg || formatId == kVideoFormatJpeg || formatId == kVideoFormatH264;
}

} // namespace

// Common body of the video reads. With allocate set, a null frame is made once the first chunk's
// size is known and is stored in *slot. A frame passed in is never enlarged, unlike in ReadAudio.
VideoFrame* AVIDec::ReadVideo(VideoFrame* frame, VideoFrame** slot, uint32_t skip, bool allocate) {
    if (!m_context) {
        return nullptr;
    }
    AviContext& c = *m_context;
    // With a frame count of 0 only the first picture is delivered: once the counter has moved,
    // further reads end here.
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
        // Damaged chunks use up frame numbers: after frames 0 to 9, two damaged entries move the
        // counter from 10 to 12, and the next good picture is frame 12.
        c.videoFramesRead += static_cast<int32_t>(found.skipped);
        if (found.size < 0) {
            // Reached when a frame was made in this call but each chunk after that failed to load.
            // A frame the caller brought along stays his and is not freed.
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
        // dummyFrames shifts the time but not frame->index. The counter goes up only afterwards,
        // so the first frame has index 0.
        frame->time = avi_read::FrameTime(int64_t{c.dummyFrames} + c.videoFramesRead,
                                          c.mainHeader.microSecPerFrame, 1, 1000);
        ++c.videoFramesRead;
        return frame;
    }
}

VideoFrame* AVIDec::ReadVideoFrameInto(VideoFrame* frame, uint32_t skip) {
    if (frame == nullptr || frame->data == nullptr) {
        return nullptr;
    }
    return ReadVideo(frame, nullptr, skip, false);
}

VideoFrame* AVIDec::ReadVideoFrame(VideoFrame** frame, uint32_t skip) {
    if (frame == nullptr) {
        return nullptr;
    }
    return ReadVideo(*frame, frame, skip, true);
}

// The result is null in every case, even when all frames were passed; progress shows only in the
// counter and the video position.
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

// Moves by finding chunks alone, without reading picture data. Damaged chunks do not use up count:
// passing 3 frames with one damaged entry on the way raises videoFramesRead by 4.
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

// A missing or too small frame is handled in three ways: ReadAudioFrame gets a larger one,
// ReadAudioFrameInto goes on to the next chunk that fits, and SkipAudioFrame passes one chunk and
// returns null.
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
            // Counted so that the sound after it keeps its time, but left out of audioBytesRead.
            ++c.audioChunksRead;
            continue;
        }
        if (frame == nullptr || frame->capacity < size) {
            if (!allocate || slot == nullptr) {
                // Passed, not delivered (SkipAudioFrame, or a frame too small for the chunk).
                ++c.audioChunksRead;
                c.audioBytesRead += size;
                if (frame == nullptr) {
                    return nullptr;
                }
                continue;
            }
            // The replacement keeps the old frame's format, not the file's. The old frame is freed
            // only once the new one exists, so a failed allocation leaves *slot valid; after
            // success, other pointers to the old frame are dead.
            AudioFrame* larger = AllocAudioFrame(
                frame ? AudioFormat{frame->formatId, frame->sampleRate} : c.audioFormat, size);
            if (larger == nullptr) {
                return nullptr;
            }
            if (frame != nullptr) {
                larger->clipListIndex = frame->clipListIndex;
                larger->sourceDecoder = frame->sourceDecoder;
                ::FreeAudioFrame(frame);
            }
            frame = larger;
            *slot = frame;
        }
        frame->size = size;
        // The chunk's own header lies directly before its data and must give the same size as the
        // search did. If an index entry says 8000 bytes and the header 7990, the frame gets 8000
        // zero bytes.
        RiffChunkHeader header{};
        const bool intact = ReadAt(found.dataPosition - sizeof(header), &header, sizeof(header)) &&
                            header.size == size && ReadAt(found.dataPosition, frame->data, size);
        if (!intact) {
            std::memset(frame->data, 0, size); // a damaged chunk plays as silence
        }
        // Each sound chunk stands for one second, so the eighth one, with audioChunksRead at 7,
        // gets time 7000.
        frame->time = int64_t{c.audioChunksRead} * 1000;
        c.audioBytesRead += size;

        // A reused frame may still point to the user data of an earlier chunk.
        frame->userData = nullptr;
        frame->userDataLength = 0;
        UserDataTrailerHeader trailer{};
        // The user-data record is built in the frame's own buffer, right behind the sound, and
        // lives only as long as that buffer's contents. The capacity check above measures the
        // sound alone, so a frame handed in needs room for the record behind its capacity.
        uint8_t* record = frame->data + size;
        if (ReadAt(found.dataPosition + size, &trailer, sizeof(trailer)) && trailer.magic == kIdUserData &&
            trailer.length >= 1 && trailer.length <= kMaxUserDataLength &&
            ReadAt(found.dataPosition + size + sizeof(trailer), record + kAudioUserDataRecordHead,
                   trailer.length)) {
            // The record begins with the sound chunk's number, the offset of the user bytes within
            // the record, and their length.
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

AudioFrame* AVIDec::ReadAudioFrame(AudioFrame** frame) {
    if (frame == nullptr) {
        return nullptr;
    }
    return ReadAudio(*frame, frame, true);
}

AudioFrame* AVIDec::SkipAudioFrame() {
    return ReadAudio(nullptr, nullptr, false);
}

// The leading :: selects the free function; without it this method, and FreeAudioFrame below,
// would call itself endlessly.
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
    // Checked before the addition below, which therefore cannot overflow 32 bits with a small
    // extraRoom.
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
        // A new buffer has room for a picture at three bytes per pixel, 921600 bytes for 640 by
        // 480, so later chunks seldom make it grow. extraRoom must not exceed 4096, because
        // std::clamp needs a lower bound no higher than its upper one.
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
        // Held in a separate pointer, since a failed realloc leaves the old buffer alive and still
        // owned by the record.
        auto* larger = static_cast<uint8_t*>(std::realloc(record->data, needed));
        if (larger == nullptr) {
            return nullptr;
        }
        record->data = larger;
        record->capacity = needed;
    }
    // On failure the record stays in *chunk, even one made just now, so the caller must still
    // release it with FreeChunk. Its id and size are not updated.
    if (!ReadAt(dataPosition, record->data, header.size)) {
        return nullptr;
    }
    record->id = FourCCNumber(header.id);
    record->size = header.size;
    return record;
}

AviChunk* AVIDec::FillChunkWithTrailer(AviChunk** chunk, const RiffChunkHeader& header,
                                       uint64_t dataPosition) {
    const bool audio = header.id == kIdAudioWb;
    constexpr uint32_t kTrailerRoom = sizeof(UserDataTrailerHeader) + kMaxUserDataLength;
    AviChunk* record = FillChunk(chunk, header, dataPosition, audio ? kTrailerRoom : 0);
    if (record == nullptr || !audio) {
        return record;
    }
    // record->size counts the sound alone, so the trailer is found at data + size. Its header is
    // copied before its magic is checked; only a matching magic marks it as a trailer.
    uint8_t* behind = record->data + record->size;
    UserDataTrailerHeader trailer{};
    if (ReadAt(dataPosition + header.size, &trailer, sizeof(trailer))) {
        std::memcpy(behind, &trailer, sizeof(trailer));
        if (trailer.magic == kIdUserData && trailer.length <= kMaxUserDataLength &&
            !ReadAt(dataPosition + header.size + sizeof(trailer), behind + sizeof(trailer), trailer.length)) {
            // Without its user bytes the header is wiped, so that it does not announce a length
            // that was not read.
            std::memset(behind, 0, sizeof(trailer));
        }
    } else {
        std::memset(behind, 0, sizeof(trailer));
    }
    return record;
}

AviChunk* AVIDec::ReadNextChunk(AviChunk** chunk) {
    if (!m_context || chunk == nullptr) {
        return nullptr;
    }
    AviContext& c = *m_context;
    for (;;) {
        RiffChunkHeader header{};
        uint64_t dataPosition = 0;
        if (UsesIndex()) {
            // An entry outside the movie list ends the reading, and later calls stop at the same
            // entry. A bad chunk header, by contrast, is just passed.
            if (c.chunkCursor >= c.IndexCount() || !EntryInMovieList(c.index[c.chunkCursor])) {
                return nullptr;
            }
            const uint64_t headerPosition = EntryHeaderPosition(c.index[c.chunkCursor]);
            ++c.chunkCursor;
            if (!ReadAt(headerPosition, &header, sizeof(header)) || !avi_read::IsDataId(header.id)) {
                continue;
            }
            dataPosition = headerPosition + sizeof(header);
            // The size comes from the chunk's header here, not from the index entry, so
            // EntryInMovieList has not covered it.
            if (dataPosition + header.size > c.FirstMovieStart() + c.FirstMovieSize()) {
                continue;
            }
        } else {
            ScannedChunk scanned;
            if (!ScanNextChunk(c.chunkPosition, scanned)) {
                return nullptr;
            }
            if (!avi_read::IsDataId(scanned.header.id) || !scanned.fitsInList) {
                continue;
            }
            header = scanned.header;
            dataPosition = scanned.dataPosition;
        }
        AviChunk* record = FillChunkWithTrailer(chunk, header, dataPosition);
        if (record == nullptr) {
            continue;
        }
        // These are the counters that number and time the frames of ReadVideo and ReadAudio,
        // although their reading positions stay where they are.
        if (avi_read::IsVideoId(header.id)) {
            ++c.videoFramesRead;
        } else {
            ++c.audioChunksRead;
        }
        return record;
    }
}

// Moves no cursor and no counter, so it can be called between sequential reads. It looks at the
// index directly, not through UsesIndex, and so also works when the frame count is 0.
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
    if (!ReadAt(headerPosition, &header, sizeof(header)) || !avi_read::IsDataId(header.id)) {
        return nullptr;
    }
    const uint64_t dataPosition = headerPosition + sizeof(header);
    if (dataPosition + header.size > m_context->FirstMovieStart() + m_context->FirstMovieSize()) {
        return nullptr;
    }
    return FillChunkWithTrailer(chunk, header, dataPosition);
}

void AVIDec::FreeChunk(AviChunk* chunk) {
    if (chunk != nullptr) {
        std::free(chunk->data);
        std::free(chunk);
    }
}
