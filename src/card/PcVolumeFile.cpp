/*
 * Reads or replaces one root directory file by working on the FAT structures directly through
 * CardToolDevice. Both public functions first locate and check the volume, load the whole root
 * directory into memory, and then look for the short name in it. FatTable and WalkChain turn
 * cluster numbers into chains, and PcVolume holds the addresses the other helpers compute with.
 * Writing depends on a strict order: data, chain, flush, directory entry, flush, and then the
 * release of the old clusters.
 */
#include "PcVolumeFile.h"

#include "CardLayout.h"
#include "FatBootSector.h"
#include "ProgramCopyEntries.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>

namespace {

constexpr uint8_t kAttrLongName = 0x0F;
constexpr uint8_t kAttrVolumeLabel = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kDeletedEntry = 0xE5;
constexpr uint32_t kFsInfoLeadSignature = 0x41615252;
constexpr uint32_t kFsInfoStructSignature = 0x61417272;
constexpr uint32_t kFsInfoUnknown = 0xFFFFFFFF;
constexpr size_t kMaxDirectoryBytes = 65536 * 32; // the most entries a FAT directory may have

// Filled in by AcceptBootSector, and meaningful once that has returned true. The addresses are
// byte positions on the card, not relative to the volume.
struct PcVolume {
    uint64_t base = 0; // byte address of the boot sector
    FatBootInfo info;
    bool fat32 = false;
    uint32_t clusterBytes = 0;
    uint32_t clusterCount = 0;
    uint32_t rootCluster = 0; // FAT32
    uint64_t rootAddress = 0; // FAT16
    uint64_t dataAddress = 0;
    uint64_t fsInfoAddress = 0; // FAT32, 0 when none

