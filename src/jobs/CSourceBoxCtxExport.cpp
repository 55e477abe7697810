// The card-job worker's exports: by group through the card file windows, by
// time range straight from its own card device.
#include "CSourceBoxCtx.h"
#include "CardDeviceClipFile.h"
#include "CardLayout.h"
#include "DebugLog.h"
#include "GroupExport.h"
#include "QDiskSystem.h"
#include "TimeRangeExport.h"

#include <memory>

namespace {

// The worker's device and block readers as the export by time reads them.
class WorkerCard : public TimeRangeCard {
public:
    explicit WorkerCard(CSourceBoxCtx& worker) : m_worker(worker) {}

    // The window belongs to this object and is replaced by the next call, so a caller must finish
    // with one clip before asking for another.
    FileIOInstance* ClipFile(uint64_t address) override {
        if (!m_worker.IsOpen()) {
            return nullptr;
        }
        m_file = std::make_unique<CardDeviceClipFile>(m_worker, address, card::kClipBytes);
        return m_file.get();
    }
    uint32_t ReadCardDataBlock(uint64_t address, std::vector<uint8_t>& buffer, char kind,
                               uint16_t shift) override {
        return m_worker.ReadCardDataBlock(address, buffer, kind, shift);
    }
    int32_t ReadGSensorHeader(uint64_t address, uint8_t header[7]) override {
        return m_worker.ReadGSensorHeader(address, header);
    }

private:
    CSourceBoxCtx& m_worker;
    std::unique_ptr<CardDeviceClipFile> m_file;
};

} // namespace

// Only gathers the settings; GroupExport does the work and reaches back through the callbacks to
// see a stop request, reset the job state and ask why the card failed.
bool CSourceBoxCtx::FATSaveByGroup2(const GroupJobRecord* records, uint32_t count) {
    if (m_playList == nullptr) {
        return false;
    }
    m_ownContainer.store(m_exportFormat.load() == 1);
    GroupExportSetup setup;
    setup.engine = Owner();
    setup.playList = m_playList;
    setup.cardReader = m_cardReader;
    setup.ownContainer = m_ownContainer.load();
    setup.stopRequested = [this] { return !IsRunning(); };
    setup.jobEnded = [this] { ResetJobState(); };
    setup.cardTrouble = [this] { return CardTrouble(); };
    setup.fileFactory = m_exportFileFactory;
    setup.report = &m_report;
    GroupExport exporter(std::move(setup));
    return exporter.Run(records, count);
}

// Opens the reader's card afresh instead of using the worker's own device, so the answer reflects
// what is at that path now. kNone means the card loaded is still there with the same recordings.
CardJobCause CSourceBoxCtx::CardTrouble() {
    QDiskSystem& reader = CardReader();
    RawDevice device;
    uint64_t bytes = 0;
    // The order matters: the path is opened only if the reader still has its card, and the size is
    // asked only of an opened device. A disk smaller than the one loaded counts as lost.
    if (!reader.IsOpen() || reader.IsCardGone() || device.Open(reader.Card().devicePath, false) != 0 ||
        !device.SizeBytes(bytes) || bytes < reader.CardSectors() * card::kSectorSize) {
        return CardJobCause::kCardLost;
    }
    if (reader.HoldsSameCard(device)) {
        return CardJobCause::kNone;
    }
    // The same medium with other recordings was written by someone else since.
    const CardIdentity listed = reader.LoadedIdentity();
    CardIdentity now;
    // Without a known identity from loading there is nothing to compare, so the result falls
    // through to kCardLost.
    if (listed.IsKnown() && ReadCardIdentity(device, listed.tableAddress, now) &&
        now.medium == listed.medium) {
        return CardJobCause::kCardChanged;
    }
    return CardJobCause::kCardLost;
}

// Write protection is concluded by elimination: it is reported only when CardTrouble finds the
// card present and unchanged.
CardJobCause CSourceBoxCtx::WriteFailureCause() {
    const CardJobCause trouble = CardTrouble();
    return trouble != CardJobCause::kNone ? trouble : CardJobCause::kWriteProtected;
}

// Needs a successful OpenCard first, which supplies m_clipList, the table position and the open
// device.
bool CSourceBoxCtx::SaveByTime(const std::string& path, const std::array<uint32_t, 5>& values) {
    TimeRangeSetup setup;
    setup.engine = Owner();
    setup.pathPrefix = path;
    setup.range = TimeRange::FromJobValues(values);
    setup.stopRequested = [this] { return !IsRunning(); };
    setup.jobEnded = [this] { ResetJobState(); };
    setup.fileFactory = m_exportFileFactory;
    std::vector<TimeRangeClip> clips;
    // Clips go to the export in list order, grouped and by start time within a group; one without
    // a valid address is dropped silently.
    for (const FileEntry* entry : m_clipList) {
        const uint64_t address = ClipAddress(*entry);
        if (address != 0) {
            clips.push_back({address, entry->frameRate});
        }
    }
    // Leaving here skips ExportTimeRange, so the jobEnded callback does not run and the job state
    // is not reset by this method.
    if (!IsRunning() || clips.empty()) {
        DebugPrint("CSourceBoxCtx::SaveByTime nothing to export\n");
        return false;
    }
    WorkerCard card(*this);
    return ExportTimeRange(setup, card, clips);
}
