#pragma once

#include "EventMutex.h"
#include "FrameObjects.h"
#include "GinThread.h"
#include "MediaDecoderInstance.h"
#include "core/EngineTimeSource.h"
#include "core/ListFileInfo.h"
#include "core/PlayCtrlEvent.h"
#include "core/SyncTimer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

// Tags that tell the player's reader and pre-open thread bases apart; the play
// thread's base is GinThread<PlayCtrl>.
struct ReaderThread {};
struct PreOpenThread {};

// Base of the player of one camera channel. It keeps that channel's clips as its play list,
// plays them through a ring of three decoders (the current clip and its two
// neighbours, opened ahead) and runs three threads:
// - the play thread (GinThread<PlayCtrl>) hands frames on when the shared play
//   clock reaches their time, and raises the player's events;
// - the reader thread (GinThread<ReaderThread>) reads frames ahead into two byte
//   rings and queues their headers;
// - the pre-open thread (GinThread<PreOpenThread>) opens the neighbouring clips.
// What becomes of each frame and event is up to the derived class.
//
// Threads: callers are the user interface, the play manager's thread and (by way
// of OnEvent) the play threads. Operations that use the current
// decoder or change the play list (SeekList, COpenFile, SeekFrame, SeekToTime,
// Stop while paused, SetList, AddEntry, ClearList, SetDecoders) must be called
// only while neither the play nor the reader thread runs. Each queue has its
// own lock; the single-word fields are atomics.
class PlayCtrl : public GinThread<PlayCtrl>,
                 public GinThread<PreOpenThread>,
                 public GinThread<ReaderThread>,
                 public SyncTimer {
public:
    enum PlayState : int32_t {
        kStateIdle = 0,
        kStatePlaying = 1,
        kStatePaused = 2,
        kStateStopped = 3,
        kStateGroupEnded = 4,
    };
    enum ListKind : int32_t { kListSingleFile = 1, kListPlayList = 2 };
    enum ReaderState : int32_t { kReaderNotStarted = 0, kReaderReading = 1, kReaderFinished = 2 };
    // Pre-open results: done, the next clip opened but is unusable (also: idle), it failed to open.
    enum PreOpenState : int32_t {
        kPreOpenFailed = -2,
        kPreOpenIdle = -1,
        kPreOpenDone = 0,
        kPreOpenRequested = 1,
        kPreOpenBusy = 2,
    };

    // The only play loop this system uses: the reader, the queues and the shared clock.
    static constexpr int32_t kPlayModeMulti = 4;
    static constexpr int kRingSlots = 3;

    static constexpr uint32_t kVideoRingBytes = 52'428'800;
    static constexpr uint32_t kAudioRingBytes = 2'646'000;
    // The largest frame each ring takes (audio: the chunk with its user-data record).
    static constexpr uint32_t kVideoFrameMargin = 2'359'296;
    static constexpr uint32_t kAudioFrameMargin = 88'712;
    static constexpr int32_t kVideoQueueSlots = 1500;
    static constexpr int32_t kAudioQueueSlots = 50;

    PlayCtrl();
    ~PlayCtrl() override;
    PlayCtrl(const PlayCtrl&) = delete;
    PlayCtrl& operator=(const PlayCtrl&) = delete;

    // --- setup and play list ---
    // Takes three decoders (not owned) as the ring; state stopped. Returns 0.
    int32_t SetDecoders(MediaDecoderInstance* const decoders[kRingSlots]);
    // Stops every thread of the player, closes and forgets the decoders; state idle.
    // A derived class calls it in its destructor, before its decoders go away.
    void CloseDecoders();
    // An empty list changes nothing; otherwise list kind 2, index 0, loop range off.
    int32_t SetList(const std::vector<ListFileInfo>& list);
    int32_t AddEntry(const ListFileInfo& entry);
    void ClearList();
    // Null when the list index is not valid.
    const ListFileInfo* GetCurrentEntry() const;
    void SetGroup(int32_t group) { m_group.store(group); }
    int32_t GetGroup() const { return m_group.load(); }
    // 1 set, 0 cleared (a negative first or a last not below the list size turns it off).
    int32_t SetRange(int32_t first, int32_t last);
    // An index that is not below 9 or equals the current one changes nothing.
    void SetSpeed(int32_t index);
    void SetAudioEnabled(bool enabled);

    // --- opening and moving ---
    // Opens the clip of a list entry (reusing a pre-opened ring slot). 0 or an error.
    int32_t SeekList(int32_t index);
    // Opens or rewinds the current decoder on path and shows its first frame: 0, -1
    // without a decoder, -2 when the video is not MJPEG, or the decoder's open error.
    int32_t COpenFile(const std::string& path);
    // Single-file opening, which the multi-clip play mode refuses: -1.
    int32_t OpenFile(const std::string& path);
    // 0, or -1 without a current decoder.
    int32_t Close();
    // The frame reached (or the stored request while playing), -1 when the decoder's
    // seek failed, 0 when a seek is pending or the clip is not of the player's group,
    // 1 without an open clip.
    int32_t SeekFrame(int32_t frame);
    // Moves to a wall-clock time (ms since 1970) within a group (-1: the player's own); 0 or -1.
    int32_t SeekToTime(int64_t ms, bool exact, int32_t group);
    // Wall-clock milliseconds of a frame of the current clip; 0 when there is none.
    int64_t GetPosition(int32_t frame) const;

    // --- playing ---
    // 0 started, 1 refused (with sync set, the clock's pending count is released).
    int32_t Play(bool sync);
    // 0, or 1 when not playing or without an open clip.
    int32_t Pause();
    // 0, or 1 without an open clip.
    int32_t Stop();
    // Ends the play and pre-open threads, waiting for each.
    void StopThreads();

    // --- queries ---
    bool IsOpened() const;
    bool IsPlaying() const { return m_state.load() == kStatePlaying; }
    int32_t GetSpeed() const { return m_speed.load(); }
    int32_t GetPlayMode() const { return m_playMode; }
    int32_t GetPlayState() const { return m_state.load(); }
    int32_t GetListIndex() const { return m_listIndex.load(); }
    int32_t GetReaderState() const { return m_readerState.load(); }
    MediaDecoderInstance* GetCurrentDecoder() const { return m_current.load(); }
    // Advisory: the counts change while the threads run.
    int32_t GetVideoCount() const { return m_videoCount.load(); }
    int32_t GetAudioCount() const { return m_audioCount.load(); }

    // --- frame queues (reader -> play thread) ---
    // 0 queued, 1 refused (the queue is full for the current speed). skipped, when
    // given, gets the count of frames the play thread has dropped since the previous push.
    int32_t PushVideo(const VideoFrame& frame, int32_t* skipped);
    int32_t PushAudio(const AudioFrame& frame);
    // Takes up to skip + 1 headers, never past the first frame of a clip; the last
    // one taken is copied to out. Null when the queue is empty.
    VideoFrame* PopVideo(VideoFrame* out, int32_t skip);
    AudioFrame* PopAudio(AudioFrame* out);
    void ClearQueues();

protected:
    // 0 = taken; anything else = refused, offered again later.
    virtual int32_t OnVideoFrame(VideoFrame* frame) = 0;
    // 0 = taken (latency then holds the milliseconds of sound queued ahead of it in
    // its low 32 bits), -1 = the sound output failed, other = refused.
    virtual int32_t OnAudioFrame(AudioFrame* frame, int64_t* latency) = 0;
    virtual int32_t OnEvent(int32_t event, void* parameter) = 0;

    // The formats of the clip the reader reads (null before it starts), and the video
    // format of the clip being shown, copied by the play thread at each clip start.
    const VideoFormat* GetReaderVideoFormat() const { return m_videoFormat.load(); }
    const AudioFormat* GetReaderAudioFormat() const { return m_audioFormat.load(); }
    const VideoFormat& GetShownVideoFormat() const { return m_videoFormatCopy; }

private:
    struct Ring {
        std::unique_ptr<uint8_t[]> bytes;
        uint32_t size = 0;
        uint32_t margin = 0;
        std::atomic<uint32_t> write{0}; // offset where the reader puts the next frame
        std::atomic<uint32_t> read{0};  // offset of the last frame the play thread took
    };
    // One frame read by the reader and not yet queued.
    struct WaitingFrames {
        VideoFrame video{};
        AudioFrame audio{};
        bool videoWaiting = false;
        bool audioWaiting = false;
        bool videoEnded = false;
        bool audioEnded = false;
    };
    // The state of one run of the play loop.
    struct PlayLoop;
    // The reader's rate measurement, kept from clip to clip.
    struct ReaderRates;

    void ThreadFunction(PlayCtrl* self) override; // the play thread
    void ThreadFunction(PreOpenThread* unused) override;
    void ThreadFunction(ReaderThread* unused) override;

    int32_t RaiseEvent(int32_t event, void* parameter = nullptr) { return OnEvent(event, parameter); }
    int32_t RaiseValue(int32_t event, int32_t value) { return OnEvent(event, &value); }
    // Reads the decoder's next video frame, shows it and releases it.
    void ShowNextFrame();
    void ShowAndRewind();
    bool EntryInPlayerGroup() const;
    int32_t EntryGroup(int32_t index) const;
    int32_t ListSize() const { return static_cast<int32_t>(m_list.size()); }
    static int32_t SpeedStep(int32_t speed);
    // False where waiting for thread T could never end: on T itself, and for the
    // play thread on the reader or pre-open thread, which the play thread waits for.
    template <typename T> bool MayWaitFor() const;
    // Stop request and a wait that sleeps through the engine's time source.
    template <typename T> void StopAndWait();
    void StopPlayThread() { StopAndWait<PlayCtrl>(); }
    // Stops play and waits for a play thread that is still ending, before the
    // current decoder, the ring or the list index change.
    void StopBeforeChange();
    void StopPreOpenThread() { StopAndWait<PreOpenThread>(); }
    int32_t FrameFromTime(int64_t ms, const ListFileInfo& entry) const;

    // Reader
    bool RingHasRoom(const Ring& ring) const;
    bool AdvanceRing(Ring& ring, uint32_t end);
    bool ReadClip(MediaDecoderInstance* decoder, int32_t listIndex, ReaderRates& rates);
    // Fills a ring slot with a list entry for the pre-open pass: 0 usable, 1 unusable, 2 failed.
    int32_t PrepareSlot(int slot, int32_t index);
    bool RequestPreOpen();
    void FinishReader();
    bool WaitUntilQueuesEmpty();
    // Sleeps in short steps; false when the thread's stop flag was set first.
    template <typename T> bool SleepUnlessStopped(int64_t ms);
    // The wake-up that thread T waits on.
    template <typename T> WakeSignal& WakeOf();
    // Reader: waits for the play thread to take a frame, a clip switch, a finished
    // pre-open pass or a stop; the step is the poll a test's time source sleeps.
    void WaitForRoom(int64_t stepMs);
    // The reader queued a frame: wakes the play thread when it waits for one.
    void WakePlayForFrame();

    // Play loop (play mode 4)
    void ProcessMultiMode();
    bool WaitForCommonStart();
    void SetupClip(PlayLoop& loop);
    bool SwitchClip(PlayLoop& loop);
    void HandAudio(PlayLoop& loop);
    int64_t ClipStartOf(const AudioFrame& frame) const;
    void HandVideo(PlayLoop& loop);
    // Waits until a real deadline (negative: none), the held sound's deadline or a
    // wake-up, whichever comes first; a test's time source sleeps stepMs instead.
    void WaitInLoop(PlayLoop& loop, int64_t stepMs, int64_t realDeadlineMs);
    // The wait before a frame due in `due` clock ms (2 to 100) is shown.
    void WaitUntilDue(int64_t due);
    void EndPlayLoop();

    // Ring of decoders
    std::atomic<MediaDecoderInstance*> m_current{nullptr};
    std::atomic<MediaDecoderInstance*> m_readerDecoder{nullptr};
    MediaDecoderInstance* m_ring[kRingSlots] = {nullptr, nullptr, nullptr};
    std::atomic<int32_t> m_ringIndex[kRingSlots] = {-1, -1, -1};
    std::atomic<int32_t> m_ringPosition{0};

    std::atomic<const VideoFormat*> m_videoFormat{nullptr};
    std::atomic<const AudioFormat*> m_audioFormat{nullptr};
    VideoFormat m_videoFormatCopy{};

    std::atomic<int32_t> m_listKind{kListSingleFile};
    const int32_t m_playMode = kPlayModeMulti;
    std::atomic<int32_t> m_state{kStateIdle};
    std::atomic<bool> m_rangeOn{false};
    std::atomic<int32_t> m_rangeFirst{0};
    std::atomic<int32_t> m_rangeLast{0};
    std::vector<ListFileInfo> m_list;
    std::atomic<int32_t> m_listIndex{0};
    std::atomic<int32_t> m_speedChanged{0};
    std::atomic<int32_t> m_speed{4};
    std::atomic<int32_t> m_seekPending{0};
    std::atomic<int32_t> m_seekFrame{0};
    std::atomic<int32_t> m_preOpenState{kPreOpenIdle};
    std::atomic<int32_t> m_clipSwitch{0};
    // The decoder of the clip being read when it held no readable frame at all.
    std::atomic<const MediaDecoderInstance*> m_videolessClip{nullptr};
    std::atomic<int32_t> m_readerState{kReaderNotStarted};
    std::atomic<bool> m_audioEnabled{true};
    std::atomic<bool> m_audioResync{false};
    std::atomic<bool> m_videoRefill{true};
    std::atomic<int32_t> m_group{-1};
    std::atomic<int64_t> m_clipStartMs{0};
    std::atomic<std::thread::id> m_playThreadId{};
    std::atomic<std::thread::id> m_readerThreadId{};
    std::atomic<std::thread::id> m_preOpenThreadId{};

    // Wake-ups of the play thread (a command, a stop, a frame when it waits for one,
    // the reader's end), of the reader (a frame taken, a clip switch, a pre-open
    // pass done, a stop) and of the pre-open pass (a stop).
    WakeSignal m_playWake;
    WakeSignal m_readerWake;
    WakeSignal m_preOpenWake;
    std::atomic<bool> m_playWaitsForFrame{false};

    EventMutex m_audioLock;
    EventMutex m_videoLock;
    EventMutex m_decoderLock;

    // Header queues; indices and counts change under their locks.
    std::unique_ptr<VideoFrame[]> m_videoQueue;
    std::unique_ptr<AudioFrame[]> m_audioQueue;
    std::atomic<int32_t> m_videoCount{0};
    std::atomic<int32_t> m_audioCount{0};
    int32_t m_videoRead = 0;
    int32_t m_videoWrite = 0;
    int32_t m_audioRead = 0;
    int32_t m_audioWrite = 0;
    int32_t m_skipped = 0; // under the video lock
    Ring m_videoRing;
    Ring m_audioRing;
};