    uint64_t FatAddress(uint32_t copy) const {
        return base + (uint64_t{info.reservedSectors} + uint64_t{copy} * info.fatSectors) * 512;
    }
    // Cluster numbers start at 2, so a volume of 100 clusters has the numbers 2 to 101.
    bool IsDataCluster(uint32_t cluster) const { return cluster >= 2 && cluster < clusterCount + 2; }
    // Needs a cluster that passed IsDataCluster: 0 or 1 would wrap in the subtraction and give an
    // address far outside the volume.
    uint64_t ClusterAddress(uint32_t cluster) const {
        return dataAddress + uint64_t{cluster - 2} * clusterBytes;
    }
    uint32_t EndOfChain() const { return fat32 ? 0x0FFFFFFF : 0xFFFF; }
    // A range of values ends a chain when read (0xFFF8 to 0xFFFF on FAT16), while EndOfChain gives
    // the single value that is written.
    bool IsEndOfChain(uint32_t value) const { return value >= (fat32 ? 0x0FFFFFF8u : 0xFFF8u); }
};

// Takes FAT16 (type 2) and FAT32 (type 3) only, because the entry widths used here are two and
// four bytes. Fields are filled in along the way, so a rejected volume can be left partly set.
bool AcceptBootSector(const uint8_t* boot, uint64_t base, uint64_t deviceBytes, PcVolume& volume) {
    const int type = card::BootSectorFatType(boot);
    if ((type != 2 && type != 3) || !ReadFatBootInfo(boot, volume.info)) {
        return false;
    }
    volume.base = base;
    volume.fat32 = type == 3;
    volume.clusterBytes = volume.info.sectorsPerCluster * 512;
    volume.clusterCount = volume.info.DataClusters();
    // The volume must end on the device, and one FAT must have an entry for each cluster number.
    // On FAT16, 1,000 clusters need 1,002 entries or 2,004 bytes, so 4 FAT sectors (2,048 bytes)
    // pass and 3 do not. This keeps the FAT lookup of a data cluster inside the FAT.
    if (base + uint64_t{volume.info.totalSectors} * 512 > deviceBytes || volume.clusterCount == 0 ||
        uint64_t{volume.clusterCount + 2} * (volume.fat32 ? 4 : 2) > uint64_t{volume.info.fatSectors} * 512) {
        return false;
    }
    // The fixed FAT16 root directory lies between the FATs and cluster 2, so the data address is
    // moved past it.
    const uint64_t rootStart = base + uint64_t{volume.info.DataStart()} * 512;
    volume.dataAddress = rootStart + uint64_t{volume.info.RootDirSectors()} * 512;
    if (volume.fat32) {
        // The top four bits of a FAT32 cluster number are reserved and not part of the number.
        volume.rootCluster = card::GetU32(boot + 44) & 0x0FFFFFFF;
        const uint16_t fsInfo = card::GetU16(boot + 48);
        // An FSInfo sector outside the reserved area is treated as absent, so AdjustFreeCount
        // can't write into a FAT or file data.
        volume.fsInfoAddress =
            fsInfo != 0 && fsInfo < volume.info.reservedSectors ? base + uint64_t{fsInfo} * 512 : 0;
        return volume.IsDataCluster(volume.rootCluster);
    }
    volume.rootAddress = rootStart;
    return volume.info.rootEntries != 0;
}

// A PC-formatted card carries its volume at sector 0, the recorder's layout in MBR
// partition 1.
bool LocatePcVolume(CardToolDevice& device, PcVolume& volume, bool& ioError) {
    // Tells a failed read from a card that simply has no usable volume; both return false.
    ioError = false;
    uint8_t sector[512];
    if (!device.ReadAt(0, sector, sizeof sector)) {
        ioError = true;
        return false;
    }
    const uint64_t deviceBytes = device.SizeBytes();
    if (AcceptBootSector(sector, 0, deviceBytes, volume)) {
        return true;
    }
    if (!card::HasBootSignature(sector)) {
        return false;
    }
    // First of the four MBR partition entries: its type is at byte 4 and its start sector at byte
    // 8. A zero in either means there is no partition to try.
    const uint8_t* entry = sector + 0x1BE;
    const uint64_t first = card::GetU32(entry + 8);
    // Compared in 64 bits, so that a start sector near the 32-bit limit can't wrap and pass.
    if (entry[4] == 0 || first == 0 || (first + 1) * 512 > deviceBytes) {
        return false;
    }
    uint8_t boot[512];
    if (!device.ReadAt(first * 512, boot, sizeof boot)) {
        ioError = true;
        return false;
    }
    return AcceptBootSector(boot, first * 512, deviceBytes, volume);
}

// FAT entries through a one-sector cache; writes go to every FAT copy.
class FatTable {
public:
    FatTable(CardToolDevice& device, const PcVolume& volume) : m_device(device), m_volume(volume) {}

    // Returns the entry without the reserved FAT32 bits. For cluster 200 on FAT32 the offset is
    // 800, which is byte 288 of FAT sector 1. The caller must have checked the cluster number, as
    // no range test is made here.
    bool Get(uint32_t cluster, uint32_t& value) {
        const uint64_t offset = uint64_t{cluster} * EntryBytes();
        if (!Load(offset / 512)) {
            return false;
        }
        const uint8_t* p = m_sector + offset % 512;
        value = m_volume.fat32 ? card::GetU32(p) & 0x0FFFFFFF : card::GetU16(p);
        return true;
    }

