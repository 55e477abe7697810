/*
 * Stores one card job, runs it on a worker thread and ends it with messages to the engine's
 * window. A setter stores the job's data and then its kind; Start opens the card if the kind needs
 * it and launches ThreadFunction, which picks the job routine by kind. Stop must join the thread
 * before another job can be stored, because a thread stays held even after its job has ended. The
 * atomic kind and active flag are what the controlling thread and the worker both read to tell
 * which job runs and whether it still does.
 */
#include "CSourceBoxCtx.h"

#include "DebugLog.h"
#include "core/EngineMessages.h"
#include "core/KVCtrl.h"

#include <new>

namespace {

// Text for the debug trace only; a kind without a case prints as AVI_EVENT_NONE.
const char* JobKindName(uint32_t kind) {
    switch (kind) {
    case AVI_EVENT_PLAY:
        return "AVI_EVENT_PLAY";
    case AVI_EVENT_RECORD_BY_TIME:
        return "AVI_EVENT_RECORD_BY_TIME";
    case AVI_EVENT_RECORD_BY_GROUP:
        return "AVI_EVENT_RECORD_BY_GROUP";
    case AVI_EVENT_REPAIR:
        return "AVI_EVENT_REPAIR";
    case AVI_EVENT_DELETE_BY_GROUP:
        return "AVI_EVENT_DELETE_BY_GROUP";
    case AVI_EVENT_UNLOCK_BY_GROUP:
        return "AVI_EVENT_UNLOCK_BY_GROUP";
    case AVI_EVENT_REPAIR_BY_GROUP:
        return "AVI_EVENT_REPAIR_BY_GROUP";
    case AVI_EVENT_KML_BY_GROUP:
        return "AVI_EVENT_KML_BY_GROUP";
    case CARD_TOOL_FORMAT:
        return "CARD_TOOL_FORMAT";
    case CARD_TOOL_RESTORE:
        return "CARD_TOOL_RESTORE";
    case CARD_TOOL_SPEED_TEST:
        return "CARD_TOOL_SPEED_TEST";
    default:
        return "AVI_EVENT_NONE";
    }
}

// Kinds 10 to 12 take a separate path in Start, Stop and ThreadFunction.
bool IsCardToolKind(uint32_t kind) {
    return kind == CARD_TOOL_FORMAT || kind == CARD_TOOL_RESTORE || kind == CARD_TOOL_SPEED_TEST;
}

} // namespace

CSourceBoxCtx::CSourceBoxCtx(KVCtrl* owner, QDiskSystem* cardReader, CDiskSystem* cardTools)
    : CSourceCtx(owner), m_cardReader(cardReader), m_cardTools(cardTools) {}

// Calls the base class Stop directly, since this class's own Stop refuses while a card tool runs;
// the wait here covers a tool too.
CSourceBoxCtx::~CSourceBoxCtx() {
    // The job must have ended before its device and buffers go away.
    CMyThread::Stop(kInfinite);
    CStoReader::Close();
}

// A null pointer is accepted with count 0 and stores an empty list. The kind is stored only once
// the copy has succeeded.
bool CSourceBoxCtx::SetGroupJob(const GroupJobRecord* records, uint32_t count, uint32_t kind) {
    if (HasThread() || (records == nullptr && count > 0)) {
        return false;
    }
    try {
        m_groups.assign(records, records + count);
    } catch (const std::bad_alloc&) {
        m_groups.clear();
        return false;
    }
    m_jobKind.store(kind);
    return true;
}

bool CSourceBoxCtx::SetTimeJob(const std::string& path, const std::array<uint32_t, 5>& values,
                               uint32_t kind) {
    if (HasThread()) {
        return false;
    }
    m_timeJobPath = path;
    m_timeJobValues = values;
    m_jobKind.store(kind);
    return true;
}

bool CSourceBoxCtx::Start() {
    // One job per start: a held thread needs a Stop first.
    if (HasThread() || m_jobKind.load() == AVI_EVENT_NONE) {
        return false;
    }
    // The tools open the card themselves.
    const uint32_t kind = m_jobKind.load();
    // A card that is already open is kept and not loaded again.
    if (kind != AVI_EVENT_KML_BY_GROUP && !IsCardToolKind(kind) && !IsOpen()) {
        int32_t status = 0;
        if (OpenCard(status) == nullptr) {
            DebugPrint("CSourceBoxCtx::Start OpenCard failed, status %d\n", status);
            return false;
        }
    }
    // Set before the thread exists: a short job could otherwise clear the flag first and then be
    // marked active for good.
    m_jobActive.store(true);
    if (!CMyThread::Start()) {
        m_jobActive.store(false);
        return false;
    }
    return true;
}

