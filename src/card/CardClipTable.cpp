/*
 * Computes how many clips fit a volume and builds the directory table and FAT chains for them;
 * reading and writing the card is left to the caller.
 */
#include "CardClipTable.h"

#include "CardLayout.h"

#include <algorithm>
#include <cstring>

uint32_t CardClipCount(uint32_t dataClusters) {
    // Keeps the subtraction below from wrapping at 0 clusters; 4096 clusters give no clip, 4097
    // give one.
    if (dataClusters < 1 + card::kClustersPerClip) {
        return 0;
    }
    return std::min(card::kTableSlots, (dataClusters - 1) / card::kClustersPerClip);
}

std::vector<uint8_t> BuildCardClipTable(uint32_t clipCount) {
    clipCount = std::min(clipCount, card::kTableSlots);
    // Sixteen 32-byte entries fill a sector: 16 clips take one, 17 take two, and none still takes
    // one zero sector.
    const size_t sectors = clipCount == 0 ? 1 : (size_t{clipCount} - 1) * 32 / 512 + 1;
    std::vector<uint8_t> table(sectors * 512, 0);
    for (uint32_t n = 1; n <= clipCount; ++n) {
        const card::CardTableEntry entry = card::BuildTableEntry(n);
        std::memcpy(table.data() + (n - 1) * sizeof entry, &entry, sizeof entry);
    }
    return table;
}

size_t ClipChainFatSectors(uint32_t clipCount) {
    return 32 * static_cast<size_t>(clipCount) + 1;
}

bool ChainCardClips(uint8_t* fat, size_t fatBytes, uint32_t clipCount) {
    if (fatBytes < ClipChainFatSectors(clipCount) * 512) {
        return false;
    }
    for (uint32_t n = 1; n <= clipCount; ++n) {
        // Clip 1 links clusters 3 to 4098 and ends its chain there; FAT entries 0 to 2 stay
        // untouched.
        const uint32_t first = card::ClipFirstCluster(n);
        const uint32_t last = first + card::kClustersPerClip - 1;
        for (uint32_t c = first; c < last; ++c) {
            card::PutU32(fat + 4 * static_cast<size_t>(c), c + 1);
        }
        card::PutU32(fat + 4 * static_cast<size_t>(last), 0x0FFFFFFF);
    }
    return true;
}
