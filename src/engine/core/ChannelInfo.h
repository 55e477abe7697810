#pragma once

#include "core/KVFileInfo.h"

#include <cstdint>

// Channel mask bits of a play-list entry.
inline constexpr uint8_t kChannelMaskMain = 0x01; // channel 0, the main camera
inline constexpr uint8_t kChannelMaskSub = 0x02;  // channel 1, the sub camera

// One play-list entry: the clips of one recording time slot, of the main camera,
// the sub camera or both. A slot whose mask bit is clear holds no clip and is
// never read. In memory only (its clips hold their paths as strings), so it is a
// plain record rather than a packed one.
struct _channel_info {
    KVFileInfo file[2];
    int64_t sizeMiB = 0; // the sizes of the entry's clips added up
    int64_t start = 0;   // seconds: start of the entry's first clip
    int64_t end = 0;     // seconds: the end of that clip
    uint8_t mask = 0;    // kChannelMaskMain | kChannelMaskSub; never 0 in a list
    int32_t group = 0;   // 0 for the first entry, one more for each new group
    // Per channel: where this entry's clip stands in the list of that channel's
    // player; for a channel without a clip here, where its next clip stands.
    int32_t clipIndex[2] = {0, 0};

    bool HasChannel(uint32_t channel) const { return channel < 2 && (mask & (1u << channel)) != 0; }
    // Channel 0 when the entry has a main-camera clip, else 1.
    uint32_t FirstChannel() const { return (mask & kChannelMaskMain) != 0 ? 0 : 1; }
};
