#include "CardDrives.h"

#include "BlockDevices.h"
#include "UiLanguage.h"

#include <cctype>
#include <cstdio>

namespace {

std::string PartitionNode(const std::string& devicePath) {
    // A disk whose name ends in a digit (mmcblk0, nvme0n1) numbers its partitions with a 'p'.
    const bool digitEnd =
        !devicePath.empty() && std::isdigit(static_cast<unsigned char>(devicePath.back())) != 0;
    return devicePath + (digitEnd ? "p1" : "1");
}

std::string MountPointOf(const std::string& node) {
    DeviceNumber number;
    if (!GetDeviceNumber(node, number)) {
        return {};
    }
    for (const MountEntry& mount : ReadMountTable()) {
        if (mount.number.major == number.major && mount.number.minor == number.minor) {
            return mount.mountPoint;
        }
    }
    return {};
}

} // namespace

std::string SizeText(uint64_t bytes) {
    char text[32];
    const double gigabytes = static_cast<double>(bytes) / 1e9;
    if (gigabytes >= 1.0) {
        std::snprintf(text, sizeof text, "%.1f GB", gigabytes);
    } else {
        std::snprintf(text, sizeof text, "%.0f MB", static_cast<double>(bytes) / 1e6);
    }
    return IsolateFigures(std::string(text));
}

std::vector<CardDrive> ListCardDrives(const std::filesystem::path& sysBlock) {
    std::vector<CardDrive> drives;
    for (const CardDeviceInfo& device : ListCardDevices(sysBlock)) {
        CardDrive drive;
        drive.devicePath = device.devicePath;
        drive.partitionPath = PartitionNode(device.devicePath);
        drive.mountPoint = MountPointOf(drive.partitionPath);
        drive.sizeBytes = device.sizeBytes;
        drive.displayText = device.devicePath + "  " + SizeText(device.sizeBytes);
        if (!device.model.empty()) {
            drive.displayText += "  " + device.model;
        }
        if (!drive.mountPoint.empty()) {
            drive.displayText += "  (" + drive.mountPoint + ")";
        }
        drives.push_back(std::move(drive));
    }
    return drives;
}

CardDrive CardDriveForImage(const std::string& path) {
    CardDrive drive;
    drive.devicePath = path;
    drive.isImage = true;
    std::error_code error;
    drive.sizeBytes = std::filesystem::file_size(path, error);
    if (error) {
        drive.sizeBytes = 0;
    }
    drive.displayText = std::filesystem::path(path).filename().string() + "  " + SizeText(drive.sizeBytes);
    return drive;
}

std::string CardSourcePath(const CardDrive& drive) {
    return "car2://" + drive.devicePath;
}
