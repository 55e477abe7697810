#pragma once

#include "GroupJobRecord.h"

#include <cstdint>

class CSourceBoxCtx;
class KVCtrl;

// How the player interface hands a group job to the engine's card-job worker:
// null records or an empty first path refuse at once; a job the worker refuses
// or cannot start stops the engine and closes the worker. True when the job's
// thread runs.
bool BackupFATByGroup(KVCtrl& engine, CSourceBoxCtx& worker, const GroupJobRecord* records, uint32_t count,
                      uint32_t kind);

// KV_StopEngine: the engine stops, then the worker's job ends and its card closes.
void StopEngineAndJobs(KVCtrl& engine, CSourceBoxCtx& worker);
