/*
 * Carries out the player interface's calls for the memory card: opening and closing it, running
 * the tools that test or change it, and starting jobs on groups of clips. Calls go to the
 * process's card reader, to an engine's card tools on the calling thread, or to the engine's
 * worker, which runs one job at a time on its own thread. Passwords that passed a check are
 * remembered per card, and the changing tools look them up first. A running job must end before
 * the reader closes or changes its card.
 */
#include "KVCardInterface.h"

#include "BlockDevices.h"
#include "CardJobControl.h"
#include "CardStatus.h"
#include "DebugLog.h"
#include "KVEngine.h"
#include "KVPlayerModule.h"
#include "QDiskSystem.h"
#include "core/EngineMessages.h"
#include "core/PlayCtrlManager.h"

#include <map>
#include <mutex>

namespace {

// The password last accepted for each card, by the card's device: the tools
// that change a card check it before they write. Kept in memory only.
class AcceptedPasswords {
public:
    // A newly accepted password replaces the one remembered earlier for the same card.
    void Remember(const std::string& drive, const std::string& password) {
        std::lock_guard guard(m_lock);
        m_byCard[CardKey(drive)] = password;
    }
    // Gives an empty string when no password has been accepted for the card.
    std::string Lookup(const std::string& drive) const {
        std::lock_guard guard(m_lock);
        const auto found = m_byCard.find(CardKey(drive));
        return found != m_byCard.end() ? found->second : std::string();
    }

private:
    // Paths that lead to the same device share one entry, so a password accepted through a mount
    // point also counts when a tool is given the device itself. A path that cannot be located
    // serves as its own key.
    static std::string CardKey(const std::string& drive) {
        CardLocation location;
        return LocateCard(drive, location) ? location.devicePath : drive;
    }

    // Mutable because the const Lookup has to lock as well.
    mutable std::mutex m_lock;
    std::map<std::string, std::string> m_byCard;
};

AcceptedPasswords& Passwords() {
    static AcceptedPasswords passwords;
    return passwords;
}

// True unless the card holds a password other than the one accepted for it.
// A card the check cannot read fails in the tool itself with the tool's code.
bool MayChangeCard(KVEngine& engine, const std::string& drive) {
    const int status = engine.CardTools().CheckPassword(drive, Passwords().Lookup(drive));
    if (status == kCardWrongPassword) {
        DebugPrint("KV card tool refused: the card's password was not given\n");
        return false;
    }
    return true;
}

// A card job reads and writes through the reader's windows: it ends before
// the reader closes them, so no job uses a closed or reused descriptor.
void EndCardJob() {
    KVEngine* engine = PlayerModule().engine;
    if (engine != nullptr) {
        // Waits without a time limit: after a time-out the job could still be reading when the
        // reader closes its windows.
        engine->Worker().Stop(CMyThread::kInfinite);
        engine->Worker().Close();
    }
}

bool RunGroupJob(const GroupJobRecord* records, uint32_t count, uint32_t kind, uint32_t exportFormat) {
    KVEngine* engine = PlayerModule().engine;
    if (engine == nullptr) {
        return false;
    }
    // Set before the job starts; the kinds that export nothing pass 0.
    engine->Worker().SetExportFormat(exportFormat);
    return BackupFATByGroup(*engine, engine->Worker(), records, count, kind);
}

} // namespace

// --- memory card ---

int32_t KV_OpenCard(const std::string& drive, const std::string& password) {
    KVEngine* engine = PlayerModule().engine;
    if (engine == nullptr) {
        return kOpenCardNoEngine;
    }
    // The check comes before anything is ended or closed, so a wrong password leaves a running job
    // and the card open until now undisturbed.
    const int check = engine->CardTools().CheckPassword(drive, password);
    if (check != kCardOk) {
        return check;
    }
    Passwords().Remember(drive, password);
    EndCardJob();
    QDiskSystem& reader = QDiskSystem::Instance();
    // Registered before Init, so an event raised while the card is being opened already has its
    // receiver.
    reader.SetEventCallback(&KV_CardEventCallback);
    return reader.Init(drive);
}