    // Changes the entry in the cached sector and writes that sector through at once, so there are
    // no pending changes to save later.
    bool Set(uint32_t cluster, uint32_t value) {
        const uint64_t offset = uint64_t{cluster} * EntryBytes();
        if (!Load(offset / 512)) {
            return false;
        }
        uint8_t* p = m_sector + offset % 512;
        if (m_volume.fat32) {
            // The reserved top four bits keep what the card had in them; only the lower 28 bits
            // are replaced.
            card::PutU32(p, (card::GetU32(p) & 0xF0000000) | (value & 0x0FFFFFFF));
        } else {
            card::PutU16(p, static_cast<uint16_t>(value));
        }
        // The sector was loaded from the first FAT, so the other copies receive its neighbouring
        // entries as well as the changed one.
        for (uint32_t copy = 0; copy < m_volume.info.fatCount; ++copy) {
            if (!m_device.WriteAt(m_volume.FatAddress(copy) + m_loaded * 512, m_sector, 512)) {
                return false;
            }
        }
        return true;
    }

private:
    uint32_t EntryBytes() const { return m_volume.fat32 ? 4 : 2; }
    // Reads from the first FAT only. After a failed read m_valid is false, so the next call goes
    // to the device again instead of using a half-filled buffer.
    bool Load(uint64_t sectorIndex) {
        if (m_valid && m_loaded == sectorIndex) {
            return true;
        }
        m_valid = m_device.ReadAt(m_volume.FatAddress(0) + sectorIndex * 512, m_sector, 512);
        m_loaded = sectorIndex;
        return m_valid;
    }

