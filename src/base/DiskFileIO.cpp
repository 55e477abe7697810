/*
 * Implements the file interface on a C stdio stream, where a null stream means closed. Each
 * transfer moves one item of n bytes, so it succeeds whole or counts as failed.
 */
#include "DiskFileIO.h"

#include <sys/types.h>

DiskFileIO::~DiskFileIO() {
    Close();
}

bool DiskFileIO::Open(const std::string& path, const std::string& mode) {
    // The earlier stream goes first, so a failed open leaves the object closed, not on the old
    // file.
    Close();
    m_stream = std::fopen(path.c_str(), mode.c_str());
    return m_stream != nullptr;
}

int64_t DiskFileIO::Read(void* buffer, size_t n) {
    if (m_stream == nullptr) {
        return 0;
    }
    if (n == 0) {
        return 0;
    }
    // A short read at the end of the file gives 0, although the position may have moved.
    return std::fread(buffer, n, 1, m_stream) == 1 ? static_cast<int64_t>(n) : 0;
}

int64_t DiskFileIO::Write(const void* buffer, size_t n) {
    if (m_stream == nullptr || n == 0) {
        return 0;
    }
    // Flushing here lets a full disk show up as -1 from this call; Close drops its results.
    if (std::fwrite(buffer, n, 1, m_stream) != 1 || std::fflush(m_stream) != 0) {
        return -1;
    }
    return static_cast<int64_t>(n);
}

int64_t DiskFileIO::Seek(int64_t offset, SeekOrigin origin) {
    if (m_stream == nullptr) {
        return -1;
    }
    const int whence = origin == SeekOrigin::Begin     ? SEEK_SET
                       : origin == SeekOrigin::Current ? SEEK_CUR
                                                       : SEEK_END;
    if (fseeko(m_stream, static_cast<off_t>(offset), whence) != 0) {
        return -1;
    }
    return ftello(m_stream);
}

int64_t DiskFileIO::Tell(SeekOrigin selector) {
    if (m_stream == nullptr) {
        return -1;
    }
    const off_t position = ftello(m_stream);
    if (selector != SeekOrigin::End || position < 0) {
        return position;
    }
    if (fseeko(m_stream, 0, SEEK_END) != 0) {
        return -1;
    }
    // The size is the position at the end; the saved position is then restored.
    const off_t size = ftello(m_stream);
    if (fseeko(m_stream, position, SEEK_SET) != 0) {
        return -1;
    }
    return size;
}

void DiskFileIO::Close() {
    if (m_stream != nullptr) {
        std::fflush(m_stream);
        std::fclose(m_stream);
        m_stream = nullptr;
    }
}
