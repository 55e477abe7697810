/*
 * Moves the reader to a new playback point through the file's index, and classifies an H.264
 * picture by its first slice. SeekVideo resets the read state in the context, walks the index in
 * file order while counting video and audio chunks, then points the cursors at the chosen video
 * entry. If the two counts disagree about the elapsed seconds, it evens them out with dummy frames
 * or a raised audio count. FindH264PictureType works only on the bytes handed to it.
 */
#include "AVIDec.h"
#include "AviChunkRules.h"
#include "DebugLog.h"

#include <algorithm>
#include <optional>

// Lands on the first frame of the second that holds the target: the recorder writes
// each second's audio chunk behind that second's video chunks.
int64_t AVIDec::SeekVideo(uint32_t target) {
    if (!m_context) {
        return -1;
    }
    AviContext& c = *m_context;
    const uint32_t rate = GetFrameRate();
    if ((target >= c.mainHeader.totalFrames && c.mainHeader.totalFrames != 0) || rate == 0) {
        return -1;
    }
    // The state is cleared before the index test, so when UsesIndex is false the call returns -1
    // but leaves the reader at the start of the movie data.
    c.videoFramesRead = 0;
    c.audioChunksRead = 0;
    c.audioBytesRead = 0;
    c.dummyFrames = 0;
    c.audioPosition = c.videoPosition = c.chunkPosition = c.FirstMovieStart();
    c.audioCursor = c.videoCursor = c.chunkCursor = 0;
    if (!UsesIndex()) {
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
        if (avi_read::IsVideoId(entry.id)) {
            if (video == target) {
                targetIndex = i;
            }
            // With 25 frames before each audio chunk and target 30, index entry 26 holds frame 25
            // and becomes the candidate; the audio chunk behind frame 49 then ends the walk.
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
            if (reached) {
                break;
            }
            ++c.audioChunksRead;
        } else {
            DebugPrint("AVIDec::SeekVideo data error index %u \n", i);
        }
    }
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
    c.audioCursor = c.videoCursor = c.chunkCursor = candidateIndex;
    c.videoPosition = c.chunkPosition = EntryHeaderPosition(c.index[candidateIndex]);

    const auto framesRead = static_cast<uint32_t>(c.videoFramesRead);
    // Frame 40 at rate 25 gives 1 second and remainder 15, so seconds is rounded up to 2 and
    // dummyFrames becomes 10.
    uint32_t seconds = framesRead / rate;
    const uint32_t remainder = framesRead % rate;
    if (static_cast<uint32_t>(c.audioChunksRead) == seconds && remainder == 0) {
        return c.videoFramesRead;
    }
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
            c.audioChunksRead = static_cast<int32_t>(seconds);
        } else {
            // One audio chunk stands for one second of video, so 3 chunks against 2 seconds add 25
            // dummy frames at rate 25. The sum is made in 64 bits and capped to fit int32_t.
            const uint64_t extra = uint64_t{audioChunks - seconds} * rate;
            c.dummyFrames = static_cast<int32_t>(std::min<uint64_t>(c.dummyFrames + extra, INT32_MAX));
            DebugPrint("AVIDec::SeekVideo - Add dummy frames %d again \n", c.dummyFrames);
        }
    }
    return c.videoFramesRead;
}

int AVIDec::FindH264PictureType(const uint8_t* data, size_t size) {
    if (data == nullptr || size <= 5) {
        return 0;
    }
    // The bound keeps i + 4 inside the buffer. Only the four-byte start code 00 00 00 01 matches.
    // A header byte of 0x67 has type 7, so the scan goes on; 0x65 has type 5 and reference 3 and
    // returns 5.
    for (size_t i = 0; i < size - 5; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 0 || data[i + 3] != 1 ||
            (data[i + 4] & 0x80) != 0) {
            continue;
        }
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
