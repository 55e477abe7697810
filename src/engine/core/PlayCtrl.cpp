/*
 * Carries out the commands of a channel player: it allocates the frame rings, keeps the play list
 * and the decoder ring, and turns open, seek, play and stop requests into state changes and
 * events. SeekList chooses a ring slot and goes on to COpenFile, which opens or rewinds the
 * decoder, raises the clip events and shows the first picture; SeekToTime builds on SeekList and
 * SeekFrame. While the player is playing, a seek is only stored for the play thread, otherwise it
 * runs on the caller's thread. Changes of clip first end the play thread, which uses the same
 * decoder and list index.
 */
#include "core/PlayCtrl.h"

#include "DebugLog.h"
#include "core/TimeValues.h"

#include <new>

PlayCtrl::PlayCtrl() {
    // Default-initialised: the pages are only touched as frames arrive.
    m_videoRing.bytes.reset(new (std::nothrow) uint8_t[kVideoRingBytes]);
    // A failed allocation does not throw: the ring is left with size 0, and the constructor
    // finishes with a trace.
    m_videoRing.size = m_videoRing.bytes ? kVideoRingBytes : 0;
    m_videoRing.margin = kVideoFrameMargin;
    m_audioRing.bytes.reset(new (std::nothrow) uint8_t[kAudioRingBytes]);
    m_audioRing.size = m_audioRing.bytes ? kAudioRingBytes : 0;
    m_audioRing.margin = kAudioFrameMargin;
    // The trailing parentheses zero the queue slots, unlike the ring bytes above.
    m_videoQueue.reset(new (std::nothrow) VideoFrame[kVideoQueueSlots]());
    m_audioQueue.reset(new (std::nothrow) AudioFrame[kAudioQueueSlots]());
    if (!m_videoRing.bytes || !m_audioRing.bytes || !m_videoQueue || !m_audioQueue) {
        DEBUG_TRACE("PlayCtrl::PlayCtrl frame rings could not be allocated \n");
    }
}

PlayCtrl::~PlayCtrl() {
    // A derived player has already stopped everything (CloseDecoders); this only
    // makes sure no thread outlives the object.
    StopAndWait<PlayCtrl>();
    // The derived part is already destroyed here and the hand-over methods are pure virtual, so a
    // thread still delivering frames would have no implementation to call. That is why
    // CloseDecoders belongs in the derived destructor.
    StopAndWait<ReaderThread>();
    StopAndWait<PreOpenThread>();
}

int32_t PlayCtrl::SetDecoders(MediaDecoderInstance* const decoders[kRingSlots]) {
    if (m_current.load() != nullptr) {
        DEBUG_TRACE("PlayCtrl::SetDecoders called over a current decoder \n");
        CloseDecoders();
    }
    for (int slot = 0; slot < kRingSlots; ++slot) {
        m_ring[slot] = decoders != nullptr ? decoders[slot] : nullptr;
        // An index of -1 marks a slot that holds no list entry, so SeekList will not match it.
        m_ringIndex[slot].store(-1);
    }
    m_ringPosition.store(0);
    m_current.store(m_ring[0]);
    m_readerDecoder.store(m_ring[0]);
    m_state.store(kStateStopped);
    return 0;
}

void PlayCtrl::CloseDecoders() {
    if (IsPlaying()) {
        Stop();
    }
    // The reader and the pre-open pass use the decoders too: none may run on while they close.
    StopAndWait<PlayCtrl>();
    StopAndWait<ReaderThread>();
    StopAndWait<PreOpenThread>();
    for (int slot = 0; slot < kRingSlots; ++slot) {
        if (m_ring[slot] != nullptr) {
            // The decoders are only closed and forgotten, not deleted, since the player does not
            // own them.
            m_ring[slot]->Close();
        }
        m_ring[slot] = nullptr;
        m_ringIndex[slot].store(-1);
    }
    m_current.store(nullptr);
    m_readerDecoder.store(nullptr);
    m_state.store(kStateIdle);
    m_videoFormat.store(nullptr);
    m_audioFormat.store(nullptr);
}

int32_t PlayCtrl::SetList(const std::vector<ListFileInfo>& list) {
    if (list.empty()) {
        return 0;
    }
    m_list = list;
    m_listKind.store(kListPlayList);
    m_listIndex.store(0);
    // The range is a pair of indices into the old list and means nothing for the new one.
    m_rangeOn.store(false);
    return 0;
}

