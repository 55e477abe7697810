#pragma once

// How recordings are read: the channel players, the card jobs and the play manager
// all go through this interface.

#include "AviFormat.h"
#include "FrameObjects.h"
#include "MediaFormats.h"

#include <cstdint>
#include <string>

// One data chunk: id with its first code byte highest ("00dc" is 0x30306463), size
// and a buffer of capacity bytes that the record owns.
struct AviChunk {
    uint32_t id;
    uint32_t size;
    uint8_t* data;
    uint32_t capacity;
};

class MediaDecoderInstance {
public:
    virtual ~MediaDecoderInstance() = default;

    // 0 on success, 1 on failure. Without parse the file is only checked to be a
    // RIFF/KVFF AVI file (for callers that need only the card blocks).
    virtual int Open(const std::string& path, bool parse) = 0;
    virtual bool IsOpen() const = 0;
    virtual void Close() = 0;
    virtual const VideoFormat* GetVideoFormat() const = 0;
    virtual const AudioFormat* GetAudioFormat() const = 0; // null without usable audio
    virtual const WaveFormat* GetWaveFormat() const = 0;

    // Data chunks in file order (audio chunks with their trailer, as below);
    // allocates the record when *chunk is null. Null at the end.
    virtual AviChunk* ReadNextChunk(AviChunk** chunk) = 0;
    // The chunk of one index entry; audio chunks get their trailer behind the audio
    // bytes in the buffer ("USR1", u16 length, bytes), not counted in size.
    virtual AviChunk* ReadChunkDataByIndex(AviChunk** chunk, uint32_t index) = 0;
    virtual void FreeChunk(AviChunk* chunk) = 0;

    // Next video frame after passing skip frames; null when nothing is left.
    virtual VideoFrame* ReadVideoFrameInto(VideoFrame* frame, uint32_t skip) = 0;
    // The same, allocating the frame when *frame is null.
    virtual VideoFrame* ReadVideoFrame(VideoFrame** frame, uint32_t skip) = 0;
    virtual VideoFrame* SkipVideoFrames(uint32_t count) = 0;
    virtual VideoFrame* ReadNextVideoFrame(VideoFrame** frame) = 0;
    virtual AudioFrame* ReadAudioFrameInto(AudioFrame* frame) = 0;
    // Allocates the frame when *frame is null and enlarges one too small for the chunk.
    virtual AudioFrame* ReadAudioFrame(AudioFrame** frame) = 0;
    virtual AudioFrame* SkipAudioFrame() = 0;
    virtual void ReleaseVideoFrame(VideoFrame* frame) = 0;
    virtual void FreeAudioFrame(AudioFrame* frame) = 0;

    virtual int64_t GetFrameDuration() const = 0; // nanoseconds
    virtual uint32_t GetFrameRate() const = 0;
    virtual uint32_t GetFrameCount() const = 0;
    // Positions before the first frame of the second holding frame; the frame reached or -1.
    virtual int64_t SeekVideo(uint32_t frame) = 0;
    virtual int64_t SeekFrame(uint32_t frame) = 0;
    virtual int64_t GetPosition() const = 0; // nanoseconds
    virtual uint32_t GetCurrentFrame() const = 0;
    virtual uint32_t SetUserParams(uint32_t value1, uint32_t value2) = 0;
};
