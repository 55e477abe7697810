#pragma once

#include "CrashLevelSettings.h"
#include "RecorderRecords.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

class CUserData;

// What an acceleration sample or a user-data mark means. The axis kinds come
// from the samples, the others from the clip's user data.
enum CrashKind : int {
    kCrashNone = -1,
    kCrashSteering = 0,     // X axis
    kCrashAcceleration = 1, // Y axis, y < 0
    kCrashBraking = 2,      // Y axis, y > 0
    kCrashDescent = 3,      // Z axis, z > 0 (z < 0 when reversed)
    kCrashRise = 4,         // Z axis, z < 0 (z > 0 when reversed)
    kCrashUserLock = 5,     // "ML1"
    kCrashAssistSteering = 6,
    kCrashAssistAcceleration = 7,
    kCrashAssistBraking = 8,
};
inline constexpr int kCrashKindCount = 9;

// The marker colour of a kind as 0xRRGGBB; 0 for kCrashNone.
uint32_t CrashKindColor(CrashKind kind);
// The string-table id of the kind's marker name; 0 for kCrashNone.
unsigned CrashKindNameId(CrashKind kind);

#pragma pack(push, 1)
// One acceleration sample in G (y and z already turned to the display's sense).
struct GSensorSample {
    double x;
    double y;
    double z;
    uint16_t stamp; // frame within the clip
};
#pragma pack(pop)
static_assert(sizeof(GSensorSample) == 26);

inline constexpr double kGSensorClampG = 16.0;
inline constexpr double kGPerRawUnit = 1.0 / kGSensorUnitsPerG;

// The samples of a raw block: only whole 8-byte records inside `bytes` count, and
// at most `count` of them (the header's size / 8).
std::vector<GSensorSample> ConvertGSensorRecords(std::span<const uint8_t> bytes, size_t count);

// Per-file values from the clip's sensor setting record.
struct GSensorFileOptions {
    std::array<double, 3> limits{0.6, 0.6, 0.6}; // recording limits X, Y, Z in G; <= 0 none
    bool reversedZ = false;
};

// The sensor setting record (user-data block 0) of a clip. Fields the block is
// too short for count as absent.
struct SensorSettingRecord {
    std::optional<std::array<double, 3>> limits; // all of "GX", "GY", "GZ" present
    std::optional<bool> reversedZ;               // "GP" present
    std::optional<std::array<char16_t, 8>> deviceText;
};
SensorSettingRecord ParseSensorSettingRecord(std::span<const uint8_t> record);
// A 4-character decimal lock-limit field in G (value / 512).
double LockLimitFromField(std::span<const uint8_t, 4> field);

// The axis kinds, tried in order 0..4; the first that fires wins.
CrashKind ClassifyCrashLevel(const GSensorSample& sample, const CrashLevelSettings& settings,
                             const GSensorFileOptions& file);
CrashKind ClassifyLockLevel(const GSensorSample& sample, const CrashLevelSettings& settings,
                            const GSensorFileOptions& file);

// User-data marks of entry e: 5 for a user lock that is shown, else -1; the first
// drive-assist mark (6, 7, 8), else -1.
CrashKind LockMarkKindOf(const CUserData* userData, int entry, const CrashLevelSettings& settings);
CrashKind DriveAssistKindOf(const CUserData* userData, int entry);

// One event where a classification turns into a kind, handed to the map and
// drawn as a marker line.
struct CrashMarker {
    int sampleIndex = 0;
    uint16_t frame = 0;
    CrashKind kind = kCrashNone;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    bool operator==(const CrashMarker&) const = default;
};

// Every marker of the samples in order: lock-level and crash-level kinds where
// they change, and user-data marks once per entry (entry = stamp / fps, none when
// fps is 0).
std::vector<CrashMarker> CollectCrashMarkers(std::span<const GSensorSample> samples,
                                             const CrashLevelSettings& settings,
                                             const GSensorFileOptions& file, const CUserData* userData,
                                             int fps);