int32_t PlayCtrl::AddEntry(const ListFileInfo& entry) {
    m_list.push_back(entry);
    return 0;
}

void PlayCtrl::ClearList() {
    m_list.clear();
}

const ListFileInfo* PlayCtrl::GetCurrentEntry() const {
    const int32_t index = m_listIndex.load();
    if (index < 0 || index >= ListSize()) {
        return nullptr;
    }
    // Points into m_list, so AddEntry, SetList and ClearList can leave it dangling. Use it before
    // the list changes.
    return &m_list[static_cast<size_t>(index)];
}

int32_t PlayCtrl::EntryGroup(int32_t index) const {
    if (index < 0 || index >= ListSize()) {
        return -1;
    }
    return static_cast<int32_t>(m_list[static_cast<size_t>(index)].group);
}

bool PlayCtrl::EntryInPlayerGroup() const {
    const ListFileInfo* entry = GetCurrentEntry();
    return entry != nullptr && static_cast<int32_t>(entry->group) == m_group.load();
}

int32_t PlayCtrl::SetRange(int32_t first, int32_t last) {
    if (first < 0 || last >= ListSize()) {
        m_rangeOn.store(false);
        return 0;
    }
    // Both bounds are stored before the switch, so a thread that sees the range turned on also
    // finds its bounds.
    m_rangeFirst.store(first);
    m_rangeLast.store(last);
    m_rangeOn.store(true);
    return 1;
}

void PlayCtrl::SetSpeed(int32_t index) {
    // A negative index would index the speed tables too; it is refused like 9.
    if (!IsValidSpeedIndex(index) || index == m_speed.load()) {
        return;
    }
    // The speed is stored before the flag, so whoever sees the change reads the new value. Both
    // threads are then woken instead of sleeping out their waits.
    m_speed.store(index);
    m_speedChanged.store(1);
    m_playWake.Raise();
    m_readerWake.Raise(); // the queue limits follow the speed
    if (m_audioEnabled.load()) {
        DEBUG_TRACE(" ProcessMultiMode() - -------------------   SetSpeed %d \n", index);
    }
}

void PlayCtrl::SetAudioEnabled(bool enabled) {
    if (enabled) {
        // The exchange lets only a real change act: enabling twice asks for one resync, and
        // disabling twice raises one EV_AUDIO_STOP.
        if (!m_audioEnabled.exchange(true) && IsPlaying()) {
            m_audioResync.store(true);
            m_playWake.Raise();
        }
    } else if (m_audioEnabled.exchange(false) && IsPlaying()) {
        RaiseEvent(EV_AUDIO_STOP);
    }
}

bool PlayCtrl::IsOpened() const {
    MediaDecoderInstance* decoder = m_current.load();
    return decoder != nullptr && decoder->IsOpen();
}

int32_t PlayCtrl::SeekList(int32_t index) {
    if (m_list.empty() || index < 0 || index >= ListSize()) {
        // A bad index leaves the open clip and the list position alone; only its picture is given
        // up through EV_NO_VIDEO.
        if (IsOpened()) {
            RaiseEvent(EV_NO_VIDEO);
        }
        DEBUG_TRACE("PlayCtrl::SeekList Seek %d failed \n", index);
        return -1;
    }
    StopBeforeChange();
    m_listKind.store(kListPlayList);
    m_listIndex.store(index);
    // Leaving the loop range by hand ends it: with a range of 2 to 5, a seek to 5 keeps it and a
    // seek to 6 turns it off.
    if (m_rangeOn.load() && (index < m_rangeFirst.load() || index > m_rangeLast.load())) {
        m_rangeOn.store(false);
    }
    int found = -1;
    for (int slot = 0; slot < kRingSlots; ++slot) {
        // A matching index is not enough: the slot's decoder must also be open to be reused.
        if (m_ringIndex[slot].load() == index && m_ring[slot] != nullptr && m_ring[slot]->IsOpen()) {
            found = slot;
            break;
        }
    }
    if (found >= 0) {
        m_ringPosition.store(found);
        m_current.store(m_ring[found]);
    } else {
        // No slot holds the clip, so the current slot is taken over. m_current is set first
        // because Close works on it, and the old clip's EV_CLIP_CLOSED then comes before the new
        // EV_CLIP_OPENED.
        const int slot = m_ringPosition.load();
        m_ringIndex[slot].store(index);
        m_current.store(m_ring[slot]);
        if (IsOpened()) {
            Close();
        }
    }
    const int32_t result = COpenFile(m_list[static_cast<size_t>(index)].path);
    if (result != 0) {
        m_state.store(kStateIdle);
        // Forgets the entry, so that the slot is not taken for one that holds this clip.
        m_ringIndex[m_ringPosition.load()].store(-1);
        return result;
    }
    m_state.store(kStateStopped);
    return 0;
}

