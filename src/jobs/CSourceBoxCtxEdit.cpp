// Unlock, delete and repair of recordings on the card, on the worker thread.
#include "AviFormat.h"
#include "BlockDevices.h"
#include "CSourceBoxCtx.h"
#include "CardLayout.h"
#include "DebugLog.h"
#include "QDiskFileIO.h"
#include "QDiskSystem.h"
#include "RepairIndex.h"
#include "core/EngineMessages.h"

#include <cstring>
#include <filesystem>
#include <system_error>

using card::GetU32;
using card::PutU32;

namespace {

constexpr uint32_t kSector = card::kSectorSize;
constexpr uint32_t kLockEntries = 256;

constexpr uint32_t kAviHasIndex = 0x10;
constexpr uint8_t kCameraMainWithSub = 2;
// The image-data, acceleration and GPS blocks start here; a repair stays below.
constexpr uint64_t kClipDataBlocksAt = 0x7FE8000;
// The acceleration and GPS blocks, to the clip's end.
constexpr uint64_t kClipTrackBlocksAt = 0x7FF0000;
constexpr size_t kClipTrackBlocksBytes = 0x10000;

bool TextAt(const uint8_t* bytes, const char* text) {
    return std::memcmp(bytes, text, std::strlen(text)) == 0;
}

uint64_t RoundUpToSector(uint64_t bytes) {
    return (bytes + kSector - 1) / kSector * kSector;
}

// Whether `card` is the disk or image opened at `devicePath`: disks by their
// device number, whatever node names them.
bool IsSameCard(const CardLocation& card, const std::string& devicePath) {
    CardLocation other;
    if (!LocateCard(devicePath, other)) {
        return false;
    }
    if (!card.isImage && !other.isImage) {
        return card.number.major == other.number.major && card.number.minor == other.number.minor;
    }
    std::error_code error;
    return card.isImage == other.isImage &&
           std::filesystem::equivalent(card.devicePath, other.devicePath, error);
}

} // namespace

bool CSourceBoxCtx::PrepareVolume() {
    const std::string& path = m_devicePath.empty() ? m_device.Path() : m_devicePath;
    CardLocation volume;
    if (path.empty() || !LocateCard(path, volume)) {
        DebugPrint("CSourceBoxCtx: volume %s not found\n", path.c_str());
        return false;
    }
    // The checks and the unmount below only protect the card they are run on.
    if (!IsSameCard(volume, m_device.Path())) {
        DebugPrint("CSourceBoxCtx: volume %s is not on the card %s\n", path.c_str(), m_device.Path().c_str());
        return false;
    }
    // The play list's clips and lock indexes are those of the card the reader
    // has open: the same device, and on it the very card that was loaded.
    QDiskSystem& reader = CardReader();
    const CardLocation& readerCard = reader.Card();
    if (readerCard.devicePath.empty() || !IsSameCard(readerCard, m_device.Path()) ||
        !reader.HoldsSameCard(m_device)) {
        DebugPrint("CSourceBoxCtx: the recordings listed are not on the card %s\n", m_device.Path().c_str());
        return false;
    }
    // The card tools' rule: a volume that stays mounted refuses the write.
    const std::string refusal = PrepareCardForWriting(volume);
    if (!refusal.empty()) {
        DebugPrint("CSourceBoxCtx: card %s not written: %s\n", volume.devicePath.c_str(), refusal.c_str());
        return false;
    }
    return true;
}

void CSourceBoxCtx::ClearLocks(uint8_t* lockMap, const GroupJobRecord* records, uint32_t count,
                               uint32_t entries) {
    const uint32_t wrap = entries == 0 || entries > kLockEntries ? kLockEntries : entries;
    for (uint32_t r = 0; r < count; ++r) {
        const GroupJobRecord& record = records[r];
        if (record.lockMapIndex >= wrap || !card::IsLockedFlags(lockMap[2 * record.lockMapIndex + 1])) {
            continue;
        }
        // A group that reaches the table's end goes on at its first slot.
        const uint32_t clips = record.clipCount < wrap ? record.clipCount : wrap;
        for (uint32_t k = 0; k < clips; ++k) {
            lockMap[2 * ((record.lockMapIndex + k) % wrap) + 1] = 0;
        }
    }
}

