#include "CUserData.h"

#include <QApplication>
#include <QCursor>
#include <cstring>
#include <limits>

CUserData::~CUserData() {
    Free();
}

void CUserData::Free() {
    delete[] m_pIndex;
    delete[] m_pData;
    m_pIndex = nullptr;
    m_pData = nullptr;
    m_nIndexSize = -1;
    m_nDataSize = -1;
    m_nCount = 0;
}

bool CUserData::Load(KVPlayerHandle player, int listIndex) {
    Free();
    uint32_t* index = nullptr;
    uint32_t indexBytes = 0;
    uint8_t* data = nullptr;
    uint32_t dataBytes = 0;
    const bool waitCursor = QApplication::instance() != nullptr;
    if (waitCursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    const int32_t result = KV_GetUserData(player, listIndex, &index, &indexBytes, &data, &dataBytes);
    if (waitCursor) {
        QApplication::restoreOverrideCursor();
    }
    if (result != 0) {
        delete[] index;
        delete[] data;
        return false;
    }
    return Adopt(index, indexBytes, data, dataBytes);
}

bool CUserData::Adopt(uint32_t* index, uint32_t indexBytes, uint8_t* data, uint32_t dataBytes) {
    Free();
    constexpr auto kMaxBytes = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());
    if (index == nullptr || data == nullptr || indexBytes > kMaxBytes || dataBytes > kMaxBytes) {
        delete[] index;
        delete[] data;
        return false;
    }
    m_pIndex = index;
    m_pData = data;
    m_nIndexSize = static_cast<int32_t>(indexBytes);
    m_nDataSize = static_cast<int32_t>(dataBytes);
    // A part entry at the end of the index is not an entry.
    m_nCount = m_nIndexSize / static_cast<int32_t>(sizeof(IndexEntry));
    return true;
}

std::span<const uint8_t> CUserData::Block(int i) const {
    if (m_pIndex == nullptr || m_pData == nullptr || i < 0 || i >= m_nCount) {
        return {};
    }
    IndexEntry entry{};
    std::memcpy(&entry, reinterpret_cast<const uint8_t*>(m_pIndex) + static_cast<size_t>(i) * sizeof entry,
                sizeof entry);
    const auto dataSize = static_cast<uint64_t>(m_nDataSize);
    if (entry.length == 0 || entry.offset > dataSize || entry.length > dataSize - entry.offset) {
        return {};
    }
    return {m_pData + entry.offset, entry.length};
}

const uint8_t* CUserData::GetEntry(int i) const {
    const std::span<const uint8_t> block = Block(i);
    return block.empty() ? nullptr : block.data();
}

void CUserData::SetDeviceText(const std::array<char16_t, 8>& text) {
    std::copy(text.begin(), text.end(), m_deviceText.begin());
    m_deviceText[8] = 0;
}

void CUserData::ClearText() {
    m_deviceText.fill(0);
}
