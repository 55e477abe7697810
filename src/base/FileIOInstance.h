#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class SeekOrigin : int { Begin = 0, Current = 1, End = 2 };

// The position a seek moves to: `offset` from the start, from `position` or from
// `end`; -1 when that lies outside 0 to `limit`. Safe from overflow for any offset.
inline int64_t BoundedSeek(int64_t offset, SeekOrigin origin, int64_t position, int64_t end, int64_t limit) {
    const int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? position : end;
    if (offset > limit || offset < -limit || offset < -base || offset > limit - base) {
        return -1;
    }
    return base + offset;
}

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
