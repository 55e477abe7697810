#pragma once

#include "AudioDevice.h"
#include "MessageTarget.h"

#include <cstdint>
#include <memory>

// A channel's own sound device with buffers of the recorder's fixed format:
// mono 16-bit PCM at 8080 Hz, 60 segments of one second.
class CDSoundCtx {
public:
    static constexpr uint32_t kSegmentSize = 16160;
    static constexpr uint32_t kSegmentCount = 60;

    explicit CDSoundCtx(AudioDeviceOpener opener);
    virtual ~CDSoundCtx();

    CDSoundCtx(const CDSoundCtx&) = delete;
    CDSoundCtx& operator=(const CDSoundCtx&) = delete;

    // Opens the device unless it is open; the window is not needed here.
    bool Create(WindowHandle window);
    // A new looping buffer of the fixed format, or null.
    std::unique_ptr<AudioBuffer> CreateBuffer();
    bool HasDevice() const { return m_device != nullptr; }

protected:
    void ReleaseDevice() { m_device.reset(); }

private:
    AudioDeviceOpener m_opener;
    std::unique_ptr<AudioDevice> m_device;
};
