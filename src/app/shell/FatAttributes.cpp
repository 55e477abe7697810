/*
 * Reads and writes DOS attributes through the kernel's FAT ioctls, each time on a short-lived
 * read-only descriptor. A failed open or a refused ioctl gives no value or false, and
 * SetHiddenAttribute uses such a read to test for FAT before it writes.
 */
#include "FatAttributes.h"

#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr uint32_t kHidden = 0x02;

// Closes the descriptor on each return path; a copy would close the same one twice.
class FileDescriptor {
public:
    explicit FileDescriptor(const std::filesystem::path& path)
        : m_fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~FileDescriptor() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};

} // namespace

std::optional<uint32_t> ReadFatAttributes(const std::filesystem::path& path) {
    FileDescriptor file(path);
    uint32_t attributes = 0;
    if (file.Get() < 0 || ioctl(file.Get(), FAT_IOCTL_GET_ATTRIBUTES, &attributes) != 0) {
        return std::nullopt;
    }
    return attributes;
}

bool WriteFatAttributes(const std::filesystem::path& path, uint32_t attributes) {
    FileDescriptor file(path);
    return file.Get() >= 0 && ioctl(file.Get(), FAT_IOCTL_SET_ATTRIBUTES, &attributes) == 0;
}

void SetHiddenAttribute(const std::filesystem::path& path) {
    if (ReadFatAttributes(path)) {
        WriteFatAttributes(path, kHidden);
    }
}
