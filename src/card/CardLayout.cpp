/*
 * Builds the sectors that make up a recorder card and reads such sectors back to find its root
 * cluster. ComputeKvfsLayout derives the sizes of partition 2 from the card's sector count, and
 * BuildKvfsBootSector writes them into the boot sector. The two offset functions work the other
 * way, from boot sector fields to a byte offset within the partition, with 0 for a sector they
 * cannot use. Nothing here touches a device.
 */
#include "CardLayout.h"

#include "CardClipTable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace card {

namespace {

void PutBytes(std::vector<uint8_t>& image, size_t offset, std::initializer_list<uint8_t> bytes) {
    std::memcpy(image.data() + offset, bytes.begin(), bytes.size());
}

// Neither pads nor terminates: "KVFAT" in a field of 8 leaves the last three bytes as they were,
// which is zero in these images.
void PutText(uint8_t* at, const char* text, size_t width) {
    const size_t length = std::strlen(text);
    std::memcpy(at, text, length < width ? length : width);
}

bool TextAt(const uint8_t* sector, size_t offset, const char* text) {
    return std::memcmp(sector + offset, text, std::strlen(text)) == 0;
}

} // namespace

std::vector<uint8_t> BuildCardHeadImage() {
    std::vector<uint8_t> image(kCardHeadImageSize, 0);
    uint8_t* p = image.data();
    // MBR: one active FAT32-typed entry from sector 4.
    PutBytes(image, 0x1BE, {0x80, 0x01, 0x01, 0x00, 0x0B, 0x83, 0x3F, 0xA5});
    PutU32(p + 0x1C6, kPartition1FirstSector);
    PutU32(p + kMbrPartition1SectorsOffset, 0x00EEF3FC);
    PutBytes(image, 0x1FE, {0x55, 0xAA});
    // Partition 1 boot sector (FAT16).
    PutBytes(image, 0x800, {0xEB, 0x3C, 0x90});
    PutText(p + 0x803, "KVFAT", 8);
    PutU16(p + 0x80B, 512);
    p[0x80D] = 64;
    PutU16(p + 0x80E, 2);
    p[0x810] = 2;
    PutU16(p + 0x811, 512);
    // A zero here sends readers to the 32-bit sector count at 0x820.
    PutU16(p + 0x813, 0);
    p[0x815] = 0xF8;
    PutU16(p + 0x816, 63);
    PutU16(p + 0x818, 63);
    PutU16(p + 0x81A, 128);
    PutU32(p + 0x81C, kPartition1FirstSector);
    PutU32(p + 0x820, kPartition1TotalSectors);
    PutBytes(image, 0x824, {0x80, 0x00, 0x29});
    PutU32(p + 0x827, 0);
    PutText(p + 0x82B, "NO NAME    ", 11);
    PutText(p + 0x836, "FAT16   ", 8);
    PutBytes(image, 0x9FE, {0x55, 0xAA});
    // The FAT and root offsets must agree with the boot sector fields: 2 reserved sectors put the
    // first FAT at 0xC00, 63 sectors per FAT put the second at 0x8A00 and the root directory at
    // 0x10800.
    PutBytes(image, kPartition1Fat1Offset, {0xF8, 0xFF, 0xFF, 0xFF});
    PutBytes(image, kPartition1Fat2Offset, {0xF8, 0xFF, 0xFF, 0xFF});
    PutText(p + kPartition1RootOffset, "DR_DISK    ", 11);
    p[kPartition1RootOffset + 11] = 0x08;
    return image;
}

bool LookupCardGeometry(uint64_t sectors, CardGeometry& geometry) {
    struct SizeClass {
        uint64_t upTo;
        uint8_t sectorsPerTrack;
        uint8_t heads;
    };
    static constexpr SizeClass kClasses[] = {
        {4096, 16, 2},     {32768, 16, 4},    {65536, 16, 8},    {131072, 32, 8},    {524288, 32, 16},
        {1048576, 63, 16}, {2097152, 63, 33}, {4194304, 63, 66}, {8388608, 63, 132}, {134217728, 32, 128},
    };
    // The limits ascend, so the first match is the smallest class. 15,000,000 sectors fall into
    // the last one and give 15,000,000 / 128 / 32 = 3662 cylinders; the 448 sectors left over
    // belong to no cylinder.
    for (const SizeClass& size : kClasses) {
        if (sectors <= size.upTo) {
            geometry.heads = size.heads;
            geometry.sectorsPerTrack = size.sectorsPerTrack;
            geometry.cylinders = static_cast<uint16_t>(sectors / size.heads / size.sectorsPerTrack);
            return true;
        }
    }
    return false;
}

