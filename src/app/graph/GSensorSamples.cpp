#include "GSensorSamples.h"

#include "CUserData.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

double ClampG(double value) {
    return std::clamp(value, -kGSensorClampG, kGSensorClampG);
}

bool HasTag(std::span<const uint8_t> block, size_t at, const char* tag) {
    const size_t length = std::strlen(tag);
    return at + length <= block.size() && std::memcmp(block.data() + at, tag, length) == 0;
}

// The sign test of each axis kind; a value of exactly 0 passes none.
bool SignOk(CrashKind kind, const GSensorSample& s, bool reversedZ) {
    switch (kind) {
    case kCrashSteering:
        return true;
    case kCrashAcceleration:
        return s.y < 0.0;
    case kCrashBraking:
        return s.y > 0.0;
    case kCrashDescent:
        return reversedZ ? s.z < 0.0 : s.z > 0.0;
    case kCrashRise:
        return reversedZ ? s.z > 0.0 : s.z < 0.0;
    default:
        return false;
    }
}

int AxisOf(CrashKind kind) {
    return kind == kCrashSteering ? 0 : kind <= kCrashBraking ? 1 : 2;
}

CrashKind Classify(const GSensorSample& s, const CrashLevelSettings& settings, const GSensorFileOptions& file,
                   bool crashLevel) {
    const std::array<double, 3> magnitudes{std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)};
    for (int k = kCrashSteering; k <= kCrashRise; ++k) {
        const auto kind = static_cast<CrashKind>(k);
        if (crashLevel && settings.enables[static_cast<size_t>(k)] == 0) {
            continue;
        }
        double threshold = settings.thresholds[static_cast<size_t>(k)];
        if (threshold < 0.0) {
            continue;
        }
        const int axis = AxisOf(kind);
        const double limit = file.limits[static_cast<size_t>(axis)];
        if (limit > 0.0 && (!crashLevel || settings.useRecordingLimits != 0)) {
            threshold = limit;
        }
        if (magnitudes[static_cast<size_t>(axis)] >= threshold && SignOk(kind, s, file.reversedZ)) {
            return kind;
        }
    }
    return kCrashNone;
}

} // namespace

uint32_t CrashKindColor(CrashKind kind) {
    switch (kind) {
    case kCrashSteering:
        return 0xFF0000;
    case kCrashAcceleration:
    case kCrashBraking:
        return 0x00FF00;
    case kCrashDescent:
    case kCrashRise:
        return 0x8080FF;
    case kCrashUserLock:
        return 0xFFFFFF;
    case kCrashAssistSteering:
        return 0xFFFF00;
    case kCrashAssistAcceleration:
        return 0xFF00FF;
    case kCrashAssistBraking:
        return 0x00FFFF;
    default:
        return 0;
    }
}

unsigned CrashKindNameId(CrashKind kind) {
    static constexpr unsigned kIds[kCrashKindCount] = {191, 192, 193, 195, 194, 196, 197, 198, 199};
    return kind >= 0 && kind < kCrashKindCount ? kIds[kind] : 0;
}

std::vector<GSensorSample> ConvertGSensorRecords(std::span<const uint8_t> bytes, size_t count) {
    const size_t whole = std::min(count, bytes.size() / sizeof(GSensorRecord));
    std::vector<GSensorSample> samples;
    samples.reserve(whole);
    for (size_t i = 0; i < whole; ++i) {
        GSensorRecord raw{};
        std::memcpy(&raw, bytes.data() + i * sizeof raw, sizeof raw);
        samples.push_back({ClampG(raw.x * kGPerRawUnit), -ClampG(raw.y * kGPerRawUnit),
                           -ClampG(raw.z * kGPerRawUnit), raw.stamp});
    }
    return samples;
}

double LockLimitFromField(std::span<const uint8_t, 4> field) {
    int value = 0;
    for (uint8_t c : field) {
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + (c - '0');
    }
    return value * 16 * 0.0001220703125;
}

