#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#pragma pack(push, 1)
// One entry of a clip's "idx1" index.
struct RepairIndexEntry {
    uint32_t id;
    uint32_t flags;
    uint32_t offset; // of the chunk header, from the "movi" identifier
    uint32_t size;
};
#pragma pack(pop)
static_assert(sizeof(RepairIndexEntry) == 16);

// Rebuilds the index of a recording from the chunk headers found on the card,
// one second (video chunks, then the audio chunk) at a time. A second with fewer
// video chunks than the frame rate (above 20) is filled up by repeating frames,
// so that the sound stays in step.
class RepairIndexBuilder {
public:
    static constexpr uint32_t kEntryFlags = 0x10;
    // Frame rates above this are never filled up.
    static constexpr uint32_t kMaxStretchRate = 64;

    explicit RepairIndexBuilder(uint8_t frameRate) : m_frameRate(frameRate) {}

    void AddVideo(uint32_t offset, uint32_t size);
    void AddAudio(uint32_t offset, uint32_t size);
    // The scan ended: video chunks after the last audio chunk go in, but the
    // last one, which may be cut off.
    void Finish();

    const std::vector<RepairIndexEntry>& Entries() const { return m_index; }
    uint32_t VideoEntries() const { return m_videoEntries; }
    uint64_t AudioBytes() const { return m_audioBytes; }

    // Source entry (0-based) of each of `rate` output entries when `count`
    // video entries are stretched to `rate`.
    static std::vector<uint32_t> StretchSources(uint32_t count, uint32_t rate);

private:
    void MovePending(size_t count);

    uint8_t m_frameRate;
    std::vector<RepairIndexEntry> m_pending;
    std::vector<RepairIndexEntry> m_index;
    uint32_t m_videoEntries = 0;
    uint64_t m_audioBytes = 0;
};
