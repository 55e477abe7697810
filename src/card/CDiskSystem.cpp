/*
 * Formats a card with the recorder's two-partition layout, and checks whether a card already has
 * it. FormatCard drives the work: it writes the card head, builds the FAT32 volume of partition 2,
 * lays the clip table into it, clears the clips, and then adds marks, settings and a copy of the
 * program. The steps share the open device, the last error text and the clip count, and later
 * steps read back from the card what earlier ones wrote, so their order matters. Positions passed
 * to the device are in bytes.
 */
#include "CDiskSystem.h"

#include "CardClipTable.h"
#include "CardLayout.h"
#include "CardSettingsSector.h"
#include "DebugLog.h"
#include "FatBootSector.h"
#include "ProgramCopyEntries.h"
#include "UtcOffset.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

using card::kPartition2FirstSector;
using card::kPartition2Offset;
using card::kSettingsOffset;
constexpr uint64_t kFirmwareHeaders[] = {card::kFirmwareArea1, card::kFirmwareArea2};

void Progress(CardProgressFn progress, void* context, int percent) {
    if (progress != nullptr) {
        progress(context, percent);
    }
}

// A file that cannot be opened gives an empty vector, just as an empty file does.
std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return {};
    }
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

CDiskSystem::CDiskSystem() : CDiskSystem(OpenCardToolDevice) {}

// On Linux this path leads to the running executable, so the program copy is the program itself.
CDiskSystem::CDiskSystem(CardDeviceOpener opener)
    : m_opener(std::move(opener)), m_programPath("/proc/self/exe") {}

CDiskSystem::~CDiskSystem() {
    CloseCard();
}

bool CDiskSystem::OpenCard(const std::string& drive, CardAccess access, bool* accessDenied) {
    // A device from an earlier call is flushed and released before the opener runs.
    CloseCard();
    // Fail keeps a text that is already set, so an old one must not survive into this session.
    m_lastError.clear();
    CardOpenResult opened = m_opener(drive, access);
    if (accessDenied != nullptr) {
        *accessDenied = opened.accessDenied;
    }
    if (!opened.device) {
        m_lastError = opened.error.empty() ? "The card could not be opened." : opened.error;
        DEBUG_TRACE("card tools: %s\n", m_lastError.c_str());
        return false;
    }
    m_device = std::move(opened.device);
    return true;
}

void CDiskSystem::CloseCard() {
    if (m_device) {
        // The result is dropped here; a caller that must know about write errors flushes first, as
        // FormatCard does.
        m_device->Flush();
        m_device.reset();
    }
}

// Ends a failed step: keeps a more exact text set earlier, such as WriteFat32's geometry message,
// and puts its own only in the trace. It returns false so that callers can return its result
// directly. The device is gone afterwards.
bool CDiskSystem::Fail(const char* what) {
    if (m_lastError.empty()) {
        m_lastError = what;
    }
    DEBUG_TRACE("card tools: %s\n", what);
    CloseCard();
    return false;
}

bool CDiskSystem::ReadSector(uint64_t position, uint8_t* sector) {
    return m_device && m_device->ReadAt(position, sector, 512);
}

bool CDiskSystem::WriteSector(uint64_t position, const uint8_t* sector) {
    return m_device && m_device->WriteAt(position, sector, 512);
}

// Works on a device of its own, opened read-only and released on return, so a card opened with
// OpenCard stays as it is. The sector count is filled in even when the card is refused as too
// small.
bool CDiskSystem::QueryDrive(const std::string& drive, uint64_t& sectorCount, bool sizeCheck, int& error,
                             bool* accessDenied) {
    error = kCardFailed;
    sectorCount = 0;
    CardOpenResult opened = m_opener(drive, CardAccess::ReadOnly);
    if (accessDenied != nullptr) {
        *accessDenied = opened.accessDenied;
    }
    if (!opened.device) {
        m_lastError = opened.error.empty() ? "The card could not be found." : opened.error;
        return false;
    }
    sectorCount = opened.device->SectorCount();
    // A card of exactly the minimum size is refused as well.
    if (sizeCheck && sectorCount <= card::kMinCardSectors) {
        m_lastError = "The card holds 2 GiB or less.";
        error = kCardTooSmall;
        return false;
    }
    error = kCardOk;
    return true;
}

