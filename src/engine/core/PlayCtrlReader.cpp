// The reader thread: reads the clips' frames ahead into the rings and queues, and
// moves on to the clip the pre-open pass has opened.
#include "DebugLog.h"
#include "core/PlayCtrl.h"
#include "core/TimeValues.h"

#include <algorithm>
#include <array>

namespace {

constexpr int kRateHistory = 20;

// Frames passed on each read while the queue runs short: whole part of 1 / interval, minus 1.
int32_t FixedSkip(int32_t speed) {
    // An interval of 0.25 gives 4 - 1 = 3 frames passed. An interval above 1 gives -1, which
    // ReadClip clamps away when it forms the skip count.
    return static_cast<int32_t>(1.0 / SpeedIntervalTable[static_cast<size_t>(speed)]) - 1;
}

// Frames that one second of play takes at this speed: 30 fps at an interval of 0.5 gives 60, at an
// interval of 2 it gives 15.
int32_t TargetQueue(uint32_t fps, int32_t speed) {
    return static_cast<int32_t>(static_cast<double>(fps) / SpeedIntervalTable[static_cast<size_t>(speed)]);
}

} // namespace

// Lives for one run of the reader thread and is handed from clip to clip, so a following clip of
// the same rate and size goes on with the measured history instead of starting over.
struct PlayCtrl::ReaderRates {
    int32_t lastSpeed = -1;
    uint32_t fps = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    bool formatKnown = false;
    int32_t target = 0;
    int32_t fixedSkip = 0;
    std::array<int32_t, kRateHistory> history{};
    bool ahead = false; // reading a clip that the play thread has not reached yet
};

// Returns false when a stop is asked first; the queues may then still hold frames.
bool PlayCtrl::WaitUntilQueuesEmpty() {
    while (m_videoCount.load() > 0 || m_audioCount.load() > 0) {
        if (GinThread<ReaderThread>::StopRequested()) {
            return false;
        }
        WaitForRoom(1);
    }
    return true;
}

