#pragma once

#include "GinThread.h"
#include "core/ChannelInfo.h"
#include "core/EngineTimeSource.h"
#include "core/GpsValEntry.h"
#include "core/PlayList.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class KVCtrl;
class MediaPlayCtrl;

// Keeps the two camera channels playing together. It holds the cameras' shared play list,
// drives the two channel players against the one shared play clock, chooses the
// master channel (whose position, sound and reports the user interface follows)
// and, on a thread of its own, moves playback on to the next group, back to the
// start of a loop range, or ends it with WM_PLAYER_END.
//
// Threads: the operations are called on the user interface's thread; the players'
// events arrive on their threads (MediaEventCallback) and only set words that the
// manager thread acts on. Operations and the manager thread's steps exclude one
// another through one lock, so a group end and a user's stop or seek never
// interleave; the event callback never takes it, so a player's thread never waits
// for the user interface.
class PlayCtrlManager : public GinThread<PlayCtrlManager> {
public:
    static constexpr int32_t kChannelCount = 2;
    // Source types, as the players take them.
    static constexpr int32_t kSourceFiles = PlayList::kSourceFiles;
    static constexpr int32_t kSourceCard = PlayList::kSourceCard;
    // Group numbers a player reports that count as a group.
    static constexpr int32_t kLargestGroup = 16'777'214;

    // Reports go through `engine` (null: nothing is posted). Starts the manager thread.
    explicit PlayCtrlManager(KVCtrl* engine = nullptr);
    // Stops the manager thread; the players are forgotten, not deleted.
    ~PlayCtrlManager() override;
    PlayCtrlManager(const PlayCtrlManager&) = delete;
    PlayCtrlManager& operator=(const PlayCtrlManager&) = delete;

    // --- players and thread ---
    // -1 for a channel other than 0 or 1 or one already taken; otherwise the
    // player is registered with the manager's event callback: 0.
    int32_t AddPlayer(MediaPlayCtrl* player, int32_t channel);
    // -1 when the player is not registered; 0.
    int32_t RemovePlayer(MediaPlayCtrl* player);
    int32_t StartThread();
    int32_t StopThread();

    // --- source and play list ---
    // 1 recording files, 2 memory card; passed on to each player.
    void SetSourceType(int32_t type);
    int32_t GetSourceType() const { return m_nSourceType.load(); }
    // Files: the list is rebuilt from the folder's ".zeb" and ".avi" files (an
    // empty path or a folder without them gives 0 and leaves the players' lists
    // alone). Card: completes the entries that CheckKVFileEntry made. Returns the
    // number of entries.
    int32_t Open(const std::string& folder);
    // Files only (else 0): one folder path opens as Open does; otherwise the
    // paths that name existing files are the recordings. Returns the entry count.
    int32_t OpenFolder(std::vector<std::string> paths);
    // Builds (files) or completes (card) the list, orders, groups and aligns it
    // and gives each player its channel's clips. Returns the entry count.
    int32_t LoadFileList(const std::vector<RecordingFile>& files);
    // Rebuilds the list from the card reader's table (QDiskSystem::Instance):
    // one entry per clip file with the main camera's clip and the sub camera's
    // clip stored behind it. Numbers the table entries, sets their window size
    // for the reader and adds a "SLAV" entry per sub clip, so that players can
    // open it by name. Call while the players are closed.
    void CheckKVFileEntry();
    // Each player loads the single recording (outside the play list). 0.
    int32_t LoadFile(const std::string& path);
    // Closes each player and empties its list; the play list stays. 0.
    int32_t Close();
    int32_t GetSourceKind() const { return m_list.GetSourceKind(); }
    // The recording files that the last open of files passed over because they
    // hold nothing the players can play.
    std::vector<std::string> GetSkippedFiles();

    // The play list; valid until it is rebuilt.
    const std::vector<_channel_info>& GetEntryList() const { return m_list.GetEntryList(); }
    int32_t GetEntryCount() const { return m_list.GetEntryCount(); }
    // The 32-byte head of each entry in turn (see PlayList::GetNextEntry).
    const uint8_t* GetFirstEntry(const _channel_info** entry);
    const uint8_t* GetNextEntry(int32_t unused, const _channel_info** entry);
    int64_t GetGroupStartTime(int32_t group) const { return m_list.GetGroupStartTime(group); }
    int64_t GetEntryStartTime(int32_t index) const { return m_list.GetEntryStartTime(index); }
    int32_t FindGroupIndex(int32_t group) const { return m_list.FindGroupIndex(group); }
    int32_t GetLastGroup() const { return m_nLastGroup.load(); }

    // --- master and channels ---
    // -1 for a channel without a player; otherwise it becomes the master. 0.
    int32_t SetMaster(int32_t channel);
    int32_t GetMaster() const { return m_nMaster.load(); }
    // Sound from this channel's player only; -1 for a channel without a player.
    int32_t SetAudioChannel(int32_t channel);
    // -1 both channels; otherwise the operations act on that channel's player only.
    int32_t SetSolo(int32_t channel);
    int32_t GetSolo() const { return m_nSolo.load(); }
    int32_t GetSpeed() const { return m_nSpeed.load(); }
    int32_t GetCurrentGroup() const { return m_nCurGroup.load(); }