int32_t PlayCtrl::COpenFile(const std::string& path) {
    MediaDecoderInstance* decoder = m_current.load();
    if (decoder == nullptr) {
        return -1;
    }
    StopBeforeChange();
    m_preOpenState.store(kPreOpenIdle);
    if (!decoder->IsOpen()) {
        const int result = decoder->Open(path, true);
        if (result != 0) {
            return result;
        }
    } else {
        // A clip opened ahead, or the same clip again, is rewound rather than opened a second
        // time.
        decoder->SeekVideo(0);
    }
    const ListFileInfo* entry = GetCurrentEntry();
    if (m_listKind.load() == kListPlayList && entry != nullptr) {
        decoder->SetUserParams(static_cast<uint32_t>(entry->start), 0);
    }
    const VideoFormat* format = decoder->GetVideoFormat();
    if (format == nullptr || format->formatId != kVideoFormatMjpeg) {
        // Closes the decoder directly and not through Close(): EV_CLIP_OPENED has not been raised
        // for this clip, so no EV_CLIP_CLOSED may follow.
        decoder->Close();
        return -2;
    }
    // Must come before the first picture: MediaPlayCtrl loads the clip start and GPS track on this
    // event and uses both in OnVideoFrame.
    RaiseEvent(EV_CLIP_OPENED, decoder);
    RaiseValue(EV_FRAME_COUNT, static_cast<int32_t>(decoder->GetFrameCount()));
    DEBUG_TRACE("PlayCtrl::COpenFile list index %d , group seq %d play group %d audio en %d \n",
                m_listIndex.load(), entry != nullptr ? static_cast<int32_t>(entry->group) : -1,
                m_group.load(), m_audioEnabled.load() ? 1 : 0);
    // Group -1 shows any clip. Otherwise the entry must be of the player's group; if not, the clip
    // stays open but EV_NO_VIDEO is raised in place of a picture.
    if (m_group.load() == -1 || (m_listKind.load() == kListPlayList && EntryInPlayerGroup())) {
        ShowNextFrame();
    } else {
        RaiseEvent(EV_NO_VIDEO);
    }
    return 0;
}

int32_t PlayCtrl::OpenFile(const std::string& path) {
    // Single files are played as one-entry lists; this play mode has no file form.
    (void)path;
    return -1;
}

int32_t PlayCtrl::Close() {
    MediaDecoderInstance* decoder = m_current.load();
    if (decoder == nullptr) {
        return -1;
    }
    StopBeforeChange();
    decoder->Close();
    RaiseEvent(EV_CLIP_CLOSED);
    return 0;
}

void PlayCtrl::ShowNextFrame() {
    MediaDecoderInstance* decoder = m_current.load();
    if (decoder == nullptr) {
        return;
    }
    VideoFrame* frame = nullptr;
    {
        // The lock covers only the read, so OnVideoFrame runs without it. The frame is released
        // right after the hand-over, so the receiver must not keep the pointer.
        EventMutexLock lock(&m_decoderLock);
        decoder->ReadVideoFrame(&frame, 0);
    }
    if (frame != nullptr) {
        OnVideoFrame(frame);
        decoder->ReleaseVideoFrame(frame);
    }
}

void PlayCtrl::ShowAndRewind() {
    SeekFrame(0);
    ShowNextFrame();
}

int32_t PlayCtrl::SeekFrame(int32_t frame) {
    MediaDecoderInstance* decoder = m_current.load();
    if (decoder == nullptr || !decoder->IsOpen()) {
        return 1;
    }
    // Only one seek can be outstanding; a further one is dropped with 0, not queued.
    if (m_seekPending.load() != 0) {
        return 0;
    }
    if (m_listKind.load() == kListPlayList && !EntryInPlayerGroup()) {
        return 0;
    }
    if (IsPlaying()) {
        // The frame is stored before the flag that announces it. The return value is the requested
        // frame, as the play thread has not moved yet.
        m_seekFrame.store(frame);
        m_seekPending.store(1);
        m_playWake.Raise();
        return frame;
    }
    // A play thread that is ending rewinds and shows the clip itself: this seek comes after it.
    if (MayWaitFor<PlayCtrl>()) {
        StopPlayThread();
    }
    // Set during a direct seek too, so a SeekFrame called from one of the events below returns at
    // once.
    m_seekPending.store(1);
    int32_t reached = -1;
    if (frame >= 0) {
        EventMutexLock lock(&m_decoderLock);
        reached = static_cast<int32_t>(decoder->SeekVideo(static_cast<uint32_t>(frame)));
    }
    if (reached != -1) {
        // Raised before the picture is shown: MediaPlayCtrl compares the frame with the last one
        // handed over, and showing the picture first would make the two equal.
        RaiseValue(EV_SEEK_DONE, reached);
        ShowNextFrame();
    }
    m_seekFrame.store(reached);
    m_seekPending.store(0);
    m_state.store(kStatePaused);
    return reached;
}