void KV_CardEventCallback(int event) {
    KVPlayerModule& module = PlayerModule();
    // KV_ReleasePlayer clears these pointers under the same lock before it deletes the manager, so
    // a manager found here stays alive until the callback returns.
    std::lock_guard guard(module.lock);
    if (event == QDiskSystem::kEventCardGone && module.engine != nullptr) {
        module.engine->PostToUI(WM_SOURCE_REMOVED, 0);
    } else if (event == QDiskSystem::kEventTableLoaded && module.manager != nullptr) {
        module.manager->CheckKVFileEntry();
    }
}

void KV_CloseAll() {
    EndCardJob();
    QDiskSystem::Instance().CloseAll();
}

int32_t KV_LoadCardEntries() {
    return QDiskSystem::Instance().LoadFileEntry();
}

bool KV_IsCardOpen() {
    return QDiskSystem::Instance().IsOpen();
}

void KV_SetDevicePath(KVEngineHandle engine, const std::string& devicePath) {
    // A null engine is ignored.
    if (engine != nullptr) {
        engine->Worker().SetDevicePath(devicePath);
    }
}

// --- card tools ---

bool KV_FormatCard(KVEngineHandle engine, const std::string& drive, const uint8_t* image, size_t imageSize,
                   CardProgressFn progress, void* context, int* error) {
    if (engine == nullptr) {
        return false;
    }
    if (!MayChangeCard(*engine, drive)) {
        // The caller may pass no error pointer; the refusal then shows only as false. Without an
        // engine the function returns before it writes a code.
        if (error != nullptr) {
            *error = kCardWrongPassword;
        }
        return false;
    }
    return engine->CardTools().FormatCard(drive, image, imageSize, progress, context, error);
}

bool KV_RestorePcFormat(KVEngineHandle engine, const std::string& drive, CardProgressFn progress,
                        void* context) {
    // The order of the tests matters: the engine is used only once it is known to exist, and the
    // card is written only after the password check.
    return engine != nullptr && MayChangeCard(*engine, drive) &&
           engine->CardTools().RestorePcFormat(drive, progress, context);
}

int32_t KV_UpdateFirmware(KVEngineHandle engine, const std::string& drive, const uint8_t* image,
                          uint32_t length, uint32_t tag, uint32_t checkValue, uint32_t areaMiB) {
    if (engine == nullptr) {
        return kCardFailed;
    }
    // The check precedes the call because the tool writes to the card; a refusal leaves the card
    // as it is.
    if (!MayChangeCard(*engine, drive)) {
        return kCardWrongPassword;
    }
    return engine->CardTools().UpdateFirmware(drive, image, length, tag, checkValue, areaMiB);
}

int32_t KV_WriteDeviceOptions(KVEngineHandle engine, const std::string& drive, uint8_t o1, uint8_t o2,
                              uint8_t o3, uint8_t o4, uint8_t o5, uint8_t o6, uint8_t o7) {
    if (engine == nullptr) {
        return kCardFailed;
    }
    if (!MayChangeCard(*engine, drive)) {
        return kCardWrongPassword;
    }
    return engine->CardTools().WriteDeviceOptions(drive, o1, o2, o3, o4, o5, o6, o7);
}

int32_t KV_SetTimeZone(KVEngineHandle engine, const std::string& drive, int8_t hours) {
    if (engine == nullptr) {
        return kCardFailed;
    }
    if (!MayChangeCard(*engine, drive)) {
        return kCardWrongPassword;
    }
    return engine->CardTools().SetTimeZone(drive, hours);
}

int32_t KV_CheckPassword(KVEngineHandle engine, const std::string& drive, const std::string& password) {
    if (engine == nullptr) {
        return kCardFailed;
    }
    const int status = engine->CardTools().CheckPassword(drive, password);
    // Only a match is remembered, so a mistyped password does not displace one accepted before.
    if (status == kCardOk) {
        Passwords().Remember(drive, password);
    }
    return status;
}

int32_t KV_CheckGivenPassword(KVEngineHandle engine, const std::string& drive) {
    // Nothing is remembered here, as the password comes from the memory itself.
    return engine != nullptr ? engine->CardTools().CheckPassword(drive, Passwords().Lookup(drive))
                             : kCardFailed;
}

int32_t KV_SetPassword(KVEngineHandle engine, const std::string& drive, const std::string& oldPassword,
                       const std::string& newPassword) {
    if (engine == nullptr) {
        return kCardFailed;
    }
    // MayChangeCard is not asked here: the tool is handed the old password directly.
    const int status = engine->CardTools().SetPassword(drive, oldPassword, newPassword);
    if (status == kCardOk) {
        // Without this the memory would still hold the old password, and the next tool that
        // changes the card would be refused with -4.
        Passwords().Remember(drive, newPassword);
    }
    return status;
}

