#pragma once

#include "CardToolDevice.h"

#include <cstdint>
#include <vector>

// One small file in the root directory of the card's PC volume, read and replaced
// on the raw card: for a card that is not mounted, and for card images. The PC
// volume is the FAT16 or FAT32 volume at the card's start (a PC-formatted card)
// or the first partition of its MBR (the recorder's layout).

enum class PcFileStatus {
    Ok,
    NoVolume, // no FAT16/FAT32 volume found, or its boot sector is damaged
    NotFound,
    Damaged,  // the file's cluster chain leaves the volume
    TooLarge, // larger than the caller's limit
    NoSpace,  // no free cluster or root entry
    IoError,
};

// `shortName` is the 11-byte directory name ("TBK5100 FRC"). At most maxBytes are read.
PcFileStatus ReadPcVolumeRootFile(CardToolDevice& device, const char* shortName, size_t maxBytes,
                                  std::vector<uint8_t>& bytes);

// Writes the file's new clusters first and switches the directory entry to them in
// one sector write, so an interrupted write leaves the old file; then frees the old
// clusters. Creates the entry when the file is missing.
PcFileStatus WritePcVolumeRootFile(CardToolDevice& device, const char* shortName,
                                   const std::vector<uint8_t>& bytes);
