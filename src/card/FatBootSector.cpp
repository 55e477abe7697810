#include "FatBootSector.h"

#include <cstring>

namespace {

uint32_t Get16(const uint8_t* p) {
    return static_cast<uint32_t>(p[0] | (p[1] << 8));
}

uint32_t Get32(const uint8_t* p) {
    return Get16(p) | (Get16(p + 2) << 16);
}

bool Has(const uint8_t* p, const char* text) {
    return std::memcmp(p, text, std::strlen(text)) == 0;
}

} // namespace

int GetFatType(const uint8_t* sector) {
    if (sector[510] != 0x55 || sector[511] != 0xAA) {
        return 0;
    }
    if (Has(sector + 54, "FAT12")) {
        return 1;
    }
    if (Has(sector + 54, "FAT16")) {
        return 2;
    }
    if (Has(sector + 82, "FAT32") || Has(sector + 82, "KVFS ") || Has(sector + 82, "KVFAT")) {
        return 3;
    }
    return 0;
}

bool IsBootSector(const uint8_t* sector) {
    return GetFatType(sector) != 0;
}

bool ParseFatBootSector(const uint8_t* sector, FatBootInfo& info) {
    info = FatBootInfo{};
    info.fatType = GetFatType(sector);
    if (info.fatType == 0 || Get16(sector + 11) != 512) {
        return false;
    }
    info.sectorsPerCluster = sector[13];
    info.reservedSectors = Get16(sector + 14);
    info.fatCount = sector[16];
    info.rootEntries = Get16(sector + 17);
    info.totalSectors = Get16(sector + 19) != 0 ? Get16(sector + 19) : Get32(sector + 32);
    info.fatSectors = info.fatType == 3 ? Get32(sector + 36) : Get16(sector + 22);
    if (info.fatType == 3 && info.fatSectors > 0xFFFFF) {
        return false;
    }
    if (info.sectorsPerCluster == 0 || info.fatCount == 0 || info.fatCount > 2) {
        return false;
    }
    const uint64_t firstData = static_cast<uint64_t>(info.DataStart()) + info.RootDirSectors();
    return firstData >= 2ull * info.sectorsPerCluster && firstData < info.totalSectors;
}
