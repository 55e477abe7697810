#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A whole storage medium: a block device (/dev/sdX, /dev/mmcblkN, or one of
// their partitions) or a regular file holding a card image. Transfers are in
// whole 512-byte sectors at sector-aligned positions, through pread/pwrite at
// a position the object keeps itself; a writable device is fsync'ed on Flush
// and Close.
class RawDevice {
public:
    static constexpr uint32_t kSectorSize = 512;
    enum class Origin { Begin, Current, End };

    RawDevice() = default;
    ~RawDevice();
    RawDevice(const RawDevice&) = delete;
    RawDevice& operator=(const RawDevice&) = delete;

    // Opens an existing device or file; `create` makes a missing regular file
    // (writable only) and lets writes grow it. Otherwise writes stay inside the
    // medium's size, an image's as a card's. 0 on success, else the errno value (EACCES, ENOENT, ...).
    int Open(const std::string& path, bool writable, bool create = false);
    void Close();
    bool IsOpen() const { return m_fd >= 0; }
    bool IsWritable() const { return m_writable; }
    bool IsBlockDevice() const { return m_blockDevice; }
    const std::string& Path() const { return m_path; }

    // Exactly n bytes at the current position, which then advances by n. n and
    // the position must be whole sectors. A short transfer is a failure and
    // leaves the position unchanged.
    bool Read(void* buffer, size_t n);
    bool Write(const void* buffer, size_t n);

    // Moves the position without bounds other than "not negative"; false (and
    // no move) for a negative result or an unknown size with Origin::End.
    bool Seek(int64_t offset, Origin origin, int64_t* newPosition = nullptr);
    int64_t Position() const { return m_position; }

    // Medium size in bytes: BLKGETSIZE64 for a block device, the file size for
    // an image. Asked afresh on every call so a pulled card or truncated image shows.
    bool SizeBytes(uint64_t& size) const;
    // Text that names this very medium, not just its node: an image file's
    // device and inode; a block device's disk sequence number (new for every
    // medium the kernel sees) and an SD card's CID where the system gives them.
    bool MediumIdentity(std::string& identity) const;

    bool Flush();
    // BLKRRPART on a block device (true for an image file); false when refused.
    bool RereadPartitionTable();
    // errno of the last failed operation (0 when none failed).
    int LastError() const { return m_lastError; }

private:
    bool Transfer(void* buffer, const void* source, size_t n);

    int m_fd = -1;
    bool m_writable = false;
    bool m_growable = false;
    bool m_blockDevice = false;
    int64_t m_position = 0;
    int m_lastError = 0;
    std::string m_path;
};
