#include "CardJobControl.h"

#include "CSourceBoxCtx.h"
#include "DebugLog.h"
#include "core/KVCtrl.h"

bool BackupFATByGroup(KVCtrl& engine, CSourceBoxCtx& worker, const GroupJobRecord* records, uint32_t count,
                      uint32_t kind) {
    if (records == nullptr || count == 0 || records[0].outputPath[0] == 0) {
        return false;
    }
    if (worker.SetGroupJob(records, count, kind) && worker.Start()) {
        return true;
    }
    DebugPrint("NVPL: BackupFATByGroup() Failed...\n");
    StopEngineAndJobs(engine, worker);
    return false;
}

void StopEngineAndJobs(KVCtrl& engine, CSourceBoxCtx& worker) {
    // The job stops at once, not after the engine's own stop and its pause.
    worker.RequestStop();
    engine.Stop();
    worker.Close();
}
