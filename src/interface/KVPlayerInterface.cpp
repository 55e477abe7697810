/*
 * Carries out the player interface's calls for the engine, its two channel players and the manager
 * that drives them. KV_Create makes an engine and KV_InitPlayer builds the manager, players and
 * job list around it and publishes them in one process-wide module. Later player calls ignore
 * their handle and go through that module, so they answer with a neutral or error value until
 * KV_InitPlayer has run and again after KV_ReleasePlayer. KV_Destroy must come last, as the
 * players use the engine's outputs.
 */
#include "KVPlayerInterface.h"

#include "CardJobControl.h"
#include "DebugLog.h"
#include "KVEngine.h"
#include "KVPlayerModule.h"
#include "PlayManagerJobList.h"
#include "core/MediaPlayCtrl.h"
#include "core/PlayCtrlManager.h"

#include <new>

namespace {

constexpr int32_t kSilentAttenuation = -10000;
constexpr int32_t kLoudestLevel = 10;
constexpr int32_t kAttenuationPerLevel = 200;

PlayCtrlManager* Manager() {
    return PlayerModule().manager;
}

KVEngine* CurrentEngine() {
    return PlayerModule().engine;
}

} // namespace

// Built at the first call and shared by the whole process, which is why there is one current
// engine and one set of players.
KVPlayerModule& PlayerModule() {
    static KVPlayerModule module;
    return module;
}

// Steps evenly between the ends: level 9 gives (9 - 10) * 200 = -200 and level 1 gives -1800.
// Level 0 and below drop straight to -10000, and 10 and above give 0.
int32_t VolumeLevelToAttenuation(int32_t level) {
    if (level <= 0) {
        return kSilentAttenuation;
    }
    if (level >= kLoudestLevel) {
        return 0;
    }
    return (level - kLoudestLevel) * kAttenuationPerLevel;
}

// --- engine ---

KVEngineHandle KV_Create() {
    // Gives null when memory runs out. The caller owns the engine and hands it back through
    // KV_Destroy.
    return new (std::nothrow) KVEngine;
}

// Releases the players first, then stops the engine, then deletes it. An engine that is not the
// current one leaves the players alone.
void KV_Destroy(KVEngineHandle engine) {
    if (engine == nullptr) {
        return;
    }
    // The players hold the engine's outputs and the manager reports through it.
    if (engine == CurrentEngine()) {
        KV_ReleasePlayer();
    }
    engine->Stop();
    delete engine;
}

void KV_SetNotifyWindow(KVEngineHandle engine, WindowHandle window, WindowHandle) {
    if (engine != nullptr) {
        engine->SetNotifyWindow(window);
    }
}

void KV_SetViewWindows(KVEngineHandle engine, VideoView* channel0, VideoView* channel1) {
    if (engine != nullptr) {
        engine->SetViewWindows(channel0, channel1);
    }
}

int32_t KV_SetSourcePath(KVEngineHandle engine, const std::string& path) {
    if (engine == nullptr) {
        return 0;
    }
    // The worker lets go of its last job before the engine moves to another source.
    engine->Worker().Close();
    return engine->SetSourcePath(path) ? 1 : 0;
}

std::string KV_GetSourcePath(KVEngineHandle engine) {
    return engine != nullptr ? engine->GetSourcePath() : std::string();
}

void KV_StopEngine(KVEngineHandle engine) {
    if (engine != nullptr) {
        StopEngineAndJobs(*engine, engine->Worker());
    }
}

void KV_SetSpeedTestRunning(KVEngineHandle engine, uint8_t running) {
    if (engine != nullptr) {
        engine->CardTools().SetSpeedTestRunning(running);
    }
}

