#pragma once

#include "CDiskSystem.h"
#include "CardToolJob.h"
#include "GroupJobRecord.h"
#include "KVPlayerInterface.h"

#include <array>
#include <cstdint>
#include <string>

// The player interface of the memory card, its tools and the card jobs. A card
// is named by its path: a block device, a partition or mount point of it, or a
// card image file.

// The result of KV_OpenCard without a current engine object.
inline constexpr int32_t kOpenCardNoEngine = -99;

// Checks the password with the current engine's card tools, then opens the card
// with the process's card reader and watches it. 0 opened; -99 without a current
// engine object; the password check's code when it fails (-4 wrong password,
// -13 access denied, -8 card of 2 GiB or less, -1 not a card), which leaves the
// reader as it was; else the card reader's code (-1 .. -8).
int32_t KV_OpenCard(const std::string& drive, const std::string& password);
// The card reader's events: 1 the card is gone (WM_SOURCE_REMOVED to the current
// engine's window), 2 its table was loaded (the play manager pairs its clips).
void KV_CardEventCallback(int event);
// Ends a running card job (waiting for it), then closes every card file window,
// forgets the card and stops watching it.
void KV_CloseAll();
// Reloads the card's table and lock map: 0 or -1.
int32_t KV_LoadCardEntries();
bool KV_IsCardOpen();
// The card's PC volume, unmounted before delete, unlock and repair write the card.
void KV_SetDevicePath(KVEngineHandle engine, const std::string& devicePath);

// Card tools, each on the calling thread until it ends. The tools that change
// the card (format, PC format, firmware, device options, time zone) first check
// the card's password against the one last accepted for it (by KV_OpenCard,
// KV_CheckPassword or KV_SetPassword) and refuse a card whose password that is
// not: false (error -4) or -4.
bool KV_FormatCard(KVEngineHandle engine, const std::string& drive, const uint8_t* image, size_t imageSize,
                   CardProgressFn progress, void* context, int* error);
bool KV_RestorePcFormat(KVEngineHandle engine, const std::string& drive, CardProgressFn progress,
                        void* context);
int32_t KV_UpdateFirmware(KVEngineHandle engine, const std::string& drive, const uint8_t* image,
                          uint32_t length, uint32_t tag, uint32_t checkValue, uint32_t areaMiB);
int32_t KV_WriteDeviceOptions(KVEngineHandle engine, const std::string& drive, uint8_t o1, uint8_t o2,
                              uint8_t o3, uint8_t o4, uint8_t o5, uint8_t o6, uint8_t o7);
int32_t KV_SetTimeZone(KVEngineHandle engine, const std::string& drive, int8_t hours);
// 0 when it matches or the card has none, -4 wrong, -1, -8, -13.
int32_t KV_CheckPassword(KVEngineHandle engine, const std::string& drive, const std::string& password);
// KV_CheckPassword with the password last accepted for the card: -4 when the card
// has a password that was not given, so the tools that change it would refuse.
int32_t KV_CheckGivenPassword(KVEngineHandle engine, const std::string& drive);
int32_t KV_SetPassword(KVEngineHandle engine, const std::string& drive, const std::string& oldPassword,
                       const std::string& newPassword);
int32_t KV_SpeedTest(KVEngineHandle engine, const std::string& drive, CardProgressFn progress, void* context);
// The figures of the engine's last speed test that ran to its end; false without an engine.
bool KV_GetSpeedTestFigures(KVEngineHandle engine, SpeedTestFigures& figures);

// What KV_StartCardTool returns while the worker runs another job.
inline constexpr int32_t kCardJobBusy = -20;
// Format, PC-format restore or speed test as a job of the engine's card-job
// worker, which posts the tool's end message to job.reportTo. The tools that
// change the card refuse one whose password was not given (as above). 0 started;
// kCardJobBusy while a card job or tool runs; -1 without an engine or thread.
int32_t KV_StartCardTool(KVEngineHandle engine, CardToolJob job);
// Ends a running speed test early; a format or restore always runs to its end.
void KV_StopCardTool(KVEngineHandle engine);
// A card job or tool runs on the engine's worker.
bool KV_IsCardJobRunning(KVEngineHandle engine);

// Card jobs on the current engine's card-job worker: true when the job's thread
// runs; false at once without a current engine object, for null records or an
// empty first path. The records stay unchanged until WM_JOB_DONE or
// WM_ENGINE_ERROR has arrived.
// Export format: 1 writes the program's own container, any other value AVI.
bool KV_SaveGroups(KVPlayerHandle player, const GroupJobRecord* records, uint32_t count,
                   uint32_t exportOption, uint32_t exportFormat);
bool KV_DeleteGroups(KVPlayerHandle player, const GroupJobRecord* records, uint32_t count, uint32_t unused);
bool KV_UnlockGroups(KVPlayerHandle player, const GroupJobRecord* records, uint32_t count, uint32_t unused);
bool KV_RepairGroups(KVPlayerHandle player, const GroupJobRecord* records, uint32_t count, uint32_t unused);
bool KV_KmlGroups(KVPlayerHandle player, const GroupJobRecord* records, uint32_t count, uint32_t unused);
bool KV_RunGroupJob(KVEngineHandle engine, const GroupJobRecord* records, uint32_t count, uint32_t kind);
// The export by time range: output path prefix, its five values and the job kind.
bool KV_RunTimeJob(KVEngineHandle engine, const std::string& path, const std::array<uint32_t, 5>& values,
                   uint32_t kind);
