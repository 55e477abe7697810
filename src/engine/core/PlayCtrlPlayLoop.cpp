// The play thread: paces the queued frames by the shared play clock.
#include "DebugLog.h"
#include "core/PlayCtrl.h"
#include "core/TimeValues.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int64_t kAudioLeadMs = 2500;     // sound is handed on up to this far ahead
constexpr int64_t kResyncWindowMs = 200;   // a restarted sound begins within this of its time
constexpr int64_t kDriftLimitMs = 500;     // larger drifts restart the sound instead
constexpr int64_t kNoVideoGapMs = 3000;    // a longer wait clears the picture
constexpr int64_t kHalfSleepLimitMs = 100; // closer frames are shown after half the wait
// The longest real wait of a pass: a later deadline is looked at again then, so that
// a clock moved by the other player or a missed wake-up costs no more.
constexpr int64_t kLongestPassWaitMs = 50;

// The most headers dropped after a late frame: 1 - trunc(-1 / interval).
int32_t LargestSkip(int32_t speed) {
    return 1 - static_cast<int32_t>(-1.0 / SpeedIntervalTable[static_cast<size_t>(speed)]);
}

// Real milliseconds until a time `clockMs` ahead on the play clock, rounded up so
// that a wait for a future time is never zero.
int64_t RealMs(int64_t clockMs) {
    if (clockMs <= 0) {
        return 0;
    }
    const double factor = SpeedFactorTable[static_cast<size_t>(SyncTimer::GetSpeed())];
    return static_cast<int64_t>(std::ceil(static_cast<double>(clockMs) / factor));
}

} // namespace

struct PlayCtrl::PlayLoop {
    VideoFrame video{}; // the last header popped
    AudioFrame audio{};
    bool videoPending = false;
    bool audioPending = false;
    int32_t skip = 0;
    int32_t speed = kNormalSpeedIndex;
    int64_t latency = 0;
    int64_t frameMs = 0;
    uint32_t frameCount = 0;
    bool audioFailed = false;
    bool firstAudio = false;
    bool noVideoLatch = false;
    bool clipHasVideo = false; // a frame of the current clip has been taken
    // Play-clock milliseconds until the held sound chunk must be looked at again; -1 none.
    int64_t audioDueMs = -1;

    // A wait of at least a millisecond, so that a clip without a frame duration cannot spin.
    int64_t FrameSleepMs() const {
        const auto ms = static_cast<int64_t>(static_cast<double>(frameMs) *
                                             SpeedIntervalTable[static_cast<size_t>(speed)]);
        return ms > 0 ? ms : 1;
    }
};

void PlayCtrl::ThreadFunction(PlayCtrl* /*self*/) {
    m_playThreadId.store(std::this_thread::get_id());
    if (m_playMode == kPlayModeMulti) {
        ProcessMultiMode();
    }
    m_playThreadId.store(std::thread::id{});
}

// Both players leave together once the play manager sets the start event. The
// event is polled every millisecond through the engine's sleep, so that a stop or
// pause still ends the wait when the start never comes, and tests can step it.
bool PlayCtrl::WaitForCommonStart() {
    while (!SyncTimer::WaitStart(0)) {
        if (GinThread<PlayCtrl>::StopRequested() || m_state.load() != kStatePlaying) {
            return false;
        }
        EngineSleep(1);
    }
    return true;
}

