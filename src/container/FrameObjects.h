#pragma once

// The records that carry a picture or an audio chunk from the container reader
// to whoever uses it. They are plain records made and freed with the C
// allocation functions. A VideoFrame is reference-counted so that it can sit in more
// than one queue; an AudioFrame is one block (record, then payload) that its single
// owner frees.

#include "MediaFormats.h"

#include <cstdint>

class MediaDecoderInstance;
struct VideoFrame;
using VideoFrameRelease = void (*)(VideoFrame*);

struct VideoFrame {
    uint32_t formatId;
    uint32_t width;
    uint32_t height;
    uint32_t bytesPerLine;
    uint32_t size; // bytes of picture data in the buffer
    uint8_t* data; // the picture buffer
    // Bytes of room at data; readers never write beyond it, and skip a picture that
    // does not fit. Callers that set data themselves set this too.
    uint32_t capacity;
    // Where the frame came from, for a player that queues frames of several clips
    // (0 and null as allocated): the play-list index of its clip and the decoder that
    // read it. The player's reader sets both; its play thread sees a clip change by them.
    int32_t clipListIndex;
    const MediaDecoderInstance* sourceDecoder;
    int64_t time;        // presentation time in milliseconds
    uint32_t index;      // number of the frame within the recording
    uint32_t indexFlags; // flags of the frame's index entry
    uint8_t byteFlag;
    int32_t refCount; // not atomic: owners must not release from two threads at once
    VideoFrameRelease release;
};

// Room for one user-data record behind the audio of every AudioFrame: the reader's
// {u32 chunk number, u32 12, u32 length} and up to 498 bytes.
inline constexpr uint32_t kAudioUserDataRecordHead = 12;
inline constexpr uint32_t kAudioUserDataRoom = kAudioUserDataRecordHead + 498;

struct AudioFrame {
    uint32_t formatId;
    uint32_t sampleRate;
    uint32_t size; // bytes of audio in the payload
    uint32_t spare;
    uint8_t* data; // the payload right behind the record
    // Bytes of audio the payload can take; kAudioUserDataRoom more bytes must follow
    // them (a frame of one's own with another buffer must keep that room too).
    uint32_t capacity;
    int32_t clipListIndex; // as in VideoFrame
    // From the reader: its record behind the audio bytes (length = bytes + 12). To the
    // writer: the trailer to write behind the chunk ("USR1", u16 length, bytes).
    uint8_t* userData;
    uint32_t userDataLength;
    // As in VideoFrame.
    const MediaDecoderInstance* sourceDecoder;
    int64_t time; // presentation time in milliseconds
};

// A frame cleared to zero, with the format copied in, the size set, a picture buffer of
// width x height x 3 bytes, reference count 1 and FreeVideoFrame as its release;
// null when an allocation fails or the buffer would be implausibly large.
VideoFrame* AllocVideoFrame(const VideoFormat& format, uint32_t size);
// Drops one reference; the last one calls the frame's release (when it has one).
void ReleaseVideoFrame(VideoFrame* frame);
// Frees the picture buffer and the record; null is ignored.
void FreeVideoFrame(VideoFrame* frame);
void ClearVideoFrameHeader(VideoFrame* frame);

// One block: the zero-filled record, a payload of size bytes and the user-data room.
AudioFrame* AllocAudioFrame(const AudioFormat& format, uint32_t size);
void FreeAudioFrame(AudioFrame* frame);

// Largest picture buffer AllocVideoFrame makes (a frame of 4096 x 4096).
inline constexpr uint64_t kMaxVideoFrameBuffer = 4096ull * 4096 * 3;
// Largest audio payload AllocAudioFrame makes.
inline constexpr uint32_t kMaxAudioFramePayload = 16u << 20;
