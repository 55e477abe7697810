#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The recorder's table of pre-allocated 128 MiB clips at the root cluster of
// partition 2, its marker sector and the clips' cluster chains.

// Clips that fit a data area of this many clusters. Cluster 2 is the root cluster,
// so clip n takes clusters 3 + 4096 (n - 1) to 2 + 4096 n, which must lie inside
// the data area; never more than the table holds.
uint32_t CardClipCount(uint32_t dataClusters);

// The table of clipCount entries ("PICT0001AVI" ...) in whole sectors, zero behind.
std::vector<uint8_t> BuildCardClipTable(uint32_t clipCount);

// FAT sectors that hold the chains of clipCount clips (entry 0 onward).
size_t ClipChainFatSectors(uint32_t clipCount);

// Writes every clip's chain into the FAT (32-bit entries from entry 0); fatBytes must
// hold ClipChainFatSectors(clipCount) sectors.
bool ChainCardClips(uint8_t* fat, size_t fatBytes, uint32_t clipCount);