// Writes the reserved area, the FATs and a zeroed first data cluster, and completes the boot
// sector last. Text for the last error is set only for a missing device or geometry; write
// failures return false alone, and the caller names them.
bool CDiskSystem::WriteFat32(uint64_t sectorCount, Fat32Mode mode, CardProgressFn progress, void* context) {
    Fat32Plan plan;
    if (!m_device || !PlanFat32(sectorCount, mode, plan)) {
        m_lastError = "The card's size has no FAT32 geometry.";
        return false;
    }
    m_geometry = plan.geometry;
    const uint64_t volume = plan.firstSector * 512;
    const std::vector<uint8_t> reserved = BuildFat32ReservedArea(plan);
    if (!m_device->WriteAt(volume, reserved.data(), reserved.size())) {
        return false;
    }
    const bool wholeCard = mode == Fat32Mode::WholeCard;
    // Includes the reserved sectors and the first cluster, which the running count leaves out, so
    // the loop stays below 100 percent and the final call reports it.
    const uint64_t progressTotal = plan.DataStart() + plan.sectorsPerCluster;
    uint8_t firstSector[512];
    FillFat32FirstSector(firstSector);
    uint64_t written = 0;
    for (uint32_t f = 0; f < plan.fatCount; ++f) {
        // The FATs lie back to back behind the reserved area: with 32 reserved sectors and 1000
        // per FAT, the second starts at sector 1032 of the volume.
        const uint64_t fat =
            volume + (plan.reservedSectors + static_cast<uint64_t>(f) * plan.fatSectors) * 512;
        if (!m_device->WriteAt(fat, firstSector, 512)) {
            return false;
        }
        // The rest of the FAT in pieces of 64 sectors.
        for (uint64_t s = 1; s < plan.fatSectors;) {
            // Sector 0 is already written, so a FAT of 130 sectors takes pieces of 64, 64 and 1.
            const uint64_t piece = std::min<uint64_t>(64, plan.fatSectors - s);
            if (!m_device->WriteZerosAt(fat + s * 512, piece * 512)) {
                return false;
            }
            s += piece;
            if (wholeCard) {
                Progress(progress, context, static_cast<int>((written + s) * 100 / progressTotal));
            }
        }
        written += plan.fatSectors;
    }
    // Old directory entries in this cluster would otherwise show up as files in the new volume.
    if (!m_device->WriteZerosAt(volume + static_cast<uint64_t>(plan.DataStart()) * 512,
                                static_cast<uint64_t>(plan.sectorsPerCluster) * 512)) {
        return false;
    }
    uint8_t boot[512];
    // Read back from the card, so that CompleteFat32BootSector works on the sector as it was
    // stored.
    if (!ReadSector(volume, boot)) {
        return false;
    }
    CompleteFat32BootSector(boot, plan);
    if (!WriteSector(volume, boot) || !m_device->Flush()) {
        return false;
    }
    if (wholeCard) {
        Progress(progress, context, 100);
    }
    return true;
}