// Returns true only when both streams were read to their end, and false on a stop or when a ring
// cannot advance. At most one audio and one video frame are held in waiting; a frame that its
// queue refuses stays there and is offered again on the next pass.
bool PlayCtrl::ReadClip(MediaDecoderInstance* decoder, int32_t listIndex, ReaderRates& rates) {
    WaitingFrames waiting;
    uint32_t skip = 0;
    m_videoFormat.store(decoder->GetVideoFormat());
    m_audioFormat.store(decoder->GetAudioFormat());
    const WaveFormat* wave = decoder->GetWaveFormat();
    const AudioFormat* audioFormat = decoder->GetAudioFormat();
    const VideoFormat* videoFormat = decoder->GetVideoFormat();
    const uint32_t fps = decoder->GetFrameRate();
    const uint32_t width = videoFormat != nullptr ? videoFormat->width : 0;
    const uint32_t height = videoFormat != nullptr ? videoFormat->height : 0;
    if (!rates.formatKnown || fps != rates.fps || width != rates.width || height != rates.height) {
        rates.formatKnown = true;
        rates.fps = fps;
        rates.width = width;
        rates.height = height;
        rates.target = TargetQueue(fps, m_speed.load());
        rates.fixedSkip = 0;
        // Filling the history with the nominal rate makes the first averages start from it: one
        // measured 10 among nineteen 30s gives 580 / 20 = 29, so a single slow window hardly
        // counts.
        rates.history.fill(static_cast<int32_t>(fps));
    }
    const auto ifps = static_cast<int32_t>(fps);
    int32_t dropStep = 0;
    int32_t dropInterval = 0;
    int64_t windowStart = GetTickCountNs();
    int historyPosition = 0;
    int32_t countdown = 0;
    uint32_t lastIndex = 0;
    uint32_t windowFirst = 0;
    bool windowFresh = false;
    int32_t receivedSkipped = 0;
    bool anyVideo = false;
    m_videolessClip.store(nullptr);

    // A stream is marked as ended only by a read, and a read happens only after the frame before
    // it was queued. So no frame is left in waiting when both streams have ended.
    while (!GinThread<ReaderThread>::StopRequested() && !(waiting.videoEnded && waiting.audioEnded)) {
        bool progressed = false;
        const int32_t speed = m_speed.load();
        // lastSpeed starts at -1, so the first clip's first pass comes through here and gives it a
        // real index before it is used on the interval table. Speed indexes below
        // kNormalSpeedIndex take that speed's target.
        if (speed != rates.lastSpeed) {
            rates.lastSpeed = speed;
            rates.target = TargetQueue(fps, std::max(speed, kNormalSpeedIndex));
            windowStart = GetTickCountNs();
            windowFresh = true;
            rates.fixedSkip = 0;
        }
        if (!waiting.audioWaiting && !waiting.audioEnded && RingHasRoom(m_audioRing)) {
            AudioFrame& frame = waiting.audio;
            frame = AudioFrame{};
            frame.formatId = wave != nullptr ? wave->formatTag : 0;
            frame.sampleRate = audioFormat != nullptr ? audioFormat->sampleRate : 0;
            // The decoder writes straight into the ring at the write position, so there must be
            // room before the read and the position may move only after it.
            frame.data = m_audioRing.bytes.get() + m_audioRing.write.load();
            // Leaves room behind the samples for the user data, which is counted in the used bytes
            // below.
            frame.capacity = m_audioRing.margin - kAudioUserDataRoom;
            AudioFrame* read = nullptr;
            {
                // The lock covers just the decoder call; the ring and queue work that follows runs
                // without it.
                EventMutexLock lock(&m_decoderLock);
                read = decoder->ReadAudioFrameInto(&frame);
            }
            progressed = true;
            if (read == nullptr) {
                waiting.audioEnded = true;
            } else {
                const uint32_t used = std::min(frame.size + frame.userDataLength, m_audioRing.margin);
                // A ring that cannot advance ends the clip early, and since the stream is not
                // marked as ended, the result is false.
                if (!AdvanceRing(m_audioRing, m_audioRing.write.load() + used)) {
                    break;
                }
                frame.clipListIndex = listIndex;
                frame.sourceDecoder = decoder;
                waiting.audioWaiting = true;
            }
        }
        if (!waiting.videoWaiting && !waiting.videoEnded && RingHasRoom(m_videoRing)) {
            VideoFrame& frame = waiting.video;
            frame = VideoFrame{};
            frame.data = m_videoRing.bytes.get() + m_videoRing.write.load();
            frame.capacity = m_videoRing.margin;
            VideoFrame* read = nullptr;
            {
                EventMutexLock lock(&m_decoderLock);
                read = decoder->ReadVideoFrameInto(&frame, skip);
            }
            progressed = true;
            if (read == nullptr) {
                waiting.videoEnded = true;
                // A clip whose first video read already finds the end is published as having no
                // video.
                if (!anyVideo) {
                    m_videolessClip.store(decoder);
                }
            } else {
                anyVideo = true;
                lastIndex = frame.index;
                if (windowFirst == 0) {
                    windowFirst = frame.index;
                }
                const uint32_t used = std::min(frame.size, m_videoRing.margin);
                if (!AdvanceRing(m_videoRing, m_videoRing.write.load() + used)) {
                    break;
                }
                frame.clipListIndex = listIndex;
                frame.sourceDecoder = decoder;
                waiting.videoWaiting = true;
            }
        }
        if (waiting.audioWaiting && PushAudio(waiting.audio) == 0) {
            waiting.audioWaiting = false;
            progressed = true;
        }
        const int64_t now = GetTickCountNs();
        // Outside a refill the window restarts on every pass, so the rate is measured only while
        // the video queue is being filled.
        if (!m_videoRefill.load()) {
            windowStart = now;
            windowFirst = lastIndex;
        }
        // Elapsed time is scaled by the speed: at an interval of 0.5, 600 ms on the clock count as
        // 1200 ms and close the window.
        const auto scaledMs =
            static_cast<int64_t>(static_cast<double>(now - windowStart) /
                                 SpeedIntervalTable[static_cast<size_t>(rates.lastSpeed)] / 1'000'000.0);
        if (scaledMs > 1000) {
            const float seconds = static_cast<float>(scaledMs) / 1000.0f;
            // Frame numbers are compared, not reads counted, so skipped frames are part of the
            // rate: an advance of 30 in 1200 scaled ms gives 25.
            const auto rate = static_cast<int32_t>(static_cast<float>(lastIndex - windowFirst) / seconds);
            historyPosition = (historyPosition + 1) % kRateHistory;
            rates.history[static_cast<size_t>(historyPosition)] = rate;
            int32_t sum = 0;
            for (int32_t value : rates.history) {
                sum += value;
            }
            const int32_t average = sum / kRateHistory;
            // A target of 0 (very low rates at slow speeds) counts as plenty queued.
            const int32_t secondsQueued = rates.target > 0 ? m_videoCount.load() / rates.target : 8;
            // A short queue lowers the estimate: an average of 28 with 3 seconds queued gives 21.
            // The floor of 10 also keeps the division below away from zero.
            int32_t estimate = secondsQueued < 8 ? average + secondsQueued - 10 : average;
            estimate = std::max(estimate, 10);
            // With 30 fps, an estimate of 12 is under half and gives a dropStep of 30 / 12 + 1 =
            // 3. An estimate of 24 gives a dropInterval of 30 / 6 = 5, and 30 or more drops
            // nothing.
            if (estimate < ifps / 2) {
                dropStep = ifps / estimate + 1;
                dropInterval = 0;
            } else if (estimate < ifps) {
                dropStep = 0;
                dropInterval = ifps / (ifps - estimate);
            } else {
                dropStep = 0;
                dropInterval = 0;
            }
            windowStart = now;
            windowFirst = lastIndex;
            windowFresh = false;
        }
        int32_t next = 0;
        if (waiting.videoWaiting) {
            int32_t skipped = 0;
            if (PushVideo(waiting.video, &skipped) == 0) {
                waiting.videoWaiting = false;
                progressed = true;
                receivedSkipped = skipped;
                if (rates.lastSpeed > kNormalSpeedIndex && dropInterval > 0) {
                    // The countdown starts at 0, so the first queued frame asks for a skip at
                    // once; with an interval of 5, every fifth one after it does too.
                    if (--countdown <= 0) {
                        next = 1;
                        countdown = dropInterval;
                    }
                } else if (dropStep > 0) {
                    next = dropStep;
                }
            }
        }
        m_readerState.store(kReaderReading);
        // The play thread has moved to another clip, so its neighbours have changed and are opened
        // anew. Clearing ahead belongs to this step: ThreadFunction would otherwise wait for a
        // second switch after the clip.
        if (m_clipSwitch.load() != 0) {
            if (m_listKind.load() == kListPlayList) {
                RequestPreOpen();
            }
            m_clipSwitch.store(0);
            rates.ahead = false;
        }
        next += dropStep;
        if (m_videoCount.load() > rates.target) {
            // Above the target the reader goes on a frame a millisecond until the queues
            // refuse what it read (its rate estimate counts on a full queue); only then
            // does it sleep until the play thread takes something.
            const bool videoHeld = waiting.videoWaiting || waiting.videoEnded;
            const bool audioHeld = waiting.audioWaiting || waiting.audioEnded;
            if (videoHeld && audioHeld) {
                WaitForRoom(1);
            } else {
                EngineWait(m_readerWake, 1, 1);
            }
        } else {
            // After a speed change the fixed skip is held back until the first rate window has
            // closed.
            if (!windowFresh && rates.fixedSkip == 0) {
                rates.fixedSkip = FixedSkip(rates.lastSpeed);
            }
            next += receivedSkipped;
            // Nothing could be read or queued (the rings are full of large frames): wait a little.
            if (!progressed) {
                WaitForRoom(1);
            }
        }
        next += rates.fixedSkip;
        // The sum can be negative through a fixed skip of -1, and a plain cast would turn that
        // into a huge count.
        skip = next > 0 ? static_cast<uint32_t>(next) : 0;
    }
    return waiting.videoEnded && waiting.audioEnded;
}

