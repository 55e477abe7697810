#pragma once

#include <cstdint>

// Recorder firmware images and the two areas in front of partition 2 that take
// them: the first has 5 MiB up to the second, the second 3 MiB up to partition 2.

// At least 4,096 bytes with the check value at byte 0xFFC, or a "KVBOOT" image.
bool IsAcceptedFirmware(const uint8_t* image, uint32_t length, uint32_t checkValue);

// Byte address of the header sector: the caller's area (in MiB) or the automatic choice.
uint64_t FirmwareAreaAddress(const uint8_t* image, uint32_t length, uint32_t areaMiB);

// Header sector plus the image in whole pieces.
uint64_t FirmwareFootprint(uint32_t length);

// True when the image fits between its header address and the end of that area,
// and the area lies inside the firmware region (never partition 1 or partition 2).
bool FirmwareFitsArea(uint64_t headerAddress, uint32_t length);