// The layout may be partly filled when this returns false, so use it only after true.
bool ComputeKvfsLayout(uint64_t cardSectors, KvfsLayout& layout) {
    if (cardSectors <= kPartition2FirstSector) {
        return false;
    }
    const uint64_t partition = cardSectors - kPartition2FirstSector;
    CardGeometry geometry;
    if (!LookupCardGeometry(partition, geometry)) {
        return false;
    }
    layout = {};
    layout.cardSectors = cardSectors;
    layout.partitionSectors = static_cast<uint32_t>(partition);
    layout.geometry = geometry;
    layout.totalSectors = uint32_t{geometry.sectorsPerTrack} * geometry.heads * geometry.cylinders;
    const uint32_t spc = kKvfsSectorsPerCluster;
    // A FAT sector holds 128 four-byte entries. 14,999,552 total sectors at 64 per cluster are
    // 234,368 clusters, which gives 1832 FAT sectors.
    layout.sectorsPerFat = (layout.totalSectors / spc) / 128 + 1;
    // A single FAT, and the data area aligned to a whole cluster.
    const uint32_t x = 7 + layout.sectorsPerFat;
    // Makes reserved plus FAT sectors a multiple of the cluster size: with 1832 FAT sectors x is
    // 1839, reserved is 71 - 47 = 24, and the data starts at sector 1856 = 29 * 64.
    uint32_t reserved = spc + 7 - (x % spc);
    if (x < 2 * spc) {
        // Without the extra cluster a small volume's data would start at one cluster, and
        // LocateRootClusterOffset refuses a start below two. One FAT sector gives 127 + 1 = 128
        // instead of 64.
        reserved += spc;
    }
    layout.reservedSectors = static_cast<uint16_t>(reserved);
    layout.dataStartSector = reserved + layout.sectorsPerFat;
    if (layout.totalSectors <= layout.dataStartSector) {
        return false;
    }
    const uint64_t clusters = (layout.totalSectors - layout.dataStartSector) / spc;
    // The same count the formatter writes: capped at the table's 256 slots, and the
    // last clip ends inside the volume.
    layout.clipCount = CardClipCount(static_cast<uint32_t>(std::min<uint64_t>(clusters, UINT32_MAX)));
    return true;
}

// The two state bytes at 88 are all that complete changes. The 16-bit FAT size at 22 stays zero,
// so readers must take the 32-bit one at 36.
Sector BuildKvfsBootSector(const KvfsLayout& layout, bool complete) {
    Sector s{};
    uint8_t* p = s.data();
    p[0] = 0xE9;
    PutU16(p + 11, kSectorSize);
    p[13] = kKvfsSectorsPerCluster;
    PutU16(p + 14, layout.reservedSectors);
    p[16] = 1;
    p[21] = 0xF8;
    PutU16(p + 24, layout.geometry.sectorsPerTrack);
    PutU16(p + 26, layout.geometry.heads);
    PutU32(p + 32, layout.totalSectors);
    PutU32(p + 36, layout.sectorsPerFat);
    PutU32(p + 44, kKvfsRootCluster);
    PutU16(p + 48, kFsInfoSector);
    PutU16(p + 50, kBackupBootSector);
    p[66] = 0x29;
    PutU32(p + 67, kVolumeSerial);
    PutText(p + 71, "NO NAME", 11);
    PutText(p + 82, "KVFS    ", 8);
    const uint8_t* state = complete ? kFormatStateComplete : kFormatStateFilling;
    p[88] = state[0];
    p[89] = state[1];
    p[510] = 0x55;
    p[511] = 0xAA;
    return s;
}

