#include "GSensorSamples.h"

#include "CUserData.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

std::vector<uint8_t> RawBlock(const std::vector<GSensorRecord>& records) {
    std::vector<uint8_t> bytes(records.size() * sizeof(GSensorRecord));
    if (!records.empty()) {
        std::memcpy(bytes.data(), records.data(), bytes.size());
    }
    return bytes;
}

// Raw units from G as the recorder writes them (y and z in the recorder's sense).
int16_t Raw(double g) {
    return static_cast<int16_t>(g * kGSensorUnitsPerG);
}

// A series of `count` samples one frame apart, quiet except where `at` sets a value.
std::vector<GSensorRecord> Quiet(int count) {
    std::vector<GSensorRecord> records;
    for (int i = 0; i < count; ++i) {
        records.push_back({static_cast<uint16_t>(i), Raw(0.05), Raw(-0.02), Raw(0.03)});
    }
    return records;
}

CrashLevelSettings AllKindsOn() {
    CrashLevelSettings settings;
    settings.enables = {1, 1, 1, 1, 1, 1};
    return settings;
}

std::vector<std::pair<int, CrashKind>> Events(const std::vector<CrashMarker>& markers) {
    std::vector<std::pair<int, CrashKind>> out;
    for (const CrashMarker& marker : markers) {
        out.emplace_back(marker.frame, marker.kind);
    }
    return out;
}

struct SeriesCase {
    const char* name;
    std::vector<GSensorRecord> records;
    size_t headerCount; // samples the header announces
    size_t cutBytes;    // bytes missing at the end of the block
    CrashLevelSettings settings;
    std::vector<std::pair<int, CrashKind>> events; // (frame, kind)
};

std::vector<GSensorRecord> With(std::vector<GSensorRecord> records, size_t at, GSensorRecord record) {
    records[at] = record;
    return records;
}

TEST(GSensorClassification, SyntheticSeriesGiveTheirEvents) {
    CrashLevelSettings crashOnly = AllKindsOn();
    crashOnly.showLockPoints = 0;
    CrashLevelSettings lockOnly;
    lockOnly.showLockPoints = 1;
    // Hard braking for frames 10..19: the recorder's y of -0.8 G is shown as +0.8 G.
    std::vector<GSensorRecord> braking = Quiet(40);
    for (int i = 10; i < 20; ++i) {
        braking[static_cast<size_t>(i)] = {static_cast<uint16_t>(i), 0, Raw(-0.8), 0};
    }
    const std::vector<SeriesCase> cases = {
        {"quiet drive", Quiet(100), 100, 0, crashOnly, {}},
        {"hard braking is one marker", braking, 40, 0, crashOnly, {{10, kCrashBraking}}},
        {"impact on X", With(Quiet(30), 12, {12, Raw(-3.0), 0, 0}), 30, 0, crashOnly, {{12, kCrashSteering}}},
        {"impact on Y, shown negative",
         With(Quiet(30), 5, {5, 0, Raw(2.0), 0}),
         30,
         0,
         crashOnly,
         {{5, kCrashAcceleration}}},
        {"impact on Z, shown positive",
         With(Quiet(30), 7, {7, 0, 0, Raw(-1.5)}),
         30,
         0,
         crashOnly,
         {{7, kCrashDescent}}},
        {"impact on Z, shown negative",
         With(Quiet(30), 8, {8, 0, 0, Raw(1.5)}),
         30,
         0,
         crashOnly,
         {{8, kCrashRise}}},
        {"clamp limits",
         With(With(Quiet(10), 2, {2, 32767, 0, 0}), 6, {6, 0, 0, -32768}),
         10,
         0,
         crashOnly,
         {{2, kCrashSteering}, {6, kCrashDescent}}},
        {"lock level fires without the enables",
         With(Quiet(20), 3, {3, Raw(1.0), 0, 0}),
         20,
         0,
         lockOnly,
         {{3, kCrashSteering}}},
        {"both classifiers give two markers",
         With(Quiet(20), 4, {4, Raw(1.0), 0, 0}),
         20,
         0,
         AllKindsOn(),
         {{4, kCrashSteering}, {4, kCrashSteering}}},
        {"empty block", {}, 0, 0, crashOnly, {}},
        {"header larger than the block",
         With(Quiet(10), 9, {9, Raw(1.0), 0, 0}),
         50,
         0,
         crashOnly,
         {{9, kCrashSteering}}},
        {"truncated last record is dropped", With(Quiet(10), 9, {9, Raw(1.0), 0, 0}), 10, 3, crashOnly, {}},
    };
    for (const SeriesCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = RawBlock(c.records);
        bytes.resize(bytes.size() - c.cutBytes);
        const std::vector<GSensorSample> samples = ConvertGSensorRecords(bytes, c.headerCount);
        EXPECT_LE(samples.size(), bytes.size() / 8);
        EXPECT_EQ(Events(CollectCrashMarkers(samples, c.settings, GSensorFileOptions{}, nullptr, 10)),
                  c.events);
    }
}