int32_t PlayCtrl::FrameFromTime(int64_t ms, const ListFileInfo& entry) const {
    MediaDecoderInstance* decoder = m_current.load();
    const double frameMs = decoder != nullptr ? static_cast<double>(decoder->GetFrameDuration()) / 1e6 : 0.0;
    if (frameMs <= 0) {
        return 0;
    }
    // The frame duration is in nanoseconds and entry.start in seconds. With 40,000,000 ns per
    // frame and a start of 1000, the time 1,002,500 ms is 2500 ms into the clip, and 62.5 is cut
    // to frame 62.
    return static_cast<int32_t>(static_cast<double>(ms - entry.start * 1000) / frameMs);
}

// Returns 0 only when an entry of the group covers the time; otherwise it moves to a nearby clip
// and returns -1. The scan relies on a list sorted by group and then by start, as it ends at the
// first higher group.
int32_t PlayCtrl::SeekToTime(int64_t ms, bool exact, int32_t group) {
    if (!IsOpened() || m_listKind.load() != kListPlayList) {
        return -1;
    }
    const int64_t seconds = ms / 1000;
    if (group < 0) {
        group = m_group.load();
    }
    const ListFileInfo* current = GetCurrentEntry();
    // The open clip is kept if it covers the time, both end seconds included, and an exact request
    // seeks only when the frame differs.
    if (current != nullptr && current->start <= seconds && seconds <= current->end &&
        static_cast<int32_t>(current->group) == group) {
        if (exact) {
            const int32_t frame = FrameFromTime(ms, *current);
            uint32_t currentFrame = 0;
            {
                // The reader thread moves the decoder's position under this lock.
                EventMutexLock lock(&m_decoderLock);
                currentFrame = m_current.load()->GetCurrentFrame();
            }
            if (static_cast<uint32_t>(frame) != currentFrame) {
                SeekFrame(frame);
            }
        }
        return 0;
    }
    const int32_t size = ListSize();
    bool scanned = true;
    for (int32_t i = 0; i < size && scanned; ++i) {
        // A copy, because the entry is still needed after SeekList has raised its events.
        const ListFileInfo entry = m_list[static_cast<size_t>(i)];
        const auto entryGroup = static_cast<int32_t>(entry.group);
        if (entryGroup == group) {
            // Set before SeekList, whose group check would otherwise withhold the picture.
            m_group.store(group);
            if (entry.start <= seconds && seconds <= entry.end) {
                SeekList(i);
                if (exact) {
                    SeekFrame(FrameFromTime(ms, entry));
                }
                return 0;
            }
            // The time lies in a gap before this clip. With clips of 100 to 160 s and 200 to 260
            // s, 180 s opens the second, and EV_NO_VIDEO follows because SeekList may have shown
            // its first picture.
            if (seconds < entry.start) {
                if (i != m_listIndex.load()) {
                    SeekList(i);
                }
                RaiseEvent(EV_NO_VIDEO);
                scanned = false;
            } else if (i + 1 < size && EntryGroup(i + 1) > group) {
                if (i != m_listIndex.load()) {
                    SeekList(i);
                }
                MediaDecoderInstance* decoder = m_current.load();
                if (decoder != nullptr) {
                    SeekFrame(static_cast<int32_t>(decoder->GetFrameCount()) - 1);
                }
                scanned = false;
            }
        } else if (entryGroup > group) {
            // The wanted group has no entry, so the player takes over the next higher group at its
            // first clip.
            m_group.store(entryGroup);
            if (i != m_listIndex.load()) {
                SeekList(i);
            }
            RaiseEvent(EV_NO_VIDEO);
            scanned = false;
        }
    }
    // The scan ran out: the time is after the final clip, or the wanted group is higher than any
    // in the list. Both end on the last frame of the last entry.
    if (scanned) {
        if (m_listIndex.load() != size - 1) {
            m_group.store(EntryGroup(size - 1));
            SeekList(size - 1);
        }
        MediaDecoderInstance* decoder = m_current.load();
        if (decoder != nullptr && decoder->IsOpen() && decoder->GetFrameCount() >= 1) {
            SeekFrame(static_cast<int32_t>(decoder->GetFrameCount()) - 1);
        }
    }
    return -1;
}

