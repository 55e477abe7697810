/*
 * Passes opening, transfers and seeks on to one RawDevice and turns its results into plain success
 * or failure. A transfer works at the current position, so callers seek first and then read or
 * write. The bounded seek checks the target against the medium's size and aligns it to a sector,
 * while the plain seek hands its arguments straight through.
 */
#include "CStoReader.h"

#include "DebugLog.h"

namespace {

RawDevice::Origin ToRawOrigin(SeekOrigin method) {
    switch (method) {
    case SeekOrigin::Current:
        return RawDevice::Origin::Current;
    case SeekOrigin::End:
        return RawDevice::Origin::End;
    case SeekOrigin::Begin:
        break;
    }
    return RawDevice::Origin::Begin;
}

} // namespace

CStoReader::~CStoReader() {
    Close();
}

bool CStoReader::OpenPhysicalDrive(const std::string& devicePath, bool writable) {
    return m_device.Open(devicePath, writable) == 0;
}

bool CStoReader::OpenFile(const std::string& path, bool writable) {
    // The third argument allows creation, so a missing image file is created only when opened for
    // writing.
    return m_device.Open(path, writable, writable) == 0;
}

void CStoReader::Close() {
    m_device.Close();
}

bool CStoReader::ReadDevice(void* buffer, size_t n) {
    return m_device.Read(buffer, n);
}

bool CStoReader::WriteDevice(const void* buffer, size_t n) {
    if (!m_device.IsOpen()) {
        DEBUG_TRACE("m_hDevice == INVALID_HANDLE_VALUE\n");
        return false;
    }
    if (!m_device.Write(buffer, n)) {
        DEBUG_TRACE("WriteDevice GetLastError= %x\n", static_cast<unsigned>(m_device.LastError()));
        return false;
    }
    return true;
}

bool CStoReader::SetDevicePointer64(int64_t position, SeekOrigin method, int64_t* newPosition) {
    uint64_t size = 0;
    if (!m_device.SizeBytes(size)) {
        return false;
    }
    int64_t base = 0;
    if (method == SeekOrigin::Current) {
        base = m_device.Position();
    } else if (method == SeekOrigin::End) {
        base = static_cast<int64_t>(size);
    }
    // Bound the place the seek lands on, whatever it is counted from.
    const int64_t target = base + position;
    // The target equal to the size passes, so a caller can seek to the very end.
    if (target < 0 || static_cast<uint64_t>(target) > size) {
        return false;
    }
    int64_t aligned = target;
    // The target is not negative here, so the remainder rounds down and the result stays within
    // the bounds. On a medium of 1,048,576 bytes, -1 from the end gives 1,048,575 and lands on
    // 1,048,064.
    if (aligned % RawDevice::kSectorSize != 0) {
        aligned -= aligned % RawDevice::kSectorSize;
        DEBUG_TRACE("repair address = %llx\n", static_cast<unsigned long long>(aligned));
    }
    // The target is already absolute, so the origin is Begin whatever the caller counted from.
    if (!m_device.Seek(aligned, RawDevice::Origin::Begin, newPosition)) {
        DEBUG_TRACE("address = %llx error=%x\n", static_cast<unsigned long long>(aligned),
                    static_cast<unsigned>(m_device.LastError()));
        return false;
    }
    return true;
}

bool CStoReader::SetFilePointer64(int64_t position, SeekOrigin method, int64_t* newPosition) {
    return m_device.Seek(position, ToRawOrigin(method), newPosition);
}
