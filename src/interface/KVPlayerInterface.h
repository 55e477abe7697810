#pragma once

#include "MessageTarget.h"
#include "core/ChannelInfo.h"
#include "core/GpsValEntry.h"
#include "core/TimeValues.h"

#include <cstdint>
#include <string>
#include <vector>

class KVEngine;
class MediaPlayCtrl;
class VideoView;

// The player interface: the flat functions through which the user interface
// reaches the engine. An engine handle is an engine object made by KV_Create;
// the player handle is what KV_InitPlayer returns, and the playback and view
// functions take it but ignore it: they work on the module's single play
// manager and its current engine object. Without them they return -1, false or
// null and change nothing. Call them on the user interface's thread; the engine
// answers only with messages to the notify window.
using KVEngineHandle = KVEngine*;
using KVPlayerHandle = MediaPlayCtrl*;

// The speed code that the engine copies into every picture, per speed index 0..8
// (4 = normal speed).
inline constexpr int32_t SpeedCodeTable[kSpeedIndexCount] = {9, 8, 7, 6, 1, 2, 3, 4, 5};

// The sound attenuation (hundredths of a decibel) of a volume level 0..10.
int32_t VolumeLevelToAttenuation(int32_t level);

// --- engine ---
// A new engine object (not yet the current one); null when it cannot be made.
KVEngineHandle KV_Create();
// Stops and deletes the engine. When it is the current engine object the play
// manager and players, which use its outputs, are released first. Null: nothing.
void KV_Destroy(KVEngineHandle engine);
// Sets the window the engine posts to; the second value is ignored.
void KV_SetNotifyWindow(KVEngineHandle engine, WindowHandle window, WindowHandle unused);
// The views of channel 0 and 1; set before KV_InitPlayer.
void KV_SetViewWindows(KVEngineHandle engine, VideoView* channel0, VideoView* channel1);
// Stops the card-job worker and keeps the path; 1 when it names the raw card
// ("car2://<card>"), else 0.
int32_t KV_SetSourcePath(KVEngineHandle engine, const std::string& path);
std::string KV_GetSourcePath(KVEngineHandle engine);
// Play state stopped, then the card-job worker stops and closes its card.
void KV_StopEngine(KVEngineHandle engine);
// 0 ends a speed test in progress ahead of its next write step.
void KV_SetSpeedTestRunning(KVEngineHandle engine, uint8_t running);

// Makes the play manager and both channel players on the engine's outputs (once;
// a second call returns the existing handle) and makes the engine current.
KVPlayerHandle KV_InitPlayer(KVEngineHandle engine);
// Deletes the play manager and the players; the engine stays but is no longer current.
void KV_ReleasePlayer();

// --- source and play list ---
void KV_SetSourceType(KVPlayerHandle player, int32_t type);
int32_t KV_LoadFile(KVPlayerHandle player, const std::string& path);
// The folder's recordings, or with an empty folder the open card's: the entry count.
int32_t KV_Open(KVPlayerHandle player, const std::string& folder);
int32_t KV_OpenFolder(KVPlayerHandle player, std::vector<std::string> paths);
// The recording files the last KV_Open or KV_OpenFolder left out because they
// hold nothing that can be played (empty without a player).
std::vector<std::string> KV_GetSkippedFiles(KVPlayerHandle player);
int32_t KV_Close(KVPlayerHandle player);
const std::vector<_channel_info>* KV_GetEntryList(KVPlayerHandle player);
// The 32-byte head of each play-list entry in turn; null at the end.
const uint8_t* KV_GetFirstEntry(KVPlayerHandle player, const _channel_info** entry);
const uint8_t* KV_GetNextEntry(KVPlayerHandle player, int32_t unused, const _channel_info** entry);

// --- playback ---
// True when playback started.
bool KV_Play(KVPlayerHandle player);
void KV_Pause(KVPlayerHandle player);
void KV_Stop(KVPlayerHandle player);
bool KV_IsPlaying(KVPlayerHandle player);
bool KV_IsOpened(KVPlayerHandle player);
// A frame index in the master channel's current clip (the unit of WM_PLAYER_POSITION).
int32_t KV_SeekTime(KVPlayerHandle player, int32_t frame);
int32_t KV_SeekList(KVPlayerHandle player, int32_t index);
// (-1, -1) clears the loop.
int32_t KV_SetLoopRange(KVPlayerHandle player, int32_t first, int32_t last);
// Speed index 0..8; any other changes nothing.
void KV_SetSpeed(KVPlayerHandle player, int32_t index);
int32_t KV_GetUserData(KVPlayerHandle player, int32_t index, uint32_t** blockIndex, uint32_t* indexBytes,
                       uint8_t** data, uint32_t* dataBytes);
bool KV_GetGpsRange(KVPlayerHandle player, std::vector<_GpsValEntry>& out, int32_t first, int32_t count);
int32_t KV_ReservedOp(KVPlayerHandle player, int32_t value);

// --- views, sound and snapshots (on the current engine object) ---
// 0 shows both channels, 1 only channel 1, 2 only channel 0.
void KV_SetDisplayMode(KVPlayerHandle player, int32_t mode);
void KV_SetDisplaySize(KVPlayerHandle player, int32_t size);
void KV_SetAspectMode(KVPlayerHandle player, int32_t mode);
void KV_SetChannelRotate(KVPlayerHandle player, int32_t channel, int32_t orientation);
void KV_RefreshViews(KVPlayerHandle player);
// Level 0 (silent) .. 10 (full), the same for both channels.
void KV_SetVolume(KVPlayerHandle player, int32_t level);
// Saves the next picture of every channel on screen as a JPEG file (see
// KVCtrl::RequestSnapshot): 1 when requested, 0 for an empty path or without engine.
int32_t KV_TakeSnapshot(KVPlayerHandle player, int32_t namingMode, int32_t value2, int32_t value3,
                        const std::string& path);
// The snapshot command's request: as KV_TakeSnapshot, but refused (0) while a
// snapshot asked for earlier has not been taken yet.
int32_t KV_SetOsd(KVPlayerHandle player, uint32_t namingMode, uint32_t value2, uint32_t value3,
                  const std::string& path);
// A requested snapshot has not been taken yet.
bool KV_SnapshotPending(KVPlayerHandle player);
// Snapshots whose file could not be written, counted since the engine was made.
uint32_t KV_SnapshotFailures(KVPlayerHandle player);
void KV_SetViewFlags(KVPlayerHandle player, int32_t first, int32_t second);
void KV_SetSourceKind(KVPlayerHandle player, char kind);
