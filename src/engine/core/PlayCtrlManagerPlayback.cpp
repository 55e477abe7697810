// Two-channel play manager: playing, pausing, stopping and seeking both players in step.
#include "DebugLog.h"
#include "core/MediaPlayCtrl.h"
#include "core/PlayCtrlManager.h"
#include "core/SyncTimer.h"
#include "core/TimeValues.h"

#include <algorithm>

namespace {

// Plays, pauses, stops and seeks both players against the shared SyncTimer clock. A common start
// sets a pending count, starts the players, waits until the count is down to zero, then starts the
// clock and sets the start event. Seeking goes by list entry or by frame, and moves the clock
// together with the players. With a solo channel chosen, only that player is started or sought.
// The public methods take m_opLock; the Locked ones expect it held and also serve the manager
// thread.
void PrintClipDate(const char* what, int32_t channel, const DateBytes& date) {
    DebugPrint("PlayCtrlManager::SeekList Channel %d %s: %d\\%d\\%d - %d:%d:%d \n", channel + 1, what,
               date.year, date.month, date.day, date.hour, date.minute, date.second);
}

void PrintClipTimes(int32_t channel, const KVFileInfo& clip) {
    PrintClipDate("Local Time Start", channel, DateBytes::From(clip.head.data() + KVFileInfo::kHeadStart));
    DateBytes date;
    TimeToDateBytes(clip.start, date);
    PrintClipDate("UTC Start", channel, date);
    TimeToDateBytes(clip.end, date);
    PrintClipDate("UTC End", channel, date);
}

// Whether the player's current clip covers the wall-clock time ms.
bool CurrentEntryHolds(const MediaPlayCtrl& player, int64_t ms) {
    const ListFileInfo* entry = player.GetCurrentEntry();
    // Entries store whole seconds, so the milliseconds are cut off: 12999 ms counts as 12, and an
    // entry ending at 12 still covers it.
    const int64_t seconds = ms / 1000;
    return entry != nullptr && entry->start <= seconds && seconds <= entry->end;
}

} // namespace

int32_t PlayCtrlManager::Play() {
    std::lock_guard lock(m_opLock);
    return PlayLocked();
}

int32_t PlayCtrlManager::PlayLocked() {
    if (StartPlayersLocked()) {
        // m_opLock stays held through this wait, so a pause or stop from another thread has to
        // wait too; PlayFromStep gives the lock up instead.
        WaitForPlayers();
        ReleasePlayers();
    }
    return 0;
}

void PlayCtrlManager::PlayFromStep(std::unique_lock<std::mutex>& lock) {
    if (!StartPlayersLocked()) {
        return;
    }
    // Given up so that a pause, stop or seek can act during the wait; the lock is held again on
    // return, as the caller expects.
    lock.unlock();
    WaitForPlayers();
    // As the manager thread takes the lock: by looking again shortly, so that it
    // keeps waiting through the engine's time source.
    while (!lock.try_lock()) {
        EngineSleep(1);
    }
    // A pause, stop or seek to another entry meanwhile has ended this start; a
    // play by the window meanwhile has started the clock itself.
    if (IsPlaying() && SyncTimer::GetState() != SyncTimer::Running) {
        ReleasePlayers();
    }
}

bool PlayCtrlManager::StartPlayersLocked() {
    if (IsPlaying()) {
        return false;
    }
    const int32_t solo = m_nSolo.load();
    if (solo >= 0) {
        if (InPlay(solo)) {
            m_pPlayer[static_cast<size_t>(solo)]->Play(false);
        }
        // The solo player runs without the common start, so the caller has nothing to wait for or
        // release.
        return false;
    }
    const int32_t group = LowestPlayerGroup();
    // The current group only moves up here: with 2 stored, a lowest group of 1 leaves it at 2, and
    // 3 raises it to 3.
    if (group >= m_nCurGroup.load()) {
        m_nCurGroup.store(group);
    }
    // The clock waits for every registered player: each one that cannot start
    // releases its share itself.
    SyncTimer::SetPending(m_nPlayerCount);
    // Left set from the last play, the event would let the players through WaitForCommonStart at
    // once, before the clock runs.
    SyncTimer::ResetStartEvent();
    m_nPending.store(0);
    m_nFlags.store(0);
    int32_t started = 0;
    int32_t first = -1;
    for (int32_t c = 0; c < kChannelCount; ++c) {
        MediaPlayCtrl* player = m_pPlayer[static_cast<size_t>(c)];
        if (player == nullptr) {
            continue;
        }
        player->SetGroup(m_nCurGroup.load());
        if (player->Play(true) == 0) {
            ++started;
            if (first < 0) {
                first = c;
            }
        }
    }
    // No started player can end before the start event, so the count is in place
    // before any end report comes.
    m_nPending.store(started);
    if (first >= 0) {
        SetMasterLocked(first);
    }
    return true;
}