bool CSourceBoxCtx::FATUnlockByGroup(const GroupJobRecord* records, uint32_t count) {
    uint8_t* lockMap = m_workBuffer.data();
    if (m_workBuffer.empty() || !ReadSectors(m_tablePosition + kTableBytes, lockMap, kLockMapBytes)) {
        DebugPrint("CSourceBoxCtx::FATUnlockByGroup read lock map failed\n");
        m_report.cause = CardTrouble();
        return false;
    }
    if (!PrepareVolume()) {
        m_report.cause = WriteFailureCause();
        return false;
    }
    ClearLocks(lockMap, records, count, m_lockEntryCount);
    if (!WriteLockMap(lockMap)) {
        DebugPrint("CSourceBoxCtx::FATUnlockByGroup write lock map failed\n");
        m_report.cause = WriteFailureCause();
        return false;
    }
    ResetJobState();
    Post(WM_JOB_DONE);
    return true;
}

QDiskSystem& CSourceBoxCtx::CardReader() const {
    return m_cardReader != nullptr ? *m_cardReader : QDiskSystem::Instance();
}

bool CSourceBoxCtx::WriteLockMap(const uint8_t* lockMap) {
    return CardReader().WriteSameCard(
        m_device, [&] { return WriteSectors(m_tablePosition + kTableBytes, lockMap, kLockMapBytes); });
}

template <typename VisitClip, typename EntryDone>
bool CSourceBoxCtx::ForEachGroupClip(const GroupJobRecord* records, uint32_t count, const char* job,
                                     VisitClip visitClip, EntryDone entryDone) {
    const uint32_t entries = m_playList->EntryCount();
    for (uint32_t r = 0; r < count; ++r) {
        const GroupJobRecord& record = records[r];
        if (uint64_t{record.firstEntryIndex} + record.clipCount > entries) {
            DebugPrint("CSourceBoxCtx::%s Backup List Index Error...\n", job);
            continue;
        }
        for (uint32_t j = 0; j < record.clipCount; ++j) {
            const uint32_t entry = record.firstEntryIndex + j;
            for (int channel = 0; channel < 2; ++channel) {
                CardJobClip clip;
                if (!m_playList->GetClip(entry, channel, clip)) {
                    DebugPrint("CSourceBoxCtx::%s  Channel %d has no index %u...\n", job, channel, entry);
                    continue;
                }
                // A listed clip that does not open (card gone, write-protected)
                // is one the job was asked to change and cannot.
                QDiskFileIO file(m_cardReader);
                if (!file.Open(clip.path, "w")) {
                    DebugPrint("CSourceBoxCtx::%s Open File %s Failed...\n", job, clip.path.c_str());
                    return false;
                }
                if (!visitClip(entry, channel, clip, file)) {
                    return true;
                }
            }
            if (!entryDone()) {
                return true;
            }
        }
    }
    return true;
}

bool CSourceBoxCtx::FATDelByGroup(const GroupJobRecord* records, uint32_t count) {
    if (m_playList == nullptr) {
        return false;
    }
    if (!PrepareVolume()) {
        m_report.cause = WriteFailureCause();
        return false;
    }
    uint8_t* lockMap = m_workBuffer.data();
    if (m_workBuffer.empty() || !ReadSectors(m_tablePosition + kTableBytes, lockMap, kLockMapBytes)) {
        DebugPrint("CSourceBoxCtx::FATDelByGroup read lock map failed\n");
        m_report.cause = CardTrouble();
        return false;
    }
    ClearLocks(lockMap, records, count, m_lockEntryCount);
    if (!WriteLockMap(lockMap)) {
        DebugPrint("CSourceBoxCtx::FATDelByGroup write lock map failed\n");
        m_report.cause = WriteFailureCause();
        return false;
    }
    static const uint8_t kZeroSector[kSector] = {};
    bool written = true;
    const bool opened = ForEachGroupClip(
        records, count, "FATDelByGroup",
        [&](uint32_t, int, const CardJobClip& clip, QDiskFileIO& file) {
            // Only a sector-aligned recording start can be overwritten by itself.
            written = CardReader().WriteSameCard(file.Device(), [&] {
                return file.SeekAbsolute(0) == 0 && file.GetAbsolutePosition() % kSector == 0 &&
                       file.Write(kZeroSector, kSector) == static_cast<int64_t>(kSector) &&
                       file.Device().Flush();
            });
            file.Close();
            if (!written) {
                DebugPrint("CSourceBoxCtx::FATDelByGroup Delete File %s Failed...\n", clip.path.c_str());
                return false;
            }
            m_report.changed.push_back(clip.path);
            return true;
        },
        [this] {
            if (!IsRunning()) {
                m_report.stopped = true;
                return false;
            }
            Post(WM_JOB_PROGRESS);
            return true;
        });
    if (!opened || !written) {
        m_report.cause = WriteFailureCause(); // the locks and the clips in changed did change
        return false;
    }
    ResetJobState();
    Post(WM_JOB_DONE);
    return true;
}

