// Two-channel play manager: players, master and channels, and the recordings' data.
#include "core/PlayCtrlManager.h"

#include "core/KVCtrl.h"
#include "core/MediaPlayCtrl.h"

// Keeps up to two borrowed players in slots indexed by channel, passes the master and sound
// choices on to them, and answers queries about the recordings. The public setters and data
// queries take m_opLock, while IsPlaying and IsOpened read the slots without it. A channel needs a
// player from AddPlayer before it can become master, sound or solo channel. Data queries turn a
// play list entry into one channel's clip index and hand that to the channel's player.
PlayCtrlManager::PlayCtrlManager(KVCtrl* engine) : m_engine(engine) {
    // Started in the body, when the members are already initialised, since the new thread may use
    // them at once.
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

int32_t PlayCtrlManager::AddPlayer(MediaPlayCtrl* player, int32_t channel) {
    std::lock_guard lock(m_opLock);
    if (player == nullptr || channel < 0 || channel >= kChannelCount ||
        m_pPlayer[static_cast<size_t>(channel)] != nullptr) {
        return -1;
    }
    m_pPlayer[static_cast<size_t>(channel)] = player;
    // The slot is filled first, so an event raised right after registration already finds the
    // player in place.
    player->SetEventCallback(&PlayCtrlManager::MediaEventCallback, this);
    ++m_nPlayerCount;
    return 0;
}

int32_t PlayCtrlManager::RemovePlayer(MediaPlayCtrl* player) {
    std::lock_guard lock(m_opLock);
    if (m_nPlayerCount == 0 || player == nullptr) {
        return -1;
    }
    // A reference to the slot, so that assigning null below empties the array element and not a
    // copy.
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

// With solo -1 both channels pass; with solo 1 channel 0 fails even when it has a player. The
// channel indexes the array unchecked, so callers must pass 0 or 1.
bool PlayCtrlManager::InPlay(int32_t channel) const {
    const int32_t solo = m_nSolo.load();
    return (solo < 0 || solo == channel) && m_pPlayer[static_cast<size_t>(channel)] != nullptr;
}

int32_t PlayCtrlManager::SetMaster(int32_t channel) {
    std::lock_guard lock(m_opLock);
    return SetMasterLocked(channel);
}

// The caller must hold m_opLock: std::mutex is not recursive, so code already under the lock calls
// this instead of SetMaster.
int32_t PlayCtrlManager::SetMasterLocked(int32_t channel) {
    if (channel < 0 || channel >= kChannelCount || m_pPlayer[static_cast<size_t>(channel)] == nullptr) {
        return -1;
    }
    // Stored only after the checks, so a refused call keeps the previous master.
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
    // Both players are told, which switches the previous channel's sound off in the same pass. The
    // master stays as it is.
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
    // Any negative channel is stored as -1, the one value that GetSolo reports for both channels.
    m_nSolo.store(channel < 0 ? -1 : channel);
    return 0;
}

// Looks at both players whatever the solo channel is. Groups 5 and 3 give 3; -1 and 7 give 7,
// because a group outside 0..kLargestGroup is passed over.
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

int32_t PlayCtrlManager::GetUserData(int32_t index, uint32_t** blockIndex, uint32_t* indexBytes,
                                     uint8_t** data, uint32_t* dataBytes) {
    std::lock_guard lock(m_opLock);
    const int32_t channel = m_nMaster.load();
    // The slot can be empty: the master starts as channel 0 before a player is added, and
    // RemovePlayer leaves m_nMaster unchanged.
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
    // Subtracting avoids the overflow that from + count could cause. With 10 entries, from 8
    // allows a count of 2 but not 3; from 12 leaves -2, so every count is refused.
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
    // The player gets only a first clip and a number of clips, so the run ends where the channels
    // change: masks 3, 3, 1 with count 3 give 2 clips.
    while (clips < count && entries[static_cast<size_t>(from + clips)].mask == first.mask) {
        ++clips;
    }
    // Replaces what the caller had in out, even when no samples are found; the earlier returns
    // leave it untouched.
    out = player->GetGPSData(first.clipIndex[channel], clips);
    return !out.empty();
}

int32_t PlayCtrlManager::ReservedOp(int32_t /*value*/) {
    return -1;
}
