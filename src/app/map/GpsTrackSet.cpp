#include "GpsTrackSet.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

bool GpsTrackSet::Alloc(size_t fileCount) {
    try {
        m_loaded.assign(fileCount, GpsTrackSlot{});
        m_repaired.assign(fileCount, GpsTrackSlot{});
    } catch (const std::bad_alloc&) {
        m_loaded.clear();
        m_repaired.clear();
        return false;
    }
    return true;
}

bool GpsTrackSet::SetSlot(const std::vector<_GpsValEntry>& points, uint16_t fileIndex, uint32_t frameCount) {
    if (fileIndex >= m_loaded.size()) {
        return false;
    }
    GpsTrackSlot& slot = m_loaded[fileIndex];
    slot.points = points;
    slot.fileIndex = fileIndex;
    slot.frameCount = frameCount;
    return true;
}

bool GpsTrackSet::RepairTrack() {
    // Stamps become frames from the start of the group. Samples without a fix go
    // first, so that they neither reach the track nor condemn a real fix beside them.
    uint64_t offset = 0;
    constexpr uint64_t kMaxStamp = std::numeric_limits<uint32_t>::max();
    for (size_t i = 0; i < m_loaded.size(); ++i) {
        const GpsTrackSlot& loaded = m_loaded[i];
        GpsTrackSlot& repaired = m_repaired[i];
        repaired.fileIndex = loaded.fileIndex;
        repaired.frameCount = loaded.frameCount;
        repaired.points.clear();
        for (_GpsValEntry point : loaded.points) {
            if (point.valid == 0 || !std::isfinite(point.latitude) || !std::isfinite(point.longitude)) {
                continue;
            }
            point.frameIndex = static_cast<uint32_t>(std::min(offset + point.frameIndex, kMaxStamp));
            repaired.points.push_back(point);
        }
        offset += loaded.frameCount;
    }

    // A point is dropped when it jumps away from both of its close neighbours.
    for (size_t i = 0; i < m_repaired.size(); ++i) {
        std::vector<_GpsValEntry>& points = m_repaired[i].points;
        for (size_t j = (i == 0 ? 1 : 0); j < points.size();) {
            const bool keep =
                AgreesWith(points[j], PrevPoint(i, j)) || AgreesWith(points[j], NextPoint(i, j));
            if (keep) {
                ++j;
            } else {
                points.erase(points.begin() + static_cast<std::ptrdiff_t>(j));
            }
        }
    }
    return true;
}

bool GpsTrackSet::AgreesWith(const _GpsValEntry& point,
                             const std::optional<GpsTrackPointRef>& neighbour) const {
    if (!neighbour) {
        return true;
    }
    const _GpsValEntry& other = At(*neighbour);
    const int64_t frames = static_cast<int64_t>(point.frameIndex) - static_cast<int64_t>(other.frameIndex);
    if (std::llabs(frames) >= kNeighbourFrames) {
        return true;
    }
    return std::fabs(point.latitude - other.latitude) <= kJumpDegrees &&
           std::fabs(point.longitude - other.longitude) <= kJumpDegrees;
}

void GpsTrackSet::Flatten(std::vector<_GpsValEntry>& out) const {
    for (const GpsTrackSlot& slot : m_repaired) {
        out.insert(out.end(), slot.points.begin(), slot.points.end());
    }
}

size_t GpsTrackSet::CountPointsBefore(size_t k) const {
    size_t count = 0;
    for (size_t i = 0; i < k && i < m_repaired.size(); ++i) {
        count += m_repaired[i].points.size();
    }
    return count;
}

std::optional<GpsTrackPointRef> GpsTrackSet::PrevPoint(size_t slot, size_t point) const {
    if (slot >= m_repaired.size()) {
        return std::nullopt;
    }
    if (point > 0) {
        return GpsTrackPointRef{slot, point - 1};
    }
    for (size_t i = slot; i-- > 0;) {
        if (!m_repaired[i].points.empty()) {
            return GpsTrackPointRef{i, m_repaired[i].points.size() - 1};
        }
    }
    return std::nullopt;
}

std::optional<GpsTrackPointRef> GpsTrackSet::NextPoint(size_t slot, size_t point) const {
    if (slot >= m_repaired.size()) {
        return std::nullopt;
    }
    if (point + 1 < m_repaired[slot].points.size()) {
        return GpsTrackPointRef{slot, point + 1};
    }
    for (size_t i = slot + 1; i < m_repaired.size(); ++i) {
        if (!m_repaired[i].points.empty()) {
            return GpsTrackPointRef{i, 0};
        }
    }
    return std::nullopt;
}

const _GpsValEntry& GpsTrackSet::At(const GpsTrackPointRef& ref) const {
    return m_repaired[ref.slot].points[ref.point];
}
