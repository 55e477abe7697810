/*
 * Opens the device on the first successful Create, then makes buffers of 60 x 16160 = 969600 bytes
 * on it; without a device CreateBuffer gives null.
 */
#include "sound/CDSoundCtx.h"

#include "sound/SoundDevice.h"

CDSoundCtx::CDSoundCtx(AudioDeviceOpener opener) : m_opener(std::move(opener)) {}

CDSoundCtx::~CDSoundCtx() = default;

bool CDSoundCtx::Create(WindowHandle /*window*/) {
    if (!m_device) {
        m_device = CreateSoundDevice(m_opener);
    }
    return m_device != nullptr;
}

std::unique_ptr<AudioBuffer> CDSoundCtx::CreateBuffer() {
    return CreateStreamBuffer(m_device.get(), AudioBufferFormat{1, 8080, 16}, kSegmentSize, kSegmentCount);
}