TEST(GSensorClassification, SamplesAreScaledClampedAndTurned) {
    const std::vector<uint8_t> bytes = RawBlock({{7, 8192, 256, -512}, {8, -32768, 32767, 0}});
    const std::vector<GSensorSample> samples = ConvertGSensorRecords(bytes, 2);
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_EQ(samples[0].stamp, 7);
    EXPECT_DOUBLE_EQ(samples[0].x, 16.0);
    EXPECT_DOUBLE_EQ(samples[0].y, -0.5);
    EXPECT_DOUBLE_EQ(samples[0].z, 1.0);
    EXPECT_DOUBLE_EQ(samples[1].x, -16.0);
    EXPECT_DOUBLE_EQ(samples[1].y, -16.0);
}

TEST(GSensorClassification, ThresholdsLimitsAndSigns) {
    CrashLevelSettings settings;
    settings.enables[1] = 1;
    settings.thresholds[1] = 0.5;
    const GSensorFileOptions file;
    EXPECT_EQ(ClassifyCrashLevel({0, -0.5, 0, 0}, settings, file), kCrashAcceleration);
    EXPECT_EQ(ClassifyCrashLevel({0, 0.0, 0, 0}, settings, file), kCrashNone); // zero passes no sign test

    settings.enables = {1, 1, 1, 1, 1, 0};
    settings.thresholds[2] = -1.0;
    EXPECT_EQ(ClassifyCrashLevel({0, 1.5, 0, 0}, settings, file), kCrashNone);
    EXPECT_EQ(ClassifyLockLevel({0, 1.5, 0, 0}, settings, file), kCrashNone);

    // A recording limit of 0.25: only the lock level uses it unless asked to.
    GSensorFileOptions limits;
    limits.limits = {0.25, 0.25, 0.25};
    const GSensorSample small{0.3, 0, 0, 0};
    EXPECT_EQ(ClassifyCrashLevel(small, settings, limits), kCrashNone);
    EXPECT_EQ(ClassifyLockLevel(small, settings, limits), kCrashSteering);
    settings.useRecordingLimits = 1;
    EXPECT_EQ(ClassifyCrashLevel(small, settings, limits), kCrashSteering);

    // The reversed z option swaps rise and descent.
    limits.reversedZ = true;
    EXPECT_EQ(ClassifyLockLevel({0, 0, 0.7, 0}, settings, limits), kCrashRise);
    EXPECT_EQ(ClassifyLockLevel({0, 0, -0.7, 0}, settings, limits), kCrashDescent);
}

TEST(GSensorClassification, RunsGiveOneMarkerAndARestartGivesAnother) {
    CrashLevelSettings settings;
    settings.showLockPoints = 0;
    settings.enables[0] = 1;
    std::vector<GSensorSample> samples;
    for (int i = 0; i < 10; ++i) {
        samples.push_back({1.0, 0, 0, static_cast<uint16_t>(i)});
    }
    samples.push_back({0.1, 0, 0, 10});
    samples.push_back({1.0, 0, 0, 11});
    const std::vector<CrashMarker> markers = CollectCrashMarkers(samples, settings, {}, nullptr, 10);
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].sampleIndex, 0);
    EXPECT_EQ(markers[1].sampleIndex, 11);
}

// A user-data block of `length` bytes with `tag` at `at`.
std::vector<uint8_t> Block(size_t length, size_t at, const char* tag) {
    std::vector<uint8_t> block(length, ' ');
    std::memcpy(block.data() + at, tag, std::strlen(tag));
    return block;
}

