#pragma once

#include "KVPlayerInterface.h"

#include <array>
#include <cstdint>
#include <span>

// The user-data blocks of one clip (small records the recorder writes behind
// its audio chunks) and their index, as KV_GetUserData hands them over: per
// block {audio chunk number, offset in the data buffer, length}. The object owns
// both buffers. A block whose offset and length do not lie inside the data
// buffer is refused: it counts as an entry but reads as empty.
class CUserData {
public:
    struct IndexEntry {
        uint32_t chunkNumber;
        uint32_t offset;
        uint32_t length;
    };
    static_assert(sizeof(IndexEntry) == 12);

    CUserData() = default;
    virtual ~CUserData();
    CUserData(const CUserData&) = delete;
    CUserData& operator=(const CUserData&) = delete;

    // Fetches the user-data blocks of the clip at this play-list index; true when the clip
    // has an index and data.
    bool Load(KVPlayerHandle player, int listIndex);
    // Takes over buffers allocated with new[] (either may be null), as Load does
    // with what the player interface returns.
    bool Adopt(uint32_t* index, uint32_t indexBytes, uint8_t* data, uint32_t dataBytes);
    void Free();

    int GetCount() const { return m_nCount; }
    // Block i, or null when nothing is loaded, i is out of range or the block is refused.
    const uint8_t* GetEntry(int i) const;
    // Block i with its length; empty for a refused, unread or missing block.
    std::span<const uint8_t> Block(int i) const;

    // The device text of the clip now playing (8 UTF-16 characters).
    const std::array<char16_t, 9>& DeviceText() const { return m_deviceText; }
    void SetDeviceText(const std::array<char16_t, 8>& text);
    void ClearText();

private:
    uint32_t* m_pIndex = nullptr;
    int32_t m_nIndexSize = -1;
    uint8_t* m_pData = nullptr;
    int32_t m_nDataSize = -1;
    std::array<char16_t, 9> m_deviceText{}; // the last stays 0
    int32_t m_nCount = 0;
};