void PlayCtrl::ProcessMultiMode() {
    if (m_current.load() == nullptr) {
        DEBUG_TRACE("PlayCtrl::ProcessMultiMode without a current decoder \n");
        return;
    }
    RaiseEvent(EV_PLAY_START);
    m_readerDecoder.store(m_current.load());
    m_clipSwitch.store(0);
    m_audioResync.store(false);
    m_readerState.store(kReaderNotStarted);
    GinThread<ReaderThread>::Start();
    while (m_readerState.load() == kReaderNotStarted && GinThread<ReaderThread>::IsAlive()) {
        EngineSleep(10);
    }
    // The reader's head start; a pause or stop meanwhile ends it at once, and the
    // clock's count is given back either way.
    SleepUnlessStopped<PlayCtrl>(200);
    SyncTimer::DecrementPending();
    if (WaitForCommonStart()) {
        PlayLoop loop;
        loop.speed = m_speed.load();
        loop.videoPending = PopVideo(&loop.video, 0) != nullptr;
        SetupClip(loop);
        for (;;) {
            // Ends once the reader has delivered everything and the last frame is out.
            if (m_readerState.load() != kReaderReading && !loop.videoPending) {
                break;
            }
            if (m_seekPending.load() != 0) {
                DEBUG_TRACE("ProcessMultiMode() Seek to %d \n", m_seekFrame.load());
                m_seekPending.store(0);
            }
            if (m_speedChanged.exchange(0) != 0) {
                loop.speed = m_speed.load();
                RaiseValue(EV_SPEED_CHANGED, loop.speed);
                if (loop.speed != kNormalSpeedIndex) {
                    m_audioResync.store(true);
                }
            }
            loop.audioDueMs = -1;
            if (!loop.audioPending) {
                loop.audioPending = PopAudio(&loop.audio) != nullptr;
            }
            if (!loop.videoPending) {
                loop.videoPending = PopVideo(&loop.video, loop.skip) != nullptr;
            }
            if (!loop.audioPending && !loop.videoPending) {
                EngineSleep(0);
            }
            const MediaDecoderInstance* current = m_current.load();
            const bool readerAhead = m_clipSwitch.load() == 0 && m_readerDecoder.load() != current;
            const bool nextClipVideo = loop.videoPending && loop.video.sourceDecoder != current;
            // A clip without readable pictures (a card after a power cut) ends once its
            // sound is handed on or dropped; the next one may have none either.
            const bool videoless = !loop.clipHasVideo || m_videolessClip.load() == m_readerDecoder.load();
            const bool soundLeft = videoless && loop.audioPending && loop.audio.sourceDecoder == current;
            const bool nextClipVideoless = !loop.videoPending && m_videoCount.load() == 0 &&
                                           m_videolessClip.load() == m_readerDecoder.load();
            // The first header of another clip: the current one has played to its end.
            if (readerAhead && !soundLeft && (nextClipVideo || nextClipVideoless)) {
                if (!SwitchClip(loop)) {
                    break;
                }
                continue;
            }
            if (loop.audioPending) {
                HandAudio(loop);
            } else if (m_audioEnabled.load()) {
                RaiseEvent(EV_AUDIO_CHECK); // lets the output stop when it has run dry
            }
            if (nextClipVideo) {
                WaitInLoop(loop, 1, 10); // the next clip's first frame waits for the switch
            } else {
                HandVideo(loop);
            }
            if (loop.audioPending && loop.videoPending) {
                EngineSleep(0);
            }
            if (GinThread<PlayCtrl>::StopRequested() || m_state.load() != kStatePlaying) {
                if (m_state.load() == kStatePaused) {
                    StopAndWait<ReaderThread>();
                    MediaDecoderInstance* decoder = m_current.load();
                    if (decoder != nullptr) {
                        EventMutexLock lock(&m_decoderLock);
                        decoder->SeekVideo(loop.video.index);
                    }
                }
                break;
            }
        }
    }
    EndPlayLoop();
}

void PlayCtrl::SetupClip(PlayLoop& loop) {
    DEBUG_TRACE("ProcessMultiMode() Play Start - Clip Index %d .. \n", m_listIndex.load());
    MediaDecoderInstance* decoder = m_current.load();
    loop.frameMs = decoder->GetFrameDuration() / 1'000'000;
    loop.frameCount = decoder->GetFrameCount();
    if (const VideoFormat* format = decoder->GetVideoFormat()) {
        m_videoFormatCopy = *format;
    }
    const ListFileInfo* entry = GetCurrentEntry();
    m_clipStartMs.store(entry != nullptr ? entry->start * 1000 : 0);
    // With a clip without readable pictures the reader may have queued the next clip's
    // frames before play starts: such a frame waits for the switch, after this clip's sound.
    loop.clipHasVideo = loop.videoPending && loop.video.sourceDecoder == decoder;
    if (loop.clipHasVideo) {
        OnVideoFrame(&loop.video);
        loop.videoPending = false;
    }
}

bool PlayCtrl::SwitchClip(PlayLoop& loop) {
    RaiseEvent(EV_CLIP_END);
    RaiseEvent(EV_CLIP_CLOSED);
    const int32_t listIndex = m_listIndex.load();
    if (m_rangeOn.load() && listIndex == m_rangeLast.load()) {
        m_state.store(kStateGroupEnded);
        return false;
    }
    const int next = (m_ringPosition.load() + 1) % kRingSlots;
    const int32_t nextIndex = m_ringIndex[next].load();
    const int32_t group = m_group.load();
    if (group != -1 && EntryGroup(nextIndex) != group) {
        m_state.store(kStateGroupEnded);
        return false;
    }
    m_listIndex.store(nextIndex);
    {
        EventMutexLock lock(&m_decoderLock);
        MediaDecoderInstance* decoder = m_readerDecoder.load();
        m_current.store(decoder);
        m_ringPosition.store(next);
        RaiseEvent(EV_CLIP_OPENED, decoder);
        RaiseValue(EV_FRAME_COUNT, static_cast<int32_t>(decoder->GetFrameCount()));
        const ListFileInfo* entry = GetCurrentEntry();
        RaiseValue(EV_LIST_INDEX, entry != nullptr ? static_cast<int32_t>(entry->listIndex) : nextIndex);
    }
    m_clipSwitch.store(1);
    loop.firstAudio = false;
    SetupClip(loop);
    return true;
}

