/*
 * Gives file-like access to one clip on a raw card device. Open lets a QDiskSystem do the opening,
 * and SetWindow and SetOffset place the window that positions are counted from. Read works from
 * m_position and may answer from a one-sector cache, without moving the device. Write instead goes
 * to the device's own position, so SeekAbsolute has to come before it.
 */
#include "QDiskFileIO.h"

#include "CardLayout.h"
#include "DebugLog.h"
#include "QDiskSystem.h"

#include <cstring>
#include <new>
#include <vector>

namespace {
constexpr int64_t kSector = RawDevice::kSectorSize;
}

QDiskFileIO::~QDiskFileIO() {
    // The qualified name makes it plain that no override of a derived class runs during
    // destruction.
    QDiskFileIO::Close();
}

bool QDiskFileIO::Open(const std::string& name, const std::string& mode) {
    // Only the first letter of the mode counts, and an object that is already open is refused, not
    // reopened.
    if (mode.empty() || (mode[0] != 'r' && mode[0] != 'w') || m_device.IsOpen()) {
        return false;
    }
    QDiskSystem& reader = m_reader != nullptr ? *m_reader : QDiskSystem::Instance();
    return reader.OpenFile(name, this, mode[0]) == 0;
}

void QDiskFileIO::Close() {
    if (!m_device.IsOpen()) {
        return;
    }
    m_offset = 0;
    CloseDevice();
    m_cacheAddress = -1;
    if (m_openedBy != nullptr) {
        QDiskSystem* reader = m_openedBy;
        // Cleared before the call, and the device is closed by now, so a Close coming back from
        // the reader ends at once.
        m_openedBy = nullptr;
        reader->CloseFile(this);
    }
}

// m_windowStart is a card address, but m_windowEnd is a length counted from it. Base 1,048,576,
// size 10,000 and offset 512 give start 1,049,088 and end 9,488. An offset set earlier stays in
// force.
void QDiskFileIO::SetWindow(int64_t base, uint32_t size) {
    m_position = 0;
    m_windowBase = base;
    m_windowSize = size;
    m_windowStart = base + m_offset;
    m_windowEnd = int64_t{size} - m_offset;
    m_cacheAddress = -1;
}

// Shifts the window's start within the clip and rewinds. The cached sector stays valid because it
// is known by its card address, not by its place in the window.
bool QDiskFileIO::SetOffset(int32_t offset) {
    if (offset < 0 || offset >= static_cast<int64_t>(card::kClipBytes)) {
        return false;
    }
    m_offset = offset;
    m_windowStart = m_windowBase + m_offset;
    m_windowEnd = int64_t{m_windowSize} - m_offset;
    m_position = 0;
    return true;
}

// Bytes from the window's start to the end of the clip's slot, which bounds reads instead of the
// window size.
int64_t QDiskFileIO::ClipLimit() const {
    return int64_t{card::kClipBytes} - m_offset;
}

int64_t QDiskFileIO::Seek(int64_t offset, SeekOrigin origin) {
    const int64_t target = BoundedSeek(offset, origin, m_position, m_windowEnd, ClipLimit());
    if (target < 0) {
        return -1;
    }
    m_position = target;
    return m_position;
}

int64_t QDiskFileIO::Tell(SeekOrigin selector) {
    return selector == SeekOrigin::End ? m_windowEnd : m_position;
}

bool QDiskFileIO::ReadSectors(int64_t address, void* buffer, size_t n) {
    return SeekDevice(address) && ReadDevice(buffer, n);
}

