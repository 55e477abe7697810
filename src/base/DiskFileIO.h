/*
 * Declares a stdio-backed file whose whole state is one owned stream pointer, null while nothing
 * is open, so calls on a closed file can fail without touching stdio.
 */
#pragma once

#include "FileIOInstance.h"

#include <cstdio>

// FileIOInstance over an ordinary file. Every write is flushed before Write returns.
class DiskFileIO : public FileIOInstance {
public:
    DiskFileIO() = default;
    ~DiskFileIO() override;
    // Copying is off because two objects would otherwise close the same stream.
    DiskFileIO(const DiskFileIO&) = delete;
    DiskFileIO& operator=(const DiskFileIO&) = delete;

    bool Open(const std::string& path, const std::string& mode) override;
    int64_t Read(void* buffer, size_t n) override;
    int64_t Write(const void* buffer, size_t n) override;
    int64_t Seek(int64_t offset, SeekOrigin origin) override;
    int64_t Tell(SeekOrigin selector = SeekOrigin::Current) override;
    void Close() override;
    bool IsOpen() const override { return m_stream != nullptr; }

private:
    FILE* m_stream = nullptr;
};