// Reads one clip after another: ReadClip drains a decoder, then the ring slot behind the play
// position supplies the next. Each way out goes through FinishReader, so the play thread is told
// that no more frames follow.
void PlayCtrl::ThreadFunction(ReaderThread* /*unused*/) {
    m_readerThreadId.store(std::this_thread::get_id());
    MediaDecoderInstance* decoder = m_readerDecoder.load();
    if (decoder == nullptr || !m_videoRing.bytes || !m_audioRing.bytes || !m_videoQueue || !m_audioQueue) {
        DEBUG_TRACE("PlayCtrl::ThreadFunction reader has no decoder or rings \n");
        FinishReader();
        return;
    }
    ClearQueues();
    if (m_listKind.load() == kListPlayList) {
        RequestPreOpen();
    }
    ReaderRates rates;
    int32_t listIndex = m_listIndex.load();
    for (;;) {
        const bool clipEnded = ReadClip(decoder, listIndex, rates);
        if (rates.ahead) {
            // The play thread is still on the clip before this one. The pre-open pass works from
            // the current play position, so a pass requested before the switch would open
            // neighbours of the wrong clip.
            while (m_clipSwitch.load() == 0) {
                if (GinThread<ReaderThread>::StopRequested()) {
                    FinishReader();
                    return;
                }
                WaitForRoom(10);
            }
            m_clipSwitch.store(0);
            RequestPreOpen();
            rates.ahead = false;
        }
        if (!clipEnded || m_listKind.load() != kListPlayList) {
            break;
        }
        int next = -1;
        // Goes round again only after a loop range has been wrapped; every other outcome leaves
        // with a slot in next or with -1, which ends the reader.
        for (;;) {
            int32_t state = m_preOpenState.load();
            while (state == kPreOpenRequested || state == kPreOpenBusy) {
                if (GinThread<ReaderThread>::StopRequested()) {
                    FinishReader();
                    return;
                }
                WaitForRoom(10);
                state = m_preOpenState.load();
            }
            const int slot = (m_ringPosition.load() + 1) % kRingSlots;
            // The open decoder decides, not the state value: an idle state or a failed pass also
            // gets here.
            if (m_ring[slot] != nullptr && m_ring[slot]->IsOpen()) {
                next = slot;
                break;
            }
            const int32_t index = m_listIndex.load();
            const int32_t last = ListSize() - 1;
            // The list has further entries but the next one is not open, so the event reports this
            // and the reader ends.
            if (index < last) {
                RaiseEvent(EV_LIST_CONTINUES);
                break;
            }
            const bool rangeOn = m_rangeOn.load();
            if (!rangeOn || m_rangeFirst.load() == m_rangeLast.load() ||
                GinThread<ReaderThread>::StopRequested()) {
                break;
            }
            // A loop range that ends on the list's last entry goes round to its first.
            if (!WaitUntilQueuesEmpty()) {
                break;
            }
            m_listIndex.store(index < m_rangeLast.load() ? index + 1 : m_rangeFirst.load());
            RaiseValue(EV_FRAME_COUNT, 0);
            RaiseValue(EV_LIST_INDEX, m_listIndex.load());
            RequestPreOpen();
        }
        if (next < 0) {
            break;
        }
        // The result of the pass is used up by taking the slot.
        m_preOpenState.store(kPreOpenIdle);
        if (m_ring[next]->GetFrameCount() == 0) {
            DEBUG_TRACE("PlayCtrl::ThreadFunction ProcessBufferMode TotalVideoFrames() = 0 \n");
            break;
        }
        rates.ahead = true;
        decoder = m_ring[next];
        // Taken from the slot, since m_listIndex still names the clip being played while the
        // reader is ahead.
        listIndex = m_ringIndex[next].load();
        m_readerDecoder.store(decoder);
    }
    FinishReader();
}

// At a normal end the queued frames are played out first; after a stop the wait returns at once
// and its result is ignored. The pre-open thread is stopped before the state goes idle, as it
// would otherwise write its own result over it. The finished state is stored before the play
// thread is woken to see it.
void PlayCtrl::FinishReader() {
    WaitUntilQueuesEmpty();
    if (m_preOpenState.load() != kPreOpenDone && GinThread<PreOpenThread>::IsAlive()) {
        StopAndWait<PreOpenThread>();
    }
    m_preOpenState.store(kPreOpenIdle);
    m_readerState.store(kReaderFinished);
    m_playWake.Raise();
    m_readerThreadId.store(std::thread::id{});
}
