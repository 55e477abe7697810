/*
 * Reads and writes a block device or image file through one descriptor, with the offset kept in
 * the object rather than in the kernel. A successful Open must come first and sets the flags that
 * later calls test. Read and Write both end in Transfer, which moves the position once all the
 * bytes have gone through. Write's size limit and seeks from the end ask the kernel for the size
 * anew through SizeBytes.
 */
#include "RawDevice.h"

#include <cerrno>
#include <fcntl.h>
#include <fstream>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

RawDevice::~RawDevice() {
    Close();
}

int RawDevice::Open(const std::string& path, bool writable, bool create) {
    // A second Open is refused so that the descriptor in use is not lost; the caller must Close
    // first.
    if (m_fd >= 0) {
        return EBUSY;
    }
    int flags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    // There is no O_TRUNC, so an existing image keeps its contents even with create.
    if (writable && create) {
        flags |= O_CREAT;
    }
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        m_lastError = errno;
        return m_lastError;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Saved before close, which may overwrite errno.
        m_lastError = errno;
        ::close(fd);
        return m_lastError;
    }
    if (!S_ISBLK(info.st_mode) && !S_ISREG(info.st_mode)) {
        // Character devices, directories and the like are never a card.
        ::close(fd);
        m_lastError = ENODEV;
        return m_lastError;
    }
    // Members change only after all checks have passed, so a failed Open leaves the object closed.
    m_fd = fd;
    m_writable = writable;
    m_growable = writable && create;
    m_blockDevice = S_ISBLK(info.st_mode);
    m_position = 0;
    m_lastError = 0;
    m_path = path;
    return 0;
}

void RawDevice::Close() {
    if (m_fd < 0) {
        return;
    }
    // Must run while m_fd and m_writable still hold. A failed flush does not stop the close, but
    // its errno stays in m_lastError, which is not reset here.
    Flush();
    ::close(m_fd);
    m_fd = -1;
    m_writable = false;
    m_growable = false;
    m_blockDevice = false;
    m_position = 0;
    m_path.clear();
}

// A non-null buffer selects reading; otherwise the bytes come from source.
bool RawDevice::Transfer(void* buffer, const void* source, size_t n) {
    if (m_fd < 0) {
        m_lastError = EBADF;
        return false;
    }
    // Seek accepts unaligned positions, so a seek to 100 succeeds and the next transfer fails here
    // with EINVAL.
    if (n % kSectorSize != 0 || m_position % kSectorSize != 0) {
        m_lastError = EINVAL;
        return false;
    }
    size_t done = 0;
    // The kernel may move fewer bytes than asked: if 1024 are wanted and 512 arrive, the next
    // round asks for 512 more at m_position + 512.
    while (done < n) {
        const off_t at = static_cast<off_t>(m_position) + static_cast<off_t>(done);
        const ssize_t got = buffer != nullptr
                                ? ::pread(m_fd, static_cast<char*>(buffer) + done, n - done, at)
                                : ::pwrite(m_fd, static_cast<const char*>(source) + done, n - done, at);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // A result of 0, such as a read at the end of the medium, sets no errno, so EIO stands
            // for it.
            m_lastError = got < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<size_t>(got);
    }
    // Reached only after the full n bytes. A write that fails midway leaves the position alone,
    // though earlier bytes may already be on the medium.
    m_position += static_cast<int64_t>(n);
    return true;
}

bool RawDevice::Read(void* buffer, size_t n) {
    return buffer != nullptr && Transfer(buffer, nullptr, n);
}

bool RawDevice::Write(const void* buffer, size_t n) {
    if (!m_writable && m_fd >= 0) {
        m_lastError = EBADF;
        return false;
    }
    // A card image keeps its size, as a card does; only a file made here grows.
    uint64_t size = 0;
    // With a 1024-byte image, writing 1024 bytes at position 512 would end at 1536 and is refused
    // whole. An unknown size is refused the same way.
    if (m_fd >= 0 && !m_blockDevice && !m_growable &&
        (!SizeBytes(size) || static_cast<uint64_t>(m_position) + n > size)) {
        m_lastError = ENOSPC;
        return false;
    }
    return buffer != nullptr && Transfer(nullptr, buffer, n);
}

bool RawDevice::Seek(int64_t offset, Origin origin, int64_t* newPosition) {
    if (m_fd < 0) {
        m_lastError = EBADF;
        return false;
    }
    int64_t base = 0;
    if (origin == Origin::Current) {
        base = m_position;
    } else if (origin == Origin::End) {
        uint64_t size = 0;
        if (!SizeBytes(size)) {
            return false;
        }
        base = static_cast<int64_t>(size);
    }
    // The position is never negative, so only a positive offset can overflow; the first test
    // catches that before the sum is formed.
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) {
        m_lastError = EINVAL;
        return false;
    }
    m_position = base + offset;
    if (newPosition != nullptr) {
        *newPosition = m_position;
    }
    return true;
}

bool RawDevice::SizeBytes(uint64_t& size) const {
    if (m_fd < 0) {
        return false;
    }
    // fstat gives no usable size for a block device, so the driver is asked instead.
    if (m_blockDevice) {
        uint64_t bytes = 0;
        if (::ioctl(m_fd, BLKGETSIZE64, &bytes) != 0) {
            return false;
        }
        size = bytes;
        return true;
    }
    struct stat info {};
    if (::fstat(m_fd, &info) != 0 || info.st_size < 0) {
        return false;
    }
    size = static_cast<uint64_t>(info.st_size);
    return true;
}

namespace {

#ifndef BLKGETDISKSEQ
#define BLKGETDISKSEQ _IOR(0x12, 128, __u64)
#endif

// The first line of a sysfs file, or empty.
std::string SysfsLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

} // namespace

bool RawDevice::MediumIdentity(std::string& identity) const {
    struct stat info {};
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0) {
        return false;
    }
    if (!m_blockDevice) {
        identity = "file:" + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
        return true;
    }
    // A partition has its own number, so its identity differs from that of its whole disk.
    identity = "disk:" + std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
    __u64 sequence = 0;
    // A kernel without this request just leaves the sequence part out; it is not a failure.
    if (::ioctl(m_fd, BLKGETDISKSEQ, &sequence) == 0) {
        identity += ":seq" + std::to_string(sequence);
    }
    // A partition's node has the disk's device folder one level up.
    const std::string node =
        "/sys/dev/block/" + std::to_string(major(info.st_rdev)) + ":" + std::to_string(minor(info.st_rdev));
    std::string cid = SysfsLine(node + "/device/cid");
    if (cid.empty()) {
        cid = SysfsLine(node + "/../device/cid");
    }
    if (!cid.empty()) {
        identity += ":cid" + cid;
    }
    return true;
}

bool RawDevice::RereadPartitionTable() {
    if (m_fd < 0) {
        return false;
    }
    if (!m_blockDevice) {
        return true;
    }
    // The kernel refuses this while a partition of the disk is in use, for example mounted.
    if (::ioctl(m_fd, BLKRRPART) != 0) {
        m_lastError = errno;
        return false;
    }
    return true;
}

bool RawDevice::Flush() {
    if (m_fd < 0) {
        return false;
    }
    // Nothing can have been written through a read-only descriptor, so there is nothing to sync.
    if (!m_writable) {
        return true;
    }
    if (::fsync(m_fd) != 0) {
        m_lastError = errno;
        return false;
    }
    return true;
}
