/*
 * Feeds a looping buffer one segment per frame and watches the play cursor to keep writing ahead
 * of it. Process first compares the cursor with m_writeOffset; if the two have lost each other it
 * stops, and the same call then writes its frame at offset 0 and starts playback again. m_wrapMark
 * is nonzero while the writer has gone back to the start and the cursor has not been seen to
 * follow. The private helpers expect m_lock to be held already.
 */
#include "sound/DSoundOut.h"

#include "AudioVolume.h"
#include "DebugLog.h"
#include "PcmConvert.h"
#include "sound/SoundDevice.h"

#include <cstring>

DSoundOut::DSoundOut() : DSoundOut(&OpenDefaultAudioDevice) {}

DSoundOut::DSoundOut(AudioDeviceOpener opener) : m_opener(std::move(opener)) {}

// Released by hand, because members are destroyed in reverse order of declaration and the device
// would otherwise go before its buffer.
DSoundOut::~DSoundOut() {
    std::lock_guard lock(m_lock);
    ReleaseBufferLocked();
    m_device.reset();
}

bool DSoundOut::Init(WindowHandle /*window*/) {
    std::lock_guard lock(m_lock);
    if (!m_device) {
        m_device = CreateSoundDevice(m_opener);
        if (!m_device) {
            DebugPrint("CAudioCtx: can't create DirectSound Object...\n");
            return false;
        }
    }
    return m_buffer || CreateBuffer();
}

bool DSoundOut::CreateBuffer() {
    const AudioBufferFormat format{m_channels, m_samplesPerSecond, m_bitsPerSample};
    m_buffer = CreateStreamBuffer(m_device.get(), format, m_segmentSize, m_segmentCount);
    return m_buffer != nullptr;
}

// Runs with m_lock held, also when there is no buffer. Only the buffer is muted: m_volume keeps
// the wanted level, which Process applies again when it restarts playback.
void DSoundOut::StopSequence() {
    m_playing = false;
    m_wrapMark = 0;
    m_writeOffset = 0;
    if (m_buffer) {
        m_buffer->SetVolume(kSilentVolume);
        m_buffer->Stop();
        m_buffer->SetCurrentPosition(0);
    }
}

// m_lock is not recursive, so code that already holds it calls this and not ReleaseBuffer.
void DSoundOut::ReleaseBufferLocked() {
    StopSequence();
    m_buffer.reset();
}

DSoundOut::CursorState DSoundOut::Classify(uint32_t playCursor, uint32_t* queuedBytes) const {
    // Half the buffer is 484800 bytes at the default format, or 30 seconds of sound.
    const uint32_t half = static_cast<uint32_t>(uint64_t{m_segmentCount} * m_segmentSize / 2);
    if (playCursor > m_writeOffset) {
        // Behind the cursor only while writing has wrapped and the cursor has not.
        if (m_wrapMark != 0 && playCursor > half) {
            *queuedBytes = m_wrapMark - playCursor + m_writeOffset;
            return CursorState::Healthy;
        }
        return CursorState::Overtaken;
    }
    // The subtraction cannot wrap, since the cursor is at or below the offset here. Equal
    // positions count as healthy with nothing queued.
    if (m_writeOffset - playCursor > half) {
        return CursorState::TooFarAhead;
    }
    *queuedBytes = m_writeOffset - playCursor;
    return CursorState::Healthy;
}

void DSoundOut::Advance() {
    m_writeOffset += m_segmentSize;
    // Wraps when no whole segment fits any more. After the 60th default segment the offset is
    // 969600, which becomes the mark, and writing goes on at 0.
    if (uint64_t{m_writeOffset} + m_segmentSize > uint64_t{m_segmentCount} * m_segmentSize) {
        m_wrapMark = m_writeOffset;
        m_writeOffset = 0;
    }
}

bool DSoundOut::FillSegment(const uint8_t* data, uint32_t size, AudioRegion& segment) {
    // A frame of exactly one segment is taken as PCM in the buffer's own format and copied as it
    // is.
    if (size == m_segmentSize) {
        std::memcpy(segment.data, data, size);
        return true;
    }
    // Stays 0 for a format tag without a decoder, so the frame is reported as not filled.
    int64_t produced = 0;
    if (m_formatTag == kFormatImaAdpcm || m_formatTag == kFormatMsAdpcm) {
        // 8-bit PCM buffers are unsigned, so ask for unsigned 8-bit samples.
        const bool sixteenBit = m_bitsPerSample == 16;
        produced = ConvertPcm(data, segment.data, segment.size, ImaToPcm, size, kImaBlockBytes, sixteenBit,
                              !sixteenBit, false, m_segmentSize);
    }
    return produced == static_cast<int64_t>(m_segmentSize);
}

