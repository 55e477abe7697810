#pragma once

#include <cstdint>

// What the card tools read of a FAT boot sector.
struct FatBootInfo {
    int fatType = 0; // 1 FAT12, 2 FAT16, 3 FAT32 (also the recorder's "KVFS" and "KVFAT")
    uint32_t sectorsPerCluster = 0;
    uint32_t reservedSectors = 0;
    uint32_t fatCount = 0;
    uint32_t rootEntries = 0;
    uint32_t totalSectors = 0;
    uint32_t fatSectors = 0;

    uint32_t RootDirSectors() const { return (rootEntries * 32 + 511) / 512; }
    // First sector of the data area (FAT32: the root cluster), from the volume's start.
    uint32_t DataStart() const { return reservedSectors + fatCount * fatSectors; }
};

// Ends in 55 AA and names a FAT type at offset 54 or 82.
bool IsBootSector(const uint8_t* sector);
// 0 none, 1 "FAT12", 2 "FAT16" (offset 54), 3 "FAT32", "KVFS " or "KVFAT" (offset 82).
int GetFatType(const uint8_t* sector);

// Reads the fields and checks them as the recorder's tools do: 512 bytes per sector,
// at most 0xFFFFF sectors per FAT on FAT32, a data area behind at least two clusters'
// worth of sectors. False for anything else.
bool ParseFatBootSector(const uint8_t* sector, FatBootInfo& info);
