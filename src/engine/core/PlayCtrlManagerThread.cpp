// Two-channel play manager: the players' end reports and the manager thread's next steps.
#include "DebugLog.h"
#include "core/EngineMessages.h"
#include "core/MediaPlayCtrl.h"
#include "core/PlayCtrlEvent.h"
#include "core/PlayCtrlManager.h"
#include "core/SyncTimer.h"
#include "core/TimeValues.h"

namespace {

constexpr int32_t kFlagListContinues = 0x01;

} // namespace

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

void PlayCtrlManager::CancelNextStep() {
    std::lock_guard lock(m_stepLock);
    m_nPending.store(0);
    m_nextStep.store(kStepNone);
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
                std::unique_lock lock(m_opLock, std::adopt_lock);
                const auto step = static_cast<NextStep>(m_nextStep.exchange(kStepNone));
                if (step != kStepNone) {
                    RunNextStep(step, lock);
                }
            } else {
                busy = true;
            }
        }
        EngineWait(m_wake, 1, busy ? 1 : -1);
    }
}

void PlayCtrlManager::RunNextStep(NextStep step, std::unique_lock<std::mutex>& lock) {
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
        PlayFromStep(lock);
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
        PlayFromStep(lock);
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