Sector BuildFsInfoSector() {
    Sector s{};
    PutText(s.data(), "RRaA", 4);
    PutText(s.data() + 484, "rrAa", 4);
    // In FAT32 this value means that the number of free clusters is unknown.
    PutU32(s.data() + 488, 0xFFFFFFFF);
    PutU32(s.data() + 492, 2);
    s[510] = 0x55;
    s[511] = 0xAA;
    return s;
}

// cardSectors must exceed kPartition2FirstSector, or the stored size wraps. The 55 AA follows
// directly at bytes 6 and 7, not at the sector's end.
Sector BuildMarkerSector(uint64_t cardSectors) {
    Sector s{};
    s[0] = 'K';
    s[1] = 'V';
    PutU32(s.data() + 2, static_cast<uint32_t>(cardSectors - kPartition2FirstSector));
    s[6] = 0x55;
    s[7] = 0xAA;
    return s;
}

CardTableEntry BuildTableEntry(uint32_t clipNumber) {
    CardTableEntry entry{};
    char name[16];
    // The modulo holds the number to four digits, so the name fills its eight bytes exactly; the
    // terminator is not copied.
    std::snprintf(name, sizeof name, "PICT%04u", clipNumber % 10000);
    std::memcpy(entry.name, name, sizeof entry.name);
    std::memcpy(entry.ext, "AVI", sizeof entry.ext);
    entry.attribute = kAttrArchive;
    const uint32_t cluster = ClipFirstCluster(clipNumber);
    // From clip 17 on the high half is needed: its first cluster is 65,539, stored as high 1 and
    // low 3.
    entry.firstClusterHigh = static_cast<uint16_t>(cluster >> 16);
    entry.firstClusterLow = static_cast<uint16_t>(cluster);
    entry.size = kClipBytes;
    return entry;
}

// Returns 1 for FAT12, 2 for FAT16, 3 for FAT32 and the KV labels at offset 82, and 0 for anything
// else.
int BootSectorFatType(const uint8_t* sector) {
    if (!HasBootSignature(sector)) {
        return 0;
    }
    if (TextAt(sector, 54, "FAT12")) {
        return 1;
    }
    if (TextAt(sector, 54, "FAT16")) {
        return 2;
    }
    if (TextAt(sector, 82, "FAT32") || TextAt(sector, 82, "KVFS ") || TextAt(sector, 82, "KVFAT")) {
        return 3;
    }
    return 0;
}

// The caller states the FAT kind, and neither signature nor label is checked. For partition 1 of
// the head image, 2 * 63 + 2 = 128 sectors give 65,536 bytes.
uint64_t ReaderRootClusterOffset(const uint8_t* bootSector, bool fat32) {
    if (GetU16(bootSector + 11) != kSectorSize) {
        return 0;
    }
    uint32_t fatSize = GetU16(bootSector + 22);
    if (fat32) {
        fatSize = GetU32(bootSector + 36);
        if (fatSize >= 0x100000) {
            return 0;
        }
    }
    const uint64_t sectors = uint64_t{bootSector[16]} * fatSize + GetU16(bootSector + 14);
    return sectors * kSectorSize;
}

uint64_t LocateRootClusterOffset(const uint8_t* bootSector) {
    const int type = BootSectorFatType(bootSector);
    if (type == 0 || GetU16(bootSector + 11) != kSectorSize) {
        return 0;
    }
    uint32_t fatSize = GetU16(bootSector + 22);
    if (type == 3) {
        fatSize = GetU32(bootSector + 36);
        if (fatSize > 0xFFFFF) {
            return 0;
        }
    }
    const uint64_t rootDirSectors = (uint64_t{GetU16(bootSector + 17)} * 32 + 511) / 512;
    const uint64_t dataStart = GetU16(bootSector + 14) + uint64_t{bootSector[16]} * fatSize;
    // The root directory counts towards this minimum but not towards the returned offset, which is
    // where a FAT12 or FAT16 root directory begins.
    if (dataStart + rootDirSectors < 2ULL * bootSector[13]) {
        return 0;
    }
    return dataStart * kSectorSize;
}

} // namespace card