// Returns the clip table's byte offset from the start of partition 2, or 0 on failure. The
// geometry comes from the boot sector on the card, so WriteFat32 must have run before a create.
// Without create nothing is written, and the call serves as a layout check.
uint32_t CDiskSystem::CreatePictFiles(uint64_t cardSectors, bool create) {
    uint8_t boot[512];
    FatBootInfo info;
    if (!ReadSector(kPartition2Offset, boot) || !ReadFatBootInfo(boot, info)) {
        return 0;
    }
    // Avoids the wrap-around of an unsigned subtraction on a card that ends before partition 2.
    const uint64_t partitionSectors =
        cardSectors > kPartition2FirstSector ? cardSectors - kPartition2FirstSector : 0;
    const uint64_t dataStart = static_cast<uint64_t>(info.DataStart()) + info.RootDirSectors();
    // The table, lock map, marker and settings sector must lie inside the card.
    if (info.totalSectors > partitionSectors || dataStart + 19 > partitionSectors) {
        return 0;
    }
    // A root cluster beyond 4 GiB into the partition is no recorder's layout, and its
    // offset would wrap in the 32-bit result.
    if (uint64_t{info.DataStart()} * 512 > UINT32_MAX) {
        return 0;
    }
    // At most 8388607 here: times 512 that is 4294966784, which still fits 32 bits, while one
    // sector more would not.
    m_dataStart = info.DataStart();
    if (!create) {
        return m_dataStart * 512;
    }
    m_clipCount = CardClipCount(info.DataClusters());
    // FormatCard divides by the clip count, so zero must not get through.
    if (m_clipCount == 0) {
        return 0;
    }
    const uint64_t root = (kPartition2FirstSector + m_dataStart) * 512;
    const std::vector<uint8_t> table = BuildCardClipTable(m_clipCount);
    if (!m_device->WriteAt(root, table.data(), table.size())) {
        return 0;
    }
    const card::Sector marker = card::BuildMarkerSector(cardSectors);
    if (!WriteSector(root + card::kMarkerOffset, marker.data())) {
        return 0;
    }
    std::vector<uint8_t> fat(ClipChainFatSectors(m_clipCount) * 512);
    const uint64_t fatAddress = (kPartition2FirstSector + info.reservedSectors) * 512;
    // The size test comes first, so that neither the read nor the write runs past this FAT. A
    // chain that cannot be built stops before anything is written back.
    if (fat.size() > static_cast<uint64_t>(info.fatSectors) * 512 ||
        !m_device->ReadAt(fatAddress, fat.data(), fat.size()) ||
        !ChainCardClips(fat.data(), fat.size(), m_clipCount) ||
        !m_device->WriteAt(fatAddress, fat.data(), fat.size())) {
        return 0;
    }
    return m_dataStart * 512;
}

// Needs an open card. Bytes 82 on hold the file system type in a FAT32 boot sector, and "KVFS"
// there tells this layout from an ordinary volume.
bool CDiskSystem::HasRecorderLayout(uint64_t cardSectors) {
    uint8_t mbr[512];
    uint8_t boot[512];
    if (!ReadSector(0, mbr) || !card::HasBootSignature(mbr) || !ReadSector(kPartition2Offset, boot) ||
        std::memcmp(boot + 82, "KVFS", 4) != 0) {
        return false;
    }
    return CreatePictFiles(cardSectors, false) != 0;
}

// Reads, patches and rewrites the boot sector, so the geometry in it is kept.
bool CDiskSystem::SetBootMark(uint8_t mark) {
    uint8_t boot[512];
    if (!ReadSector(kPartition2Offset, boot)) {
        return false;
    }
    boot[88] = mark;
    boot[89] = 0x02;
    return WriteSector(kPartition2Offset, boot);
}

