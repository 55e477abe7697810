#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The display settings a channel's video output shows its pictures with. The
// engine hands each output a copy whenever one of them changes; what changes
// from frame to frame (speed, time, GPS) travels in the frame instead.
struct VideoSettings {
    static constexpr int kChannelCount = 2;
    // A channel's picture: as recorded, turned by 180 degrees, mirrored left to right.
    enum Rotate : int32_t { kRotateNone = 0, kRotate180 = 1, kRotateMirror = 2 };

    // Which views show a picture: both (0), or the first (1) or second (2) alone.
    int32_t displayMode = 0;
    // How a picture fills its view: at its own size (1), scaled within its own
    // proportions (2) or stretched over the whole view (3); only the lowest byte is read.
    int32_t aspectMode = 1;
    std::array<int32_t, kChannelCount> rotate{kRotateNone, kRotateNone};
    bool largeViews = false;  // the views' size flag: the speed caption's font on small pictures
    bool speedCaption = true; // off while a pause is asked for

    // kRotateNone for a channel other than 0 and 1.
    int32_t RotateOf(int channel) const {
        return channel >= 0 && channel < kChannelCount ? rotate[static_cast<size_t>(channel)] : kRotateNone;
    }
    bool operator==(const VideoSettings&) const = default;
};
