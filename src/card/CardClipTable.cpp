#include "CardClipTable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

void Put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

} // namespace

uint32_t CardClipCount(uint32_t dataClusters) {
    if (dataClusters < 1 + kClustersPerClip) {
        return 0;
    }
    return std::min(kMaxCardClips, (dataClusters - 1) / kClustersPerClip);
}

std::vector<uint8_t> BuildCardClipTable(uint32_t clipCount) {
    const size_t sectors = clipCount == 0 ? 1 : (static_cast<size_t>(clipCount) - 1) * 32 / 512 + 1;
    std::vector<uint8_t> table(sectors * 512, 0);
    for (uint32_t n = 1; n <= clipCount && n <= kMaxCardClips; ++n) {
        uint8_t* entry = table.data() + (n - 1) * 32;
        char name[16];
        std::snprintf(name, sizeof name, "PICT%04u", static_cast<unsigned>(n));
        std::memcpy(entry, name, 8);
        std::memcpy(entry + 8, "AVI", 3);
        entry[11] = 0x20;
        const uint32_t cluster = ClipFirstCluster(n);
        entry[20] = static_cast<uint8_t>(cluster >> 16);
        entry[21] = static_cast<uint8_t>(cluster >> 24);
        entry[26] = static_cast<uint8_t>(cluster);
        entry[27] = static_cast<uint8_t>(cluster >> 8);
        Put32(entry + 28, 0x8000000);
    }
    return table;
}

void BuildCardMarkerSector(uint8_t* sector, uint64_t cardSectors) {
    std::memset(sector, 0, 512);
    sector[0] = 'K';
    sector[1] = 'V';
    Put32(sector + 2, static_cast<uint32_t>(cardSectors - 0x100000));
    sector[6] = 0x55;
    sector[7] = 0xAA;
}

size_t ClipChainFatSectors(uint32_t clipCount) {
    return 32 * static_cast<size_t>(clipCount) + 1;
}

bool ChainCardClips(uint8_t* fat, size_t fatBytes, uint32_t clipCount) {
    if (fatBytes < ClipChainFatSectors(clipCount) * 512) {
        return false;
    }
    for (uint32_t n = 1; n <= clipCount; ++n) {
        const uint32_t first = ClipFirstCluster(n);
        const uint32_t last = first + kClustersPerClip - 1;
        for (uint32_t c = first; c < last; ++c) {
            Put32(fat + 4 * static_cast<size_t>(c), c + 1);
        }
        Put32(fat + 4 * static_cast<size_t>(last), 0x0FFFFFFF);
    }
    return true;
}
