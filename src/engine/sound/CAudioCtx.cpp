/*
 * Runs a channel's own sound buffer together with a thread. Starting goes from device to buffer to
 * playback to thread, and both Stop and the destructor end the thread before they touch the
 * buffer.
 */
#include "sound/CAudioCtx.h"

#include "DebugLog.h"

CAudioCtx::CAudioCtx(AudioDeviceOpener opener) : CDSoundCtx(std::move(opener)) {}

CAudioCtx::~CAudioCtx() {
    CMyThread::Stop(kInfinite);
    StopBuffer();
    // The buffer is freed before the device that made it.
    m_buffer.reset();
    ReleaseDevice();
}

bool CAudioCtx::Init(WindowHandle window) {
    if (!Create(window)) {
        DebugPrint("CAudioCtx: can't create DirectSound Object...\n");
        return false;
    }
    if (!m_buffer) {
        m_buffer = CreateBuffer();
    }
    return m_buffer != nullptr;
}

bool CAudioCtx::Start(WindowHandle window, CABuffer2* audioRing) {
    m_audioRing = audioRing;
    if (!Init(window) || !m_buffer->Play()) {
        return false;
    }
    return CMyThread::Start();
}

bool CAudioCtx::Stop(uint32_t timeoutMs) {
    const bool ended = CMyThread::Stop(timeoutMs);
    StopBuffer();
    // The device stays open, so a later Start only has to make a new buffer.
    m_buffer.reset();
    return ended;
}

void CAudioCtx::Reset() {
    StopBuffer();
}

void CAudioCtx::StopBuffer() {
    if (m_buffer) {
        m_buffer->Stop();
        m_buffer->SetCurrentPosition(0);
    }
}
