// The pre-open pass: opens the neighbours of the current clip in the decoder ring.
#include "core/PlayCtrl.h"
#include "core/TimeValues.h"

// A pass that is still winding down would never answer a new request, so it is
// waited for first; the fresh pass then answers.
bool PlayCtrl::RequestPreOpen() {
    while (GinThread<PreOpenThread>::IsAlive()) {
        // A stop asked of the reader ends the wait before anything is requested, so m_preOpenState
        // keeps the value it had.
        if (GinThread<ReaderThread>::StopRequested()) {
            return false;
        }
        EngineSleep(1);
    }
    // Set before the thread starts, so that the reader, which polls this state, waits for the new
    // pass instead of taking an older result. A failed start puts it back to idle, or that wait
    // would have nothing to end it.
    m_preOpenState.store(kPreOpenRequested);
    if (!GinThread<PreOpenThread>::Start()) {
        m_preOpenState.store(kPreOpenIdle);
        return false;
    }
    return true;
}

// Returns 0 when the slot is as wanted, which includes closed for an index outside the list, 1
// when the clip opened but is not MJPEG with at least one frame, and 2 when there is no decoder or
// the open failed.
int32_t PlayCtrl::PrepareSlot(int slot, int32_t index) {
    MediaDecoderInstance* decoder = m_ring[slot];
    if (decoder == nullptr) {
        return 2;
    }
    if (index < 0 || index >= ListSize()) {
        decoder->Close();
        m_ringIndex[slot].store(-1);
        return 0;
    }
    if (m_ringIndex[slot].load() == index && decoder->IsOpen()) {
        decoder->SeekVideo(0);
        return 0;
    }
    // The slot's index stays -1 until the format check has passed, so it does not name a clip that
    // was refused.
    decoder->Close();
    m_ringIndex[slot].store(-1);
    const ListFileInfo& entry = m_list[static_cast<size_t>(index)];
    if (decoder->Open(entry.path, true) != 0) {
        return 2;
    }
    decoder->SetUserParams(static_cast<uint32_t>(entry.start), 0);
    const VideoFormat* format = decoder->GetVideoFormat();
    if (format != nullptr && format->formatId == kVideoFormatMjpeg && decoder->GetFrameCount() >= 1) {
        m_ringIndex[slot].store(index);
        return 0;
    }
    decoder->Close();
    return 1;
}

void PlayCtrl::ThreadFunction(PreOpenThread* /*unused*/) {
    m_preOpenThreadId.store(std::this_thread::get_id());
    const int position = m_ringPosition.load();
    const int next = (position + 1) % kRingSlots;
    // Adding kRingSlots - 1 instead of subtracting 1 keeps the operand of % from going negative at
    // position 0.
    const int previous = (position + kRingSlots - 1) % kRingSlots;
    if (!SleepUnlessStopped<PreOpenThread>(500)) {
        // Nobody may wait for a pass that never ran.
        m_preOpenState.store(kPreOpenIdle);
        m_readerWake.Raise();
        m_preOpenThreadId.store(std::thread::id{});
        return;
    }
    m_preOpenState.store(kPreOpenBusy);
    const int32_t index = m_listIndex.load();
    const int32_t last = ListSize() - 1;
    int32_t nextIndex = -1;
    int32_t previousIndex = -1;
    if (!m_rangeOn.load()) {
        nextIndex = index < last ? index + 1 : -1;
        previousIndex = index > 0 ? index - 1 : -1;
    } else {
        // A loop range wraps at both ends: with range 2 to 5, index 5 gives next 2, and index 2
        // gives previous 5.
        const int32_t first = m_rangeFirst.load();
        const int32_t rangeLast = m_rangeLast.load();
        nextIndex = index < rangeLast ? index + 1 : first;
        previousIndex = first < index ? index - 1 : rangeLast;
    }
    const int32_t result = PrepareSlot(next, nextIndex);
    PrepareSlot(previous, previousIndex);
    // Only the result for the next slot is reported, as 0, -1 or -2; the previous slot's is
    // dropped. The state is stored before the wake, so a woken reader finds it settled.
    m_preOpenState.store(-result);
    m_readerWake.Raise();
    m_preOpenThreadId.store(std::thread::id{});
}