int32_t DSoundOut::Process(const _frame_t* frame, uint32_t* queuedMs) {
    std::lock_guard lock(m_lock);
    if (queuedMs != nullptr) {
        *queuedMs = 0;
    }
    if (!m_buffer) {
        DebugPrint("CAudioCtx::Process ddsound init failed cuz no device or something \n");
        return -1;
    }
    if (!m_playing) {
        m_writeOffset = 0;
        m_wrapMark = 0;
        if (!m_buffer->SetCurrentPosition(0)) {
            DebugPrint("CAudioCtx::Process SetCurrentPosition failed \n");
            return -1;
        }
    } else {
        uint32_t playCursor = 0;
        if (!m_buffer->GetCurrentPosition(playCursor)) {
            StopSequence();
            DebugPrint("CAudioCtx::Process GetCurrentPosition failed \n");
            return -1;
        }
        uint32_t queuedBytes = 0;
        switch (Classify(playCursor, &queuedBytes)) {
        case CursorState::Healthy:
            // The cursor has followed the writer round, so the mark is dropped. If it stayed, a
            // cursor that later overtook the writer in the second half would pass for healthy.
            if (playCursor <= m_writeOffset) {
                m_wrapMark = 0;
            }
            // A segment lasts one second, so 24240 bytes at 16160 per segment are 1500 ms. After a
            // stop the value stays 0.
            if (queuedMs != nullptr) {
                *queuedMs = static_cast<uint32_t>(uint64_t{queuedBytes} * 1000 / m_segmentSize);
            }
            break;
        case CursorState::Overtaken:
            DebugPrint(
                "CAudioCtx::Process Stop playing, &&&&&&&&&&&&&&&&&&&& play pos %d > current pos %d ,  "
                "diff %d\n",
                static_cast<int>(playCursor), static_cast<int>(m_writeOffset),
                static_cast<int>(playCursor - m_writeOffset));
            // Clears m_playing, so the code below treats this frame as the first of a new run.
            StopSequence();
            break;
        case CursorState::TooFarAhead:
            DebugPrint(
                "CAudioCtx::Process Stop playing, &&&&&&&&&&&&&&&&&&&& current pos %d > play pos %d too "
                "much , diff %d\n",
                static_cast<int>(m_writeOffset), static_cast<int>(playCursor),
                static_cast<int>(m_writeOffset - playCursor));
            StopSequence();
            break;
        }
    }

    const uint32_t size = frame != nullptr && frame->data != nullptr ? frame->fsize : 0;
    // A null frame has size 0, which ends the test before frame->ftype is read.
    if (size < 1 || frame->ftype != ft_imaadpcm) {
        DebugPrint(
            "CAudioCtx::Process audio data ????? afrm.fsize %d < 1 || afrm.ftype %d != ft_imaadpcm  \n",
            static_cast<int>(size), frame != nullptr ? static_cast<int>(frame->ftype) : 0);
        // The frame's second is still counted, so the sound after it keeps its place in time.
        Advance();
        return 0;
    }

    AudioRegion segment;
    AudioLockResult locked = m_buffer->Lock(m_writeOffset, m_segmentSize, segment);
    // A lost buffer is restored and locked once more; a second failure gives up on this frame.
    if (locked == AudioLockResult::BufferLost) {
        DebugPrint("CAudioCtx::Process1 DSERR_BUFFERLOST \n");
        m_buffer->Restore();
        locked = m_buffer->Lock(m_writeOffset, m_segmentSize, segment);
    }
    if (locked != AudioLockResult::Ok) {
        m_buffer->Unlock(segment);
        DebugPrint("CAudioCtx::Process2 DSERR_BUFFERLOST \n");
        return -1;
    }
    // The decoder fills a segment in one run, so a shorter region cannot be used.
    if (segment.data == nullptr || segment.size != m_segmentSize) {
        m_buffer->Unlock(segment);
        DebugPrint("CAudioCtx::Process m_pDSBuf8->Unlock continue\n");
        return -1;
    }
    // A frame that does not decode to exactly one segment plays as a second of silence and still
    // advances the offset.
    if (!FillSegment(frame->data, size, segment)) {
        std::memset(segment.data, SilenceByte(m_bitsPerSample), segment.size);
        DebugPrint("CAudioCtx::Process used!=DSB8_NOTIFY_SIZE \n");
    }
    m_buffer->Unlock(segment);
    Advance();

    if (m_playing) {
        return 0;
    }
    // Playback starts only now, with the first segment already in place. The volume must be set
    // again because StopSequence muted the buffer.
    m_buffer->SetCurrentPosition(0);
    m_buffer->SetVolume(m_volume);
    if (!m_buffer->Play()) {
        // m_playing is still false, so the next frame tries a fresh start from offset 0.
        m_writeOffset = 0;
        m_wrapMark = 0;
        DebugPrint("CAudioCtx::Process Start to play failed XXX \n");
        return -1;
    }
    m_playing = true;
    DebugPrint("CAudioCtx::Process Audio start to play ~~~~~~~~~~~~ \n");
    return 0;
}

