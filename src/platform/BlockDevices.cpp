/*
 * Finds memory cards through sysfs and the mount table and clears their mounts before writing.
 * Lookups turn a path into a device number, then climb from a partition to its whole disk, whose
 * sysfs attributes decide whether it counts as a card. PrepareCardForWriting builds on this: it
 * checks the disk and its mounts, unmounts them and reads the mount table again to see what is
 * left. BlockSystem supplies the sysfs and mount table paths and may replace the unmount call.
 */
#include "BlockDevices.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// A file that cannot be read gives an empty string, so callers comparing it with "1" or "SD" take
// a missing attribute as no match. Trailing blanks go because sysfs pads some model names.
std::string ReadFirstLine(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\r')) {
        line.pop_back();
    }
    return line;
}

std::filesystem::path SysDevBlock(const DeviceNumber& number, const BlockSystem& system = {}) {
    return system.sysDevBlock / (std::to_string(number.major) + ":" + std::to_string(number.minor));
}

// The sysfs directory of the whole disk and the partition number of `number`.
bool WholeDiskOf(const DeviceNumber& number, std::filesystem::path& diskDir, int32_t& partition,
                 const BlockSystem& system = {}) {
    std::error_code error;
    // The entry is a link named like "8:17"; resolving it leads to the real directory, such as
    // .../block/sdb/sdb1, where a partition's parent directory is its disk.
    const auto dir = std::filesystem::canonical(SysDevBlock(number, system), error);
    if (error) {
        return false;
    }
    // sysfs gives this file to partitions alone. Its absence means `number` is already the whole
    // disk, reported as partition 0.
    if (std::filesystem::exists(dir / "partition", error)) {
        const std::string text = ReadFirstLine(dir / "partition");
        partition = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
        diskDir = dir.parent_path();
    } else {
        partition = 0;
        diskDir = dir;
    }
    return true;
}

bool ParseDeviceNumber(const std::string& text, DeviceNumber& number) {
    unsigned major = 0;
    unsigned minor = 0;
    if (std::sscanf(text.c_str(), "%u:%u", &major, &minor) != 2) {
        return false;
    }
    number = {major, minor};
    return true;
}

// The kernel writes blanks and backslashes in mount fields as three octal digits:
// "/media/SD\040CARD" becomes "/media/SD CARD". Without this, such mount points would match no
// real path.
std::string DecodeMountField(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() &&
            std::isdigit(static_cast<unsigned char>(field[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(field[i + 2])) &&
            std::isdigit(static_cast<unsigned char>(field[i + 3]))) {
            out.push_back(static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8)));
            i += 3;
        } else {
            out.push_back(field[i]);
        }
    }
    return out;
}

bool RunUdisksUnmount(const std::string& partitionDevice) {
    std::string program = "udisksctl";
    // posix_spawnp takes non-const argument pointers, hence the local strings, which must live
    // until the call returns.
    std::string verb = "unmount";
    std::string flag = "-b";
    std::string device = partitionDevice;
    char* argv[] = {program.data(), verb.data(), flag.data(), device.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "udisksctl", nullptr, nullptr, argv, environ) != 0) {
        return false;
    }
    int status = 0;
    // A signal can interrupt the wait, so EINTR tries again; giving up there would leave the child
    // unreaped and its result unknown.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An SD card in an MMC slot. The MMC bus never reports a disk removable, and a
// soldered eMMC (with its boot and rpmb areas) shows on it as type "MMC": that is a
// fixed disk, never a card.
bool IsSdCardDisk(const std::filesystem::path& diskDir) {
    const std::string type = ReadFirstLine(diskDir / "device" / "type");
    return diskDir.filename().string().rfind("mmcblk", 0) == 0 && (type == "SD" || type == "SD combo");
}

} // namespace

bool GetDeviceNumber(const std::string& devicePath, DeviceNumber& number) {
    struct stat info {};
    // stat follows links, so a link to a device node works too. st_rdev is the number of the
    // device itself, whereas st_dev would name the file system holding the node.
    if (::stat(devicePath.c_str(), &info) != 0 || !S_ISBLK(info.st_mode)) {
        return false;
    }
    number = {::major(info.st_rdev), ::minor(info.st_rdev)};
    return true;
}

