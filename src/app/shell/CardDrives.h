#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A memory card as the windows offer it: a removable or SD/MMC disk the card
// layer found, or a card image file the user chose.
struct CardDrive {
    std::string displayText;   // what the user sees: device, size, model
    std::string devicePath;    // the whole disk (/dev/sdb) or the image file
    std::string partitionPath; // the PC volume's node (/dev/sdb1); empty for an image
    std::string mountPoint;    // where the PC volume is mounted; empty when it is not
    uint64_t sizeBytes = 0;
    bool isImage = false;
};

// The card drives of the machine, in the card layer's order.
std::vector<CardDrive> ListCardDrives(const std::filesystem::path& sysBlock = "/sys/block");
// A card image file as a drive.
CardDrive CardDriveForImage(const std::string& path);
// The engine's name of the card ("car2://" and the device path).
std::string CardSourcePath(const CardDrive& drive);
// "31.9 GB" and the like.
std::string SizeText(uint64_t bytes);
