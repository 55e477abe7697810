#pragma once

#include "CSourceCtx.h"
#include "CStoReader.h"
#include "CardJobPlayList.h"
#include "CardJobReport.h"
#include "CardToolJob.h"
#include "ExportFileFactory.h"
#include "GroupJobRecord.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class QDiskSystem;

// Job kinds of the card-job worker, as stored and printed.
enum CardJobKind : uint32_t {
    AVI_EVENT_NONE = 0,
    AVI_EVENT_PLAY = 2,
    AVI_EVENT_RECORD_BY_TIME = 3,
    AVI_EVENT_RECORD_BY_GROUP = 4,
    AVI_EVENT_REPAIR = 5,
    AVI_EVENT_DELETE_BY_GROUP = 6,
    AVI_EVENT_UNLOCK_BY_GROUP = 7,
    AVI_EVENT_REPAIR_BY_GROUP = 8,
    AVI_EVENT_KML_BY_GROUP = 9,
    CARD_TOOL_FORMAT = 10,
    CARD_TOOL_RESTORE = 11,
    CARD_TOOL_SPEED_TEST = 12,
};

#pragma pack(push, 1)
// A clip-table entry in the worker's copy of the table, rewritten to carry the
// same values as the 32-byte head of a recording in the play list.
struct FileEntry {
    char name0;                // 'P'
    uint8_t zero[10];          // bytes 1-10
    uint8_t resolutionCode;    // 11
    uint8_t tableSlot;         // 12: slot in the table, from 0
    uint8_t frameRate;         // 13
    uint8_t start[6];          // 14-19: recording start, DateBytes
    uint16_t firstClusterHigh; // 20
    uint8_t lockFlags;         // 22
    uint8_t noFrames;          // 23: set to 1 for a clip that holds no frames
    uint8_t groupLow;          // 24: clip byte 321
    uint8_t groupHigh;         // 25
    uint16_t firstClusterLow;  // 26
    uint32_t frameCount;       // 28
};
#pragma pack(pop)
static_assert(sizeof(FileEntry) == 32);

// The engine's card-job worker: runs one long card job per Start on a thread
// of its own (delete, unlock, repair, KML; the exports build on it) and reports
// through the engine object's messages. It opens the card itself as a whole
// device and keeps its own copy of the clip table. The card tools (format,
// PC-format restore, speed test) run on it as jobs too, one job of either sort
// at a time; a tool reports only to its own target.
//
// Threads: the setters, Start, Stop and Close belong to one controlling thread;
// the job runs on the worker thread. A job is stored only while no thread is
// held, and the job keeps its own copy of the group records.
class CSourceBoxCtx : public CSourceCtx, public CStoReader {
public:
    static constexpr size_t kWorkBufferBytes = 2359296;
    static constexpr uint32_t kCloseTimeoutMs = 10000;

    // `cardReader` opens the card file windows; null means the process's reader.
    // `cardTools` runs the tool jobs; without it they are refused.
    explicit CSourceBoxCtx(KVCtrl* owner, QDiskSystem* cardReader = nullptr,
                           CDiskSystem* cardTools = nullptr);
    ~CSourceBoxCtx() override;

    // The play list the group jobs act on; null makes them fail (no play manager).
    void SetPlayList(CardJobPlayList* playList) { m_playList = playList; }
    // The PC volume of the card (a partition, a mount point or the card itself),
    // dismounted before the card is written; empty means the card's own device.
    void SetDevicePath(const std::string& path) { m_devicePath = path; }
    const std::string& GetDevicePath() const { return m_devicePath; }

    // Store a job: false, storing nothing, while a thread from an earlier Start
    // is held (no Stop since). The records are copied.
    bool SetGroupJob(const GroupJobRecord* records, uint32_t count, uint32_t kind);
    // The export by time range: output path prefix and its five values.
    bool SetTimeJob(const std::string& path, const std::array<uint32_t, 5>& values, uint32_t kind);

    // A card tool: refused without card tools or while a thread is held.
    bool SetCardToolJob(CardToolJob job);

    // Opens the card unless the job is KML or a tool, then starts the thread.
    // False when the card cannot be opened or no thread was started.
    bool Start() override;
    // Asks the job to stop and waits. Only once the thread has ended is the
    // job forgotten; false when it has not ended within the time-out. A card
    // tool is not ended this way: false at once while one runs.
    bool Stop(uint32_t timeoutMs) override;
    // Stop with 10 s, then closes the card device, but never under a job that
    // still runs: its device is then closed by the next Stop that joins it.
    void Close();
    // Asks a running job to stop at its next step, without waiting for it.
    void RequestStop() { SetRunning(false); }

    uint32_t GetJobKind() const { return m_jobKind.load(); }
    // A job has started and not yet ended (a tool counts as ended once it has
    // made its outcome, just before its end message).
    bool JobRunning() const { return m_jobActive.load(); }
    bool CardToolRunning() const;
    // Ends a running speed test early; a format or restore always runs to its end.
    void StopCardTool();

    // The export format of the next export by group, as KV_SaveGroups gives it:
    // 1 the program's own container (".zeb"), anything else AVI.
    void SetExportFormat(uint32_t format) { m_exportFormat.store(format); }
    // The form the last export by group chose (own container until the first).
    bool IsOwnContainer() const { return m_ownContainer.load(); }
    // Where export files are written through; empty (the default) means disk files.
    void SetExportFileFactory(ExportFileFactory factory) { m_exportFileFactory = std::move(factory); }

