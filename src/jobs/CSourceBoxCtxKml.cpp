// KML track files of the chosen groups, on the worker thread.
#include "CSourceBoxCtx.h"
#include "DebugLog.h"
#include "GroupJobPath.h"
#include "KmlTrack.h"
#include "core/EngineMessages.h"

#include <cstdio>
#include <memory>

namespace {

constexpr size_t kGpsRecordBytes = 32;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

} // namespace

bool CSourceBoxCtx::KMLByGroup(const GroupJobRecord* records, uint32_t count) {
    if (m_playList == nullptr || !m_playList->HasFirstPlayer()) {
        DebugPrint("CSourceBoxCtx::KMLByGroup - player_inst==NULL");
        return false;
    }
    Post(WM_JOB_PROGRESS);
    bool allWritten = true;
    for (uint32_t r = 0; r < count; ++r) {
        bool stopped = false;
        if (!WriteKmlFile(records[r], stopped)) {
            allWritten = false;
        }
        Post(WM_JOB_PROGRESS);
        if (stopped || !IsRunning()) {
            DebugPrint("FATSaveByGroup - !m_running 5\n");
            break;
        }
    }
    ResetJobState();
    Post(WM_JOB_DONE);
    return allWritten;
}

bool CSourceBoxCtx::WriteKmlFile(const GroupJobRecord& record, bool& stopped) {
    const std::string path = GroupJobOutputPath(record) + ".kml";
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
    if (file == nullptr) {
        DebugPrint("CSourceBoxCtx::KMLByGroup - cannot create %s\n", path.c_str());
        return false;
    }
    std::string text = KmlDocumentHead(GroupJobPlacemarkName(record));
    std::vector<uint8_t> gps;
    for (uint32_t j = 0; j < record.clipCount; ++j) {
        const uint64_t entry = uint64_t{record.firstEntryIndex} + j;
        gps.clear();
        if (entry > UINT32_MAX || !m_playList->ReadGpsRecords(static_cast<uint32_t>(entry), gps)) {
            DebugPrint("CSourceBoxCtx::KMLByGroup - codec==NULL , index = %u \n", j);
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
            stopped = true;
            break;
        }
    }
    text += KmlDocumentTail();
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    const bool closed = std::fclose(file.release()) == 0;
    if (!written || !closed) {
        DebugPrint("CSourceBoxCtx::KMLByGroup - write %s failed\n", path.c_str());
        // A cut-off track must not look like a whole one.
        std::remove(path.c_str());
        return false;
    }
    return true;
}
