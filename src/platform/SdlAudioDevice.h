#pragma once

#include "AudioDevice.h"

#include <memory>

// The SDL2 audio subsystem as an AudioDevice. Each buffer plays through its own
// SDL playback device whose callback reads the buffer at its play cursor, opened
// with the buffer's own format so the bytes reach the driver unchanged. The
// device is opened by Play and closed shortly after Stop, so nothing of it runs
// while sound is paused or stopped (nor does SDL's audio subsystem, which only
// runs while some buffer's device is open); a device that cannot open fails Play.
class SdlAudioDevice : public AudioDevice {
public:
    // Null when SDL has no audio driver to offer.
    static std::unique_ptr<SdlAudioDevice> Open();
    ~SdlAudioDevice() override;

    SdlAudioDevice(const SdlAudioDevice&) = delete;
    SdlAudioDevice& operator=(const SdlAudioDevice&) = delete;

    std::unique_ptr<AudioBuffer> CreateBuffer(const AudioBufferFormat& format, uint32_t bytes,
                                              AudioBufferResult& result) override;

private:
    SdlAudioDevice() = default;
};