// Both tests are needed, as the kind stays stored after a tool has ended, until Stop clears it. An
// ended tool therefore no longer blocks Stop.
bool CSourceBoxCtx::CardToolRunning() const {
    return m_jobActive.load() && IsCardToolKind(m_jobKind.load());
}

bool CSourceBoxCtx::Stop(uint32_t timeoutMs) {
    // The engine's stops never wait for a tool: a speed test is ended by
    // StopCardTool, and a format cannot be cut short.
    if (CardToolRunning()) {
        return false;
    }
    if (!CMyThread::Stop(timeoutMs)) {
        // The job still runs and still reads its records and the table.
        return false;
    }
    // With the kind back to none, Start refuses until a setter has stored a new job.
    m_jobKind.store(AVI_EVENT_NONE);
    ForgetCardTable();
    return true;
}

void CSourceBoxCtx::Close() {
    if (!Stop(kCloseTimeoutMs)) {
        DebugPrint("CSourceBoxCtx::Close job still running, device kept open\n");
        return;
    }
    CStoReader::Close();
}

void CSourceBoxCtx::ResetJobState() {
    m_timeJobValues = {};
    m_timeJobPath.clear();
    m_groups.clear();
    m_jobKind.store(AVI_EVENT_NONE);
}

void CSourceBoxCtx::ForgetCardTable() {
    // The list holds pointers to table entries, so it is emptied before the table's memory goes.
    m_clipList.clear();
    m_tableOffset = 0;
    m_table.clear();
    m_table.shrink_to_fit();
}

void CSourceBoxCtx::Post(uint32_t message) {
    if (Owner() == nullptr) {
        return;
    }
    // Only the end message carries the report; other messages go without it.
    if (message == WM_JOB_DONE) {
        Owner()->PostToUI(message, 0, m_report);
    } else {
        Owner()->PostToUI(message, 0);
    }
}

uint32_t CSourceBoxCtx::ThreadFunction() {
    const uint32_t kind = m_jobKind.load();
    DebugPrint("CSourceBoxCtx: thread start...%s\n", JobKindName(kind));
    if (IsCardToolKind(kind)) {
        RunCardToolJob();
        DebugPrint("CSourceBoxCtx: thread quit!\n");
        return 0;
    }
    // The records are the job's own copy; ResetJobState clears it only at the end.
    const std::vector<GroupJobRecord> groups = m_groups;
    const GroupJobRecord* records = groups.data();
    // Starts empty so that clips changed by an earlier job are not reported again.
    m_report = {};
    const auto count = static_cast<uint32_t>(groups.size());
    // Stays true for a kind without a case, such as AVI_EVENT_PLAY, which then ends without an
    // error message.
    bool done = true;
    switch (kind) {
    case AVI_EVENT_REPAIR:
        // The result is dropped here, unlike for AVI_EVENT_REPAIR_BY_GROUP, so this kind posts no
        // WM_ENGINE_ERROR below.
        FATRepairByGroup(records, count);
        break;
    case AVI_EVENT_REPAIR_BY_GROUP:
        done = FATRepairByGroup(records, count);
        break;
    case AVI_EVENT_DELETE_BY_GROUP:
        done = FATDelByGroup(records, count);
        break;
    case AVI_EVENT_UNLOCK_BY_GROUP:
        done = FATUnlockByGroup(records, count);
        break;
    case AVI_EVENT_KML_BY_GROUP:
        done = KMLByGroup(records, count);
        break;
    case AVI_EVENT_RECORD_BY_GROUP:
        done = FATSaveByGroup2(records, count);
        break;
    case AVI_EVENT_RECORD_BY_TIME:
        // A time job has no records; its path and values stay until it ends.
        done = SaveByTime(std::string(m_timeJobPath), m_timeJobValues);
        break;
    default:
        break;
    }
    // A failed job ends with its failure alone, never after a WM_JOB_DONE.
    if (!done) {
        for (const std::string& clip : m_report.changed) {
            DebugPrint("CSourceBoxCtx: %s was changed before the job failed\n", clip.c_str());
        }
        if (Owner() != nullptr) {
            Owner()->PostToUI(WM_ENGINE_ERROR, kEngineErrorJobFailed, m_report);
        }
    }
    DebugPrint("CSourceBoxCtx: thread quit!\n");
    // Cleared after the failure is posted, so JobRunning can still be true when the window
    // receives that message.
    m_jobActive.store(false);
    return 0;
}
