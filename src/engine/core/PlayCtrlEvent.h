#pragma once

#include <cstdint>

class MediaPlayCtrl;

// The events a player raises through OnEvent. Unless noted the parameter points
// to a signed 32-bit value, or is null where the event has none.
enum PlayCtrlEvent : int32_t {
    EV_CLIP_OPENED = 1,    // parameter: the clip's MediaDecoderInstance
    EV_CLIP_CLOSED = 2,    // null
    EV_PLAY_START = 3,     // null
    EV_PAUSED = 4,         // null
    EV_STOPPED = 5,        // null
    EV_PLAY_END = 6,       // null; everything has been played
    EV_SEEK_DONE = 7,      // frame number reached
    EV_FRAME_COUNT = 8,    // frames of the clip that became current (0 when the reader moved the list on)
    EV_CLIP_END = 9,       // null; the handler's result is read only in play modes that are not used
    EV_LIST_INDEX = 10,    // the play manager's list index of the clip now current
    EV_AUDIO_STOP = 12,    // null
    EV_AUDIO_CHECK = 13,   // null; the handler returns -1 when the sound output ran dry and was stopped
    EV_SPEED_CHANGED = 14, // the new speed index
    EV_GROUP_END = 15,     // the player's group number
    EV_NO_VIDEO = 16,      // null; there is no picture for what was asked
    EV_LIST_CONTINUES = 17 // null; the next clip failed to open and the list goes on
};

// How a channel player reports its events to its owner: (player, event, parameter,
// the player's channel, the context given at registration).
extern "C" {
using PlayerEventCallback = void (*)(MediaPlayCtrl* player, int32_t event, void* parameter, int32_t channel,
                                     void* context);
}
