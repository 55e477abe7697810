#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The whole card as the card tools see it: byte addresses from the start of the
// medium, transfers in whole 512-byte sectors, every transfer checked.
class CardToolDevice {
public:
    virtual ~CardToolDevice() = default;

    virtual uint64_t SizeBytes() const = 0;
    // True only when all n bytes were transferred.
    virtual bool ReadAt(uint64_t position, void* buffer, size_t n) = 0;
    virtual bool WriteAt(uint64_t position, const void* buffer, size_t n) = 0;
    // Zeroes a range; image files may do it without writing every byte.
    virtual bool WriteZerosAt(uint64_t position, uint64_t n);
    // Makes every write durable; false when the medium reports an error.
    virtual bool Flush() = 0;
    // Asks the system to eject a removable medium; image files ignore it.
    virtual void Eject() {}
    // Asks the system to read the partition table again, so that the volumes
    // just written show without the card being re-inserted; false when it
    // refused. Image files have nothing to re-read.
    virtual bool RereadPartitions() { return true; }

    uint64_t SectorCount() const { return SizeBytes() / 512; }
};

enum class CardAccess {
    ReadOnly,
    // Writes: the device must be removable (or an image file); the card's own file
    // systems are unmounted first and anything else mounted from it refuses the open.
    ReadWrite,
    // As ReadWrite, past the system's page cache where the file system allows it.
    ReadWriteUncached,
};

struct CardOpenResult {
    std::unique_ptr<CardToolDevice> device;
    bool accessDenied = false;
    std::string error; // a clear text for the user when device is null
};

using CardDeviceOpener = std::function<CardOpenResult(const std::string& path, CardAccess access)>;

// Opens a block device or an image file for the card tools.
CardOpenResult OpenCardToolDevice(const std::string& path, CardAccess access);

// The uncached device alone, without the checks: O_DIRECT when `direct` and the file
// system takes it, else synced writes and dropped pages. 0 or the errno value.
int OpenUncachedCardDevice(const std::string& path, bool direct, std::unique_ptr<CardToolDevice>& device);
