// KML track files of the chosen groups, on the worker thread.
#include "CSourceBoxCtx.h"
#include "DebugLog.h"
#include "GroupJobPath.h"
#include "KmlTrack.h"
#include "core/EngineMessages.h"
#include "core/KVCtrl.h"

#include <cstdio>
#include <memory>

namespace {

// Stride through the GPS bytes; a shorter rest at the end is ignored, so 70 bytes give records at
// 0 and 32 and the last 6 are dropped.
constexpr size_t kGpsRecordBytes = 32;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

// Writes one file per group record and returns true when every file was written or the user
// stopped the job; both end with WM_JOB_DONE. On false no end message is posted here, and after
// the loop began m_report.cause says why.
bool CSourceBoxCtx::KMLByGroup(const GroupJobRecord* records, uint32_t count) {
    if (m_playList == nullptr || !m_playList->HasFirstPlayer()) {
        DebugPrint("CSourceBoxCtx::KMLByGroup - player_inst==NULL");
        return false;
    }
    Post(WM_JOB_PROGRESS);
    bool allWritten = true;
    uint32_t r = 0;
    for (; r < count; ++r) {
        bool stopped = false;
        if (!WriteKmlFile(records[r], stopped)) {
            // A stop is not a failure: with stopped set, allWritten keeps its value, though the
            // file still counts as incomplete.
            allWritten = allWritten && stopped;
            m_report.incomplete.push_back(GroupJobOutputPath(records[r]) + ".kml");
        }
        Post(WM_JOB_PROGRESS);
        if (m_report.cause != CardJobCause::kNone) {
            break;
        }
        if (stopped || !IsRunning()) {
            DebugPrint("FATSaveByGroup - !m_running 5\n");
            // A stop noticed after the last file was written whole cut nothing off. With count 3,
            // a stop after index 1 gives 2 < 3 and is reported, while after index 2 it gives 3 < 3
            // and is not.
            m_report.stopped = r + 1 < count || stopped;
            break;
        }
    }
    // After a break r is the last group tried, already listed above if it failed, so the groups
    // never begun start at r + 1. Without a break r equals count and nothing is added.
    for (uint32_t next = r + 1; next < count; ++next) {
        m_report.incomplete.push_back(GroupJobOutputPath(records[next]) + ".kml");
    }
    if (m_report.cause != CardJobCause::kNone) {
        return false;
    }
    // One file that fails does not end the loop, so later groups are still written. The cause is
    // set only here because setting it inside the loop would trigger the break.
    if (!allWritten) {
        m_report.cause = CardJobCause::kOutputFailed;
        return false;
    }
    ResetJobState();
    Post(WM_JOB_DONE);
    return true;
}

// Collects the whole track in memory before any file is created, so a stop or a lost card during
// reading leaves nothing on disk.
bool CSourceBoxCtx::WriteKmlFile(const GroupJobRecord& record, bool& stopped) {
    const std::string path = GroupJobOutputPath(record) + ".kml";
    std::string text = KmlDocumentHead(GroupJobPlacemarkName(record));
    std::vector<uint8_t> gps;
    for (uint32_t j = 0; j < record.clipCount; ++j) {
        // Added in 64 bits so that the sum cannot wrap: first entry 4294967295 with j = 1 gives
        // 4294967296, which the check below refuses instead of reading entry 0.
        const uint64_t entry = uint64_t{record.firstEntryIndex} + j;
        gps.clear();
        if (entry > UINT32_MAX || !m_playList->ReadGpsRecords(static_cast<uint32_t>(entry), gps)) {
            DebugPrint("CSourceBoxCtx::KMLByGroup - codec==NULL , index = %u \n", j);
            // A track of a card that went is not the group's track.
            if (Owner() != nullptr && Owner()->IsRawCardSource()) {
                m_report.cause = CardTrouble();
                if (m_report.cause != CardJobCause::kNone) {
                    return false;
                }
            }
            continue;
        }
        for (size_t at = 0; at + kGpsRecordBytes <= gps.size(); at += kGpsRecordBytes) {
            double latitude = 0.0;
            double longitude = 0.0;
            if (KmlTrackPoint(gps.data() + at, latitude, longitude)) {
                text += KmlPointLine(latitude, longitude);
            }
        }
        if (!IsRunning()) {
            DebugPrint("CSourceBoxCtx::KMLByGroup - !m_running 4\n");
            // A cut-off track is not kept, and an earlier one of the name stays.
            if (j + 1 < record.clipCount) {
                stopped = true;
                return false;
            }
            break;
        }
    }
    text += KmlDocumentTail();
    // Written beside its name, which it takes only when whole.
    const std::string writing = path + ".part";
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(writing.c_str(), "wb"));
    if (file == nullptr) {
        DebugPrint("CSourceBoxCtx::KMLByGroup - cannot create %s\n", writing.c_str());
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    // Buffered bytes may fail to reach the disk only at the close, so its result counts too.
    // release() gives up ownership first, otherwise the deleter would close the file a second
    // time.
    const bool closed = std::fclose(file.release()) == 0;
    if (!written || !closed || std::rename(writing.c_str(), path.c_str()) != 0) {
        DebugPrint("CSourceBoxCtx::KMLByGroup - write %s failed\n", path.c_str());
        std::remove(writing.c_str());
        return false;
    }
    return true;
}
