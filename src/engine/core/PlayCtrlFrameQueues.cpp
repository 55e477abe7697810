// The player's frame queues and the byte rings behind them: the reader pushes,
// the play thread pops.
#include "core/PlayCtrl.h"

#include <algorithm>

namespace {

uint32_t RingOffset(const uint8_t* base, uint32_t size, const uint8_t* data) {
    if (base == nullptr || data < base || data > base + size) {
        return 0;
    }
    return static_cast<uint32_t>(data - base);
}

} // namespace

int32_t PlayCtrl::PushVideo(const VideoFrame& frame, int32_t* skipped) {
    EventMutexLock lock(&m_videoLock);
    if (skipped != nullptr) {
        *skipped = 0;
    }
    const int32_t step = SpeedStep(m_speed.load());
    const int32_t count = m_videoCount.load();
    if (!m_videoRefill.load() && count < 150 * step) {
        m_videoRefill.store(true);
    }
    if (count >= 300 * step || count >= kVideoQueueSlots) {
        m_videoRefill.store(false);
        return 1;
    }
    if (skipped != nullptr) {
        *skipped = m_skipped;
    }
    m_skipped = 0;
    m_videoQueue[static_cast<size_t>(m_videoWrite)] = frame;
    m_videoWrite = (m_videoWrite + 1) % kVideoQueueSlots;
    m_videoCount.store(count + 1);
    WakePlayForFrame();
    return 0;
}

int32_t PlayCtrl::PushAudio(const AudioFrame& frame) {
    EventMutexLock lock(&m_audioLock);
    const int32_t count = m_audioCount.load();
    if (count >= 10 * SpeedStep(m_speed.load()) || count >= kAudioQueueSlots) {
        return 1;
    }
    m_audioQueue[static_cast<size_t>(m_audioWrite)] = frame;
    m_audioWrite = (m_audioWrite + 1) % kAudioQueueSlots;
    m_audioCount.store(count + 1);
    WakePlayForFrame();
    return 0;
}

VideoFrame* PlayCtrl::PopVideo(VideoFrame* out, int32_t skip) {
    if (out == nullptr) {
        return nullptr;
    }
    EventMutexLock lock(&m_videoLock);
    int32_t count = m_videoCount.load();
    if (count == 0) {
        return nullptr;
    }
    skip = std::max(skip, 0);
    const MediaDecoderInstance* firstDecoder = nullptr;
    for (int32_t taken = 0; taken <= skip && count > 0; ++taken) {
        *out = m_videoQueue[static_cast<size_t>(m_videoRead)];
        m_videoRead = (m_videoRead + 1) % kVideoQueueSlots;
        --count;
        // The frame stays in use while it waits to be shown: the reader may write up to its start.
        m_videoRing.read.store(RingOffset(m_videoRing.bytes.get(), m_videoRing.size, out->data));
        if (taken == 0) {
            firstDecoder = out->sourceDecoder;
        }
        // Never drop the first frame of a clip, even one whose frame 0 was damaged.
        if (out->index == 0 || out->sourceDecoder != firstDecoder) {
            break;
        }
    }
    m_videoCount.store(count);
    m_skipped += skip;
    m_readerWake.Raise();
    return out;
}

AudioFrame* PlayCtrl::PopAudio(AudioFrame* out) {
    if (out == nullptr) {
        return nullptr;
    }
    EventMutexLock lock(&m_audioLock);
    const int32_t count = m_audioCount.load();
    if (count == 0) {
        return nullptr;
    }
    *out = m_audioQueue[static_cast<size_t>(m_audioRead)];
    m_audioRead = (m_audioRead + 1) % kAudioQueueSlots;
    m_audioCount.store(count - 1);
    m_audioRing.read.store(RingOffset(m_audioRing.bytes.get(), m_audioRing.size, out->data));
    m_readerWake.Raise();
    return out;
}

void PlayCtrl::ClearQueues() {
    EventMutexLock videoLock(&m_videoLock);
    EventMutexLock audioLock(&m_audioLock);
    m_videoCount.store(0);
    m_audioCount.store(0);
    m_videoRead = m_videoWrite = 0;
    m_audioRead = m_audioWrite = 0;
    m_skipped = 0;
    m_videoRing.write.store(0);
    m_videoRing.read.store(0);
    m_audioRing.write.store(0);
    m_audioRing.read.store(0);
}

void PlayCtrl::WakePlayForFrame() {
    if (m_playWaitsForFrame.load()) {
        m_playWake.Raise();
    }
}

// The reader sleeps until the play thread has taken something; the deadline only
// guards against a wake-up that no code path raises.
void PlayCtrl::WaitForRoom(int64_t stepMs) {
    constexpr int64_t kLongestReaderWaitMs = 100;
    EngineWait(m_readerWake, stepMs, kLongestReaderWaitMs);
}

// Room for one more frame of up to a margin: the play thread has taken everything
// behind the write offset, or the frame it holds lies more than a margin ahead.
bool PlayCtrl::RingHasRoom(const Ring& ring) const {
    const uint32_t read = ring.read.load();
    const uint32_t write = ring.write.load();
    return read <= write || read > write + ring.margin;
}

// Moves the write offset behind a frame; a frame never crosses the ring's end, so
// with less than a margin left the next one starts at the beginning, once the play
// thread holds nothing of the previous lap there. The beginning is taken again as
// soon as the play thread has released a margin there: the ring then only touches
// the bytes of what is queued, however large it is. False when stopped while waiting.
bool PlayCtrl::AdvanceRing(Ring& ring, uint32_t end) {
    ring.write.store(end);
    const uint32_t released = ring.read.load();
    if (released <= end && released > ring.margin) {
        ring.write.store(0);
        return true;
    }
    if (ring.size - end >= ring.margin) {
        return true;
    }
    for (;;) {
        const uint32_t read = ring.read.load();
        if (read <= end && read >= ring.margin) {
            break;
        }
        if (GinThread<ReaderThread>::StopRequested()) {
            return false;
        }
        WaitForRoom(1);
    }
    ring.write.store(0);
    return true;
}
