// Two-channel play manager: players, master, playback in step, group ends and the
// manager thread.
#include "core/PlayCtrlManager.h"

#include "DebugLog.h"
#include "core/EngineMessages.h"
#include "core/KVCtrl.h"
#include "core/MediaPlayCtrl.h"
#include "core/PlayCtrlEvent.h"
#include "core/SyncTimer.h"
#include "core/TimeValues.h"

#include <algorithm>

namespace {

constexpr int32_t kFlagListContinues = 0x01;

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

} // namespace

PlayCtrlManager::PlayCtrlManager(KVCtrl* engine) : m_engine(engine) {
    GinThread<PlayCtrlManager>::Start();
}

PlayCtrlManager::~PlayCtrlManager() {
    StopThread();
    CancelNextStep();
    // The players outlive the manager (the player interface deletes them after
    // it), maybe while they play: their threads, which call back into the
    // manager, end before it goes, and later events must not reach it.
    for (MediaPlayCtrl* player : m_pPlayer) {
        if (player != nullptr) {
            player->StopThreads();
            player->SetEventCallback(nullptr, nullptr);
        }
    }
    m_pPlayer = {nullptr, nullptr};
    m_nPlayerCount = 0;
}

int32_t PlayCtrlManager::StartThread() {
    GinThread<PlayCtrlManager>::Start();
    return 0;
}

int32_t PlayCtrlManager::StopThread() {
    RequestStop();
    m_wake.Raise();
    while (IsAlive()) {
        EngineSleep(1);
    }
    GinThread<PlayCtrlManager>::Stop(); // joins the ended thread
    return 0;
}

int32_t PlayCtrlManager::AddPlayer(MediaPlayCtrl* player, int32_t channel) {
    std::lock_guard lock(m_opLock);
    if (player == nullptr || channel < 0 || channel >= kChannelCount ||
        m_pPlayer[static_cast<size_t>(channel)] != nullptr) {
        return -1;
    }
    m_pPlayer[static_cast<size_t>(channel)] = player;
    player->SetEventCallback(&PlayCtrlManager::MediaEventCallback, this);
    ++m_nPlayerCount;
    return 0;
}

int32_t PlayCtrlManager::RemovePlayer(MediaPlayCtrl* player) {
    std::lock_guard lock(m_opLock);
    if (m_nPlayerCount == 0 || player == nullptr) {
        return -1;
    }
    for (MediaPlayCtrl*& slot : m_pPlayer) {
        if (slot == player) {
            player->SetEventCallback(nullptr, nullptr);
            slot = nullptr;
            --m_nPlayerCount;
            return 0;
        }
    }
    return -1;
}

void PlayCtrlManager::Post(uint32_t message, intptr_t lParam) const {
    if (m_engine != nullptr) {
        m_engine->PostToUI(message, lParam);
    }
}

bool PlayCtrlManager::InPlay(int32_t channel) const {
    const int32_t solo = m_nSolo.load();
    return (solo < 0 || solo == channel) && m_pPlayer[static_cast<size_t>(channel)] != nullptr;
}

int32_t PlayCtrlManager::SetMaster(int32_t channel) {
    std::lock_guard lock(m_opLock);
    return SetMasterLocked(channel);
}

int32_t PlayCtrlManager::SetMasterLocked(int32_t channel) {
    if (channel < 0 || channel >= kChannelCount || m_pPlayer[static_cast<size_t>(channel)] == nullptr) {
        return -1;
    }
    m_nMaster.store(channel);
    for (int32_t c = 0; c < kChannelCount; ++c) {
        if (MediaPlayCtrl* player = m_pPlayer[static_cast<size_t>(c)]) {
            player->SetMasterFlag(c == channel ? 1 : 0);
        }
    }
    return 0;
}

int32_t PlayCtrlManager::SetAudioChannel(int32_t channel) {
    std::lock_guard lock(m_opLock);
    if (channel < 0 || channel >= kChannelCount || m_pPlayer[static_cast<size_t>(channel)] == nullptr) {
        return -1;
    }
    for (int32_t c = 0; c < kChannelCount; ++c) {
        if (MediaPlayCtrl* player = m_pPlayer[static_cast<size_t>(c)]) {
            player->SetAudioEnabled(c == channel);
        }
    }
    return 0;
}

int32_t PlayCtrlManager::SetSolo(int32_t channel) {
    std::lock_guard lock(m_opLock);
    if (channel >= kChannelCount || (channel >= 0 && m_pPlayer[static_cast<size_t>(channel)] == nullptr)) {
        return -1;
    }
    m_nSolo.store(channel < 0 ? -1 : channel);
    return 0;
}

