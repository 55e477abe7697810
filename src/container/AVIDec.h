#pragma once

#include "AviContext.h"
#include "FileIOInstance.h"
#include "MediaDecoderInstance.h"

#include <memory>

// Reads a recording in the container format through a FileIOInstance: headers and
// index, video and audio chunks with their times and user data, seeking to a video
// frame with the sound kept in step, single chunks by index number. Files without an
// index (or with a frame count of 0) are read by walking their movie lists. Every size
// and offset read from the file is checked against the movie list and the file: a
// damaged chunk is skipped (or, for sound, delivered as silence), never read past.
// One reader serves one thread at a time.
class AVIDec : public MediaDecoderInstance {
public:
    // The file object is not owned.
    explicit AVIDec(FileIOInstance* file) : m_file(file) {}
    // Frees the reader's state; the owner closes the reader first.
    ~AVIDec() override = default;
    AVIDec(const AVIDec&) = delete;
    AVIDec& operator=(const AVIDec&) = delete;

    int Open(const std::string& path, bool parse) override;
    bool IsOpen() const override { return m_context != nullptr; }
    void Close() override;
    const VideoFormat* GetVideoFormat() const override;
    const AudioFormat* GetAudioFormat() const override;
    const WaveFormat* GetWaveFormat() const override;

    AviChunk* ReadNextChunk(AviChunk** chunk) override;
    AviChunk* ReadChunkDataByIndex(AviChunk** chunk, uint32_t index) override;
    void FreeChunk(AviChunk* chunk) override;

    VideoFrame* ReadVideoFrameInto(VideoFrame* frame, uint32_t skip) override;
    VideoFrame* ReadVideoFrame(VideoFrame** frame, uint32_t skip) override;
    VideoFrame* SkipVideoFrames(uint32_t count) override;
    VideoFrame* ReadNextVideoFrame(VideoFrame** frame) override;
    AudioFrame* ReadAudioFrameInto(AudioFrame* frame) override;
    AudioFrame* ReadAudioFrame(AudioFrame** frame) override;
    AudioFrame* SkipAudioFrame() override;
    void ReleaseVideoFrame(VideoFrame* frame) override;
    void FreeAudioFrame(AudioFrame* frame) override;

    int64_t GetFrameDuration() const override;
    uint32_t GetFrameRate() const override;
    uint32_t GetFrameCount() const override;
    int64_t SeekVideo(uint32_t frame) override;
    int64_t SeekFrame(uint32_t frame) override { return SeekVideo(frame); }
    int64_t GetPosition() const override;
    uint32_t GetCurrentFrame() const override;
    uint32_t SetUserParams(uint32_t value1, uint32_t value2) override;

    // State of the open file; null when none is open.
    const AviContext* GetAviContext() const { return m_context.get(); }
    uint32_t UserValue1() const { return m_userValue1; }
    uint32_t UserValue2() const { return m_userValue2; }

    // The kind of the first picture in an H.264 buffer: 5 at the first refresh slice
    // that is referenced, 1 at the first other slice, 0 when it holds neither.
    static int FindH264PictureType(const uint8_t* data, size_t size);

private:
    // A data chunk found by a search: its size, where its data lies, the flags of its
    // index entry, and how many damaged chunks of the kind were passed on the way.
    struct FoundChunk {
        int64_t size = -1;
        uint64_t dataPosition = 0;
        uint32_t indexFlags = 0;
        uint32_t skipped = 0;
    };
    // One step of the walk through the movie lists.
    struct ScannedChunk {
        RiffChunkHeader header{};
        uint64_t dataPosition = 0;
        bool fitsInList = false;
    };

    int avi_open_read(const std::string& path, bool parse);
    int64_t ParseChunk(uint64_t position, uint64_t limit, int depth);
    void DeriveFormats();
    bool ReadAt(uint64_t position, void* buffer, size_t size);
    bool UsesIndex() const;
    bool EntryInMovieList(const AviIndexEntry& entry) const;
    uint64_t EntryHeaderPosition(const AviIndexEntry& entry) const;
    bool ScanNextChunk(uint64_t& position, ScannedChunk& chunk);
    uint64_t FindDataChunkHeader(uint64_t from, uint64_t end);
    FoundChunk FindChunk(uint32_t id1, uint32_t id2, uint64_t& position, uint32_t& cursor);
    FoundChunk FindAudioChunk();
    VideoFrame* ReadVideo(VideoFrame* frame, VideoFrame** slot, uint32_t skip, bool allocate);
    // Steps over `count` video frames, counting them; false when the movie ends first.
    bool PassVideoFrames(uint32_t count);
    AudioFrame* ReadAudio(AudioFrame* frame, AudioFrame** slot, bool allocate);
    AviChunk* FillChunk(AviChunk** chunk, const RiffChunkHeader& header, uint64_t dataPosition,
                        uint32_t extraRoom);
    // FillChunk; a sound chunk also gets the bytes of its user-data trailer behind
    // its data (zeros where it has none).
    AviChunk* FillChunkWithTrailer(AviChunk** chunk, const RiffChunkHeader& header, uint64_t dataPosition);

    std::unique_ptr<AviContext> m_context;
    FileIOInstance* m_file;
    uint32_t m_userValue1 = 0;
    uint32_t m_userValue2 = 0;
};