void AdoptBlocks(CUserData& data, const std::vector<std::vector<uint8_t>>& blocks) {
    uint32_t total = 0;
    for (const auto& b : blocks) {
        total += static_cast<uint32_t>(b.size());
    }
    auto* index = new uint32_t[blocks.size() * 3];
    auto* bytes = new uint8_t[total];
    uint32_t offset = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        index[i * 3] = static_cast<uint32_t>(i);
        index[i * 3 + 1] = offset;
        index[i * 3 + 2] = static_cast<uint32_t>(blocks[i].size());
        std::memcpy(bytes + offset, blocks[i].data(), blocks[i].size());
        offset += static_cast<uint32_t>(blocks[i].size());
    }
    ASSERT_TRUE(data.Adopt(index, static_cast<uint32_t>(blocks.size() * 12), bytes, total));
}

TEST(GSensorClassification, UserDataMarksOncePerEntry) {
    CUserData data;
    AdoptBlocks(data, {Block(64, 0, "x"), Block(64, 32, "ML1"), Block(64, 40, "DH1"), Block(64, 48, "DB1"),
                       Block(34, 32, "ML")}); // the last is too short for its tag
    CrashLevelSettings settings;
    settings.showLockPoints = 1;
    settings.showDriveAssistPoints = 1;
    std::vector<GSensorSample> samples;
    for (int frame = 0; frame < 50; ++frame) {
        samples.push_back({0, 0, 0, static_cast<uint16_t>(frame)});
    }
    EXPECT_EQ(Events(CollectCrashMarkers(samples, settings, {}, &data, 10)),
              (std::vector<std::pair<int, CrashKind>>{
                  {10, kCrashUserLock}, {20, kCrashAssistSteering}, {30, kCrashAssistBraking}}));
    // Without a frame rate there are no user-data marks; hidden drive assists give none.
    EXPECT_TRUE(CollectCrashMarkers(samples, settings, {}, &data, 0).empty());
    settings.showDriveAssistPoints = 0;
    EXPECT_EQ(CollectCrashMarkers(samples, settings, {}, &data, 10).size(), 1u);
    settings.showLockPoints = 0;
    EXPECT_TRUE(CollectCrashMarkers(samples, settings, {}, &data, 10).empty());
    settings.enables[CrashLevelSettings::kUserLockRow] = 1;
    EXPECT_EQ(CollectCrashMarkers(samples, settings, {}, &data, 10).size(), 1u);
}

TEST(SensorSettingRecord, FieldsAreReadOnlyWhereTheBlockHasThem) {
    std::vector<uint8_t> record(80, ' ');
    const std::string text = "   GX0256 GY0512 GZ1024 GP2";
    std::memcpy(record.data(), text.data(), text.size());
    const char16_t device[8] = {u'T', u'B', u'K', u'5', u'1', u'0', u'0', u'X'};
    std::memcpy(record.data() + 51, device, sizeof device);

    const SensorSettingRecord parsed = ParseSensorSettingRecord(record);
    ASSERT_TRUE(parsed.limits.has_value());
    EXPECT_DOUBLE_EQ((*parsed.limits)[0], 0.5);
    EXPECT_DOUBLE_EQ((*parsed.limits)[1], 1.0);
    EXPECT_DOUBLE_EQ((*parsed.limits)[2], 2.0);
    EXPECT_EQ(parsed.reversedZ, true);
    ASSERT_TRUE(parsed.deviceText.has_value());
    EXPECT_EQ((*parsed.deviceText)[0], u'T');
    EXPECT_EQ((*parsed.deviceText)[7], u'X');

    // Cut before the device text, then before "GZ" is complete, then "GX" missing.
    EXPECT_FALSE(ParseSensorSettingRecord(std::span(record).first(66)).deviceText.has_value());
    EXPECT_FALSE(ParseSensorSettingRecord(std::span(record).first(22)).limits.has_value());
    record[3] = 'Q';
    EXPECT_FALSE(ParseSensorSettingRecord(record).limits.has_value());
    EXPECT_FALSE(ParseSensorSettingRecord({}).reversedZ.has_value());
}

} // namespace
