#pragma once

#include "FileIOInstance.h"

#include <cstdint>
#include <vector>

class CStoReader;

// One clip of the card as a read-only file, read straight from the card
// device in whole sectors: position 0 is the clip's first byte and the file
// ends with the clip. The device stays the caller's and must stay open.
class CardDeviceClipFile : public FileIOInstance {
public:
    CardDeviceClipFile(CStoReader& device, uint64_t clipAddress, uint64_t clipBytes)
        : m_device(device), m_base(clipAddress), m_size(clipBytes) {}

    // Any path opens the clip for reading; a write mode fails.
    bool Open(const std::string& path, const std::string& mode) override;
    int64_t Read(void* buffer, size_t n) override;
    int64_t Write(const void*, size_t) override { return -1; }
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    int64_t Tell(SeekOrigin selector = SeekOrigin::Current) override;
    void Close() override { m_open = false; }
    bool IsOpen() const override { return m_open; }

private:
    CStoReader& m_device;
    uint64_t m_base;
    uint64_t m_size;
    uint64_t m_position = 0;
    bool m_open = false;
    std::vector<uint8_t> m_sectors;
};
