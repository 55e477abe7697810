/*
 * Opens a card device or image file and hands it back as a CardToolDevice. OpenCardToolDevice
 * resolves the path, prepares the card if it is to be written, and only then opens it, through
 * either the CStoReader wrapper or the uncached descriptor. A failure at any of these stages
 * leaves the result's device null and its error text filled. Both device classes take the size
 * once, on opening.
 */
#include "BlockDevices.h"
#include "CStoReader.h"
#include "CardToolDevice.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The card through the raw device with its bounded seek.
class StoCardDevice : public CardToolDevice {
public:
    bool Open(const std::string& path, bool writable) {
        if (!m_reader.OpenPhysicalDrive(path, writable)) {
            return false;
        }
        return m_reader.GetDiskSize(m_size);
    }
    int LastError() const { return m_reader.LastError(); }

    uint64_t SizeBytes() const override { return m_size; }
    // A failed seek stops the transfer, which would otherwise go to the wrong place.
    bool ReadAt(uint64_t position, void* buffer, size_t n) override {
        return m_reader.SetDevicePointer64(static_cast<int64_t>(position)) && m_reader.ReadDevice(buffer, n);
    }
    bool WriteAt(uint64_t position, const void* buffer, size_t n) override {
        return m_reader.SetDevicePointer64(static_cast<int64_t>(position)) && m_reader.WriteDevice(buffer, n);
    }
    bool Flush() override { return !m_reader.IsOpen() || m_reader.Device().Flush(); }
    bool RereadPartitions() override { return m_reader.Device().RereadPartitionTable(); }

private:
    CStoReader m_reader;
    uint64_t m_size = 0;
};

// The card past the page cache, for measuring it: O_DIRECT with aligned buffers,
// or, where the file system refuses O_DIRECT (tmpfs), every write synced and the
// cached pages dropped before each read.
class UncachedCardDevice : public CardToolDevice {
public:
    ~UncachedCardDevice() override {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int Open(const std::string& path, bool direct) {
        if (direct) {
            m_fd = ::open(path.c_str(), O_RDWR | O_DIRECT | O_CLOEXEC);
            m_direct = m_fd >= 0;
        }
        // After a direct attempt, only EINVAL, the refusal of O_DIRECT, leads to this second open;
        // any other error, such as EACCES, is returned as it is. m_direct stays false here, which
        // turns on the page dropping and syncing below.
        if (m_fd < 0 && (!direct || errno == EINVAL)) {
            m_fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        }
        if (m_fd < 0) {
            return errno;
        }
        // Seeking to the end also sizes a block device, for which fstat reports 0. If the seek
        // fails, the size is 0 and Fits refuses every non-empty transfer.
        const off_t end = ::lseek(m_fd, 0, SEEK_END);
        m_size = end > 0 ? static_cast<uint64_t>(end) : 0;
        return 0;
    }

    uint64_t SizeBytes() const override { return m_size; }
    bool ReadAt(uint64_t position, void* buffer, size_t n) override {
        if (!Fits(position, n)) {
            return false;
        }
        // Only clean pages can be dropped, which is why WriteAt syncs each write in this mode.
        if (!m_direct) {
            ::posix_fadvise(m_fd, static_cast<off_t>(position), static_cast<off_t>(n), POSIX_FADV_DONTNEED);
        }
        return ::pread(m_fd, buffer, n, static_cast<off_t>(position)) == static_cast<ssize_t>(n);
    }
    bool WriteAt(uint64_t position, const void* buffer, size_t n) override {
        if (!Fits(position, n) ||
            ::pwrite(m_fd, buffer, n, static_cast<off_t>(position)) != static_cast<ssize_t>(n)) {
            return false;
        }
        return m_direct || ::fdatasync(m_fd) == 0;
    }
    bool Flush() override { return ::fsync(m_fd) == 0; }

private:
    bool Fits(uint64_t position, size_t n) const {
        // Testing position against m_size first keeps the subtraction from wrapping: with 1,024
        // bytes, position 1,536 fails before 1,024 - 1,536 is computed.
        return position % 512 == 0 && n % 512 == 0 && position <= m_size && n <= m_size - position;
    }

    int m_fd = -1;
    bool m_direct = false;
    uint64_t m_size = 0;
};

} // namespace

int OpenUncachedCardDevice(const std::string& path, bool direct, std::unique_ptr<CardToolDevice>& device) {
    auto uncached = std::make_unique<UncachedCardDevice>();
    const int error = uncached->Open(path, direct);
    // On failure the caller's pointer is left as it was.
    if (error == 0) {
        device = std::move(uncached);
    }
    return error;
}

CardOpenResult OpenCardToolDevice(const std::string& path, CardAccess access) {
    CardOpenResult result;
    CardLocation location;
    if (!LocateCard(path, location)) {
        result.error = path + " is neither a card device nor a card image.";
        return result;
    }
    if (access != CardAccess::ReadOnly) {
        result.error = PrepareCardForWriting(location);
        if (!result.error.empty()) {
            return result;
        }
    }
    int error = 0;
    if (access == CardAccess::ReadWriteUncached) {
        error = OpenUncachedCardDevice(location.devicePath, true, result.device);
    } else {
        auto device = std::make_unique<StoCardDevice>();
        if (device->Open(location.devicePath, access != CardAccess::ReadOnly)) {
            result.device = std::move(device);
        } else {
            error = device->LastError();
        }
    }
    if (!result.device) {
        // A refusal for lack of rights is flagged apart from the text, so callers can tell it from
        // other failures.
        result.accessDenied = error == EACCES || error == EPERM;
        result.error = location.devicePath + " could not be opened: " + std::strerror(error);
    }
    return result;
}
