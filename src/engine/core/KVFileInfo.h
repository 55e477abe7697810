#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

// One recording of one channel, as the play list and the channel players keep it:
// the 32-byte head is bytes 4 to 35 of the recording's ClipInfoHeader (head byte n
// is header byte n + 4), the rest is the player base's list entry. Copied by value.
// Kept in memory only and never written anywhere, so it is a plain record with a
// string path rather than a packed one.
struct KVFileInfo {
    static constexpr size_t kHeadSize = 32;
    static constexpr size_t kHeaderOffset = 4; // where the head starts in the ClipInfoHeader

    // Head byte positions.
    static constexpr size_t kHeadResolution = 11;
    static constexpr size_t kHeadEntryIndex = 12; // card file-table index
    static constexpr size_t kHeadFrameRate = 13;  // frames per second
    static constexpr size_t kHeadStart = 14;      // six DateBytes, local time
    static constexpr size_t kHeadSizeMiB = 20;    // u16
    static constexpr size_t kHeadLockFlags = 22;
    static constexpr size_t kHeadNoFrames = 23;
    static constexpr size_t kHeadGroupKey = 24;   // u16
    static constexpr size_t kHeadFrameCount = 28; // u32

    std::array<uint8_t, kHeadSize> head{};
    std::string path;       // full path of the file, or the clip's name in the card table
    int64_t size = 0;       // MiB, equal to the head's size field
    int64_t start = 0;      // seconds since 1970 (UTC)
    int64_t end = 0;        // seconds since 1970 (UTC)
    uint32_t channel = 0;   // 0 main camera, 1 sub camera
    uint32_t group = 0;     // group number of its play-list entry
    uint32_t listIndex = 0; // index of its play-list entry

    uint8_t FrameRate() const { return head[kHeadFrameRate]; }
    uint8_t LockFlags() const { return head[kHeadLockFlags]; }
    uint8_t NoFrames() const { return head[kHeadNoFrames]; }
    uint16_t SizeField() const { return HeadU16(kHeadSizeMiB); }
    uint16_t GroupKey() const { return HeadU16(kHeadGroupKey); }
    uint32_t FrameCount() const {
        uint32_t value = 0;
        std::memcpy(&value, head.data() + kHeadFrameCount, sizeof value);
        return value;
    }
    void SetSizeField(uint16_t value) { std::memcpy(head.data() + kHeadSizeMiB, &value, sizeof value); }
    void SetGroupKey(uint16_t value) { std::memcpy(head.data() + kHeadGroupKey, &value, sizeof value); }

private:
    uint16_t HeadU16(size_t at) const {
        uint16_t value = 0;
        std::memcpy(&value, head.data() + at, sizeof value);
        return value;
    }
};