void PlayCtrlManager::WaitForPlayers() {
    while (SyncTimer::GetPending() > 0) {
        EngineSleep(1);
    }
}

void PlayCtrlManager::ReleasePlayers() {
    // The clock goes before the event, because a released player at once measures its frames
    // against the clock.
    SyncTimer::Start();
    SyncTimer::SetStartEvent();
}

int32_t PlayCtrlManager::Pause() {
    std::lock_guard lock(m_opLock);
    for (int32_t c = 0; c < kChannelCount; ++c) {
        if (InPlay(c)) {
            m_pPlayer[static_cast<size_t>(c)]->Pause();
        }
    }
    SyncTimer::Pause();
    return 0;
}

int32_t PlayCtrlManager::Stop() {
    std::lock_guard lock(m_opLock);
    CancelNextStep();
    for (int32_t c = 0; c < kChannelCount; ++c) {
        if (InPlay(c)) {
            m_pPlayer[static_cast<size_t>(c)]->Stop();
        }
    }
    for (int32_t c = 0; c < kChannelCount; ++c) {
        MediaPlayCtrl* player = m_pPlayer[static_cast<size_t>(c)];
        // Only a player in the current group may set the clock back to its first frame. A position
        // of 0 or less is not used, and the next channel is tried.
        if (InPlay(c) && player->GetGroup() == m_nCurGroup.load()) {
            const int64_t start = player->GetPosition(0);
            if (start > 0) {
                ResetClock(start);
                break;
            }
        }
    }
    return 0;
}

int32_t PlayCtrlManager::SeekList(int32_t index) {
    std::lock_guard lock(m_opLock);
    // Tested here as well as in SeekListLocked, so that a bad index leaves the pending step alone.
    if (index < 0 || index >= m_list.GetEntryCount()) {
        return -1;
    }
    CancelNextStep(); // the user's choice replaces a move the players asked for
    return SeekListLocked(index);
}

int32_t PlayCtrlManager::SeekListLocked(int32_t index) {
    if (index < 0 || index >= m_list.GetEntryCount()) {
        return -1;
    }
    const _channel_info entry = m_list.GetEntryList()[static_cast<size_t>(index)];
    const int32_t solo = m_nSolo.load();
    if (solo >= 0) {
        if (InPlay(solo)) {
            m_pPlayer[static_cast<size_t>(solo)]->SeekList(entry.clipIndex[solo]);
        }
        return 0;
    }
    bool haveStart = false;
    for (int32_t c = 0; c < kChannelCount; ++c) {
        if (entry.HasChannel(static_cast<uint32_t>(c))) {
            const KVFileInfo& clip = entry.file[c];
            PrintClipTimes(c, clip);
            if (!haveStart) {
                haveStart = true;
                m_seekStart.store(clip.start);
                SetMasterLocked(c);
            } else if (clip.start != m_seekStart.load()) {
                // The clock starts at the earlier clip: starts of 1000 s and 998 s give 998, which
                // becomes 998000 ms below.
                m_seekStart.store(std::min(clip.start, m_seekStart.load()));
                DebugPrint("PlayCtrlManager::SeekList Channels have different start time \n");
            }
        } else {
            DebugPrint("PlayCtrlManager::SeekList Channel %d has no index %d clip , real index %d \n", c + 1,
                       index, entry.clipIndex[c]);
        }
        if (MediaPlayCtrl* player = m_pPlayer[static_cast<size_t>(c)]) {
            player->SetGroup(entry.group);
            // A player without a clip in this entry is moved too, with the index the entry holds
            // for it, so both players get the same group.
            player->SeekList(entry.clipIndex[c]);
        }
    }
    m_nCurGroup.store(LowestPlayerGroup());
    ResetClock(m_seekStart.load() * 1000);
    return 0;
}

