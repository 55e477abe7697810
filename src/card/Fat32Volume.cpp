/*
 * Computes the layout of a FAT32 volume and builds its leading sectors in memory, for either the
 * recorder's second partition or a whole card. PlanFat32 fills the plan that the two boot-sector
 * functions rely on. BuildFat32ReservedArea returns a main boot sector lacking three bytes, and
 * CompleteFat32BootSector puts them in later.
 */
#include "Fat32Volume.h"

#include <cstring>

// On false the plan may be partly filled and must not be used.
bool PlanFat32(uint64_t cardSectors, Fat32Mode mode, Fat32Plan& plan) {
    plan = Fat32Plan{};
    plan.mode = mode;
    uint64_t volumeSectors = cardSectors;
    if (mode == Fat32Mode::RecorderPartition) {
        if (cardSectors <= card::kPartition2FirstSector) {
            return false;
        }
        plan.firstSector = card::kPartition2FirstSector;
        volumeSectors = cardSectors - card::kPartition2FirstSector;
    }
    if (!card::LookupCardGeometry(volumeSectors, plan.geometry)) {
        return false;
    }
    plan.totalSectors =
        static_cast<uint32_t>(plan.geometry.sectorsPerTrack) * plan.geometry.heads * plan.geometry.cylinders;
    plan.sectorsPerCluster = mode == Fat32Mode::RecorderPartition ? 64 : 8;
    plan.fatCount = mode == Fat32Mode::RecorderPartition ? 1 : 2;
    const uint32_t spc = plan.sectorsPerCluster;
    // A FAT sector holds 128 four-byte entries; the + 1 covers the remainder, so 125,000 clusters
    // take 976 + 1 sectors.
    plan.fatSectors = (plan.totalSectors / spc) / 128 + 1;
    // As many reserved sectors as it takes for the data area to begin on a whole cluster.
    const uint32_t x = 7 + plan.fatCount * plan.fatSectors;
    // With 8 sectors per cluster and two FATs of 1,000 sectors, x is 2,007 and the reserve 8 + 7 -
    // 7 = 8, so data starts at sector 2,008 = 251 * 8. The result is at least 8, which leaves room
    // for the backups in sectors 6 and 7.
    plan.reservedSectors = spc + 7 - (x % spc);
    if (x < 2 * spc) {
        plan.reservedSectors += spc;
    }
    return plan.totalSectors > plan.DataStart() + spc;
}

std::vector<uint8_t> BuildFat32ReservedArea(const Fat32Plan& plan) {
    std::vector<uint8_t> area(static_cast<size_t>(plan.reservedSectors) * 512, 0);
    uint8_t* boot = area.data();
    boot[0] = 0xE9;
    card::PutU16(boot + 11, 512);
    boot[13] = plan.sectorsPerCluster;
    card::PutU16(boot + 14, static_cast<uint16_t>(plan.reservedSectors));
    boot[16] = plan.fatCount;
    boot[21] = 0xF8;
    card::PutU16(boot + 24, plan.geometry.sectorsPerTrack);
    card::PutU16(boot + 26, plan.geometry.heads);
    card::PutU32(boot + 32, plan.totalSectors);
    card::PutU32(boot + 36, plan.fatSectors);
    card::PutU32(boot + 44, 2);
    card::PutU16(boot + 48, card::kFsInfoSector);
    card::PutU16(boot + 50, card::kBackupBootSector);
    boot[66] = 0x29;
    card::PutU32(boot + 67, card::kVolumeSerial);
    // The recorder's partition keeps its zero-padded label; a PC volume gets the
    // standard space-padded "no label", which PC checkers accept.
    std::memcpy(boot + 71, plan.mode == Fat32Mode::RecorderPartition ? "NO NAME\0\0\0\0" : "NO NAME    ", 11);
    std::memcpy(boot + 82, plan.mode == Fat32Mode::RecorderPartition ? "KVFS    " : "FAT32   ", 8);
    boot[510] = 0x55;
    boot[511] = 0xAA;

    uint8_t* fsInfo = area.data() + 512;
    const card::Sector info = card::BuildFsInfoSector();
    std::memcpy(fsInfo, info.data(), info.size());
    if (plan.mode == Fat32Mode::WholeCard) {
        // A PC volume states its free clusters (all but the root's), as PC checkers expect.
        card::PutU32(fsInfo + 488, plan.DataClusters() - 1);
        card::PutU32(fsInfo + 492, 3);
    }

    // The backups must be copied before the main sector is blanked below, or they would lack the
    // same bytes.
    std::memcpy(area.data() + 6 * 512, boot, 512);
    std::memcpy(area.data() + 7 * 512, fsInfo, 512);

    // Without its signature and cluster size the main boot sector is not valid FAT32, so
    // completing it can be the last write of a format.
    boot[13] = 0;
    boot[510] = 0;
    boot[511] = 0;
    return area;
}

void CompleteFat32BootSector(uint8_t* bootSector, const Fat32Plan& plan) {
    bootSector[13] = plan.sectorsPerCluster;
    bootSector[510] = 0x55;
    bootSector[511] = 0xAA;
}

// Entry 0 carries the media byte F8 from the boot sector, entry 1 is reserved, and entry 2 ends
// the root directory's chain after one cluster; the zero entries are free clusters.
void FillFat32FirstSector(uint8_t* sector) {
    std::memset(sector, 0, 512);
    card::PutU32(sector, 0x0FFFFFF8);
    card::PutU32(sector + 4, 0x0FFFFFFF);
    card::PutU32(sector + 8, 0x0FFFFFFF);
}