    CardToolDevice& m_device;
    // Held by reference: the volume must outlive the table and keep its addresses while the table
    // is in use.
    const PcVolume& m_volume;
    uint8_t m_sector[512] = {};
    uint64_t m_loaded = 0;
    bool m_valid = false;
};

// The clusters of a chain, at most `limit` of them; false when it leaves the volume,
// comes back to a cluster it already passed, or cannot be read.
bool WalkChain(FatTable& fat, const PcVolume& volume, uint32_t first, size_t limit,
               std::vector<uint32_t>& clusters) {
    clusters.clear();
    std::vector<bool> visited(size_t{volume.clusterCount} + 2, false);
    uint32_t cluster = first;
    // Reaching the limit counts as success even if the chain goes on, so a caller that needs an
    // exact length has to check clusters itself.
    while (clusters.size() < limit) {
        // The range test comes first because it also guards the index into visited. A chain 5, 6,
        // 5 fails at the second 5, and a free entry (0) in mid-chain fails the range test.
        if (!volume.IsDataCluster(cluster) || visited[cluster]) {
            return false;
        }
        visited[cluster] = true;
        clusters.push_back(cluster);
        uint32_t next = 0;
        if (!fat.Get(cluster, next)) {
            return false;
        }
        if (volume.IsEndOfChain(next)) {
            break;
        }
        cluster = next;
    }
    return true;
}

// The root directory as one run of bytes, so that it can be searched without regard to cluster
// borders.
struct RootEntries {
    std::vector<uint8_t> bytes;
    std::vector<uint64_t> clusterAddresses; // FAT32: where each cluster of bytes lives
};

// FAT16 has a root of fixed size at a fixed place, while on FAT32 it is a cluster chain like a
// file's.
bool ReadRoot(CardToolDevice& device, FatTable& fat, const PcVolume& volume, RootEntries& root) {
    if (!volume.fat32) {
        root.bytes.resize(size_t{volume.info.rootEntries} * 32);
        return device.ReadAt(volume.rootAddress, root.bytes.data(), root.bytes.size());
    }
    std::vector<uint32_t> clusters;
    // Caps the memory a damaged chain could claim: with 4,096-byte clusters the walk stops after
    // 513.
    const size_t limit = kMaxDirectoryBytes / volume.clusterBytes + 1;
    if (!WalkChain(fat, volume, volume.rootCluster, limit, clusters)) {
        return false;
    }
    root.bytes.resize(clusters.size() * volume.clusterBytes);
    for (size_t i = 0; i < clusters.size(); ++i) {
        const uint64_t address = volume.ClusterAddress(clusters[i]);
        root.clusterAddresses.push_back(address);
        if (!device.ReadAt(address, root.bytes.data() + i * volume.clusterBytes, volume.clusterBytes)) {
            return false;
        }
    }
    return true;
}

// Turns an offset in the gathered bytes back into a card address. With 4,096-byte FAT32 clusters,
// offset 5,024 is byte 928 of the second cluster in the chain, wherever that lies on the card.
uint64_t EntryAddress(const PcVolume& volume, const RootEntries& root, size_t offset) {
    if (!volume.fat32) {
        return volume.rootAddress + offset;
    }
    return root.clusterAddresses[offset / volume.clusterBytes] + offset % volume.clusterBytes;
}

// The entry's offset in the root bytes, or the first free slot in `freeSlot`.
bool FindEntry(const RootEntries& root, const char* shortName, size_t& found, size_t& freeSlot) {
    // SIZE_MAX stands for no free slot, since 0 is a valid offset.
    freeSlot = SIZE_MAX;
    for (size_t offset = 0; offset + 32 <= root.bytes.size(); offset += 32) {
        const uint8_t* entry = root.bytes.data() + offset;
        if (entry[0] == 0 || entry[0] == kDeletedEntry) {
            if (freeSlot == SIZE_MAX) {
                freeSlot = offset;
            }
            // A zero first byte marks the end of the directory, so nothing after it is searched. A
            // deleted entry only frees its own slot, and the search goes on.
            if (entry[0] == 0) {
                return false;
            }
            continue;
        }
        const uint8_t attribute = entry[11];
        // Long-name parts, the volume label and directories can't be the wanted file, even where
        // their first 11 bytes match.
        if (attribute == kAttrLongName || (attribute & (kAttrVolumeLabel | kAttrDirectory)) != 0) {
            continue;
        }
        if (std::memcmp(entry, shortName, 11) == 0) {
            found = offset;
            return true;
        }
    }
    return false;
}

// The upper half of the cluster number is used on FAT32 only; on FAT16 whatever those two bytes
// hold is ignored.
uint32_t EntryCluster(const PcVolume& volume, const uint8_t* entry) {
    const uint32_t high = volume.fat32 ? card::GetU16(entry + 20) : 0;
    return (high << 16) | card::GetU16(entry + 26);
}

// Keeps the free-cluster hint of FSInfo in step; a positive delta means clusters were freed. With
// no FSInfo sector, bad signatures or an implausible count it changes nothing and still succeeds,
// as the FAT itself holds the truth.
bool AdjustFreeCount(CardToolDevice& device, const PcVolume& volume, int64_t delta) {
    if (volume.fsInfoAddress == 0 || delta == 0) {
        return true;
    }
    uint8_t sector[512];
    if (!device.ReadAt(volume.fsInfoAddress, sector, sizeof sector)) {
        return false;
    }
    const uint32_t count = card::GetU32(sector + 488);
    if (card::GetU32(sector) != kFsInfoLeadSignature ||
        card::GetU32(sector + 484) != kFsInfoStructSignature || count == kFsInfoUnknown ||
        count > volume.clusterCount) {
        return true;
    }
    const int64_t updated = int64_t{count} + delta;
    // A stored count of 1 with a delta of -2 shows that the hint was wrong, so it becomes unknown
    // instead of wrapping to a huge number.
    card::PutU32(sector + 488, updated < 0 ? kFsInfoUnknown : static_cast<uint32_t>(updated));
    return device.WriteAt(volume.fsInfoAddress, sector, sizeof sector);
}

} // namespace

