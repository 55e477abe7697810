#pragma once

#include "FileIOInstance.h"
#include "RawDevice.h"

#include <cstdint>
#include <string>

// The card tools' and card jobs' handle on a whole card: its block device or a
// card image file, read and written in whole 512-byte sectors, positioned by a
// seek that the medium's size bounds.
class CStoReader {
public:
    CStoReader() = default;
    virtual ~CStoReader();
    CStoReader(const CStoReader&) = delete;
    CStoReader& operator=(const CStoReader&) = delete;

    // Opens the card's whole-disk device (or image file) as CardLocation names
    // it. Opening over an open device fails. The errno of a failure is in LastError.
    bool OpenPhysicalDrive(const std::string& devicePath, bool writable = true);
    // An ordinary file as a card image; writable creates it when missing.
    bool OpenFile(const std::string& path, bool writable);
    // Flushes and closes; nothing when closed.
    void Close();
    bool IsOpen() const { return m_device.IsOpen(); }

    // Exactly n bytes (whole sectors) at the current position.
    bool ReadDevice(void* buffer, size_t n);
    bool WriteDevice(const void* buffer, size_t n);

    // Bounded seek: the target must lie within 0 .. disk size (the size itself
    // allowed) and is rounded down to its sector start. False without moving otherwise.
    bool SetDevicePointer64(int64_t position, SeekOrigin method = SeekOrigin::Begin,
                            int64_t* newPosition = nullptr);
    // Plain seek, no bound or rounding.
    bool SetFilePointer64(int64_t position, SeekOrigin method = SeekOrigin::Begin,
                          int64_t* newPosition = nullptr);

    // Medium size in bytes.
    bool GetDiskSize(uint64_t& bytes) const { return m_device.SizeBytes(bytes); }
    int LastError() const { return m_device.LastError(); }
    RawDevice& Device() { return m_device; }

protected:
    RawDevice m_device;
};
