#pragma once

#include <array>
#include <cstdint>
#include <vector>

// The recorder's memory card, byte by byte. All numbers on the card are
// little-endian; a sector is 512 bytes.
//
//   0x0          MBR, one partition entry (partition 1 from sector 4)
//   0x800        partition 1 (FAT16 "KVFAT", label "DR_DISK"): boot sector,
//                FATs at 0xC00 and 0x8A00, the root directory at 0x10800,
//                data (32 KiB clusters) from 0x14800
//   0x1F800000   first firmware image area
//   0x1FD00000   second firmware image area
//   0x20000000   partition 2 (FAT32 of type "KVFS", not in the MBR): boot
//                sector, FSInfo, one FAT, root cluster holding the clip table,
//                lock map, marker and settings sector, then the clips of 128 MiB
namespace card {

constexpr uint32_t kSectorSize = 512;
constexpr uint64_t kPartition1Offset = 0x800;
constexpr uint32_t kPartition1FirstSector = 4;
constexpr uint64_t kPartition1Fat1Offset = 0xC00;
constexpr uint64_t kPartition1Fat2Offset = 0x8A00;
constexpr uint64_t kPartition1RootOffset = 0x10800;
constexpr uint64_t kPartition1DataOffset = 0x14800;
constexpr uint32_t kPartition1TotalSectors = 0x000FBFE0; // 1,032,160
constexpr uint64_t kPartition1End = 0x1F7FC800;
constexpr uint32_t kPartition1ClusterBytes = 32768;
constexpr uint32_t kCardHeadImageSize = 0x14800; // 83,968: resource "RAWDATA" 260
constexpr uint64_t kFirmwareArea1 = 0x1F800000;
constexpr uint64_t kFirmwareArea2 = 0x1FD00000;
constexpr uint32_t kFirmwarePieceBytes = 0x19000;
constexpr uint64_t kPartition2Offset = 0x20000000;
constexpr uint32_t kPartition2FirstSector = 0x100000;
constexpr uint64_t kMinCardSectors = 0x400000; // cards of this many sectors or fewer are refused
constexpr uint64_t kMaxPartition2Sectors = 0x8000000;

// Partition 2 (KVFS).
constexpr uint32_t kKvfsSectorsPerCluster = 64;
constexpr uint32_t kKvfsClusterBytes = kKvfsSectorsPerCluster * kSectorSize; // 32 KiB
constexpr uint32_t kKvfsRootCluster = 2;
constexpr uint32_t kFsInfoSector = 1;
constexpr uint32_t kBackupBootSector = 6;
constexpr uint32_t kBackupFsInfoSector = 7;
constexpr uint32_t kVolumeSerial = 0x12345678;
constexpr uint8_t kFormatStateFilling[2] = {0xB2, 0x02}; // boot sector bytes 88-89 while the table is written
constexpr uint8_t kFormatStateComplete[2] = {0xB4, 0x02};

// Inside the root cluster.
constexpr uint32_t kTableOffset = 0x0000;
constexpr uint32_t kTableBytes = 0x2000;
constexpr uint32_t kTableEntryBytes = 32;
constexpr uint32_t kTableSlots = kTableBytes / kTableEntryBytes; // 256
constexpr uint32_t kLockMapOffset = 0x2000;
constexpr uint32_t kMarkerOffset = 0x2200;
constexpr uint32_t kSettingsOffset = 0x2400;

// Clips.
constexpr uint32_t kClipBytes = 0x8000000; // 128 MiB
constexpr uint32_t kClustersPerClip = 4096;
constexpr uint32_t kFirstClipCluster = 3;

// Lock map: two bytes per clip, b0 then b1; b1 bits 0x02 or 0x08 lock the clip.
constexpr uint8_t kLockBits = 0x02 | 0x08;
inline bool IsLockedFlags(uint8_t lockByte1) {
    return (lockByte1 & kLockBits) != 0;
}

// Settings sector bytes.
constexpr uint32_t kSettingsPasswordBytes = 32; // lower-case hex MD5, all zero = no password
constexpr uint32_t kSettingsOption3Flag = 39;
constexpr uint32_t kSettingsTimeZoneValid = 40; // 'U'
constexpr uint32_t kSettingsTimeZoneHours = 41; // signed
constexpr uint32_t kSettingsOption1Flag = 42;
constexpr uint32_t kSettingsOption2Flag = 43;
constexpr uint32_t kSettingsOption4Flag = 44;
constexpr uint32_t kSettingsOption5 = 45;
constexpr uint32_t kSettingsOption6 = 46;
constexpr uint32_t kSettingsOption7 = 47;
constexpr uint32_t kSettingsOptionsValid = 48; // 'U'
constexpr uint8_t kSettingsValidMark = 'U';

// File attribute bits of a table slot.
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrArchive = 0x20;
constexpr uint8_t kAttrDevice = 0x80;

using Sector = std::array<uint8_t, kSectorSize>;

#pragma pack(push, 1)
// One slot of the clip table on the card (a FAT short entry).
struct CardTableEntry {
    char name[8]; // "PICT%04d"
    char ext[3];  // "AVI"
    uint8_t attribute;
    uint8_t reserved[8];
    uint16_t firstClusterHigh;
    uint8_t reserved2[4];
    uint16_t firstClusterLow;
    uint32_t size;
};
#pragma pack(pop)
static_assert(sizeof(CardTableEntry) == kTableEntryBytes);

// Little-endian access to card bytes.
inline uint16_t GetU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

// The card head image (MBR, zero gap, partition-1 head), built from its table
// of non-zero bytes; the partition-1 sector count stays 0x00EEF3FC (the
// formatter patches it to the card's sector count - 4).
std::vector<uint8_t> BuildCardHeadImage();
constexpr uint32_t kMbrPartition1SectorsOffset = 0x1CA;

// Geometry by partition size; false for more than 0x8000000 sectors.
struct CardGeometry {
    uint8_t heads = 0;
    uint8_t sectorsPerTrack = 0;
    uint16_t cylinders = 0;
};
bool LookupCardGeometry(uint64_t sectors, CardGeometry& geometry);

// Where the formatter puts partition 2's parts on a card of `cardSectors`.
struct KvfsLayout {
    uint64_t cardSectors = 0;
    uint32_t partitionSectors = 0; // cardSectors - 0x100000
    CardGeometry geometry;
    uint32_t totalSectors = 0; // whole cylinders
    uint32_t sectorsPerFat = 0;
    uint16_t reservedSectors = 0;
    uint32_t dataStartSector = 0; // the root cluster, in sectors from the start of the partition
    uint32_t clipCount = 0;       // complete 128 MiB clips that fit in the data area, 256 at most
    uint64_t RootClusterAddress() const {
        return kPartition2Offset + uint64_t{dataStartSector} * kSectorSize;
    }
};
// False when the card has no partition 2 or no geometry class fits it.
bool ComputeKvfsLayout(uint64_t cardSectors, KvfsLayout& layout);

// Partition-2 sectors as the formatter leaves them. `complete` sets boot
// sector bytes 88-89 to B4 02, otherwise B2 02.
Sector BuildKvfsBootSector(const KvfsLayout& layout, bool complete);
Sector BuildFsInfoSector();
Sector BuildMarkerSector(uint64_t cardSectors);
CardTableEntry BuildTableEntry(uint32_t clipNumber); // 1-based

// Clip n (1-based) starts at cluster 3 + 4096 (n - 1).
inline uint32_t ClipFirstCluster(uint32_t clipNumber) {
    return kFirstClipCluster + kClustersPerClip * (clipNumber - 1);
}
inline uint64_t ClusterAddress(uint64_t rootClusterAddress, uint32_t cluster) {
    return rootClusterAddress + (uint64_t{cluster} - kKvfsRootCluster) * kKvfsClusterBytes;
}

// 1 FAT12, 2 FAT16 (type text at byte 54), 3 for "FAT32", "KVFS " or "KVFAT"
// (type text at byte 82); 0 for anything else, and without 55 AA.
int BootSectorFatType(const uint8_t* sector);
inline bool HasBootSignature(const uint8_t* sector) {
    return sector[510] == 0x55 && sector[511] == 0xAA;
}
// Where the card reader puts the root cluster inside partition 2, worked out from
// the boot sector it loaded: 0 for a sector size other than 512, or when a FAT32
// FAT is 0x100000 sectors or larger. FAT12/16 use the 16-bit FAT size.
uint64_t ReaderRootClusterOffset(const uint8_t* bootSector, bool fat32);
// The same as the formatter and settings writers locate it, with the checks on
// signature, type, sector size, FAT size and data start: 0 when any fails.
uint64_t LocateRootClusterOffset(const uint8_t* bootSector);

} // namespace card