// The caller's bytes stay untouched until the file is found and its size accepted. After a later
// failure they can hold zeros or part of the file.
PcFileStatus ReadPcVolumeRootFile(CardToolDevice& device, const char* shortName, size_t maxBytes,
                                  std::vector<uint8_t>& bytes) {
    PcVolume volume;
    bool ioError = false;
    if (!LocatePcVolume(device, volume, ioError)) {
        return ioError ? PcFileStatus::IoError : PcFileStatus::NoVolume;
    }
    FatTable fat(device, volume);
    RootEntries root;
    if (!ReadRoot(device, fat, volume, root)) {
        return PcFileStatus::Damaged;
    }
    size_t offset = 0;
    size_t freeSlot = 0;
    if (!FindEntry(root, shortName, offset, freeSlot)) {
        return PcFileStatus::NotFound;
    }
    const uint8_t* entry = root.bytes.data() + offset;
    const uint32_t size = card::GetU32(entry + 28);
    // Checked before the buffer is sized, so a damaged size field can't cause a huge allocation.
    if (size > maxBytes) {
        return PcFileStatus::TooLarge;
    }
    bytes.assign(size, 0);
    if (size == 0) {
        return PcFileStatus::Ok;
    }
    const size_t clustersNeeded = (size + volume.clusterBytes - 1) / volume.clusterBytes;
    std::vector<uint32_t> clusters;
    // A chain longer than the size calls for is accepted, because the walk stops at
    // clustersNeeded; a shorter one can't supply the data.
    if (!WalkChain(fat, volume, EntryCluster(volume, entry), clustersNeeded, clusters) ||
        clusters.size() < clustersNeeded) {
        return PcFileStatus::Damaged;
    }
    std::vector<uint8_t> sectorBuffer(volume.clusterBytes);
    for (size_t i = 0; i < clusters.size(); ++i) {
        const size_t done = i * volume.clusterBytes;
        const size_t part = std::min<size_t>(volume.clusterBytes, size - done);
        // Device reads are in whole sectors. For 5,000 bytes in 4,096-byte clusters the second
        // part is 904 bytes: 1,024 are read and 904 copied.
        const size_t whole = (part + 511) / 512 * 512;
        if (!device.ReadAt(volume.ClusterAddress(clusters[i]), sectorBuffer.data(), whole)) {
            return PcFileStatus::IoError;
        }
        std::memcpy(bytes.data() + done, sectorBuffer.data(), part);
    }
    return PcFileStatus::Ok;
}