KVPlayerHandle KV_InitPlayer(KVEngineHandle engine) {
    KVPlayerModule& module = PlayerModule();
    if (engine == nullptr) {
        return nullptr;
    }
    // A second call makes nothing new and does not look at which engine it was given. To attach
    // players to another engine, call KV_ReleasePlayer first.
    if (module.manager != nullptr) {
        return module.players[0];
    }
    auto manager = std::unique_ptr<PlayCtrlManager>(new (std::nothrow) PlayCtrlManager(engine));
    if (manager == nullptr) {
        return nullptr;
    }
    // Missing outputs are only traced; the players are still created.
    if (!engine->CreateChannels()) {
        DebugPrint("KV_InitPlayer: the engine's channel outputs are incomplete\n");
    }
    // Owned locally until all parts exist, so an early return frees what was made and leaves the
    // module empty.
    std::array<std::unique_ptr<MediaPlayCtrl>, 2> players;
    for (uint32_t channel = 0; channel < players.size(); ++channel) {
        players[channel].reset(new (std::nothrow) MediaPlayCtrl(engine, channel, manager.get()));
        if (players[channel] == nullptr) {
            return nullptr;
        }
        const int c = static_cast<int>(channel);
        // Each player is tied to the outputs and buffers of the channel with its own number.
        players[channel]->SetVideoCtx(engine->GetVideoContext(c));
        players[channel]->SetBuffers(engine->GetVideoBuffer(c), engine->GetAudioBuffer(c));
        manager->AddPlayer(players[channel].get(), c);
    }
    manager->SetMaster(0);

    std::array<MediaPlayCtrl*, 2> raw{players[0].get(), players[1].get()};
    auto jobList = std::make_unique<PlayManagerJobList>(*manager, raw);
    // The worker gets a plain pointer while the module keeps the ownership, so KV_ReleasePlayer
    // has to take it back before the list is freed.
    engine->Worker().SetPlayList(jobList.get());
    {
        // All pointers are set under one lock, so a card event sees either the complete set or
        // none of it.
        std::lock_guard guard(module.lock);
        module.engine = engine;
        module.manager = manager.release();
        module.players = {players[0].release(), players[1].release()};
        module.jobList = std::move(jobList);
    }
    return module.players[0];
}

// Detaches everything from the module first and tears it down afterwards. A second call finds only
// null pointers and does nothing.
void KV_ReleasePlayer() {
    KVPlayerModule& module = PlayerModule();
    KVEngine* engine = nullptr;
    PlayCtrlManager* manager = nullptr;
    std::array<MediaPlayCtrl*, 2> players{};
    std::unique_ptr<PlayManagerJobList> jobList;
    {
        // Held just for the swap: the wait for a job below can be long, and a card event arriving
        // meanwhile must not be blocked by it. It finds null pointers and does nothing.
        std::lock_guard guard(module.lock);
        engine = module.engine;
        manager = module.manager;
        players = module.players;
        jobList = std::move(module.jobList);
        module.engine = nullptr;
        module.manager = nullptr;
        module.players = {nullptr, nullptr};
    }
    if (engine != nullptr) {
        // A running job reads the play list; it ends before the list goes, even
        // one that outlasts the worker's usual stop time-out.
        engine->Worker().Stop(CMyThread::kInfinite);
        engine->Worker().Close();
        // Cleared once the job has ended; the list itself is freed when this function returns.
        engine->Worker().SetPlayList(nullptr);
    }
    // The manager goes before the players whose plain pointers it was given.
    delete manager;
    for (MediaPlayCtrl* player : players) {
        delete player;
    }
}

// --- source and play list ---

void KV_SetSourceType(KVPlayerHandle, int32_t type) {
    // Without a manager the call is ignored; functions with a result return -1, false, null or an
    // empty list instead.
    if (PlayCtrlManager* manager = Manager()) {
        manager->SetSourceType(type);
    }
}

int32_t KV_LoadFile(KVPlayerHandle, const std::string& path) {
    PlayCtrlManager* manager = Manager();
    return manager != nullptr ? manager->LoadFile(path) : -1;
}

int32_t KV_Open(KVPlayerHandle, const std::string& folder) {
    PlayCtrlManager* manager = Manager();
    return manager != nullptr ? manager->Open(folder) : -1;
}

