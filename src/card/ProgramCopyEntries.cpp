/*
 * Builds the raw directory entries and the FAT16 chain for the program's copy, working in the
 * caller's buffers without touching a device. The entries name cluster 2 as the start, which is
 * also where ChainProgramCopy begins, so the file data must lie from there without gaps.
 * PcVolumeFile uses the time and date helpers too.
 */
#include "ProgramCopyEntries.h"

#include "CardLayout.h"

#include <cstring>

namespace {

// The character slots of a long-name entry: 5 at byte 1, 6 at byte 14, 2 at byte 28.
constexpr size_t kNameSlots[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// A part shorter than 13 characters gets one zero and then 0xFFFF in the remaining slots; a full
// part has no terminator.
void BuildLongNameEntry(uint8_t* entry, uint8_t ordinal, const char* part, size_t length, uint8_t checksum) {
    entry[0] = ordinal;
    for (size_t i = 0; i < 13; ++i) {
        uint16_t c = 0xFFFF;
        if (i < length) {
            c = static_cast<uint8_t>(part[i]);
        } else if (i == length) {
            c = 0;
        }
        card::PutU16(entry + kNameSlots[i], c);
    }
    entry[11] = 0x0F;
    entry[12] = 0;
    entry[13] = checksum;
    card::PutU16(entry + 26, 0);
}

} // namespace

uint8_t LongNameChecksum(const char* shortName) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i) {
        // Rotates the 8-bit sum right by one, then adds the next character; overflow is dropped on
        // purpose.
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<uint8_t>(shortName[i]));
    }
    return sum;
}

uint16_t FatTime(const std::tm& local) {
    // Seconds are kept in steps of two: 13:45:30 gives 26624 + 1440 + 15 = 28079.
    return static_cast<uint16_t>(local.tm_hour * 2048 + local.tm_min * 32 + local.tm_sec / 2);
}

uint16_t FatDate(const std::tm& local) {
    return static_cast<uint16_t>((local.tm_year + 1900 - 1980) * 512 + (local.tm_mon + 1) * 32 +
                                 local.tm_mday);
}

void BuildProgramCopyEntries(uint8_t* entries, uint32_t size, const std::tm& local) {
    std::memset(entries, 0, 96);
    const uint8_t checksum = LongNameChecksum(kProgramCopyShortName);
    // The last part comes first on disk: 0x42 is part 2 with the last-part flag 0x40. The name has
    // 14 characters, so this part holds just the final "e".
    BuildLongNameEntry(entries, 0x42, kProgramCopyLongName + 13, 1, checksum);
    BuildLongNameEntry(entries + 32, 0x01, kProgramCopyLongName, 13, checksum);

    uint8_t* entry = entries + 64;
    std::memcpy(entry, kProgramCopyShortName, 11);
    entry[11] = 0x20;
    const uint16_t time = FatTime(local);
    const uint16_t date = FatDate(local);
    card::PutU16(entry + 14, time);
    card::PutU16(entry + 16, date);
    card::PutU16(entry + 18, date);
    card::PutU16(entry + 22, time);
    card::PutU16(entry + 24, date);
    card::PutU16(entry + 26, 2);
    card::PutU32(entry + 28, size);
}

uint32_t ProgramCopyClusters(uint32_t size) {
    return (size + 32767) / 32768;
}

bool ChainProgramCopy(uint8_t* fat, size_t fatBytes, uint32_t clusters) {
    // Entries 0 and 1 come before the first cluster, hence the 2 added: 3 clusters need 10 bytes
    // of FAT.
    if (clusters == 0 || clusters > 0xFFEE || (static_cast<size_t>(clusters) + 2) * 2 > fatBytes) {
        return false;
    }
    // For 3 clusters this writes 2 to 3 and 3 to 4; the line after the loop ends the chain at 4.
    for (uint32_t k = 2; k <= clusters; ++k) {
        card::PutU16(fat + 2 * static_cast<size_t>(k), static_cast<uint16_t>(k + 1));
    }
    card::PutU16(fat + 2 * (static_cast<size_t>(clusters) + 1), 0xFFFF);
    return true;
}
