#pragma once

#include "FileIOInstance.h"
#include "RawDevice.h"

#include <array>
#include <cstdint>
#include <string>

class QDiskSystem;

// One recording file of the memory card seen as an ordinary file: a window of
// the raw card device, opened by clip name through the card reader, with its
// own device handle. Position 0 lies at the clip's start plus the file's offset
// inside the clip; seeks, reads and writes stay inside the clip's 128 MiB.
// Small reads are served from a one-sector cache. One thread at a time.
class QDiskFileIO : public FileIOInstance {
public:
    // The windows of `reader`; null means the process's card reader.
    explicit QDiskFileIO(QDiskSystem* reader = nullptr) : m_reader(reader) {}
    ~QDiskFileIO() override;
    QDiskFileIO(const QDiskFileIO&) = delete;
    QDiskFileIO& operator=(const QDiskFileIO&) = delete;

    // "r..." reads, "w..." writes the existing clip (never creates or truncates);
    // `name` is the clip's table name, e.g. "PICT0012" or "PICT0012.AVI".
    bool Open(const std::string& name, const std::string& mode) override;
    // n bytes at the position, or 0; fails rather than run past the clip's end.
    int64_t Read(void* buffer, size_t n) override;
    // One write of whole sectors at the device position that SeekAbsolute set;
    // the read position neither moves nor is used. n, or -1 (also when the
    // write would leave the clip).
    int64_t Write(const void* buffer, size_t n) override;
    // Begin, Current and End (End counts from the window end, size - offset);
    // a target outside 0 .. clip end fails with -1 and does not move.
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    // The position; with SeekOrigin::End the window end.
    int64_t Tell(SeekOrigin selector = SeekOrigin::Current) override;
    void Close() override;
    bool IsOpen() const override { return m_device.IsOpen(); }

    // The clip's first byte on the device and its size as the table entry gives it.
    void SetWindow(int64_t base, uint32_t size);
    // Where the file begins inside the clip; false (nothing changed) outside the clip.
    bool SetOffset(int32_t offset);
    int32_t GetOffset() const { return static_cast<int32_t>(m_offset); }
    // Device byte address of the position.
    int64_t GetAbsolutePosition() const { return m_windowStart + m_position; }
    // Positions the device at window start + offset for Write: 0 without effect
    // when that is not sector-aligned, -1 when outside the clip or the device
    // fails, else the offset (which also becomes the position).
    int64_t SeekAbsolute(int32_t offset);

    // The raw device operations, in whole sectors.
    bool OpenDevice(const std::string& devicePath, bool writable);
    bool ReadDevice(void* buffer, size_t n);
    bool WriteDevice(const void* buffer, size_t n);
    // Rounds the address down to its sector; no check against the disk size.
    bool SeekDevice(int64_t address, int64_t* newPosition = nullptr);
    void CloseDevice();
    RawDevice& Device() { return m_device; }
    int DeviceError() const { return m_device.LastError(); }

protected:
    RawDevice m_device;

private:
    friend class QDiskSystem;

    // Bytes from the window start to the clip's end.
    int64_t ClipLimit() const;
    bool ReadSectors(int64_t address, void* buffer, size_t n);

    QDiskSystem* m_reader;
    QDiskSystem* m_openedBy = nullptr; // the reader this window is registered with
    int64_t m_windowBase = 0;
    int64_t m_position = 0;
    int64_t m_windowStart = 0;
    int64_t m_offset = 0;
    uint32_t m_windowSize = 0;
    int64_t m_windowEnd = 0;
    std::array<uint8_t, RawDevice::kSectorSize> m_cache{};
    int64_t m_cacheAddress = -1;
};
