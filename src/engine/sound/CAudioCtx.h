#pragma once

#include "CMyThread.h"
#include "sound/CDSoundCtx.h"

class CABuffer2;

// The per-channel sound sink that the engine object makes for each channel: its
// own device and buffer, opened once. Sound is played through DSoundOut; this
// sink only plays its buffer when started explicitly.
class CAudioCtx : public CMyThread, public CDSoundCtx {
public:
    explicit CAudioCtx(AudioDeviceOpener opener = &OpenDefaultAudioDevice);
    ~CAudioCtx() override;

    // Device and buffer, each unless it exists. False when there is no buffer.
    bool Init(WindowHandle window);

    using CMyThread::Start;
    // Init, play the buffer looping and start the thread, bound to the channel's
    // audio ring.
    virtual bool Start(WindowHandle window, CABuffer2* audioRing);
    // Ends the thread first; then the buffer is halted, set back to its start and freed.
    bool Stop(uint32_t timeoutMs) override;
    // Stops and rewinds the buffer.
    void Reset();

    bool HasBuffer() const { return m_buffer != nullptr; }
    CABuffer2* AudioRing() const { return m_audioRing; }

protected:
    uint32_t ThreadFunction() override { return 0; }

private:
    void StopBuffer();

    CABuffer2* m_audioRing = nullptr;
    std::unique_ptr<AudioBuffer> m_buffer;
};
