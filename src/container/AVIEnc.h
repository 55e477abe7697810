#pragma once

#include "AviWriteContext.h"
#include "FileIOInstance.h"
#include "MediaEncoderInstance.h"

#include <memory>

// Writes a recording in the container format: header with an MJPEG video and a PCM
// audio stream, "00db" and "01wb" chunks (with the callers' user-data trailers), the
// "idx1" index, "AVIX" continuation segments past 2000 MiB of movie data, and the
// final header values at close. The own form begins with "KVFF" where others have
// "RIFF" (".zeb" exports). Calls for one file: an open; any mix of WriteVideoFrame,
// WriteAudioFrame and WriteDummyVideo; FinishSegment; optionally further top-level
// chunks written by the caller through the same file object; Close. A file closed
// without FinishSegment has no index. One thread at a time.
class AVIEnc : public MediaEncoderInstance {
public:
    // The file object is not owned and must outlive the encoder.
    explicit AVIEnc(FileIOInstance* file);
    ~AVIEnc() override;
    AVIEnc(const AVIEnc&) = delete;
    AVIEnc& operator=(const AVIEnc&) = delete;

    int Open(const std::string& fileName, const VideoFormat& video, const AviCodecDescription& codec,
             uint32_t frameRate, const AudioFormat& audio) override;
    // Open, but the file starts with "KVFF".
    int OpenOwnForm(const std::string& fileName, const VideoFormat& video, const AviCodecDescription& codec,
                    uint32_t frameRate, const AudioFormat& audio);
    // Video frames must be MJPEG, JPEG or H.264 with size <= capacity; the chunk is the
    // picture rounded up to a multiple of 4 bytes with zeros.
    int WriteVideoFrame(const VideoFrame& frame) override;
    // Audio size <= capacity; userDataLength bytes at userData follow the chunk unchanged.
    int WriteAudioFrame(const AudioFrame& frame) override;
    // Repeats the last video chunk in the index in place of a frame that could not be
    // copied; nothing is written to the file. 0, or -1 before the first video chunk.
    int WriteDummyVideo();
    int FinishSegment() override;
    int Close() override;
    bool IsOpen() const override { return m_context != nullptr; }

    // Codec description of the exports.
    static AviCodecDescription MjpegCodec() { return {kHandlerMjpg, kHandlerMjpg, 3}; }

private:
    int OpenWrite(const std::string& fileName, const VideoFormat& video, const AviCodecDescription& codec,
                  uint32_t frameRate, const AudioFormat& audio);
    bool FillHeaders(const AviCodecDescription& codec, uint32_t frameRate);
    bool WriteBytes(const void* data, size_t size);
    bool WriteChunkHeader(uint32_t id, uint32_t size);
    bool WriteZeros(size_t count);
    bool ChunkFits(uint64_t chunkBytes) const;
    void AddToMovieData(uint32_t id, uint32_t flags, uint32_t size, uint64_t chunkBytes);
    bool BeginSegment(bool final);
    bool RewriteHeader();
    void Discard();
    bool HasVideo() const { return m_context->video.formatId != kVideoFormatNone; }
    bool HasAudio() const { return m_context->audio.formatId != kAudioFormatNone; }

    std::unique_ptr<AviWriteContext> m_context;
    FileIOInstance* m_file;
    bool m_ownForm = false;
};
