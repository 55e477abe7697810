#pragma once

#include "CardJobPlayList.h"

#include <array>

class MediaPlayCtrl;
class PlayCtrlManager;

// The card jobs' view of the play manager's entry list and of the channel
// players, as the player interface sets them up. Read on the job's thread while
// the user interface leaves the list alone (it does while a job runs).
class PlayManagerJobList : public CardJobPlayList {
public:
    PlayManagerJobList(PlayCtrlManager& manager, const std::array<MediaPlayCtrl*, 2>& players)
        : m_manager(manager), m_players(players) {}

    uint32_t EntryCount() const override;
    bool GetClip(uint32_t entry, int channel, CardJobClip& clip) const override;
    // The list is rebuilt from the card after every card job, and the rebuilt
    // entries read the repaired counts from the clips themselves.
    void SetFrameCount(uint32_t, int, uint32_t) override {}
    bool HasFirstPlayer() const override { return m_players[0] != nullptr; }
    // Read by the player of the entry's first channel, at the entry's clip in
    // that player's own list.
    bool ReadGpsRecords(uint32_t entry, std::vector<uint8_t>& records) override;

private:
    PlayCtrlManager& m_manager;
    std::array<MediaPlayCtrl*, 2> m_players;
};
