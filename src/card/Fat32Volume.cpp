#include "Fat32Volume.h"

#include <cstring>

namespace {

struct GeometryClass {
    uint64_t upToSectors;
    uint8_t sectorsPerTrack;
    uint8_t heads;
};

constexpr GeometryClass kGeometryClasses[] = {
    {4096, 16, 2},     {32768, 16, 4},     {65536, 16, 8},     {131072, 32, 8},      {524288, 32, 16},
    {1048576, 63, 16}, {2097152, 63, 33}, {4194304, 63, 66}, {8388608, 63, 132}, {134217728, 32, 128},
};

constexpr uint64_t kPartition2FirstSector = 0x100000;

void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}

} // namespace

bool GetGeometry(uint64_t sectorCount, DiskGeometry& geometry) {
    for (const GeometryClass& c : kGeometryClasses) {
        if (sectorCount <= c.upToSectors) {
            geometry.heads = c.heads;
            geometry.sectorsPerTrack = c.sectorsPerTrack;
            geometry.cylinders = static_cast<uint16_t>(sectorCount / c.heads / c.sectorsPerTrack);
            return true;
        }
    }
    return false;
}

bool PlanFat32(uint64_t cardSectors, Fat32Mode mode, Fat32Plan& plan) {
    plan = Fat32Plan{};
    plan.mode = mode;
    uint64_t volumeSectors = cardSectors;
    if (mode == Fat32Mode::RecorderPartition) {
        if (cardSectors <= kPartition2FirstSector) {
            return false;
        }
        plan.firstSector = kPartition2FirstSector;
        volumeSectors = cardSectors - kPartition2FirstSector;
    }
    if (!GetGeometry(volumeSectors, plan.geometry)) {
        return false;
    }
    plan.totalSectors = static_cast<uint32_t>(plan.geometry.sectorsPerTrack) * plan.geometry.heads *
                        plan.geometry.cylinders;
    plan.sectorsPerCluster = mode == Fat32Mode::RecorderPartition ? 64 : 8;
    plan.fatCount = mode == Fat32Mode::RecorderPartition ? 1 : 2;
    const uint32_t spc = plan.sectorsPerCluster;
    plan.fatSectors = (plan.totalSectors / spc) / 128 + 1;
    // Reserved sectors chosen so that the data area starts on a cluster boundary.
    const uint32_t x = 7 + plan.fatCount * plan.fatSectors;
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
    Put16(boot + 11, 512);
    boot[13] = plan.sectorsPerCluster;
    Put16(boot + 14, plan.reservedSectors);
    boot[16] = plan.fatCount;
    boot[21] = 0xF8;
    Put16(boot + 24, plan.geometry.sectorsPerTrack);
    Put16(boot + 26, plan.geometry.heads);
    Put32(boot + 32, plan.totalSectors);
    Put32(boot + 36, plan.fatSectors);
    Put32(boot + 44, 2);
    Put16(boot + 48, 1);
    Put16(boot + 50, 6);
    boot[66] = 0x29;
    Put32(boot + 67, 0x12345678);
    std::memcpy(boot + 71, "NO NAME", 7);
    std::memcpy(boot + 82, plan.mode == Fat32Mode::RecorderPartition ? "KVFS    " : "FAT32   ", 8);
    boot[510] = 0x55;
    boot[511] = 0xAA;

    uint8_t* fsInfo = area.data() + 512;
    std::memcpy(fsInfo, "RRaA", 4);
    std::memcpy(fsInfo + 484, "rrAa", 4);
    Put32(fsInfo + 488, 0xFFFFFFFF);
    Put32(fsInfo + 492, 2);
    fsInfo[510] = 0x55;
    fsInfo[511] = 0xAA;

    std::memcpy(area.data() + 6 * 512, boot, 512);
    std::memcpy(area.data() + 7 * 512, fsInfo, 512);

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

void FillFat32FirstSector(uint8_t* sector) {
    std::memset(sector, 0, 512);
    Put32(sector, 0x0FFFFFF8);
    Put32(sector + 4, 0x0FFFFFFF);
    Put32(sector + 8, 0x0FFFFFFF);
}
