#pragma once

#include <cstdint>

// Messages from the engine to the user interface's notify window. wParam is
// always the identity of the sending engine object (KVCtrl::Identity). Where a
// message reports data rather than a number, a copy of the data travels in
// WindowMessage::payload and lParam stays a plain value, never an address.
constexpr uint32_t kEngineMessageBase = 0x0400 + 7000; // WM_USER + 7000

// lParam 0: play has reached its end and will not resume on its own.
constexpr uint32_t WM_PLAYER_END = kEngineMessageBase + 0;
// lParam 0: a card job has ended (also after a stop); payload: the job's report
// (CardJobReport of the card-job worker).
constexpr uint32_t WM_JOB_DONE = kEngineMessageBase + 1;
// lParam 0: a card job finished a step (the repair job sends it rather than posting it).
constexpr uint32_t WM_JOB_PROGRESS = kEngineMessageBase + 2;
// lParam: the play-list index now playing.
constexpr uint32_t WM_PLAYER_INDEX = kEngineMessageBase + 3;
// Reserved for the main window's own use; the engine never sends them.
constexpr uint32_t WM_UI_TOGGLE_PLAY = kEngineMessageBase + 4;
constexpr uint32_t WM_UI_STATE_READY = kEngineMessageBase + 5;
constexpr uint32_t WM_UI_STATE_BUSY = kEngineMessageBase + 6;
// lParam 0; payload: a copy of the shown frame's GPS sample (_GpsValEntry).
constexpr uint32_t WM_PLAYER_GPS = kEngineMessageBase + 7;
// lParam: the error code (kEngineErrorJobFailed). A failed card job sends it in
// place of its WM_JOB_DONE, with the job's report as payload (CardJobReport: the
// cause, the files not complete, the card clips it had already changed).
constexpr uint32_t WM_ENGINE_ERROR = kEngineMessageBase + 8;
// lParam 0: the repair has finished; it arrives right ahead of its WM_JOB_DONE.
constexpr uint32_t WM_JOB_REPAIRED = kEngineMessageBase + 9;
// lParam 0: the shown frame clears the GPS position.
constexpr uint32_t WM_PLAYER_GPS_CLEAR = kEngineMessageBase + 10;
// lParam 0; payload: a copy of the clip's acceleration records (std::vector<uint8_t>).
constexpr uint32_t WM_PLAYER_GSENSOR_DATA = kEngineMessageBase + 11;
// lParam 0; payload: a copy of the 7-byte acceleration header (GSensorHeader);
// its size is 0 once the clip closes, or when the clip has none.
constexpr uint32_t WM_PLAYER_GSENSOR_HEADER = kEngineMessageBase + 12;
// lParam: the frame index now shown, within the clip.
constexpr uint32_t WM_PLAYER_POSITION = kEngineMessageBase + 13;
// lParam: the number of frames of the clip just opened.
constexpr uint32_t WM_PLAYER_FRAMECOUNT = kEngineMessageBase + 14;
// lParam 0: the receiver clears its sensor text of the frame.
constexpr uint32_t WM_PLAYER_SENSORTEXT = kEngineMessageBase + 15;
// Used among the user interface's own windows; the engine never sends them.
constexpr uint32_t WM_GSENSOR_CLOSED = kEngineMessageBase + 16;
constexpr uint32_t WM_MAP_CLOSED = kEngineMessageBase + 17;
constexpr uint32_t WM_CHILD_DBLCLK = kEngineMessageBase + 18;
// lParam 0: the memory card has gone away.
constexpr uint32_t WM_SOURCE_REMOVED = kEngineMessageBase + 19;
// lParam 0: an export began; the receiver may redraw its GPS view.
constexpr uint32_t WM_JOB_GPSLIST = kEngineMessageBase + 20;
// lParam: the mark's slot in the player's mark table; payload: a copy of the
// mark's user-data block (std::vector<uint8_t>), which the receiver need not read.
constexpr uint32_t WM_PLAYER_EVENTMARK = kEngineMessageBase + 21;

static_assert(WM_PLAYER_END == 8024 && WM_PLAYER_EVENTMARK == 8045);

// lParam of WM_ENGINE_ERROR when a card job failed.
constexpr intptr_t kEngineErrorJobFailed = -9;
