#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class SeekOrigin : int { Begin = 0, Current = 1, End = 2 };

// The file interface that all container readers and writers use, for files on the
// PC and for clips on a card alike. Positions are 64-bit: the
// container's continuation segments start at 2000 MiB.
class FileIOInstance {
public:
    virtual ~FileIOInstance() = default;

    // Mode as in fopen; implementations that cannot honour all of it go by the
    // first letter: 'r' reads, 'w' writes.
    virtual bool Open(const std::string& path, const std::string& mode) = 0;
    // n once all n bytes are in, otherwise 0: reading fewer counts as failing.
    virtual int64_t Read(void* buffer, size_t n) = 0;
    // n after writing, 0 when n is 0, -1 when the write fails.
    virtual int64_t Write(const void* buffer, size_t n) = 0;
    // The new position, or -1.
    virtual int64_t Seek(int64_t offset, SeekOrigin origin) = 0;
    // The current position; with SeekOrigin::End the size, leaving the position unchanged.
    virtual int64_t Tell(SeekOrigin selector = SeekOrigin::Current) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
};
