#pragma once

#include "CardDrives.h"

#include <cstdint>
#include <vector>

// The recorder's setting file in the root of a card's PC volume: through the
// volume's mount point when it is mounted, else on the raw card or card image.
enum class SettingFileResult { Ok, NotFound, Damaged, Failed };

// A file shorter than the setting block is damaged and not returned.
SettingFileResult LoadSettingFile(const CardDrive& drive, std::vector<uint8_t>& bytes);
// Writes the whole file or leaves the old one: a temporary file renamed over it,
// or on the raw card new clusters switched in by one directory-entry write.
// Damaged: the raw volume's chains loop or leave it, and nothing was written.
SettingFileResult SaveSettingFile(const CardDrive& drive, const std::vector<uint8_t>& bytes);