// False means that partition 1 does not have the expected form or that the card failed, and the
// format stops. A program that does not fit returns true with written still false, so the format
// goes on without a copy.
bool CDiskSystem::WriteProgramCopy(const std::vector<uint8_t>& program, bool& written) {
    written = false;
    uint8_t boot[512];
    FatBootInfo p1;
    if (!ReadSector(card::kPartition1Offset, boot) || !ReadFatBootInfo(boot, p1) ||
        card::BootSectorFatType(boot) != 2 || p1.sectorsPerCluster * 512 != card::kPartition1ClusterBytes) {
        return false;
    }
    const uint64_t fat1 = card::kPartition1Offset + static_cast<uint64_t>(p1.reservedSectors) * 512;
    const uint64_t root = fat1 + static_cast<uint64_t>(p1.fatCount) * p1.fatSectors * 512;
    // The root directory has a fixed place between the FATs and the data, unlike in FAT32, where
    // it is a cluster chain.
    const uint64_t data = root + static_cast<uint64_t>(p1.RootDirSectors()) * 512;
    const uint32_t dataClusters = p1.DataClusters();

    std::vector<uint8_t> padded = program;
    // Rounds up to whole sectors: 1000 bytes become 1024, the added ones zero.
    padded.resize((program.size() + 511) / 512 * 512, 0);
    const uint32_t size = static_cast<uint32_t>(padded.size());
    const uint32_t clusters = ProgramCopyClusters(size);
    // Entries take two bytes and the first two belong to no cluster: 300 clusters need 604 bytes,
    // rounded up to 1024.
    const size_t fatBytes = ((static_cast<size_t>(clusters) + 2) * 2 + 511) / 512 * 512;
    // The copy and its FATs and root entries stay in partition 1, in front of the
    // firmware areas; a boot sector left over from another format may say otherwise.
    if (clusters == 0 || clusters > dataClusters || fatBytes > static_cast<size_t>(p1.fatSectors) * 512 ||
        data + padded.size() > card::kPartition1End) {
        DEBUG_TRACE("program copy of %u bytes does not fit partition 1\n", size);
        return true;
    }
    // The data goes first, then the FATs, then the root entries, so a failure on the way leaves no
    // new entry that names an unwritten chain.
    if (!m_device->WriteAt(data, padded.data(), padded.size())) {
        return false;
    }
    std::vector<uint8_t> fat(fatBytes);
    // Each FAT is read and patched on its own, which keeps the entries outside the program's
    // chain.
    for (uint32_t f = 0; f < p1.fatCount; ++f) {
        const uint64_t at = fat1 + static_cast<uint64_t>(f) * p1.fatSectors * 512;
        if (!m_device->ReadAt(at, fat.data(), fat.size()) ||
            !ChainProgramCopy(fat.data(), fat.size(), clusters) ||
            !m_device->WriteAt(at, fat.data(), fat.size())) {
            return false;
        }
    }
    uint8_t rootSector[512];
    if (!ReadSector(root, rootSector)) {
        return false;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Starts at the second 32-byte entry, so the first one stays as it is.
    BuildProgramCopyEntries(rootSector + 32, size, local);
    written = WriteSector(root, rootSector);
    return written;
}

// Checks the card size, image and geometry before the first write, so a refusal there leaves the
// card unchanged. A failure later leaves it partly formatted. Progress runs from 5 over the clips
// to about 98, then to 100.
bool CDiskSystem::FormatCard(const std::string& drive, const uint8_t* image, size_t imageSize,
                             CardProgressFn progress, void* context, int* error) {
    int status = kCardFailed;
    uint64_t sectors = 0;
    // Run on the spot, so that each early return still reaches the closing and the error report
    // below.
    const bool ok = [&] {
        if (!QueryDrive(drive, sectors, true, status)) {
            return false;
        }
        // QueryDrive has set this to kCardOk; without the reset, a later failure would be reported
        // as success.
        status = kCardFailed;
        if (image == nullptr || imageSize < 512 || imageSize > card::kCardHeadImageSize) {
            m_lastError = "The card head image is missing or has the wrong size.";
            return false;
        }
        Fat32Plan plan;
        if (!PlanFat32(sectors, Fat32Mode::RecorderPartition, plan)) {
            m_lastError = "The card is too large for the recorder's layout.";
            return false;
        }
        if (!OpenCard(drive, CardAccess::ReadWrite)) {
            return false;
        }
        // Taken before the card is touched; a program that cannot be read leaves the
        // format without its copy.
        const std::vector<uint8_t> program = ReadWholeFile(m_programPath);
        Progress(progress, context, 5);

        std::vector<uint8_t> head(image, image + imageSize);
        // The image may end inside a sector, while the card is written in whole ones.
        head.resize((imageSize + 511) / 512 * 512, 0);
        // Patched in the copy, since the caller's image is const; the minimum of 512 bytes checked
        // above covers the whole MBR.
        card::PutU32(head.data() + card::kMbrPartition1SectorsOffset, static_cast<uint32_t>(sectors - 4));
        if (!m_device->WriteAt(0, head.data(), head.size())) {
            return Fail("Writing the card head failed.");
        }
        if (!WriteFat32(sectors, Fat32Mode::RecorderPartition, nullptr, nullptr)) {
            return Fail("Writing the recorder's partition failed.");
        }
        const uint32_t rootOffset = CreatePictFiles(sectors, true);
        if (rootOffset == 0) {
            return Fail("Writing the clip table failed.");
        }
        const uint64_t table = kPartition2Offset + rootOffset;
        std::vector<uint8_t> slots(card::kTableBytes);
        if (!m_device->ReadAt(table, slots.data(), slots.size())) {
            return Fail("Reading the clip table back failed.");
        }
        const uint8_t zeroSector[512] = {};
        double running = 5.0;
        for (uint32_t slot = 0; slot < card::kTableSlots; ++slot) {
            const uint8_t* entry = slots.data() + slot * 32;
            // The first byte decides: 0xE5 marks a deleted FAT entry and 0 ends the directory,
            // while 'P' entries are the clips to clear.
            if (entry[0] == 'D' || entry[0] == 0xE5) {
                continue;
            }
            if (entry[0] == 0) {
                break;
            }
            if (entry[0] != 'P') {
                return Fail("The clip table holds an unexpected entry.");
            }
            // A FAT32 entry splits the cluster number, high half at byte 20 and low half at byte
            // 26: halves of 1 and 2 give 65538.
            const uint32_t cluster = (uint32_t{card::GetU16(entry + 20)} << 16) | card::GetU16(entry + 26);
            // Clears one sector per clip; the rest of the old data stays on the card.
            if (!WriteSector(card::ClusterAddress(table, cluster), zeroSector)) {
                return Fail("Clearing a clip failed.");
            }
            // Kept as a double because the steps can be below one percent: 200 clips add 0.465
            // each, which whole numbers would lose.
            running += 93.0 / m_clipCount;
            Progress(progress, context, static_cast<int>(running));
        }
        if (!SetBootMark(0xB2)) {
            return Fail("Marking the recorder's partition failed.");
        }
        uint8_t settings[512];
        // Read first, so that the time zone changes and the other settings stay.
        if (!ReadSector(table + kSettingsOffset, settings)) {
            return Fail("Reading the settings sector failed.");
        }
        ApplyTimeZone(settings, static_cast<int8_t>(GetUtcOffsetHours()));
        if (!WriteSector(table + kSettingsOffset, settings)) {
            return Fail("Writing the settings sector failed.");
        }
        uint8_t blank[512];
        std::memset(blank, 0xFF, sizeof blank);
        for (uint64_t header : kFirmwareHeaders) {
            if (!WriteSector(header, blank)) {
                return Fail("Clearing the firmware areas failed.");
            }
        }
        bool copied = false;
        // An unreadable program is skipped, but a card error during the copy fails the whole
        // format.
        if (!program.empty() && !WriteProgramCopy(program, copied)) {
            return Fail("Writing the program copy failed.");
        }
        if (copied) {
            // Replaces the 0xB2 set above, and only once the copy and its directory entries are
            // written.
            if (!SetBootMark(0xB4)) {
                return Fail("Marking the recorder's partition failed.");
            }
        }
        // The last point where a delayed write error can still fail the format.
        if (!m_device->Flush()) {
            return Fail("The card reported a write error.");
        }
        Progress(progress, context, 100);
        // The card itself is complete by now, so this sets a message but the call still returns
        // true; callers that want to show it must look at the last error after a success too.
        if (!m_device->RereadPartitions()) {
            m_lastError = "The system did not take in the card's new partitions; re-insert the card.";
        }
        m_device->Eject();
        CloseCard();
        status = kCardOk;
        return true;
    }();
    // Does nothing when the card is already closed; it is needed for early returns that do not go
    // through Fail.
    CloseCard();
    if (error != nullptr) {
        *error = status;
    }
    return ok;
}