// A chunk's time counts from the start of its own clip, which is the next one for
// sound read ahead; with the current clip's start a restart after a resync would
// drop the next clip's first chunk and play its second one seconds early.
int64_t PlayCtrl::ClipStartOf(const AudioFrame& frame) const {
    const int32_t index = frame.clipListIndex;
    if (index < 0 || index >= ListSize()) {
        return m_clipStartMs.load();
    }
    return m_list[static_cast<size_t>(index)].start * 1000;
}

void PlayCtrl::HandAudio(PlayLoop& loop) {
    const int64_t due = loop.audio.time + ClipStartOf(loop.audio) - SyncTimer::GetTime();
    const bool normal = loop.speed == kNormalSpeedIndex;
    // Sound of a clip already left (its pictures ended before its sound) is dropped: taken
    // for the next clip's, it would hold up the sound queue and play would never end.
    const MediaDecoderInstance* owner = loop.audio.sourceDecoder;
    if (owner != m_current.load() && owner != m_readerDecoder.load()) {
        loop.audioPending = false;
        return;
    }
    if (!m_audioEnabled.load()) {
        if (due < 0) {
            loop.audioPending = false;
        } else {
            loop.audioDueMs = due + 1;
        }
        return;
    }
    if (m_audioResync.load()) {
        const int32_t check = RaiseEvent(EV_AUDIO_CHECK);
        if (std::llabs(due) >= kResyncWindowMs) {
            if (due < 0) {
                loop.audioPending = false;
            } else {
                loop.audioDueMs = due - kResyncWindowMs + 1;
            }
            return;
        }
        if (check != -1) {
            RaiseEvent(EV_AUDIO_STOP);
        }
        if (!normal) {
            loop.audio.data = nullptr;
        }
        OnAudioFrame(&loop.audio, &loop.latency);
        loop.audioPending = false;
        m_audioResync.store(false);
        return;
    }
    if (loop.audio.sourceDecoder == m_current.load()) {
        if (due >= kAudioLeadMs) {
            loop.audioDueMs = due - kAudioLeadMs + 1;
            return;
        }
        if (loop.audioFailed && due > 0) {
            loop.audioDueMs = due;
            return;
        }
        if (!normal) {
            loop.audio.data = nullptr;
        }
        const int32_t result = OnAudioFrame(&loop.audio, &loop.latency);
        if (result == 0) {
            if (normal) {
                const int64_t latency = loop.latency & 0xFFFFFFFF;
                const int64_t drift = latency - due;
                if (std::llabs(drift) > kDriftLimitMs) {
                    m_audioResync.store(true);
                    DEBUG_TRACE(
                        "ProcessMultiMode() Audio drift ~~~~~~~~ %lld , latency %lld , a_delay %lld , "
                        "sync a/v \n",
                        static_cast<long long>(drift), static_cast<long long>(latency),
                        static_cast<long long>(due));
                } else {
                    SyncTimer::AddBase(-drift);
                }
            }
            loop.audioPending = false;
            loop.audioFailed = false;
        } else if (result == -1) {
            if (due < 0) {
                loop.audioPending = false;
            } else {
                loop.audioDueMs = due;
            }
            loop.audioFailed = true;
        } else {
            loop.audioDueMs = 1; // refused: offered again shortly
        }
        return;
    }
    // Sound of the next clip, handed on early so that it follows without a gap.
    if (!normal) {
        loop.audio.data = nullptr;
    }
    if (loop.firstAudio) {
        return;
    }
    if (OnAudioFrame(&loop.audio, &loop.latency) != 0) {
        loop.audioDueMs = 1;
        return;
    }
    const int64_t latency = loop.latency & 0xFFFFFFFF;
    const int64_t videoLeft = (static_cast<int64_t>(loop.frameCount) - loop.video.index) * loop.frameMs;
    if (latency > videoLeft - kDriftLimitMs) {
        loop.audioPending = false;
        DEBUG_TRACE(
            "ProcessMultiMode() MyAudio first audio ok, latency %lld ,video time left %lld , tf %u , vf %u "
            "\n",
            static_cast<long long>(latency), static_cast<long long>(videoLeft), loop.frameCount,
            loop.video.index);
    } else {
        DEBUG_TRACE(
            "ProcessMultiMode() MyAudio first audio wait, latency %lld ,video time left %lld , tf %u , vf "
            "%u \n",
            static_cast<long long>(latency), static_cast<long long>(videoLeft), loop.frameCount,
            loop.video.index);
    }
    loop.firstAudio = true;
}

