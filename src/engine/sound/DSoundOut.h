#pragma once

#include "AudioDevice.h"
#include "MessageTarget.h"
#include "core/FrameDescriptor.h"

#include <cstdint>
#include <memory>
#include <mutex>

// The single sound output of the program. Every audio frame (a second of
// IMA ADPCM) is decoded into the next segment of a looping buffer of a minute of
// PCM; playback starts with the first segment written. The play cursor tells how
// much sound is queued and when the buffer ran dry or the writer got more than
// half the buffer ahead; then the output stops and restarts at the buffer start.
//
// Only the master player feeds it, at normal speed; the volume comes from the
// user-interface thread, so every operation runs under one lock.
class DSoundOut {
public:
    static constexpr uint16_t kFormatPcm = 1;
    static constexpr uint16_t kFormatMsAdpcm = 2;
    static constexpr uint16_t kFormatImaAdpcm = 17;
    static constexpr int32_t kSilentVolume = -10000;

    // On the system's default sound device.
    DSoundOut();
    explicit DSoundOut(AudioDeviceOpener opener);
    ~DSoundOut();

    DSoundOut(const DSoundOut&) = delete;
    DSoundOut& operator=(const DSoundOut&) = delete;

    // Device and buffer, each unless it exists already. The window is not needed
    // on this platform. False when there is no buffer.
    bool Init(WindowHandle window);

    // Writes one audio frame (of type ft_imaadpcm) into the next segment and starts
    // playback when idle. *queuedMs (when given) receives the milliseconds of sound
    // already waiting ahead of this frame, 0 if unknown. Gives 0, or -1 when it fails;
    // a frame of another type or without bytes keeps the timing and gives 0.
    int32_t Process(const _frame_t* frame, uint32_t* queuedMs);

    // 0 while idle, 1 while the play cursor trails the written sound as it should, -1
    // when it ran dry, fell too far behind or cannot be read. Changes nothing.
    int32_t CheckPosition();

    // Mutes, stops and rewinds; the next frame starts at the buffer start.
    void Stop();

    // Remembered and applied to the buffer when one exists; without a buffer the
    // value is dropped. Always true.
    bool SetVolume(int32_t hundredthsOfDb);

    // formatTagAndChannels: format tag in the low 16 bits, channels in the high 16.
    // Recreates the buffer when tag, channels or rate differ; true when a buffer exists.
    bool SetFormat(uint32_t formatTagAndChannels, uint32_t samplesPerSecond, uint16_t bitsPerSample);

    // Stop sequence and release of the buffer; the device stays.
    void ReleaseBuffer();

    uint32_t WriteOffset() const;
    uint32_t WrapMark() const;
    bool IsPlaying() const;
    int32_t Volume() const;
    uint32_t SegmentSize() const;
    uint32_t SegmentCount() const;

private:
    enum class CursorState { Healthy, Overtaken, TooFarAhead };

    bool CreateBuffer();
    void StopSequence();
    void ReleaseBufferLocked();
    CursorState Classify(uint32_t playCursor, uint32_t* queuedBytes) const;
    void Advance();
    bool FillSegment(const uint8_t* data, uint32_t size, AudioRegion& segment);

    AudioDeviceOpener m_opener;
    mutable std::mutex m_lock;

    uint32_t m_writeOffset = 0;
    uint32_t m_wrapMark = 0;
    bool m_playing = false;
    int32_t m_volume = 0;
    uint16_t m_formatTag = kFormatImaAdpcm;
    uint16_t m_channels = 1;
    uint32_t m_samplesPerSecond = 8080;
    uint16_t m_bitsPerSample = 16;
    std::unique_ptr<AudioBuffer> m_buffer;
    std::unique_ptr<AudioDevice> m_device;
    uint32_t m_segmentSize = 16160;
    uint32_t m_segmentCount = 60;
};

// The output that both channel players share for the whole run of the program.
DSoundOut& TheSoundOut();
