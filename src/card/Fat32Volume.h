#pragma once

#include "CardLayout.h"

#include <cstdint>
#include <vector>

// The two FAT32 volumes the card tools write: the recorder's partition 2 behind the
// firmware areas, or one plain volume over the whole card (the PC format).
enum class Fat32Mode : int { WholeCard = 1, RecorderPartition = 2 };

struct Fat32Plan {
    Fat32Mode mode = Fat32Mode::RecorderPartition;
    uint64_t firstSector = 0; // on the card
    card::CardGeometry geometry;
    uint32_t totalSectors = 0; // whole cylinders
    uint32_t fatSectors = 0;   // per FAT
    uint32_t reservedSectors = 0;
    uint8_t sectorsPerCluster = 0;
    uint8_t fatCount = 0;

    // Where the data area (the root cluster) begins, in sectors from the volume's start.
    uint32_t DataStart() const { return reservedSectors + fatCount * fatSectors; }
    // Clusters of the data area.
    uint32_t DataClusters() const { return (totalSectors - DataStart()) / sectorsPerCluster; }
};

// The layout of the volume for a card of cardSectors sectors; false when the volume
// has no geometry class (or the card is too small to hold partition 2).
bool PlanFat32(uint64_t cardSectors, Fat32Mode mode, Fat32Plan& plan);

// The reserved area (boot sector, FSInfo and their backups at sectors 6 and 7) as
// the writer puts it down first: sector 0 still without its sectors-per-cluster byte
// and signature, so the volume is not taken for valid before its FATs are written.
std::vector<uint8_t> BuildFat32ReservedArea(const Fat32Plan& plan);

// Makes the boot sector valid: sectors per cluster and the 55 AA signature.
void CompleteFat32BootSector(uint8_t* bootSector, const Fat32Plan& plan);

// The first sector of each FAT: entries 0, 1 and the root cluster.
void FillFat32FirstSector(uint8_t* sector);