int64_t PlayCtrl::GetPosition(int32_t frame) const {
    MediaDecoderInstance* decoder = m_current.load();
    const ListFileInfo* entry = GetCurrentEntry();
    if (decoder == nullptr || !decoder->IsOpen() || m_listKind.load() != kListPlayList || entry == nullptr ||
        frame < 0 || static_cast<uint32_t>(frame) >= decoder->GetFrameCount()) {
        return 0;
    }
    // The reverse of FrameFromTime: with 40 ms frames and a start of 1000, frame 62 is at
    // 1,002,480 ms.
    const int64_t frameMs = decoder->GetFrameDuration() / 1'000'000;
    return frameMs * frame + entry->start * 1000;
}

int32_t PlayCtrl::Play(bool sync) {
    if (IsOpened() && !IsPlaying()) {
        const ListFileInfo* entry = GetCurrentEntry();
        const int32_t group = m_group.load();
        const bool inGroup = entry != nullptr && static_cast<int32_t>(entry->group) == group;
        if (group == -1 || m_listKind.load() != kListPlayList || inGroup) {
            // A play thread that is still winding down is joined, so the new one starts.
            StopAndWait<PlayCtrl>();
            // Set before the thread starts, so that it finds the player already playing, and taken
            // back if the start fails.
            m_state.store(kStatePlaying);
            if (GinThread<PlayCtrl>::Start()) {
                return 0;
            }
            m_state.store(kStateStopped);
        } else if (entry != nullptr && group < static_cast<int32_t>(entry->group)) {
            // The group only moves up to the entry's here; this call is still refused, and a later
            // Play can then pass the group check.
            m_group.store(static_cast<int32_t>(entry->group));
        }
    }
    // A refused player gives back its place in the pending count. A started one has returned above
    // with the count untouched.
    if (sync) {
        SyncTimer::DecrementPending();
    }
    if (IsOpened()) {
        RaiseEvent(EV_NO_VIDEO);
    }
    return 1;
}

int32_t PlayCtrl::Pause() {
    if (!IsOpened() || !IsPlaying()) {
        return 1;
    }
    // IsPlaying is already false while the thread winds down. Unlike Stop, this leaves the
    // pre-open thread running.
    m_state.store(kStatePaused);
    StopPlayThread();
    return 0;
}

int32_t PlayCtrl::Stop() {
    if (!IsOpened()) {
        return 1;
    }
    // In the idle, stopped and group-ended states neither branch applies, and the call returns 0
    // without an event.
    const int32_t state = m_state.load();
    if (state == kStatePlaying) {
        m_state.store(kStateStopped);
        StopPlayThread();
        StopPreOpenThread();
        // A seek the play thread had no time to take would block every later one.
        m_seekPending.store(0);
    } else if (state == kStatePaused) {
        // A play thread that has played to the end is paused while it still
        // shows the clip's first picture: the stop and its events come after it.
        if (MayWaitFor<PlayCtrl>()) {
            StopPlayThread();
        }
        m_state.store(kStateStopped);
        RaiseEvent(EV_STOPPED);
        ShowAndRewind();
    }
    return 0;
}

// On the play, reader or pre-open thread itself the wait is skipped and only the stop request is
// made, since such a wait could block forever.
void PlayCtrl::StopBeforeChange() {
    if (IsPlaying()) {
        Stop();
    }
    // A play thread that has played everything is no longer "playing" while it
    // still rewinds the current decoder and reads the list: it ends first.
    StopPlayThread();
}

void PlayCtrl::StopThreads() {
    StopPlayThread();
    StopPreOpenThread();
}

int32_t PlayCtrl::SpeedStep(int32_t speed) {
    // The result is at least 1: speed index 4 gives 1, 5 gives 2 and 8 gives 5, while 0 to 3 also
    // give 1.
    return speed - 3 > 1 ? speed - 3 : 1;
}