int32_t PlayCtrlManager::LowestPlayerGroup() const {
    int32_t lowest = -1;
    for (MediaPlayCtrl* player : m_pPlayer) {
        if (player == nullptr) {
            continue;
        }
        const int32_t group = player->GetGroup();
        if (group >= 0 && group <= kLargestGroup && (lowest < 0 || group < lowest)) {
            lowest = group;
        }
    }
    return lowest;
}

bool PlayCtrlManager::IsPlaying() const {
    for (int32_t c = 0; c < kChannelCount; ++c) {
        if (InPlay(c) && m_pPlayer[static_cast<size_t>(c)]->IsPlaying()) {
            return true;
        }
    }
    return false;
}

bool PlayCtrlManager::IsOpened() const {
    for (int32_t c = 0; c < kChannelCount; ++c) {
        if (InPlay(c) && m_pPlayer[static_cast<size_t>(c)]->IsOpened()) {
            return true;
        }
    }
    return false;
}

int32_t PlayCtrlManager::Play() {
    std::lock_guard lock(m_opLock);
    return PlayLocked();
}

int32_t PlayCtrlManager::PlayLocked() {
    if (IsPlaying()) {
        return 0;
    }
    const int32_t solo = m_nSolo.load();
    if (solo >= 0) {
        if (InPlay(solo)) {
            m_pPlayer[static_cast<size_t>(solo)]->Play(false);
        }
        return 0;
    }
    const int32_t group = LowestPlayerGroup();
    if (group >= m_nCurGroup.load()) {
        m_nCurGroup.store(group);
    }
    // The clock waits for every registered player: each one that cannot start
    // releases its share itself.
    SyncTimer::SetPending(m_nPlayerCount);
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
    while (SyncTimer::GetPending() > 0) {
        EngineSleep(1);
    }
    SyncTimer::Start();
    SyncTimer::SetStartEvent();
    return 0;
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

void PlayCtrlManager::CancelNextStep() {
    std::lock_guard lock(m_stepLock);
    m_nPending.store(0);
    m_nextStep.store(kStepNone);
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
                m_seekStart.store(std::min(clip.start, m_seekStart.load()));
                DebugPrint("PlayCtrlManager::SeekList Channels have different start time \n");
            }
        } else {
            DebugPrint("PlayCtrlManager::SeekList Channel %d has no index %d clip , real index %d \n", c + 1,
                       index, entry.clipIndex[c]);
        }
        if (MediaPlayCtrl* player = m_pPlayer[static_cast<size_t>(c)]) {
            player->SetGroup(entry.group);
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
            player->SeekToTime(target, true, m_nCurGroup.load());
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
    const bool valid = from >= 0 && from <= to && to < m_list.GetEntryCount() &&
                       entries[static_cast<size_t>(from)].group == entries[static_cast<size_t>(to)].group;
    bool ranged = false;
    for (int32_t c = 0; c < kChannelCount; ++c) {
        MediaPlayCtrl* player = m_pPlayer[static_cast<size_t>(c)];
        if (player == nullptr) {
            continue;
        }
        if (valid) {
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
    if (m_nSolo.load() < 0) {
        SyncTimer::SetSpeed(m_nSpeed.load());
    }
}

void PlayCtrlManager::SetSpeed(int32_t index) {
    std::lock_guard lock(m_opLock);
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

int32_t PlayCtrlManager::GetUserData(int32_t index, uint32_t** blockIndex, uint32_t* indexBytes,
                                     uint8_t** data, uint32_t* dataBytes) {
    std::lock_guard lock(m_opLock);
    const int32_t channel = m_nMaster.load();
    MediaPlayCtrl* master = m_pPlayer[static_cast<size_t>(channel)];
    if (index < 0 || index >= m_list.GetEntryCount() || master == nullptr) {
        return -1;
    }
    const _channel_info& entry = m_list.GetEntryList()[static_cast<size_t>(index)];
    return master->LoadUserData(entry.clipIndex[channel], blockIndex, indexBytes, data, dataBytes);
}

bool PlayCtrlManager::GetGPSRange(std::vector<_GpsValEntry>& out, int32_t from, int32_t count) {
    std::lock_guard lock(m_opLock);
    const int32_t entryCount = m_list.GetEntryCount();
    if (from < 0 || count < 1 || count > entryCount - from) {
        return false;
    }
    const std::vector<_channel_info>& entries = m_list.GetEntryList();
    const _channel_info& first = entries[static_cast<size_t>(from)];
    const uint32_t channel = first.FirstChannel();
    MediaPlayCtrl* player = m_pPlayer[channel];
    if (player == nullptr) {
        return false;
    }
    int32_t clips = 1;
    while (clips < count && entries[static_cast<size_t>(from + clips)].mask == first.mask) {
        ++clips;
    }
    out = player->GetGPSData(first.clipIndex[channel], clips);
    return !out.empty();
}

int32_t PlayCtrlManager::ReservedOp(int32_t /*value*/) {
    return -1;
}

void PlayCtrlManager::MediaEventCallback(MediaPlayCtrl* player, int32_t event, void* /*parameter*/,
                                         int32_t /*channel*/, void* context) {
    auto* self = static_cast<PlayCtrlManager*>(context);
    if (self == nullptr) {
        return;
    }
    switch (event) {
    case EV_LIST_CONTINUES:
        self->m_nFlags.fetch_or(kFlagListContinues);
        break;
    case EV_GROUP_END:
    case EV_PLAY_END:
        self->OnPlayEnded(player);
        break;
    default:
        break;
    }
}

// Runs on the reporting player's thread. Only the report of the last started
// player goes on, and it only says what the manager thread is to do: that thread
// stops the players' threads before it moves them.
void PlayCtrlManager::OnPlayEnded(MediaPlayCtrl* player) {
    std::lock_guard lock(m_stepLock);
    // A report that no Play is waiting for (a player that was not started) leaves the count alone.
    int32_t pending = m_nPending.load();
    do {
        if (pending <= 0) {
            return;
        }
    } while (!m_nPending.compare_exchange_weak(pending, pending - 1));
    if (pending != 1) {
        return;
    }
    SyncTimer::Stop();
    if (m_bLoop.load()) {
        SetNextStep(kStepLoop);
        return;
    }
    const int32_t group = m_nCurGroup.load();
    if (group < m_nLastGroup.load()) {
        if ((m_nFlags.load() & kFlagListContinues) == 0) {
            m_nCurGroup.store(group + 1);
            m_nNextSpeed.store(m_nSpeed.load());
            SetNextStep(kStepNextGroup);
            return;
        }
        const ListFileInfo* item = player != nullptr ? player->GetCurrentEntry() : nullptr;
        if (item != nullptr) {
            m_recoverIndex.store(static_cast<int32_t>(item->listIndex));
            m_recoverStart.store(item->start);
            SetNextStep(kStepRecover);
            return;
        }
        Post(WM_PLAYER_END, 0);
        return;
    }
    ResetClock(m_list.GetEntryStartTime(m_list.GetEntryCount() - 1) * 1000);
    Post(WM_PLAYER_END, 0);
}

void PlayCtrlManager::SetNextStep(NextStep step) {
    m_nextStep.store(step);
    m_wake.Raise();
}

// Sleeps until a player's end asks for a step or the thread is stopped: nothing
// wakes it while the players are paused, stopped or simply playing.
void PlayCtrlManager::ThreadFunction(PlayCtrlManager* /*self*/) {
    while (!StopRequested()) {
        bool busy = false;
        // try_lock: an operation in progress is waited for by looking again
        // shortly, so this thread keeps waiting through the engine's time source.
        if (m_nextStep.load() != kStepNone) {
            if (m_opLock.try_lock()) {
                std::lock_guard lock(m_opLock, std::adopt_lock);
                const auto step = static_cast<NextStep>(m_nextStep.exchange(kStepNone));
                if (step != kStepNone) {
                    RunNextStep(step);
                }
            } else {
                busy = true;
            }
        }
        EngineWait(m_wake, 1, busy ? 1 : -1);
    }
}

void PlayCtrlManager::RunNextStep(NextStep step) {
    for (MediaPlayCtrl* player : m_pPlayer) {
        if (player != nullptr) {
            player->StopThreads();
        }
    }
    switch (step) {
    case kStepNextGroup: {
        DebugPrint("PlayCtrlManager::ThreadFunction(PlayCtrlManager *data)  Play Next Group \n");
        const int32_t group = m_nCurGroup.load();
        const int32_t index = m_list.FindGroupIndex(group);
        SeekListLocked(index);
        Post(WM_PLAYER_INDEX, index);
        SyncTimer::Reset(m_list.GetGroupStartTime(group) * 1000);
        SyncTimer::SetSpeed(m_nNextSpeed.load());
        PlayLocked();
        break;
    }
    case kStepLoop: {
        const int32_t from = m_nLoopFrom.load();
        SeekListLocked(from);
        SeekTimeLocked(0);
        SyncTimer::Reset(m_list.GetEntryStartTime(from) * 1000);
        SyncTimer::SetSpeed(m_nSpeed.load());
        // Announced whichever player ended last, so the user interface always
        // follows the jump back.
        Post(WM_PLAYER_INDEX, from);
        DebugPrint("PlayCtrlManager::MediaEventCallback Play Recyclic index %d \n", from);
        PlayLocked();
        break;
    }
    case kStepRecover:
        SeekListLocked(m_recoverIndex.load());
        SeekTimeLocked(0);
        ResetClock(m_recoverStart.load() * 1000);
        Post(WM_PLAYER_END, 0);
        break;
    case kStepNone:
        break;
    }
}
