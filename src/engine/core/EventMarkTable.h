#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Event marks of a channel player: the user-data blocks that arrive with audio
// frames, held until the video frame of their time is shown. Each mark keeps its
// own copy of the block, since the audio frame's bytes lie in a ring the reader
// soon overwrites. 256 slots with 8-bit write and read indexes; when the audio
// runs 255 marks ahead, the oldest unreported mark gives way so that the table
// never looks empty while it is full. Used by one thread at a time.
class EventMarkTable {
public:
    static constexpr size_t kSlots = 256;

    struct Mark {
        int64_t timeMs = 0;
        std::vector<uint8_t> userData;
    };

    void Add(int64_t timeMs, const uint8_t* userData, uint32_t length);
    // The oldest mark when its time has come at timeMs (its slot in `slot`), taken
    // out of the table; null otherwise. The mark stays valid until the next Add.
    const Mark* TakeDue(int64_t timeMs, uint8_t* slot);
    void Clear() { m_read = m_write; }
    bool Empty() const { return m_read == m_write; }
    size_t Pending() const { return static_cast<uint8_t>(m_write - m_read); }

private:
    std::array<Mark, kSlots> m_marks;
    uint8_t m_write = 0;
    uint8_t m_read = 0;
};