int32_t DSoundOut::CheckPosition() {
    std::lock_guard lock(m_lock);
    if (!m_playing) {
        return 0;
    }
    uint32_t playCursor = 0;
    if (!m_buffer || !m_buffer->GetCurrentPosition(playCursor)) {
        return -1;
    }
    uint32_t queuedBytes = 0;
    return Classify(playCursor, &queuedBytes) == CursorState::Healthy ? 1 : -1;
}

void DSoundOut::Stop() {
    std::lock_guard lock(m_lock);
    StopSequence();
}

bool DSoundOut::SetVolume(int32_t hundredthsOfDb) {
    std::lock_guard lock(m_lock);
    if (m_buffer) {
        m_volume = hundredthsOfDb;
        m_buffer->SetVolume(hundredthsOfDb);
    }
    return true;
}

bool DSoundOut::SetFormat(uint32_t formatTagAndChannels, uint32_t samplesPerSecond, uint16_t bitsPerSample) {
    std::lock_guard lock(m_lock);
    // 0x00010011, for example, means tag 17 with one channel.
    const auto formatTag = static_cast<uint16_t>(formatTagAndChannels & 0xFFFF);
    const auto channels = static_cast<uint16_t>(formatTagAndChannels >> 16);
    if (formatTag == m_formatTag && channels == m_channels && samplesPerSecond == m_samplesPerSecond) {
        return true;
    }
    StopSequence();
    m_formatTag = formatTag;
    m_channels = channels;
    m_samplesPerSecond = samplesPerSecond;
    m_bitsPerSample = bitsPerSample;
    if (m_formatTag == kFormatImaAdpcm && m_bitsPerSample == 4) {
        m_bitsPerSample = 16; // what the decoder produces
    }
    // One second of mono sound, whatever the format.
    const uint64_t segmentSize = uint64_t{m_bitsPerSample} * m_samplesPerSecond / 8;
    // 16 bits x 8080 / 8 gives 16160. A size beyond 32 bits becomes 0, which CreateStreamBuffer
    // refuses, so the call then returns false.
    m_segmentSize = segmentSize <= UINT32_MAX ? static_cast<uint32_t>(segmentSize) : 0;
    ReleaseBufferLocked();
    return CreateBuffer();
}

void DSoundOut::ReleaseBuffer() {
    std::lock_guard lock(m_lock);
    ReleaseBufferLocked();
}

uint32_t DSoundOut::WriteOffset() const {
    std::lock_guard lock(m_lock);
    return m_writeOffset;
}

uint32_t DSoundOut::WrapMark() const {
    std::lock_guard lock(m_lock);
    return m_wrapMark;
}

bool DSoundOut::IsPlaying() const {
    std::lock_guard lock(m_lock);
    return m_playing;
}

int32_t DSoundOut::Volume() const {
    std::lock_guard lock(m_lock);
    return m_volume;
}

uint32_t DSoundOut::SegmentSize() const {
    std::lock_guard lock(m_lock);
    return m_segmentSize;
}

uint32_t DSoundOut::SegmentCount() const {
    std::lock_guard lock(m_lock);
    return m_segmentCount;
}

// Built on the first call, which C++ makes safe between threads; no device is opened until Init.
DSoundOut& TheSoundOut() {
    static DSoundOut output;
    return output;
}
