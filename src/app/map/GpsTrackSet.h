#pragma once

#include "core/GpsValEntry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The GPS points of one file of a group.
struct GpsTrackSlot {
    std::vector<_GpsValEntry> points;
    uint16_t fileIndex = 0;  // within the group
    uint32_t frameCount = 0; // of the file, from its file-table row
};

// Where a point sits in the repaired slots.
struct GpsTrackPointRef {
    size_t slot = 0;
    size_t point = 0;
    bool operator==(const GpsTrackPointRef&) const = default;
};

// The track of one group across its files: the points as read, then a repaired
// copy whose stamps count frames from the group's first frame and from which
// samples without a fix and lone jumps are gone. Plain data, no engine calls.
class GpsTrackSet {
public:
    // Jumps are only judged between points this close in frames.
    static constexpr int64_t kNeighbourFrames = 300;
    // A point further than this (degrees, on either axis) from a close neighbour disagrees with it.
    static constexpr double kJumpDegrees = 0.02;

    // `fileCount` empty slots in both arrays; false when they cannot be made.
    bool Alloc(size_t fileCount);
    size_t FileCount() const { return m_loaded.size(); }
    // False when the file index has no slot.
    bool SetSlot(const std::vector<_GpsValEntry>& points, uint16_t fileIndex, uint32_t frameCount);
    // Builds the repaired slots from the loaded ones.
    bool RepairTrack();
    // Appends the repaired points of every slot in order.
    void Flatten(std::vector<_GpsValEntry>& out) const;
    // Repaired points of the slots before slot `k`.
    size_t CountPointsBefore(size_t k) const;
    std::optional<GpsTrackPointRef> PrevPoint(size_t slot, size_t point) const;
    std::optional<GpsTrackPointRef> NextPoint(size_t slot, size_t point) const;

    const std::vector<GpsTrackSlot>& Repaired() const { return m_repaired; }

private:
    const _GpsValEntry& At(const GpsTrackPointRef& ref) const;
    bool AgreesWith(const _GpsValEntry& point, const std::optional<GpsTrackPointRef>& neighbour) const;

    std::vector<GpsTrackSlot> m_loaded;
    std::vector<GpsTrackSlot> m_repaired;
};