int32_t KV_SpeedTest(KVEngineHandle engine, const std::string& drive, CardProgressFn progress,
                     void* context) {
    // The speed test runs without the password check that the changing tools need.
    return engine != nullptr ? engine->CardTools().SpeedTest(drive, progress, context) : kCardFailed;
}

bool KV_GetSpeedTestFigures(KVEngineHandle engine, SpeedTestFigures& figures) {
    if (engine == nullptr) {
        return false;
    }
    // The figures are copied to the caller; without an engine they stay untouched.
    figures = engine->CardTools().LastSpeedFigures();
    return true;
}

int32_t KV_StartCardTool(KVEngineHandle engine, CardToolJob job) {
    if (engine == nullptr) {
        return kCardFailed;
    }
    CSourceBoxCtx& worker = engine->Worker();
    // Tested before Close, so that a second request is turned away and the running job goes on.
    if (worker.JobRunning()) {
        return kCardJobBusy;
    }
    // An ended job's thread and card go first.
    worker.Close();
    // Overwrites whatever password the caller put in the job, so the tool works with the accepted
    // one. It is read before the job is moved away in the next statement.
    job.password = Passwords().Lookup(job.drive);
    // The thread starts only when the worker has taken the job; a failure of either step gives the
    // same code.
    return worker.SetCardToolJob(std::move(job)) && worker.Start() ? kCardOk : kCardFailed;
}

void KV_StopCardTool(KVEngineHandle engine) {
    if (engine != nullptr) {
        engine->Worker().StopCardTool();
    }
}

bool KV_IsCardJobRunning(KVEngineHandle engine) {
    return engine != nullptr && engine->Worker().JobRunning();
}

// --- card jobs ---

bool KV_SaveGroups(KVPlayerHandle, const GroupJobRecord* records, uint32_t count, uint32_t,
                   uint32_t exportFormat) {
    // The player handle plays no part: the job goes to the current engine, and only this kind
    // passes on the caller's export format.
    return RunGroupJob(records, count, AVI_EVENT_RECORD_BY_GROUP, exportFormat);
}

bool KV_DeleteGroups(KVPlayerHandle, const GroupJobRecord* records, uint32_t count, uint32_t) {
    return RunGroupJob(records, count, AVI_EVENT_DELETE_BY_GROUP, 0);
}

bool KV_UnlockGroups(KVPlayerHandle, const GroupJobRecord* records, uint32_t count, uint32_t) {
    return RunGroupJob(records, count, AVI_EVENT_UNLOCK_BY_GROUP, 0);
}

bool KV_RepairGroups(KVPlayerHandle, const GroupJobRecord* records, uint32_t count, uint32_t) {
    return RunGroupJob(records, count, AVI_EVENT_REPAIR_BY_GROUP, 0);
}

bool KV_KmlGroups(KVPlayerHandle, const GroupJobRecord* records, uint32_t count, uint32_t) {
    return RunGroupJob(records, count, AVI_EVENT_KML_BY_GROUP, 0);
}

// Takes the engine from the caller, so it also works for one that has no players and is not the
// current engine.
bool KV_RunGroupJob(KVEngineHandle engine, const GroupJobRecord* records, uint32_t count, uint32_t kind) {
    if (engine == nullptr) {
        return false;
    }
    // Resets a format that an earlier KV_SaveGroups may have left in the worker.
    engine->Worker().SetExportFormat(0);
    return BackupFATByGroup(*engine, engine->Worker(), records, count, kind);
}

bool KV_RunTimeJob(KVEngineHandle engine, const std::string& path, const std::array<uint32_t, 5>& values,
                   uint32_t kind) {
    if (engine == nullptr || path.empty()) {
        return false;
    }
    CSourceBoxCtx& worker = engine->Worker();
    // The worker has to hold the path and values before its thread starts; a job it does not
    // accept is never started.
    if (worker.SetTimeJob(path, values, kind) && worker.Start()) {
        return true;
    }
    DebugPrint("NVPL: BackupFATByTime() Failed...\n");
    // After a failed start both the engine and its worker are stopped, so the caller can begin
    // again from a stopped state.
    StopEngineAndJobs(*engine, worker);
    return false;
}