bool CSourceBoxCtx::FATRepairByGroup(const GroupJobRecord* records, uint32_t count) {
    if (m_playList == nullptr) {
        return false;
    }
    Post(WM_JOB_PROGRESS);
    if (!PrepareVolume()) {
        m_report.cause = WriteFailureCause();
        return false;
    }
    bool allRepaired = true;
    bool failed = false;
    const bool opened = ForEachGroupClip(
        records, count, "FATRepairByGroup",
        [&](uint32_t entry, int channel, const CardJobClip& clip, QDiskFileIO& file) {
            const auto base = static_cast<uint64_t>(file.GetAbsolutePosition());
            const uint64_t clipBase = base - static_cast<uint64_t>(file.GetOffset());
            // The clip's place comes from the card at the clip's name now.
            const bool sameClip = CardReader().HoldsSameCard(file.Device());
            file.Close();
            if (!sameClip) {
                DebugPrint("CSourceBoxCtx::FATRepairByGroup %s is not on the card loaded\n",
                           clip.path.c_str());
                failed = true;
                return false;
            }
            uint32_t frames = 0;
            bool repaired = false;
            bool deviceError = false;
            bool sameCard = false;
            CardReader().WriteSameCard(m_device, [&] {
                sameCard = true;
                repaired = RepairRecording(clipBase, base, channel == 0, clip.frameRate, frames, deviceError);
                return repaired;
            });
            if (!sameCard || deviceError) {
                DebugPrint("CSourceBoxCtx::FATRepairByGroup device error at %s\n", clip.path.c_str());
                failed = true;
                return false;
            }
            if (!repaired) {
                DebugPrint("CSourceBoxCtx::FATRepairByGroup %s cannot be repaired\n", clip.path.c_str());
                allRepaired = false;
                m_report.notMended.push_back(clip.path);
                return true;
            }
            m_report.changed.push_back(clip.path);
            m_playList->SetFrameCount(entry, channel, frames);
            Post(WM_JOB_PROGRESS);
            return true;
        },
        [] { return true; });
    if (!opened || failed) {
        m_report.cause = WriteFailureCause(); // the clips in changed were repaired
        return false;
    }
    ResetJobState();
    if (!allRepaired) {
        // The user learns which recordings stayed as they were.
        m_report.cause = CardJobCause::kNotMendable;
        return false;
    }
    Post(WM_JOB_REPAIRED);
    Post(WM_JOB_DONE);
    return true;
}