SensorSettingRecord ParseSensorSettingRecord(std::span<const uint8_t> record) {
    SensorSettingRecord parsed;
    if (HasTag(record, 3, "GX") && HasTag(record, 10, "GY") && HasTag(record, 17, "GZ") &&
        record.size() >= 23) {
        parsed.limits = std::array<double, 3>{LockLimitFromField(record.subspan<5, 4>()),
                                              LockLimitFromField(record.subspan<12, 4>()),
                                              LockLimitFromField(record.subspan<19, 4>())};
    }
    if (HasTag(record, 24, "GP") && record.size() >= 27) {
        parsed.reversedZ = record[26] == '2';
    }
    if (record.size() >= 67) {
        std::array<char16_t, 8> text{};
        for (size_t i = 0; i < text.size(); ++i) {
            text[i] = static_cast<char16_t>(record[51 + 2 * i] | (record[52 + 2 * i] << 8));
        }
        parsed.deviceText = text;
    }
    return parsed;
}

CrashKind ClassifyCrashLevel(const GSensorSample& sample, const CrashLevelSettings& settings,
                             const GSensorFileOptions& file) {
    return Classify(sample, settings, file, true);
}

CrashKind ClassifyLockLevel(const GSensorSample& sample, const CrashLevelSettings& settings,
                            const GSensorFileOptions& file) {
    return Classify(sample, settings, file, false);
}

CrashKind LockMarkKindOf(const CUserData* userData, int entry, const CrashLevelSettings& settings) {
    if (userData == nullptr || entry < 0 || entry >= userData->GetCount()) {
        return kCrashNone;
    }
    const bool shown = settings.showLockPoints != 0 ||
                       settings.enables[static_cast<size_t>(CrashLevelSettings::kUserLockRow)] != 0;
    return shown && HasTag(userData->Block(entry), 32, "ML1") ? kCrashUserLock : kCrashNone;
}

CrashKind DriveAssistKindOf(const CUserData* userData, int entry) {
    if (userData == nullptr || entry < 0 || entry >= userData->GetCount()) {
        return kCrashNone;
    }
    const std::span<const uint8_t> block = userData->Block(entry);
    if (HasTag(block, 40, "DH1")) {
        return kCrashAssistSteering;
    }
    if (HasTag(block, 44, "DA1")) {
        return kCrashAssistAcceleration;
    }
    if (HasTag(block, 48, "DB1")) {
        return kCrashAssistBraking;
    }
    return kCrashNone;
}

std::vector<CrashMarker> CollectCrashMarkers(std::span<const GSensorSample> samples,
                                             const CrashLevelSettings& settings,
                                             const GSensorFileOptions& file, const CUserData* userData,
                                             int fps) {
    std::vector<CrashMarker> markers;
    CrashKind previousLock = kCrashNone;
    CrashKind previousCrash = kCrashNone;
    int previousLockEntry = -1;
    int previousAssistEntry = -1;
    for (size_t i = 0; i < samples.size(); ++i) {
        const GSensorSample& s = samples[i];
        const auto add = [&](CrashKind kind) {
            markers.push_back({static_cast<int>(i), s.stamp, kind, s.x, s.y, s.z});
        };
        if (settings.showLockPoints != 0) {
            const CrashKind k = ClassifyLockLevel(s, settings, file);
            if (k != kCrashNone && k != previousLock) {
                add(k);
            }
            previousLock = k;
        }
        const CrashKind c = ClassifyCrashLevel(s, settings, file);
        if (c != kCrashNone && c != previousCrash) {
            add(c);
        }
        previousCrash = c;
        if (fps > 0) {
            const int entry = s.stamp / fps;
            if (LockMarkKindOf(userData, entry, settings) == kCrashUserLock && entry != previousLockEntry) {
                add(kCrashUserLock);
            }
            previousLockEntry = entry;
            if (settings.showDriveAssistPoints != 0) {
                const CrashKind d = DriveAssistKindOf(userData, entry);
                if (d != kCrashNone && entry != previousAssistEntry) {
                    add(d);
                }
                previousAssistEntry = entry;
            }
        }
    }
    return markers;
}
