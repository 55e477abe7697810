/*
 * Loads and saves the recorder's setting file by one of two routes: through the file system when
 * the drive has a mount point, otherwise on the opened device through the PC volume functions.
 * Both routes end in the same result codes. Loading refuses a file too short for a setting block,
 * while saving writes the bytes as they are given.
 */
#include "SettingFileStore.h"

#include "CardToolDevice.h"
#include "DeviceSettingTable.h"
#include "PcVolumeFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <strings.h>
#include <unistd.h>

namespace {

// Recorder setting files are tiny; anything much larger is not one.
constexpr size_t kMaxSettingFileBytes = 64 * 1024;

// The file in the mounted volume's root, found without regard to case.
std::filesystem::path MountedFilePath(const std::string& mountPoint) {
    // With the error code, a directory that cannot be opened gives an empty loop instead of an
    // exception, and the default name below is used.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(mountPoint, error)) {
        if (strcasecmp(entry.path().filename().c_str(), kSettingFileName) == 0) {
            return entry.path();
        }
    }
    return std::filesystem::path(mountPoint) / kSettingFileName;
}

SettingFileResult LoadMounted(const CardDrive& drive, std::vector<uint8_t>& bytes) {
    const std::filesystem::path path = MountedFilePath(drive.mountPoint);
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return errno == ENOENT ? SettingFileResult::NotFound : SettingFileResult::Failed;
    }
    // Asks for one byte more than the limit, so that a file of exactly 64 KiB can be told from a
    // larger one.
    bytes.assign(kMaxSettingFileBytes + 1, 0);
    const size_t read = std::fread(bytes.data(), 1, bytes.size(), file);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed || read > kMaxSettingFileBytes) {
        return SettingFileResult::Failed;
    }
    bytes.resize(read);
    return SettingFileResult::Ok;
}

SettingFileResult SaveMounted(const CardDrive& drive, const std::vector<uint8_t>& bytes) {
    const std::filesystem::path target = MountedFilePath(drive.mountPoint);
    // The new content goes into a second file in the same directory and is then renamed over the
    // old one. A failure before the rename leaves the old file untouched; the shared directory
    // keeps the rename within one file system.
    const std::filesystem::path temporary = std::filesystem::path(drive.mountPoint) / "tbk5100.tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return SettingFileResult::Failed;
    }
    const bool written =
        ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::remove(temporary.c_str());
        return SettingFileResult::Failed;
    }
    return SettingFileResult::Ok;
}

} // namespace

SettingFileResult LoadSettingFile(const CardDrive& drive, std::vector<uint8_t>& bytes) {
    SettingFileResult result = SettingFileResult::Failed;
    bytes.clear();
    if (!drive.mountPoint.empty()) {
        result = LoadMounted(drive, bytes);
    } else {
        CardOpenResult opened = OpenCardToolDevice(drive.devicePath, CardAccess::ReadOnly);
        if (!opened.device) {
            return SettingFileResult::Failed;
        }
        switch (ReadPcVolumeRootFile(*opened.device, kSettingFileShortName, kMaxSettingFileBytes, bytes)) {
        case PcFileStatus::Ok:
            result = SettingFileResult::Ok;
            break;
        case PcFileStatus::NotFound:
            return SettingFileResult::NotFound;
        case PcFileStatus::Damaged:
        case PcFileStatus::TooLarge:
            return SettingFileResult::Damaged;
        default:
            return SettingFileResult::Failed;
        }
    }
    // Holds for both routes, so after Ok the caller has at least 43 bytes. A longer file passes
    // with all its bytes.
    if (result == SettingFileResult::Ok && bytes.size() < kSettingBlockBytes) {
        bytes.clear();
        return SettingFileResult::Damaged;
    }
    return result;
}

SettingFileResult SaveSettingFile(const CardDrive& drive, const std::vector<uint8_t>& bytes) {
    if (!drive.mountPoint.empty()) {
        return SaveMounted(drive, bytes);
    }
    CardOpenResult opened = OpenCardToolDevice(drive.devicePath, CardAccess::ReadWrite);
    if (!opened.device) {
        return SettingFileResult::Failed;
    }
    const PcFileStatus status = WritePcVolumeRootFile(*opened.device, kSettingFileShortName, bytes);
    // Runs whatever the write returned; Ok needs both to succeed, and a damaged volume is reported
    // ahead of a failed flush.
    const bool flushed = opened.device->Flush();
    if (status == PcFileStatus::Damaged) {
        return SettingFileResult::Damaged;
    }
    return status == PcFileStatus::Ok && flushed ? SettingFileResult::Ok : SettingFileResult::Failed;
}
