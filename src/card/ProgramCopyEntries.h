#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// The copy of the program that the formatter leaves on partition 1 (FAT16, 32 KiB
// clusters, data from cluster 2), under the long name "TBKViewer2.exe".

inline constexpr char kProgramCopyShortName[12] = "TBKVIE~1EXE";
inline constexpr char kProgramCopyLongName[] = "TBKViewer2.exe";

// The standard long-name checksum of an 11-byte short name.
uint8_t LongNameChecksum(const char* shortName);

// FAT time and date of a local time.
uint16_t FatTime(const std::tm& local);
uint16_t FatDate(const std::tm& local);

// Root entries 1 to 3 (96 bytes): the two long-name parts, then the short entry with
// first cluster 2, the given size and the time stamps of `local`.
void BuildProgramCopyEntries(uint8_t* entries, uint32_t size, const std::tm& local);

// Clusters of 32 KiB that `size` bytes take.
uint32_t ProgramCopyClusters(uint32_t size);

// Chains clusters 2 .. clusters + 1 in a FAT16 (entries from 0); false when the FAT
// bytes do not reach the last entry.
bool ChainProgramCopy(uint8_t* fat, size_t fatBytes, uint32_t clusters);
