/*
 * Decodes the boot sector fields that the card tools need, leaving the FAT type and the locate
 * checks to the card helpers. ReadFatBootInfo fills info before its last check, so info counts
 * only when the result is true.
 */
#include "FatBootSector.h"

#include "CardLayout.h"

bool IsBootSector(const uint8_t* sector) {
    return card::BootSectorFatType(sector) != 0;
}

bool ReadFatBootInfo(const uint8_t* sector, FatBootInfo& info) {
    info = FatBootInfo{};
    const int type = card::BootSectorFatType(sector);
    if (card::LocateRootClusterOffset(sector) == 0) {
        return false;
    }
    info.sectorsPerCluster = sector[13];
    info.reservedSectors = card::GetU16(sector + 14);
    info.fatCount = sector[16];
    info.rootEntries = card::GetU16(sector + 17);
    const uint16_t total16 = card::GetU16(sector + 19);
    info.totalSectors = total16 != 0 ? total16 : card::GetU32(sector + 32);
    info.fatSectors = type == 3 ? card::GetU32(sector + 36) : card::GetU16(sector + 22);
    const uint64_t firstData = uint64_t{info.DataStart()} + info.RootDirSectors();
    // The zero test guards the division in DataClusters, and the strict comparison leaves at least
    // one sector of data area.
    return info.sectorsPerCluster != 0 && firstData < info.totalSectors;
}