bool CSourceBoxCtx::RepairRecording(uint64_t clipBase, uint64_t base, bool clearTrack, uint8_t frameRate,
                                    uint32_t& frames, bool& deviceError) {
    uint8_t header[kSector];
    if (base % kSector != 0 || base < clipBase) {
        return false;
    }
    if (!ReadSectors(base, header, kSector)) {
        deviceError = true;
        return false;
    }
    if (!TextAt(header, "RIFF") || !TextAt(header + kRecMovieListOffset, "LIST") ||
        !TextAt(header + kRecMovieCodeOffset, "movi") ||
        !TextAt(header + kRecVideoStreamHeaderOffset, "strh") ||
        !TextAt(header + kRecVideoStreamHeaderOffset + 8, "vids")) {
        DebugPrint("CSourceBoxCtx::FATRepairByGroup not a recording at %llu\n",
                   static_cast<unsigned long long>(base));
        return false;
    }
    // Everything written stays below the clip's data blocks and before a second
    // recording that the same card file holds.
    uint64_t limit = clipBase + kClipDataBlocksAt;
    const uint32_t subRecording = GetU32(header + kRecSubRecordingOffset);
    if (base == clipBase && header[kRecCameraOffset] == kCameraMainWithSub && subRecording != 0 &&
        base + subRecording < limit) {
        limit = base + subRecording;
    }
    // The index's first sector starts 8 bytes before the movie list's end and
    // carries the "idx1" header there.
    const uint32_t movieSize = GetU32(header + kRecMovieSizeOffset);
    const uint64_t indexAt = base + movieSize + kRecMovieListOffset;
    if ((movieSize + kRecMovieListOffset) % kSector != 0 || indexAt + kSector > limit ||
        indexAt < base + 2 * kSector) {
        DebugPrint("CSourceBoxCtx::FATRepairByGroup movie list size %u does not fit\n", movieSize);
        return false;
    }

    RepairIndexBuilder builder(frameRate);
    uint64_t scan = base + kSector;
    uint32_t chunkOffset = 4;
    uint8_t* sector = m_workBuffer.data();
    while (scan + kSector <= indexAt) {
        if (!ReadSectors(scan, sector, kSector)) {
            deviceError = true;
            return false;
        }
        const uint32_t size = GetU32(sector + 4);
        const uint64_t step = RoundUpToSector(uint64_t{size} + 8);
        // A chunk that would reach into the index is a cut-off one.
        if (scan + step > indexAt) {
            break;
        }
        if (TextAt(sector, "00dc")) {
            builder.AddVideo(chunkOffset, size);
        } else if (TextAt(sector, "01wb")) {
            builder.AddAudio(chunkOffset, size);
        } else {
            DebugPrint("Not Find AVI_HEADER_VIDEO AND AVI_HEADER_AUDIO\n");
            break;
        }
        scan += step;
        chunkOffset += static_cast<uint32_t>(step);
    }
    builder.Finish();
    const std::vector<RepairIndexEntry>& index = builder.Entries();
    if (index.empty()) {
        DebugPrint("CSourceBoxCtx::FATRepairByGroup no chunk found\n");
        return false;
    }
    const uint64_t indexBytes = 16 + uint64_t{16} * index.size();
    const uint64_t indexSpan = RoundUpToSector(indexBytes);
    if (indexAt + indexSpan > limit) {
        DebugPrint("CSourceBoxCtx::FATRepairByGroup index of %zu entries does not fit\n", index.size());
        return false;
    }
    // A cut-off clip's card file is reused: its acceleration and GPS blocks may
    // still hold the previous recording's track, and a wrong track beside the
    // footage is worse than none.
    if (clearTrack) {
        const std::vector<uint8_t> zeros(kClipTrackBlocksBytes, 0);
        if (!WriteSectors(clipBase + kClipTrackBlocksAt, zeros.data(), zeros.size())) {
            DebugPrint("CSourceBoxCtx::FATRepairByGroup Clear GPS and G-Sensor error\n");
            deviceError = true;
            return false;
        }
    }
    std::vector<uint8_t> indexSectors(indexSpan, 0);
    // The movie list's last 8 bytes: an empty filler chunk, so that a reader
    // walking the chunks steps straight onto the index instead of a frame.
    std::memcpy(indexSectors.data(), "JUNK", 4);
    PutU32(indexSectors.data() + 4, 0);
    std::memcpy(indexSectors.data() + 8, "idx1", 4);
    PutU32(indexSectors.data() + 12, static_cast<uint32_t>(16 * index.size()));
    std::memcpy(indexSectors.data() + 16, index.data(), 16 * index.size());
    if (!WriteSectors(indexAt, indexSectors.data(), indexSectors.size())) {
        deviceError = true;
        return false;
    }

    // The header says what the index holds.
    frames = builder.VideoEntries();
    PutU32(header + kRecRiffSizeOffset, static_cast<uint32_t>(indexAt + indexBytes - base - 8));
    PutU32(header + kRecMainFlagsOffset, GetU32(header + kRecMainFlagsOffset) | kAviHasIndex);
    PutU32(header + kRecTotalFramesOffset, frames);
    PutU32(header + kRecVideoLengthOffset, frames);
    if (TextAt(header + kRecAudioStreamHeaderOffset, "strh") &&
        TextAt(header + kRecAudioStreamHeaderOffset + 8, "auds")) {
        const uint32_t scale = GetU32(header + kRecAudioScaleOffset);
        PutU32(header + kRecAudioLengthOffset,
               scale == 0 ? 0 : static_cast<uint32_t>(builder.AudioBytes() / scale));
    }
    if (!WriteSectors(base, header, kSector)) {
        deviceError = true;
        return false;
    }
    return true;
}