int32_t PlayCtrlManager::SeekTime(int32_t frame) {
    std::lock_guard lock(m_opLock);
    return SeekTimeLocked(frame);
}

int32_t PlayCtrlManager::SeekTimeLocked(int32_t frame) {
    const int32_t solo = m_nSolo.load();
    const int32_t masterChannel = solo >= 0 ? solo : m_nMaster.load();
    MediaPlayCtrl* master = m_pPlayer[static_cast<size_t>(masterChannel)];
    // The player leads: the clock and the player go to the time of its frame.
    auto lead = [frame](MediaPlayCtrl& player) {
        const int64_t t = player.GetPosition(frame);
        // Without a usable time neither the clock nor this player moves, and the 0 returned makes
        // the other player lead.
        if (t <= 0) {
            return int64_t{0};
        }
        SyncTimer::Seek(t);
        if (player.SeekToTime(t, false, -1) == 0) {
            player.SeekFrame(frame);
        }
        return t;
    };
    int64_t target = 0;
    // A master outside the current group is left where it is, unless it is the solo channel;
    // target stays 0 and the other player leads instead.
    if (master != nullptr && (solo >= 0 || master->GetGroup() == m_nCurGroup.load())) {
        target = lead(*master);
    }
    if (solo >= 0) {
        return 0;
    }
    for (int32_t c = 0; c < kChannelCount; ++c) {
        MediaPlayCtrl* player = m_pPlayer[static_cast<size_t>(c)];
        if (player == nullptr || player == master) {
            continue;
        }
        if (target > 0) {
            // A playing player moved to another clip would stop and fall out of
            // step (a seek while playing moves the clock); it plays on to the time.
            if (!player->IsPlaying() || CurrentEntryHolds(*player, target)) {
                player->SeekToTime(target, true, m_nCurGroup.load());
            }
        } else {
            lead(*player);
        }
    }
    return 0;
}

int32_t PlayCtrlManager::SetLoopRange(int32_t from, int32_t to) {
    std::lock_guard lock(m_opLock);
    if (m_nSolo.load() >= 0) {
        m_bLoop.store(false);
        return 0;
    }
    const std::vector<_channel_info>& entries = m_list.GetEntryList();
    // The index tests come first, since the two lookups need valid indexes and && stops before
    // them. Both ends must share a group because SwitchClip ends play at a group change, before a
    // clip of a later group is reached.
    const bool valid = from >= 0 && from <= to && to < m_list.GetEntryCount() &&
                       entries[static_cast<size_t>(from)].group == entries[static_cast<size_t>(to)].group;
    bool ranged = false;
    for (int32_t c = 0; c < kChannelCount; ++c) {
        MediaPlayCtrl* player = m_pPlayer[static_cast<size_t>(c)];
        if (player == nullptr) {
            continue;
        }
        if (valid) {
            // Each player counts its own clips, so entry numbers are turned into that channel's
            // clip indexes; m_nLoopFrom below stays an entry number for the loop step.
            player->SetRange(entries[static_cast<size_t>(from)].clipIndex[c],
                             entries[static_cast<size_t>(to)].clipIndex[c]);
            ranged = true;
        } else {
            player->SetRange(-1, -1);
        }
    }
    if (ranged) {
        m_nLoopFrom.store(from);
    }
    m_bLoop.store(ranged);
    return 0;
}

void PlayCtrlManager::ResetClock(int64_t ms) {
    SyncTimer::Reset(ms);
    // The speed is applied again after each reset; in solo mode the clock's speed is left alone,
    // as in SetSpeed.
    if (m_nSolo.load() < 0) {
        SyncTimer::SetSpeed(m_nSpeed.load());
    }
}

void PlayCtrlManager::SetSpeed(int32_t index) {
    std::lock_guard lock(m_opLock);
    // The unsigned cast turns -1 into 4294967295, so one comparison leaves only 0 to 8.
    if (static_cast<uint32_t>(index) > 8 || index == m_nSpeed.load()) {
        return;
    }
    m_nSpeed.store(index);
    const int32_t solo = m_nSolo.load();
    if (solo < 0) {
        SyncTimer::SetSpeed(index);
    }
    for (int32_t c = 0; c < kChannelCount; ++c) {
        if (InPlay(c)) {
            m_pPlayer[static_cast<size_t>(c)]->SetSpeed(index);
        }
    }
}