int32_t KV_OpenFolder(KVPlayerHandle, std::vector<std::string> paths) {
    PlayCtrlManager* manager = Manager();
    return manager != nullptr ? manager->OpenFolder(std::move(paths)) : -1;
}

std::vector<std::string> KV_GetSkippedFiles(KVPlayerHandle) {
    PlayCtrlManager* manager = Manager();
    // An empty list can also mean that there is no manager.
    return manager != nullptr ? manager->GetSkippedFiles() : std::vector<std::string>{};
}

int32_t KV_Close(KVPlayerHandle) {
    PlayCtrlManager* manager = Manager();
    return manager != nullptr ? manager->Close() : -1;
}

const std::vector<_channel_info>* KV_GetEntryList(KVPlayerHandle) {
    PlayCtrlManager* manager = Manager();
    // Hands out a pointer instead of a copy, so it must not be used after KV_ReleasePlayer has
    // deleted the manager.
    return manager != nullptr ? &manager->GetEntryList() : nullptr;
}

const uint8_t* KV_GetFirstEntry(KVPlayerHandle, const _channel_info** entry) {
    PlayCtrlManager* manager = Manager();
    return manager != nullptr ? manager->GetFirstEntry(entry) : nullptr;
}

const uint8_t* KV_GetNextEntry(KVPlayerHandle, int32_t unused, const _channel_info** entry) {
    PlayCtrlManager* manager = Manager();
    return manager != nullptr ? manager->GetNextEntry(unused, entry) : nullptr;
}

// --- playback ---

bool KV_Play(KVPlayerHandle) {
    PlayCtrlManager* manager = Manager();
    if (manager == nullptr) {
        return false;
    }
    // Manager and engine are published and cleared together, so a manager found here means that
    // there is a current engine too. The engine learns the state before the manager starts the
    // players.
    CurrentEngine()->SetPlayState(KVCtrl::kPlayPlaying);
    manager->Play();
    // The manager starts what it can and says nothing; the players tell.
    return manager->IsPlaying();
}

void KV_Pause(KVPlayerHandle) {
    if (PlayCtrlManager* manager = Manager()) {
        // As in KV_Play, the engine's state changes before the manager acts.
        CurrentEngine()->SetPlayState(KVCtrl::kPlayPaused);
        manager->Pause();
    }
}

void KV_Stop(KVPlayerHandle) {
    if (PlayCtrlManager* manager = Manager()) {
        CurrentEngine()->SetPlayState(KVCtrl::kPlayStopped);
        manager->Stop();
    }
}

bool KV_IsPlaying(KVPlayerHandle) {
    PlayCtrlManager* manager = Manager();
    return manager != nullptr && manager->IsPlaying();
}

bool KV_IsOpened(KVPlayerHandle) {
    PlayCtrlManager* manager = Manager();
    return manager != nullptr && manager->IsOpened();
}

int32_t KV_SeekTime(KVPlayerHandle, int32_t frame) {
    PlayCtrlManager* manager = Manager();
    return manager != nullptr ? manager->SeekTime(frame) : -1;
}

int32_t KV_SeekList(KVPlayerHandle, int32_t index) {
    PlayCtrlManager* manager = Manager();
    return manager != nullptr ? manager->SeekList(index) : -1;
}

int32_t KV_SetLoopRange(KVPlayerHandle, int32_t first, int32_t last) {
    PlayCtrlManager* manager = Manager();
    return manager != nullptr ? manager->SetLoopRange(first, last) : -1;
}

void KV_SetSpeed(KVPlayerHandle, int32_t index) {
    PlayCtrlManager* manager = Manager();
    // The index is checked before it is used on the table; an invalid one changes neither the
    // engine nor the manager.
    if (manager == nullptr || !IsValidSpeedIndex(index)) {
        return;
    }
    // The engine takes the code from the table, while the manager takes the index itself.
    CurrentEngine()->SetSpeedCode(SpeedCodeTable[index]);
    manager->SetSpeed(index);
}