void PlayCtrl::HandVideo(PlayLoop& loop) {
    if (!loop.videoPending) {
        DEBUG_TRACE("ProcessMultiMode() no video data queued \n");
        m_playWaitsForFrame.store(true);
        if (m_videoCount.load() == 0) {
            WaitInLoop(loop, loop.FrameSleepMs(), loop.FrameSleepMs());
        }
        m_playWaitsForFrame.store(false);
        return;
    }
    const int64_t due = loop.video.time + m_clipStartMs.load() - SyncTimer::GetTime();
    bool show = false;
    if (due < 0) {
        const int64_t late = loop.frameMs > 0 ? -(due / loop.frameMs) : 0;
        const int32_t largest = LargestSkip(loop.speed);
        loop.skip = late < largest ? static_cast<int32_t>(late) : largest;
        show = true;
    } else {
        loop.skip = 0;
        if (due <= 1) {
            show = true;
        } else if (due <= kHalfSleepLimitMs) {
            WaitUntilDue(due);
            show = true;
        } else {
            if (due > kNoVideoGapMs && !loop.noVideoLatch) {
                loop.noVideoLatch = true;
                RaiseEvent(EV_NO_VIDEO);
            }
            WaitInLoop(loop, 1, RealMs(due - kHalfSleepLimitMs));
        }
    }
    if (show) {
        if (OnVideoFrame(&loop.video) == 0) {
            loop.videoPending = false;
            loop.noVideoLatch = false;
            loop.clipHasVideo = true;
        } else {
            EngineSleep(1); // refused: offered again, without spinning
        }
    }
}

// The pacing sleeps half the time left, in real milliseconds, and then shows the
// frame: the render that follows takes up the rest. The sound waits meanwhile (it is
// handed on far ahead of its time); a wake-up that is no command (a stale one)
// leaves the sleep running to its end.
void PlayCtrl::WaitUntilDue(int64_t due) {
    const int64_t sleepMs = std::min(due / 2, RealMs(due)); // never past its time at a fast clock
    const int64_t until = SteadyTimeSource().NowMs() + sleepMs;
    bool woken = EngineWait(m_playWake, sleepMs, sleepMs);
    while (woken && !GinThread<PlayCtrl>::StopRequested() && m_state.load() == kStatePlaying &&
           m_speedChanged.load() == 0) {
        const int64_t left = until - SteadyTimeSource().NowMs();
        if (left <= 0) {
            break;
        }
        woken = EngineWait(m_playWake, 0, left);
    }
}

void PlayCtrl::WaitInLoop(PlayLoop& loop, int64_t stepMs, int64_t realDeadlineMs) {
    int64_t deadline = realDeadlineMs < 0 ? kLongestPassWaitMs : realDeadlineMs;
    if (loop.audioPending && loop.audioDueMs >= 0) {
        deadline = std::min(deadline, RealMs(loop.audioDueMs));
    }
    EngineWait(m_playWake, stepMs, std::min(deadline, kLongestPassWaitMs));
}

void PlayCtrl::EndPlayLoop() {
    StopAndWait<ReaderThread>();
    m_readerState.store(kReaderNotStarted);
    m_speedChanged.store(0);
    switch (m_state.load()) {
    case kStatePlaying:
        m_state.store(kStateStopped);
        RaiseEvent(EV_PLAY_END);
        ShowAndRewind();
        DEBUG_TRACE("ProcessMultiMode() END \n");
        break;
    case kStatePaused:
        RaiseEvent(EV_PAUSED);
        DEBUG_TRACE("ProcessMultiMode() PAUSE \n");
        break;
    case kStateStopped:
        RaiseEvent(EV_STOPPED);
        ShowAndRewind();
        DEBUG_TRACE("ProcessMultiMode() STOP \n");
        break;
    case kStateGroupEnded: {
        int32_t group = m_group.load();
        RaiseEvent(EV_GROUP_END, &group);
        const int32_t entryGroup = EntryGroup(m_listIndex.load());
        if (m_group.load() == entryGroup - 1) {
            m_group.store(entryGroup);
            SeekFrame(0);
        } else if (m_group.load() < entryGroup) {
            m_group.store(m_group.load() + 1);
        }
        DEBUG_TRACE("ProcessMultiMode() GROUP END\n");
        break;
    }
    default:
        break;
    }
}
