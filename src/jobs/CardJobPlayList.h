#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One channel's clip of a play-list entry, as the card jobs need it.
struct CardJobClip {
    std::string path;      // the clip's name on the card, e.g. "PICT0012.AVI"
    uint8_t frameRate = 0; // byte 13 of the recording's 32-byte head
};

// What the card jobs read of the play manager's entry list and of the first
// channel's player. The player interface implements it over the play list; the
// jobs only read it, except for the frame count that a repair corrects.
class CardJobPlayList {
public:
    virtual ~CardJobPlayList() = default;

    virtual uint32_t EntryCount() const = 0;
    // False when the entry has no clip of the channel (its mask lacks the bit)
    // or the entry does not exist.
    virtual bool GetClip(uint32_t entry, int channel, CardJobClip& clip) const = 0;
    // The repaired frame count of the channel's clip.
    virtual void SetFrameCount(uint32_t entry, int channel, uint32_t frames) = 0;

    // Whether the first channel's player exists (the KML job reads through it).
    virtual bool HasFirstPlayer() const = 0;
    // The GPS records of the entry's clip, read through the first channel's
    // player and its information codec: whole 32-byte records, possibly none.
    // False when that player has no information codec for the entry.
    virtual bool ReadGpsRecords(uint32_t entry, std::vector<uint8_t>& records) = 0;
};