// All or nothing: returns n, or 0 with m_position unchanged.
int64_t QDiskFileIO::Read(void* buffer, size_t n) {
    if (!m_device.IsOpen() || buffer == nullptr || n == 0) {
        return 0;
    }
    // The first test keeps n small enough for the signed subtraction in the second.
    if (n > static_cast<uint64_t>(ClipLimit()) || m_position > ClipLimit() - static_cast<int64_t>(n)) {
        return 0; // would run into the next clip
    }
    const int64_t a = m_windowStart + m_position;
    const int64_t r = a % kSector;
    const int64_t s = a - r;
    const int64_t end = a + static_cast<int64_t>(n);
    // A hit needs the whole request inside the cached sector.
    if (m_cacheAddress >= 0 && m_cacheAddress <= s && end <= m_cacheAddress + kSector) {
        std::memcpy(buffer, m_cache.data() + (a - m_cacheAddress), n);
    } else {
        // Rounds the request out to whole sectors. At address 1,000 (r = 488), 20 bytes need one
        // sector and go through the cache; 100 bytes reach into the next one, so length is 1,024
        // and a temporary buffer is used.
        const int64_t length = (r + static_cast<int64_t>(n) + kSector - 1) / kSector * kSector;
        // Aligned whole sectors go straight into the caller's buffer, with no copy.
        if (r == 0 && length == static_cast<int64_t>(n)) {
            if (!ReadSectors(s, buffer, n)) {
                return 0;
            }
        } else if (length <= kSector) {
            // Marked empty first, as a failed read may leave the cache buffer partly overwritten.
            m_cacheAddress = -1;
            if (!ReadSectors(s, m_cache.data(), kSector)) {
                return 0;
            }
            m_cacheAddress = s;
            std::memcpy(buffer, m_cache.data() + r, n);
        } else {
            std::vector<uint8_t> span;
            try {
                span.resize(static_cast<size_t>(length));
            } catch (const std::bad_alloc&) {
                return 0;
            }
            if (!ReadSectors(s, span.data(), span.size())) {
                return 0;
            }
            std::memcpy(buffer, span.data() + r, n);
        }
    }
    m_position += static_cast<int64_t>(n);
    return static_cast<int64_t>(n);
}

int64_t QDiskFileIO::Write(const void* buffer, size_t n) {
    if (n == 0) {
        return 0;
    }
    // m_position is neither used nor advanced here; consecutive writes follow the device's own
    // position.
    const int64_t at = m_device.Position();
    const int64_t clipEnd = m_windowBase + card::kClipBytes;
    // The write must lie inside the clip, measured from m_windowBase and not from the shifted
    // start. Testing n first keeps the subtraction from going wrong.
    if (!m_device.IsOpen() || at < m_windowBase || n > static_cast<uint64_t>(card::kClipBytes) ||
        at > clipEnd - static_cast<int64_t>(n)) {
        return -1;
    }
    m_cacheAddress = -1; // the cached sector may be the one written
    return WriteDevice(buffer, n) ? static_cast<int64_t>(n) : -1;
}

// Moves the device as well as m_position, unlike Seek, which only changes the latter.
int64_t QDiskFileIO::SeekAbsolute(int32_t offset) {
    const int64_t address = m_windowStart + offset;
    // An unaligned address moves nothing and returns 0; -1 means out of the clip or a failed
    // device seek.
    if (address % kSector != 0) {
        return 0;
    }
    if (offset < 0 || offset > ClipLimit() || !SeekDevice(address)) {
        return -1;
    }
    m_position = offset;
    return offset;
}

bool QDiskFileIO::OpenDevice(const std::string& devicePath, bool writable) {
    const int error = m_device.Open(devicePath, writable);
    if (error != 0) {
        DEBUG_TRACE("QDiskFileIO::OpenDevice - CreateFile GetLastError= %x\n", static_cast<unsigned>(error));
        return false;
    }
    return true;
}

bool QDiskFileIO::ReadDevice(void* buffer, size_t n) {
    if (!m_device.Read(buffer, n)) {
        DEBUG_TRACE("QDiskFileIO::ReadDevice - ReadFile GetLastError= %x\n",
                    static_cast<unsigned>(m_device.LastError()));
        return false;
    }
    return true;
}

bool QDiskFileIO::WriteDevice(const void* buffer, size_t n) {
    if (!m_device.IsOpen()) {
        DEBUG_TRACE("QDiskFileIO::WriteDevice - m_hDevice == INVALID_HANDLE_VALUE\n");
        return false;
    }
    if (!m_device.Write(buffer, n)) {
        DEBUG_TRACE("QDiskFileIO::WriteDevice - WriteDevice GetLastError= %x\n",
                    static_cast<unsigned>(m_device.LastError()));
        return false;
    }
    return true;
}

// Rounds an unaligned address down to its sector, 1,000 to 512 for example, and goes on. A caller
// that needs the exact byte must keep the remainder itself, as Read does with r.
bool QDiskFileIO::SeekDevice(int64_t address, int64_t* newPosition) {
    if (address % kSector != 0) {
        address -= address % kSector;
        DEBUG_TRACE("QDiskFileIO::WriteDevice - repair address = %llx\n",
                    static_cast<unsigned long long>(address));
    }
    if (!m_device.Seek(address, RawDevice::Origin::Begin, newPosition)) {
        DEBUG_TRACE("QDiskFileIO::WriteDevice - address = %llx error=%x\n",
                    static_cast<unsigned long long>(address), static_cast<unsigned>(m_device.LastError()));
        return false;
    }
    return true;
}

void QDiskFileIO::CloseDevice() {
    m_device.Close();
}
