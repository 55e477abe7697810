/*
 * Decides whether an image is accepted, where on the card it goes and whether header and body stay
 * inside that area. FirmwareAreaAddress takes a caller's MiB value without a range check;
 * FirmwareFitsArea is where the range is checked.
 */
#include "FirmwareImage.h"

#include "CardLayout.h"

#include <cstring>

namespace {

// Little-endian; bytes beyond length count as zero, so nothing past the image is read.
uint32_t Get32(const uint8_t* image, uint32_t length, uint32_t offset) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4 && offset + i < length; ++i) {
        v |= static_cast<uint32_t>(image[offset + i]) << (8 * i);
    }
    return v;
}

} // namespace

bool IsAcceptedFirmware(const uint8_t* image, uint32_t length, uint32_t checkValue) {
    if (image == nullptr) {
        return false;
    }
    if (length >= 6 && std::memcmp(image, "KVBOOT", 6) == 0) {
        return true;
    }
    return length >= 4096 && Get32(image, length, 0xFFC) == checkValue;
}

uint64_t FirmwareAreaAddress(const uint8_t* image, uint32_t length, uint32_t areaMiB) {
    if (areaMiB != 0) {
        return static_cast<uint64_t>(areaMiB) * 0x100000;
    }
    if (length > 0xA81F8 && Get32(image, length, 0xA81F8) != 0) {
        return card::kFirmwareArea1;
    }
    return card::kFirmwareArea2;
}

uint64_t FirmwareFootprint(uint32_t length) {
    // Rounds up: one byte takes a whole piece, an empty image none, which leaves just the header's
    // 512 bytes.
    const uint64_t pieces =
        (static_cast<uint64_t>(length) + card::kFirmwarePieceBytes - 1) / card::kFirmwarePieceBytes;
    return 512 + pieces * card::kFirmwarePieceBytes;
}

bool FirmwareFitsArea(uint64_t headerAddress, uint32_t length) {
    if (headerAddress < card::kFirmwareArea1 || headerAddress >= card::kPartition2Offset ||
        headerAddress % 512 != 0) {
        return false;
    }
    const uint64_t areaEnd =
        headerAddress < card::kFirmwareArea2 ? card::kFirmwareArea2 : card::kPartition2Offset;
    // Equality passes, since an image may end exactly where the next area begins.
    return headerAddress + FirmwareFootprint(length) <= areaEnd;
}