PcFileStatus WritePcVolumeRootFile(CardToolDevice& device, const char* shortName,
                                   const std::vector<uint8_t>& bytes) {
    PcVolume volume;
    bool ioError = false;
    if (!LocatePcVolume(device, volume, ioError)) {
        return ioError ? PcFileStatus::IoError : PcFileStatus::NoVolume;
    }
    FatTable fat(device, volume);
    RootEntries root;
    if (!ReadRoot(device, fat, volume, root)) {
        return PcFileStatus::Damaged;
    }
    size_t offset = 0;
    size_t freeSlot = SIZE_MAX;
    const bool exists = FindEntry(root, shortName, offset, freeSlot);
    // A full root directory is not extended, not even on FAT32, where it could grow by a cluster.
    if (!exists && freeSlot == SIZE_MAX) {
        return PcFileStatus::NoSpace;
    }
    std::vector<uint32_t> oldClusters;
    if (exists) {
        const uint8_t* entry = root.bytes.data() + offset;
        const uint32_t oldSize = card::GetU32(entry + 28);
        const uint32_t first = EntryCluster(volume, entry);
        // The whole old chain is collected before anything is written, so a damaged one ends the
        // call with the card unchanged. An empty file owns no clusters to free.
        if (oldSize != 0 && first != 0 && !WalkChain(fat, volume, first, volume.clusterCount, oldClusters)) {
            return PcFileStatus::Damaged;
        }
    } else {
        offset = freeSlot;
    }

    // New clusters for the new contents.
    const size_t needed = (bytes.size() + volume.clusterBytes - 1) / volume.clusterBytes;
    std::vector<uint32_t> fresh;
    // Takes free clusters from the lowest number up. The old file's clusters still count as used
    // here, so a replacement needs room for both versions at once.
    for (uint32_t cluster = 2; fresh.size() < needed && volume.IsDataCluster(cluster); ++cluster) {
        uint32_t value = 1;
        if (!fat.Get(cluster, value)) {
            return PcFileStatus::IoError;
        }
        if (value == 0) {
            fresh.push_back(cluster);
        }
    }
    // Still nothing written, so running out of space leaves the card as it was.
    if (fresh.size() < needed) {
        return PcFileStatus::NoSpace;
    }
    std::vector<uint8_t> piece(volume.clusterBytes);
    for (size_t i = 0; i < fresh.size(); ++i) {
        const size_t done = i * volume.clusterBytes;
        const size_t part = std::min<size_t>(volume.clusterBytes, bytes.size() - done);
        // Clears what the previous cluster left in the buffer, so the rest of the last sector is
        // written as zeros.
        std::fill(piece.begin(), piece.end(), 0);
        std::memcpy(piece.data(), bytes.data() + done, part);
        const size_t whole = (part + 511) / 512 * 512;
        if (!device.WriteAt(volume.ClusterAddress(fresh[i]), piece.data(), whole)) {
            return PcFileStatus::IoError;
        }
    }
    // Links the clusters in the order they were filled: 5, 9, 12 become 5 to 9, 9 to 12 and 12 to
    // the end mark.
    for (size_t i = 0; i < fresh.size(); ++i) {
        if (!fat.Set(fresh[i], i + 1 < fresh.size() ? fresh[i + 1] : volume.EndOfChain())) {
            return PcFileStatus::IoError;
        }
    }
    // Data and chain must be on the card before the entry names them; otherwise a power cut could
    // leave an entry pointing at unwritten clusters.
    if (!device.Flush()) {
        return PcFileStatus::IoError;
    }

    // The switch: one sector write of the directory entry.
    const uint64_t entryAddress = EntryAddress(volume, root, offset);
    // Entries are 32 bytes and aligned, so one never crosses a sector border. The sector is read
    // first to keep its other entries.
    const uint64_t sectorAddress = entryAddress / 512 * 512;
    uint8_t sector[512];
    if (!device.ReadAt(sectorAddress, sector, sizeof sector)) {
        return PcFileStatus::IoError;
    }
    uint8_t* entry = sector + (entryAddress - sectorAddress);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // An existing entry keeps its name, attributes and creation stamp; the fields below are
    // renewed in both cases.
    if (!exists) {
        std::memset(entry, 0, 32);
        std::memcpy(entry, shortName, 11);
        entry[11] = card::kAttrArchive;
        card::PutU16(entry + 14, FatTime(local));
        card::PutU16(entry + 16, FatDate(local));
    }
    // An empty file has first cluster 0, which is how FAT marks a file without a chain.
    const uint32_t first = fresh.empty() ? 0 : fresh.front();
    card::PutU16(entry + 18, FatDate(local));
    card::PutU16(entry + 20, volume.fat32 ? static_cast<uint16_t>(first >> 16) : 0);
    card::PutU16(entry + 22, FatTime(local));
    card::PutU16(entry + 24, FatDate(local));
    card::PutU16(entry + 26, static_cast<uint16_t>(first));
    card::PutU32(entry + 28, static_cast<uint32_t>(bytes.size()));
    // The second flush makes the switch final before the old clusters are released. Without it
    // they could be free while the entry on the card still points to them.
    if (!device.WriteAt(sectorAddress, sector, sizeof sector) || !device.Flush()) {
        return PcFileStatus::IoError;
    }

    // A stop in this loop leaves some clusters marked as used that no file owns, but the new file
    // is already complete.
    for (uint32_t cluster : oldClusters) {
        if (!fat.Set(cluster, 0)) {
            return PcFileStatus::IoError;
        }
    }
    // Replacing 3 clusters by 5 gives -2, two fewer free.
    const int64_t delta = static_cast<int64_t>(oldClusters.size()) - static_cast<int64_t>(fresh.size());
    if (!AdjustFreeCount(device, volume, delta) || !device.Flush()) {
        return PcFileStatus::IoError;
    }
    return PcFileStatus::Ok;
}
