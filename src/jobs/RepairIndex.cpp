/*
 * Collects chunk headers in a pending list and moves them to the index one second at a time. An
 * audio chunk closes the second: its video entries are stretched if too few, then all go over in
 * order. Finish must come last, for the video left over.
 */
#include "RepairIndex.h"

namespace {

// The first letter lands in the lowest byte: "00dc" gives 0x63643030.
constexpr uint32_t FourCC(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}
constexpr uint32_t kVideoId = FourCC("00dc");
constexpr uint32_t kAudioId = FourCC("01wb");
constexpr uint32_t kMinStretchRate = 20;

} // namespace

std::vector<uint32_t> RepairIndexBuilder::StretchSources(uint32_t count, uint32_t rate) {
    std::vector<uint32_t> sources;
    if (count == 0 || count >= rate) {
        for (uint32_t i = 0; i < count; ++i) {
            sources.push_back(i);
        }
        return sources;
    }
    // The recorder's spreading: each source is used once, the added ones
    // repeat a source, evenly over the second.
    const double step = double(count) / double(rate - count);
    // With count 3 and rate 4 the step is 3 and the sources come out as 0, 0, 1, 2. `k` stops at
    // `count`, so no source index runs past the pending list.
    double acc = 0.0;
    uint32_t k = 1;
    for (uint32_t i = 1; i <= rate; ++i) {
        sources.push_back(k - 1);
        if (acc <= double(k)) {
            acc += step;
        } else if (k < count) {
            ++k;
        }
    }
    return sources;
}

void RepairIndexBuilder::AddVideo(uint32_t offset, uint32_t size) {
    m_pending.push_back({kVideoId, kEntryFlags, offset, size});
}

void RepairIndexBuilder::AddAudio(uint32_t offset, uint32_t size) {
    const auto count = static_cast<uint32_t>(m_pending.size());
    if (m_frameRate > kMinStretchRate && m_frameRate <= kMaxStretchRate && count > 0 && count < m_frameRate) {
        std::vector<RepairIndexEntry> stretched;
        for (uint32_t source : StretchSources(count, m_frameRate)) {
            stretched.push_back(m_pending[source]);
        }
        m_pending = std::move(stretched);
    }
    m_pending.push_back({kAudioId, kEntryFlags, offset, size});
    m_audioBytes += size;
    MovePending(m_pending.size());
}

void RepairIndexBuilder::Finish() {
    // Guards the subtraction, since size() - 1 would wrap on an empty list.
    if (!m_pending.empty()) {
        MovePending(m_pending.size() - 1);
    }
    m_pending.clear();
}

void RepairIndexBuilder::MovePending(size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (m_pending[i].id == kVideoId) {
            ++m_videoEntries;
        }
        m_index.push_back(m_pending[i]);
    }
    // Drops entries beyond `count` too, such as the last chunk Finish holds back.
    m_pending.clear();
}
