#pragma once

#include "FrameObjects.h"
#include "MediaFormats.h"

#include <cstdint>
#include <string>

// What the writer puts in the stream header and bitmap header for the video codec.
struct AviCodecDescription {
    uint32_t handler;     // four-character code as it lies in the file, e.g. FourCC("MJPG")
    uint32_t compression; // the same for the bitmap header
    uint32_t sizeFactor;  // image size = factor x width x height
};

// The abstract encoder through which the exports write a recording file.
class MediaEncoderInstance {
public:
    virtual ~MediaEncoderInstance() = default;

    // Closes an open file first. A video format id of 0 means no video, an audio format
    // id of 0 no audio. 0 on success, 1 on failure (the encoder is then closed).
    virtual int Open(const std::string& fileName, const VideoFormat& video, const AviCodecDescription& codec,
                     uint32_t frameRate, const AudioFormat& audio) = 0;
    // Appends one video chunk; 0, or -1 when it could not be written.
    virtual int WriteVideoFrame(const VideoFrame& frame) = 0;
    // Appends one audio chunk and, behind it, the frame's user-data bytes; 0 or -1.
    virtual int WriteAudioFrame(const AudioFrame& frame) = 0;
    // Ends the movie data (writes the index, or closes the last continuation segment);
    // 0, or -1 when a write failed.
    virtual int FinishSegment() = 0;
    // Writes the final header values and closes the file; 0, or -1 when the header
    // could not be written. Nothing happens (0) when no file is open.
    virtual int Close() = 0;
    virtual bool IsOpen() const = 0;
};
