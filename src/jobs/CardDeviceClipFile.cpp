/*
 * Serves a byte range of the card device as a file by turning each read into a read of whole
 * sectors. Open only checks the mode and the device and rewinds; Read and Seek then share
 * m_position, which changes only when they succeed.
 */
#include "CardDeviceClipFile.h"

#include "CStoReader.h"

#include <cstring>
#include <new>

namespace {

constexpr uint64_t kSectorBytes = 512;

} // namespace

bool CardDeviceClipFile::Open(const std::string&, const std::string& mode) {
    if (mode.empty() || mode[0] != 'r' || !m_device.IsOpen()) {
        return false;
    }
    m_position = 0;
    m_open = true;
    return true;
}

int64_t CardDeviceClipFile::Read(void* buffer, size_t n) {
    // All or nothing: a read reaching past the clip's end returns 0, not the bytes that remain.
    // Testing n first keeps m_size - n from wrapping below zero.
    if (!m_open || buffer == nullptr || n > m_size || m_position > m_size - n) {
        return 0;
    }
    if (n == 0) {
        return 0;
    }
    // Widens the range to sector borders: base 1000, position 0 and n = 100 give first 512 and end
    // 1536, and the copy then starts 488 bytes in.
    const uint64_t first = (m_base + m_position) / kSectorBytes * kSectorBytes;
    const uint64_t end = (m_base + m_position + n + kSectorBytes - 1) / kSectorBytes * kSectorBytes;
    try {
        m_sectors.resize(end - first);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    if (!m_device.SetDevicePointer64(static_cast<int64_t>(first)) ||
        !m_device.ReadDevice(m_sectors.data(), m_sectors.size())) {
        return 0;
    }
    std::memcpy(buffer, m_sectors.data() + (m_base + m_position - first), n);
    m_position += n;
    return static_cast<int64_t>(n);
}

int64_t CardDeviceClipFile::Seek(int64_t offset, SeekOrigin origin) {
    if (!m_open) {
        return -1;
    }
    const int64_t size = static_cast<int64_t>(m_size);
    const int64_t target = BoundedSeek(offset, origin, static_cast<int64_t>(m_position), size, size);
    if (target < 0) {
        return -1;
    }
    m_position = static_cast<uint64_t>(target);
    return target;
}

int64_t CardDeviceClipFile::Tell(SeekOrigin selector) {
    if (!m_open) {
        return -1;
    }
    return static_cast<int64_t>(selector == SeekOrigin::End ? m_size : m_position);
}