// Accepts an image file, a block device or a mount point. The latter two are reduced to the whole
// disk, so "/dev/sdb1" yields devicePath "/dev/sdb", partition 1 and the number of sdb. On failure
// `location` is left unchanged.
bool LocateCard(const std::string& path, CardLocation& location) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        return false;
    }
    if (S_ISREG(info.st_mode)) {
        // An image has no partition and no device number; isImage tells later steps not to look
        // for any.
        location = {path, -1, {}, true};
        return true;
    }
    DeviceNumber number;
    if (S_ISBLK(info.st_mode)) {
        number = {::major(info.st_rdev), ::minor(info.st_rdev)};
    } else if (S_ISDIR(info.st_mode)) {
        // A mount point of the card's PC volume names the partition it holds.
        const auto mounts = ReadMountTable();
        std::error_code error;
        // The mount table holds resolved paths, so links and a trailing slash must be removed
        // before comparing.
        const auto wanted = std::filesystem::weakly_canonical(path, error);
        const auto it = std::find_if(mounts.begin(), mounts.end(), [&](const MountEntry& entry) {
            return entry.mountPoint == wanted.string();
        });
        if (it == mounts.end()) {
            return false;
        }
        number = it->number;
    } else {
        return false;
    }
    std::filesystem::path diskDir;
    int32_t partition = 0;
    if (!WholeDiskOf(number, diskDir, partition)) {
        return false;
    }
    DeviceNumber diskNumber;
    if (!ParseDeviceNumber(ReadFirstLine(diskDir / "dev"), diskNumber)) {
        return false;
    }
    location.devicePath = "/dev/" + diskDir.filename().string();
    // WholeDiskOf reports 0 for the disk itself, which is stored as -1, meaning no particular
    // partition.
    location.partition = partition > 0 ? partition : -1;
    location.number = diskNumber;
    location.isImage = false;
    return true;
}

std::vector<CardDeviceInfo> ListCardDevices(const std::filesystem::path& sysBlock) {
    std::vector<CardDeviceInfo> cards;
    std::error_code error;
    // With the error code a missing directory gives an empty list instead of an exception.
    for (const auto& entry : std::filesystem::directory_iterator(sysBlock, error)) {
        CardDeviceInfo card;
        card.name = entry.path().filename().string();
        card.removable = ReadFirstLine(entry.path() / "removable") == "1";
        card.mmc = IsSdCardDisk(entry.path());
        if (!card.removable && !card.mmc) {
            continue;
        }
        const std::string sectors = ReadFirstLine(entry.path() / "size");
        // sysfs counts in units of 512 bytes whatever the disk's real sector size: 2048 means 1
        // MiB.
        card.sizeBytes = std::strtoull(sectors.c_str(), nullptr, 10) * 512ULL;
        // A card reader without a card shows up as a removable disk of size 0 and is left out.
        if (card.sizeBytes == 0) {
            continue;
        }
        card.devicePath = "/dev/" + card.name;
        card.model = ReadFirstLine(entry.path() / "device" / "model");
        // Disks on the MMC bus have a "name" attribute where SCSI and USB disks have "model".
        if (card.model.empty()) {
            card.model = ReadFirstLine(entry.path() / "device" / "name");
        }
        cards.push_back(card);
    }
    std::sort(cards.begin(), cards.end(),
              [](const CardDeviceInfo& a, const CardDeviceInfo& b) { return a.name < b.name; });
    return cards;
}

bool IsRemovableDisk(const std::string& devicePath) {
    DeviceNumber number;
    std::filesystem::path diskDir;
    int32_t partition = 0;
    // Also answers for a partition, since the attributes are read from its whole disk.
    if (!GetDeviceNumber(devicePath, number) || !WholeDiskOf(number, diskDir, partition)) {
        return false;
    }
    return ReadFirstLine(diskDir / "removable") == "1" || IsSdCardDisk(diskDir);
}