    // --- playback ---
    // Starts every player that can play the current group, both released
    // together on the play clock. 0 (also when nothing started).
    int32_t Play();
    int32_t Pause();
    // Stops the players and puts the clock on the start of the current clip. 0.
    int32_t Stop();
    // Puts both players on the entry (a player whose channel has none is put on
    // its channel's next clip) and the clock on the earliest start of its clips;
    // the first present channel becomes the master. -1 for an index outside the list.
    int32_t SeekList(int32_t index);
    // A frame of the master's current clip; the other player follows to the same time. 0.
    int32_t SeekTime(int32_t frame);
    // Plays entries from..to of one group over and over; anything else clears
    // the loop ((-1, -1) does so on purpose). 0.
    int32_t SetLoopRange(int32_t from, int32_t to);
    // Speed index 0..8; another value or the current one changes nothing.
    void SetSpeed(int32_t index);
    bool IsPlaying() const;
    bool IsOpened() const;
    bool IsLoopOn() const { return m_bLoop.load(); }

    // --- data of the recordings ---
    // The user-data blocks of the master channel's clip of an entry
    // (MediaPlayCtrl::LoadUserData); -1 for a bad index or without a master player.
    int32_t GetUserData(int32_t index, uint32_t** blockIndex, uint32_t* indexBytes, uint8_t** data,
                        uint32_t* dataBytes);
    // The GPS samples of the clips of `count` entries from `from` that have entry
    // from's channel mask (counting stops at the first that differs), read by the
    // player of its first channel. False for a bad range or no samples.
    bool GetGPSRange(std::vector<_GpsValEntry>& out, int32_t from, int32_t count);
    // The reserved operation of the player interface: -1.
    int32_t ReservedOp(int32_t value);

    // Both players' event callback; context is the manager.
    static void MediaEventCallback(MediaPlayCtrl* player, int32_t event, void* parameter, int32_t channel,
                                   void* context);

protected:
    void ThreadFunction(PlayCtrlManager* self) override;

private:
    // What the manager thread does next, requested by the last player to end.
    enum NextStep : int32_t {
        kStepNone = 0,
        kStepNextGroup = 1, // seek the first entry of m_nCurGroup and play
        kStepLoop = 2,      // seek the loop range's first entry and play
        kStepRecover = 3,   // stand on a player's current entry, then WM_PLAYER_END
    };

    // The operations without the lock, for the manager thread's steps.
    int32_t OpenLocked(const std::string& folder);
    int32_t LoadFileListLocked(const std::vector<RecordingFile>& files);
    int32_t SetMasterLocked(int32_t channel);
    int32_t PlayLocked();
    // The manager thread's play: the wait for the players' start (a few hundred
    // ms) does not hold the lock, so that the window's calls go on meanwhile.
    void PlayFromStep(std::unique_lock<std::mutex>& lock);
    // Starts the players; true when the clock then waits for them (WaitForPlayers).
    bool StartPlayersLocked();
    // Waits until every started player is ready to play.
    static void WaitForPlayers();
    // Starts the clock and lets the waiting players go.
    static void ReleasePlayers();
    int32_t SeekListLocked(int32_t index);
    int32_t SeekTimeLocked(int32_t frame);
    void RunNextStep(NextStep step, std::unique_lock<std::mutex>& lock);
    // Asks the manager thread for a step and wakes it.
    void SetNextStep(NextStep step);
    // Puts the clock on ms at the speed the players play at (Reset alone goes back
    // to normal speed); with a solo channel the clock stays at normal speed.
    void ResetClock(int64_t ms);
    // A stop, a seek or a close by the user: group ends reported from now on
    // (also by the players being stopped) start nothing.
    void CancelNextStep();
    void OnPlayEnded(MediaPlayCtrl* player);
    // The lowest group that a player stands on; -1 when none does.
    int32_t LowestPlayerGroup() const;
    // The players the operations act on: both, or the solo channel's.
    bool InPlay(int32_t channel) const;
    void Post(uint32_t message, intptr_t lParam) const;

    KVCtrl* const m_engine;
    std::array<MediaPlayCtrl*, kChannelCount> m_pPlayer{nullptr, nullptr};
    int32_t m_nPlayerCount = 0;
    std::atomic<int32_t> m_nSpeed{4};
    std::atomic<int32_t> m_nMaster{0};
    std::atomic<int32_t> m_nSolo{-1};
    std::atomic<int32_t> m_nSourceType{kSourceCard};
    PlayList m_list;
    std::atomic<int32_t> m_nCurGroup{-1};
    std::atomic<int32_t> m_nLastGroup{0};
    std::atomic<int64_t> m_seekStart{0};
    // Players started by the last Play that have not reported their end yet.
    std::atomic<int32_t> m_nPending{0};
    // Bit 0: some player has reported EV_LIST_CONTINUES since Play was last called.
    std::atomic<int32_t> m_nFlags{0};
    std::atomic<int32_t> m_nextStep{kStepNone};
    // Raised for a next step and for a stop of the manager thread.
    WakeSignal m_wake;
    std::atomic<int32_t> m_nNextSpeed{4};
    std::atomic<int32_t> m_recoverIndex{0};
    std::atomic<int64_t> m_recoverStart{0};
    std::atomic<bool> m_bLoop{false};
    std::atomic<int32_t> m_nLoopFrom{0};
    // Held by every operation and by the manager thread's steps (except while a
    // step waits for the players' start).
    mutable std::mutex m_opLock;
    // Makes a player's end report (count and next step) and a cancel exclude each
    // other, so that a stop never lands between the two and is undone. Held briefly.
    std::mutex m_stepLock;
};
