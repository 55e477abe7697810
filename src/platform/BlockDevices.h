#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// Where a card lives on Linux: its whole-disk block device, found from a disk,
// a partition, a mount point of the card's PC volume, or a card image file.

struct DeviceNumber {
    uint32_t major = 0;
    uint32_t minor = 0;
};

struct CardLocation {
    std::string devicePath; // the whole disk (/dev/sdb) or the image file itself
    int32_t partition = -1; // the partition that named it (1 for /dev/sdb1), -1 for a disk or image
    DeviceNumber number;    // of the whole disk; zero for an image
    bool isImage = false;
};

// Resolves a block device, a partition, a mount point or a regular file. False
// when the path names none of them.
bool LocateCard(const std::string& path, CardLocation& location);

// The device's major:minor (false for anything but a block device).
bool GetDeviceNumber(const std::string& devicePath, DeviceNumber& number);

struct CardDeviceInfo {
    std::string name;       // "sdb", "mmcblk0"
    std::string devicePath; // "/dev/sdb"
    uint64_t sizeBytes = 0;
    bool removable = false;
    bool mmc = false; // an SD card in an MMC slot (a soldered eMMC is no card)
    std::string model;
};

// The disks under sysBlock (normally /sys/block) that are removable or SD cards in an MMC slot,
// sorted by name; disks without a medium (size 0) are left out.
std::vector<CardDeviceInfo> ListCardDevices(const std::filesystem::path& sysBlock = "/sys/block");

// Whether the whole disk is removable or an SD card in an MMC slot (false for an
// unknown disk or a soldered eMMC).
bool IsRemovableDisk(const std::string& devicePath);

struct MountEntry {
    DeviceNumber number;
    std::string mountPoint;
    std::string source;
    std::string fsType;
};

// The mount table of this process (/proc/self/mountinfo), escapes decoded.
std::vector<MountEntry> ReadMountTable(const std::filesystem::path& mountInfo = "/proc/self/mountinfo");

// The mounts of the whole disk `disk` or of its partitions; `partitionOf` tells
// for each one which partition it is (0 for the disk itself).
std::vector<MountEntry> MountsOfDisk(const DeviceNumber& disk, std::vector<int32_t>* partitionOf = nullptr);

// Where the system's view of disks and mounts comes from; tests pass their own.
struct BlockSystem {
    std::filesystem::path sysDevBlock = "/sys/dev/block";
    std::filesystem::path mountInfo = "/proc/self/mountinfo";
    // Unmounts one mount; empty means umount2, or `udisksctl unmount` when that
    // is not permitted.
    std::function<bool(const MountEntry&)> unmount;
};

// The one rule for every tool and job that writes a card. Empty when the card
// may be written: an image file, or a removable disk or SD card whose mounted
// PC volume (partition 1) was unmounted. Otherwise a clear reason: a disk that
// is not removable or has a file system mounted from anything but partition 1
// (both refused before anything is unmounted), or a volume that stays mounted.
std::string PrepareCardForWriting(const CardLocation& card, const BlockSystem& system = {});