// Waits by sleeping through the engine's time source, so that the wait follows a
// test's clock. A thread never waits for itself: then the request alone is left.
template <typename T> void PlayCtrl::StopAndWait() {
    GinThread<T>& thread = *this;
    if (!thread.IsAlive()) {
        thread.Stop(); // joins a thread that has just ended
        return;
    }
    thread.RequestStop();
    WakeOf<T>().Raise();
    if (!MayWaitFor<T>()) {
        return;
    }
    while (thread.IsAlive()) {
        EngineTimeSource().SleepMs(1);
    }
    thread.Stop();
}

template <typename T> WakeSignal& PlayCtrl::WakeOf() {
    if constexpr (std::is_same_v<T, PlayCtrl>) {
        return m_playWake;
    } else if constexpr (std::is_same_v<T, ReaderThread>) {
        return m_readerWake;
    } else {
        static_assert(std::is_same_v<T, PreOpenThread>);
        return m_preOpenWake;
    }
}

template <typename T> bool PlayCtrl::MayWaitFor() const {
    const std::thread::id self = std::this_thread::get_id();
    if constexpr (std::is_same_v<T, PlayCtrl>) {
        return self != m_playThreadId.load() && self != m_readerThreadId.load() &&
               self != m_preOpenThreadId.load();
    } else if constexpr (std::is_same_v<T, ReaderThread>) {
        return self != m_readerThreadId.load();
    } else {
        static_assert(std::is_same_v<T, PreOpenThread>);
        return self != m_preOpenThreadId.load();
    }
}

template <typename T> bool PlayCtrl::SleepUnlessStopped(int64_t ms) {
    const GinThread<T>& thread = *this;
    constexpr int64_t kStep = 10;
    while (ms > 0) {
        if (thread.StopRequested()) {
            return false;
        }
        const int64_t step = ms < kStep ? ms : kStep;
        EngineWait(WakeOf<T>(), step, step);
        ms -= step;
    }
    return !thread.StopRequested();
}
