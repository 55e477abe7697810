#pragma once

#include <cstdint>

// The fields the card tools need of a FAT boot sector that passed the locate checks.
struct FatBootInfo {
    uint32_t sectorsPerCluster = 0;
    uint32_t reservedSectors = 0;
    uint32_t fatCount = 0;
    uint32_t rootEntries = 0;
    uint32_t totalSectors = 0;
    uint32_t fatSectors = 0;

    uint32_t RootDirSectors() const { return (rootEntries * 32 + 511) / 512; }
    // First sector of the data area (FAT32: the root cluster), from the volume's start.
    uint32_t DataStart() const { return reservedSectors + fatCount * fatSectors; }
    // Clusters of the data area.
    uint32_t DataClusters() const {
        return (totalSectors - DataStart() - RootDirSectors()) / sectorsPerCluster;
    }
};

// Ends in 55 AA and names a FAT type at offset 54 or 82.
bool IsBootSector(const uint8_t* sector);

// The fields of a boot sector that the locate accepts and whose data area lies
// inside its volume; false for anything else (a foreign or damaged card).
bool ReadFatBootInfo(const uint8_t* sector, FatBootInfo& info);
