/*
 * Makes and frees the picture and audio records of the container reader with the C allocation
 * functions. A video frame owns a separate picture buffer and starts with one reference, and
 * dropping the last one runs its release function. An audio frame is a single block, so one free
 * ends it.
 */
#include "FrameObjects.h"

#include <cstdlib>
#include <cstring>

VideoFrame* AllocVideoFrame(const VideoFormat& format, uint32_t size) {
    // A 4096 x 4096 picture gives 50331648 bytes, the largest room accepted, so the value fits the
    // 32-bit capacity below. With a width or height of 0 the frame comes without a buffer and data
    // stays null.
    const uint64_t room = uint64_t{format.width} * format.height * 3;
    if (room > kMaxVideoFrameBuffer) {
        return nullptr;
    }
    auto* frame = static_cast<VideoFrame*>(std::calloc(1, sizeof(VideoFrame)));
    if (frame == nullptr) {
        return nullptr;
    }
    if (room > 0) {
        frame->data = static_cast<uint8_t*>(std::malloc(room));
        if (frame->data == nullptr) {
            std::free(frame);
            return nullptr;
        }
    }
    frame->formatId = format.formatId;
    frame->width = format.width;
    frame->height = format.height;
    frame->bytesPerLine = format.bytesPerLine;
    frame->size = size;
    frame->capacity = static_cast<uint32_t>(room);
    frame->refCount = 1;
    frame->release = FreeVideoFrame;
    return frame;
}

void ReleaseVideoFrame(VideoFrame* frame) {
    if (frame == nullptr) {
        return;
    }
    // A count already at 0, as ClearVideoFrameHeader leaves it, drops to -1 and calls nothing.
    if (frame->refCount-- == 1 && frame->release != nullptr) {
        frame->release(frame);
    }
}

void FreeVideoFrame(VideoFrame* frame) {
    if (frame == nullptr) {
        return;
    }
    std::free(frame->data);
    std::free(frame);
}

void ClearVideoFrameHeader(VideoFrame* frame) {
    if (frame != nullptr) {
        // The data pointer is lost without being freed, so the buffer's owner must hold it
        // elsewhere.
        std::memset(static_cast<void*>(frame), 0, sizeof(VideoFrame));
    }
}

AudioFrame* AllocAudioFrame(const AudioFormat& format, uint32_t size) {
    if (size > kMaxAudioFramePayload) {
        return nullptr;
    }
    auto* frame = static_cast<AudioFrame*>(std::calloc(1, sizeof(AudioFrame) + size + kAudioUserDataRoom));
    if (frame == nullptr) {
        return nullptr;
    }
    frame->formatId = format.formatId;
    frame->sampleRate = format.sampleRate;
    frame->size = size;
    frame->capacity = size;
    frame->data = reinterpret_cast<uint8_t*>(frame + 1);
    return frame;
}

void FreeAudioFrame(AudioFrame* frame) {
    std::free(frame);
}