std::vector<MountEntry> ReadMountTable(const std::filesystem::path& mountInfo) {
    std::vector<MountEntry> mounts;
    std::ifstream in(mountInfo);
    std::string line;
    while (std::getline(in, line)) {
        // id parent major:minor root mount-point options [optional...] - fstype source super-options
        std::istringstream fields(line);
        std::string id, parent, number, root, mountPoint, options;
        if (!(fields >> id >> parent >> number >> root >> mountPoint >> options)) {
            continue;
        }
        std::string field;
        // The number of optional fields varies, so they are read up to the lone "-"; the file
        // system type and source come right after it.
        while (fields >> field && field != "-") {
        }
        MountEntry entry;
        if (field != "-" || !ParseDeviceNumber(number, entry.number)) {
            continue;
        }
        std::string fsType, source;
        fields >> fsType >> source;
        entry.mountPoint = DecodeMountField(mountPoint);
        entry.fsType = fsType;
        entry.source = DecodeMountField(source);
        mounts.push_back(entry);
    }
    return mounts;
}

namespace {

// Keeps the mounts whose whole disk has the number `disk`, so that number must be the disk's, not
// a partition's. `partitionOf` receives the partition numbers in step with the result, 0 where the
// disk itself is mounted.
std::vector<MountEntry> MountsOfDisk(const DeviceNumber& disk, std::vector<int32_t>* partitionOf,
                                     const BlockSystem& system) {
    std::vector<MountEntry> result;
    for (const MountEntry& entry : ReadMountTable(system.mountInfo)) {
        std::filesystem::path diskDir;
        int32_t partition = 0;
        // Mounts without a block device, such as proc, have no entry in sysfs and drop out here.
        if (!WholeDiskOf(entry.number, diskDir, partition, system)) {
            continue;
        }
        DeviceNumber diskNumber;
        if (!ParseDeviceNumber(ReadFirstLine(diskDir / "dev"), diskNumber) ||
            diskNumber.major != disk.major || diskNumber.minor != disk.minor) {
            continue;
        }
        result.push_back(entry);
        if (partitionOf != nullptr) {
            partitionOf->push_back(partition);
        }
    }
    return result;
}

// umount2, or the desktop's disk service for what it mounted without root.
bool UnmountEntry(const MountEntry& entry) {
    // Without flags a busy file system refuses to unmount, rather than being detached while files
    // on it are still open.
    if (::umount2(entry.mountPoint.c_str(), 0) == 0) {
        return true;
    }
    if (errno == EPERM || errno == EACCES) {
        std::error_code error;
        // The last part of the resolved sysfs path is the kernel's device name, so "8:17" may
        // become "/dev/sdb1".
        const auto self = std::filesystem::canonical(SysDevBlock(entry.number), error);
        return !error && RunUdisksUnmount("/dev/" + self.filename().string());
    }
    return false;
}

} // namespace

std::vector<MountEntry> MountsOfDisk(const DeviceNumber& disk, std::vector<int32_t>* partitionOf) {
    return MountsOfDisk(disk, partitionOf, BlockSystem{});
}

// Returns an empty string when the card can be written, otherwise the message explaining why not.
std::string PrepareCardForWriting(const CardLocation& card, const BlockSystem& system) {
    if (card.isImage) {
        return {};
    }
    std::filesystem::path diskDir;
    int32_t partition = 0;
    // Checked again from the device number, so a fixed disk is refused however the location came
    // about.
    if (!WholeDiskOf(card.number, diskDir, partition, system) ||
        (ReadFirstLine(diskDir / "removable") != "1" && !IsSdCardDisk(diskDir))) {
        return card.devicePath + " is not a removable disk or memory card; it is left untouched.";
    }
    std::vector<int32_t> partitions;
    const auto mounts = MountsOfDisk(card.number, &partitions, system);
    // All mounts are checked before the first is unmounted, so a refusal here changes nothing. A
    // mount of the whole disk counts as partition 0 and is refused as well.
    for (size_t i = 0; i < mounts.size(); ++i) {
        if (partitions[i] != 1) {
            return card.devicePath + " holds a mounted file system (" + mounts[i].mountPoint +
                   ") that is not the card's; it is left untouched.";
        }
    }
    for (const MountEntry& entry : mounts) {
        // What a failed unmount leaves is seen below.
        system.unmount ? system.unmount(entry) : UnmountEntry(entry);
    }
    // The fresh table decides, not the results of the unmount calls, so a mount still covering the
    // partition after one was removed is noticed too.
    const auto left = MountsOfDisk(card.number, nullptr, system);
    if (!left.empty()) {
        return card.devicePath + ": " + left.front().mountPoint +
               " stays mounted; the card is left untouched.";
    }
    return {};
}