int32_t KV_GetUserData(KVPlayerHandle, int32_t index, uint32_t** blockIndex, uint32_t* indexBytes,
                       uint8_t** data, uint32_t* dataBytes) {
    PlayCtrlManager* manager = Manager();
    return manager != nullptr ? manager->GetUserData(index, blockIndex, indexBytes, data, dataBytes) : -1;
}

bool KV_GetGpsRange(KVPlayerHandle, std::vector<_GpsValEntry>& out, int32_t first, int32_t count) {
    PlayCtrlManager* manager = Manager();
    // Without a manager the caller's vector is left as it was.
    return manager != nullptr && manager->GetGPSRange(out, first, count);
}

int32_t KV_ReservedOp(KVPlayerHandle, int32_t value) {
    PlayCtrlManager* manager = Manager();
    return manager != nullptr ? manager->ReservedOp(value) : -1;
}

// --- views, sound and snapshots ---

void KV_SetDisplayMode(KVPlayerHandle, int32_t mode) {
    // The view settings need only the engine, so they bypass the manager.
    if (KVEngine* engine = CurrentEngine()) {
        engine->SetDisplayMode(mode);
    }
}

void KV_SetDisplaySize(KVPlayerHandle, int32_t size) {
    if (KVEngine* engine = CurrentEngine()) {
        engine->SetDisplaySize(size);
    }
}

void KV_SetAspectMode(KVPlayerHandle, int32_t mode) {
    if (KVEngine* engine = CurrentEngine()) {
        engine->SetAspectMode(mode);
    }
}

void KV_SetChannelRotate(KVPlayerHandle, int32_t channel, int32_t orientation) {
    if (KVEngine* engine = CurrentEngine()) {
        engine->SetChannelRotate(channel, orientation);
    }
}

void KV_RefreshViews(KVPlayerHandle) {
    if (KVEngine* engine = CurrentEngine()) {
        engine->RefreshViews();
    }
}

void KV_SetVolume(KVPlayerHandle, int32_t level) {
    if (KVEngine* engine = CurrentEngine()) {
        // Both channels get the same attenuation; the interface has no separate level for each.
        const int32_t attenuation = VolumeLevelToAttenuation(level);
        engine->SetVolume(0, attenuation);
        engine->SetVolume(1, attenuation);
    }
}

int32_t KV_TakeSnapshot(KVPlayerHandle, int32_t namingMode, int32_t value2, int32_t value3,
                        const std::string& path) {
    KVEngine* engine = CurrentEngine();
    // Passes the request on without asking whether another is waiting; KV_SetOsd does ask.
    return engine != nullptr ? engine->RequestSnapshot(namingMode, value2, value3, path) : 0;
}

int32_t KV_SetOsd(KVPlayerHandle player, uint32_t namingMode, uint32_t value2, uint32_t value3,
                  const std::string& path) {
    KVEngine* engine = CurrentEngine();
    // A request made while a snapshot is still pending is dropped with 0, so it cannot disturb the
    // waiting one.
    if (engine == nullptr || engine->SnapshotPending()) {
        return 0;
    }
    return KV_TakeSnapshot(player, static_cast<int32_t>(namingMode), static_cast<int32_t>(value2),
                           static_cast<int32_t>(value3), path);
}

bool KV_SnapshotPending(KVPlayerHandle) {
    const KVEngine* engine = CurrentEngine();
    return engine != nullptr && engine->SnapshotPending();
}

uint32_t KV_SnapshotFailures(KVPlayerHandle) {
    const KVEngine* engine = CurrentEngine();
    // 0 means no failures counted or no current engine.
    return engine != nullptr ? engine->SnapshotFailures() : 0;
}

// The user interface passes these at start-up; nothing in the engine depends on them.
void KV_SetViewFlags(KVPlayerHandle, int32_t, int32_t) {}
void KV_SetSourceKind(KVPlayerHandle, char) {}
