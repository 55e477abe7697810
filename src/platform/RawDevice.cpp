#include "RawDevice.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

RawDevice::~RawDevice() {
    Close();
}

int RawDevice::Open(const std::string& path, bool writable, bool create) {
    if (m_fd >= 0) {
        return EBUSY;
    }
    int flags = (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    if (writable && create) {
        flags |= O_CREAT;
    }
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0) {
        m_lastError = errno;
        return m_lastError;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !(S_ISBLK(info.st_mode) || S_ISREG(info.st_mode))) {
        // Character devices, directories and the like are never a card.
        m_lastError = errno != 0 ? errno : ENODEV;
        ::close(fd);
        return m_lastError == 0 ? ENODEV : m_lastError;
    }
    m_fd = fd;
    m_writable = writable;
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
    Flush();
    ::close(m_fd);
    m_fd = -1;
    m_writable = false;
    m_blockDevice = false;
    m_position = 0;
    m_path.clear();
}

bool RawDevice::Transfer(void* buffer, const void* source, size_t n) {
    if (m_fd < 0) {
        m_lastError = EBADF;
        return false;
    }
    if (n % kSectorSize != 0 || m_position % kSectorSize != 0) {
        m_lastError = EINVAL;
        return false;
    }
    size_t done = 0;
    while (done < n) {
        const off_t at = static_cast<off_t>(m_position) + static_cast<off_t>(done);
        const ssize_t got = buffer != nullptr
                                ? ::pread(m_fd, static_cast<char*>(buffer) + done, n - done, at)
                                : ::pwrite(m_fd, static_cast<const char*>(source) + done, n - done, at);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            m_lastError = got < 0 ? errno : EIO;
            return false;
        }
        done += static_cast<size_t>(got);
    }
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

bool RawDevice::Flush() {
    if (m_fd < 0) {
        return false;
    }
    if (!m_writable) {
        return true;
    }
    if (::fsync(m_fd) != 0) {
        m_lastError = errno;
        return false;
    }
    return true;
}