    // Card access (the worker's own view of the card).
    // Opens the card named by the engine's raw-card source ("car2://<device>"),
    // loads its clip table and lock map, then builds the clip list. Returns
    // the list's first entry or null; status 0, -1 (device), -6 (memory), -7
    // (partition 1 is not the recorder's).
    const FileEntry* OpenCard(int32_t& status);
    int32_t CheckFirstPartition();
    // Offset of the clip table inside partition 2, or 0 when not found.
    uint64_t GetFileEntryOffset();
    uint64_t TablePosition() const { return m_tablePosition; }
    const std::vector<FileEntry*>& ClipList() const { return m_clipList; }
    // Device byte address of a clip's first sector, from its entry; 0 when the
    // entry points outside the card.
    uint64_t ClipAddress(const FileEntry& entry);

    // Blocks at fixed offsets of the clip starting at device byte `clip`.
    int32_t ReadGSensorHeader(uint64_t clip, uint8_t header[7]);
    int32_t ReadIqHeader(uint64_t clip, uint8_t header[12]);
    // Appends the records of block 'g' (GPS), 'r' (acceleration) or 'q' (image
    // data) to `buffer`, each record's frame stamp raised by `shift`; returns the
    // buffer's new size (unchanged for a missing, empty or unknown block).
    uint32_t ReadCardDataBlock(uint64_t clip, std::vector<uint8_t>& buffer, char kind, uint16_t shift);

protected:
    uint32_t ThreadFunction() override;

private:
    static constexpr uint32_t kTableBytes = 8192;
    static constexpr uint32_t kLockMapBytes = 512;

    void ResetJobState();
    // Messages to the engine's notify window (none without an engine object);
    // WM_JOB_DONE carries the job's report.
    void Post(uint32_t message);
    void ForgetCardTable();
    bool ReadSectors(uint64_t position, void* buffer, size_t bytes);
    bool WriteSectors(uint64_t position, const void* buffer, size_t bytes);
    bool EnsureWorkBuffer();
    // Unmounts the card's volumes before a write; false when the card must not
    // be written.
    bool PrepareVolume();
    QDiskSystem& CardReader() const;
    // What is wrong with the card the clips are read from: kNone while it is the
    // card as listed; kCardLost when it is gone, fails or is another card;
    // kCardChanged when it is the same card but its recordings changed since.
    CardJobCause CardTrouble();
    // The cause of a failed write to the card: the card's trouble, else its refusal.
    CardJobCause WriteFailureCause();
    // Writes the lock map back, only to the card whose table was loaded.
    bool WriteLockMap(const uint8_t* lockMap);

    // Opens each card clip (both channels) of the records' entries for writing and
    // hands it to visitClip(entry, channel, clip, file); entryDone() follows each
    // entry. Either returning false ends the walk. Records outside the play list
    // and clips that are missing or do not open are passed over (traced as `job`'s).
    // False when a listed clip could not be opened (the walk ends there).
    template <typename VisitClip, typename EntryDone>
    bool ForEachGroupClip(const GroupJobRecord* records, uint32_t count, const char* job, VisitClip visitClip,
                          EntryDone entryDone);
    bool FATUnlockByGroup(const GroupJobRecord* records, uint32_t count);
    bool FATDelByGroup(const GroupJobRecord* records, uint32_t count);
    bool FATRepairByGroup(const GroupJobRecord* records, uint32_t count);
    bool KMLByGroup(const GroupJobRecord* records, uint32_t count);
    // Runs the stored tool and posts its end message (CSourceBoxCtxTools.cpp).
    void RunCardToolJob();
    // The exports (CSourceBoxCtxExport.cpp).
    bool FATSaveByGroup2(const GroupJobRecord* records, uint32_t count);
    bool SaveByTime(const std::string& path, const std::array<uint32_t, 5>& values);

    // Clears the locks of the records' clips in `lockMap`.
    // A group running past the last of `entries` table entries goes on at the first.
    static void ClearLocks(uint8_t* lockMap, const GroupJobRecord* records, uint32_t count, uint32_t entries);
    // Repairs one recording that starts at device byte `base` inside the clip
    // that starts at `clipBase`. False when nothing could be repaired.
    // clearTrack: the main camera's clip, whose acceleration and GPS blocks are cleared.
    bool RepairRecording(uint64_t clipBase, uint64_t base, bool clearTrack, uint8_t frameRate,
                         uint32_t& frames, bool& deviceError);
    // Writes one record's track; false when the file could not be written.
    bool WriteKmlFile(const GroupJobRecord& record, bool& stopped);

    QDiskSystem* m_cardReader;
    CDiskSystem* m_cardTools;
    CardToolJob m_toolJob;
    std::atomic<bool> m_toolStopRequested{false};
    std::atomic<bool> m_jobActive{false};
    CardJobPlayList* m_playList = nullptr;

    std::vector<uint8_t> m_workBuffer;
    std::atomic<uint32_t> m_jobKind{AVI_EVENT_NONE};

    uint32_t m_tableOffset = 0;
    uint64_t m_tablePosition = 0;
    std::vector<uint8_t> m_table;
    std::vector<FileEntry*> m_clipList;
    uint32_t m_lockEntryCount = 0; // slots up to the table's last recording slot

    std::string m_timeJobPath;
    std::array<uint32_t, 5> m_timeJobValues{};

    std::vector<GroupJobRecord> m_groups;
    CardJobReport m_report; // of the job that runs, posted with its last message
    std::string m_devicePath;
    std::atomic<uint32_t> m_exportFormat{0};
    std::atomic<bool> m_ownContainer{true};
    ExportFileFactory m_exportFileFactory;
};
