/*
 * Checks the way from raw 32-byte GPS records to the samples of a track. It starts with the number
 * conversions, goes on to decoding by status letter, and then loads one clip or a run of clips
 * through codec callbacks. FakeMetadata counts the buffers it hands out, so the load tests also
 * show that each one is given back. The last test takes the same path through a real recording
 * written to a temporary AVI file.
 */
#include "core/ClipGpsData.h"

#include "FakeMetadata.h"
#include "OutsideTool.h"
#include "RecorderRecords.h"
#include "RecordingSynth.h"
#include "recorder/KVAVICodec.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>

namespace {

// Builds a record at 2446.1234 N, 12130.5 E with speed 10.5. Each number is stored as a whole
// part, a fraction and the fraction's digit count, so 1234 with 4 digits is .1234. Tests change
// single fields of this base.
GpsRecord Record(char status, uint16_t stamp = 0) {
    GpsRecord record{};
    record.stamp = stamp;
    record.status = static_cast<uint8_t>(status);
    record.latWhole = 2446;
    record.latFraction = 1234;
    record.latDigits = 4;
    record.latHemisphere = 'N';
    record.lonWhole = 12130;
    record.lonFraction = 5;
    record.lonDigits = 1;
    record.lonHemisphere = 'E';
    record.speedWhole = 10;
    record.speedFraction = 5;
    record.speedDigits = 1;
    record.heading = 270;
    return record;
}

// Lays the records out back to back as raw bytes, the form in which a codec hands them over.
std::vector<uint8_t> Bytes(const std::vector<GpsRecord>& records) {
    std::vector<uint8_t> bytes(records.size() * sizeof(GpsRecord));
    std::memcpy(bytes.data(), records.data(), bytes.size());
    return bytes;
}

} // namespace

TEST(ClipGpsData, NmeaPositionsAreSignedByHemisphere) {
    struct Case {
        uint16_t whole;
        uint16_t fraction;
        uint8_t digits;
        uint8_t hemisphere;
        double degrees;
    };
    // The whole part holds degrees times 100 plus minutes: 2446 is 24 degrees 46 minutes, and
    // .1234 adds to the minutes. Only 'N' and 'E' give a positive result here; 'S', 'W' and a zero
    // byte give a negative one.
    const Case cases[] = {
        {2446, 1234, 4, 'N', 24 + 46.1234 / 60},
        {2446, 1234, 4, 'S', -(24 + 46.1234 / 60)},
        {2446, 1234, 4, 0, -(24 + 46.1234 / 60)},
        {12130, 5, 1, 'E', 121 + 30.5 / 60},
        {12130, 5, 1, 'W', -(121 + 30.5 / 60)},
        {2446, 12, 0, 'N', 24 + 58.0 / 60}, // digits 0: whole minutes
        {0, 0, 0, 'N', 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(NmeaToDegrees(c.whole, c.fraction, c.digits, c.hemisphere), c.degrees, 1e-12)
            << c.whole << " " << c.hemisphere;
    }
    EXPECT_NEAR(NmeaToDegrees(2446, 1234, 4, 'N'), 24.7687233, 1e-7);
    // 10.5 knots * 1.852 = 19.446 km/h.
    EXPECT_NEAR(KnotsToKmh(10, 5, 1), 19.446, 1e-12);
    // Digit counts no recorder writes stay finite instead of wrapping around.
    EXPECT_NEAR(NmeaToDegrees(2446, 65535, 255, 'N'), 24 + 46.0 / 60, 1e-12);
    // Twelve digits put 65535 at 0.000000065535, so the divisor must not be held in a 32-bit
    // integer, where 10^12 would wrap.
    EXPECT_NEAR(KnotsToKmh(10, 65535, 12), 10.0000000655 * 1.852, 1e-9);
}

TEST(ClipGpsData, RecordsDecodeByStatus) {
    GpsRecord south = Record('A', 7);
    south.latHemisphere = 'S';
    south.lonHemisphere = 'W';
    // With status 'B' the whole part is plain degrees, so 25 and .1234 give 25.1234 without a
    // division by 60, and the hemisphere letter changes no sign.
    GpsRecord decimal = Record('B', 9);
    decimal.latWhole = 25;
    decimal.lonWhole = 121;
    decimal.latHemisphere = 'S'; // not used by decimal records
    const std::vector<_GpsValEntry> samples = DecodeGpsRecords(
        Bytes({Record('A', 1), Record('C', 2), south, decimal}).data(), 4 * sizeof(GpsRecord));
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_EQ(+samples[0].frameIndex, 1u);
    EXPECT_EQ(+samples[0].valid, 1);
    EXPECT_NEAR(samples[0].latitude, 24.7687233, 1e-7);
    EXPECT_NEAR(samples[0].longitude, 121.5083333, 1e-7);
    EXPECT_NEAR(samples[0].speed, 19.446, 1e-12);
    // The unary plus passes a promoted copy, so the macro binds no reference to the member itself,
    // and small integers print as numbers instead of characters.
    EXPECT_EQ(+samples[0].heading, 270.0);
    // Status 'C' shares the degree and minute layout of 'A', but its speed is taken as it stands:
    // 10.5, not 19.446.
    EXPECT_NEAR(samples[1].speed, 10.5, 1e-12);
    EXPECT_NEAR(samples[1].latitude, samples[0].latitude, 1e-12);
    EXPECT_NEAR(samples[2].latitude, -24.7687233, 1e-7);
    EXPECT_NEAR(samples[2].longitude, -121.5083333, 1e-7);
    EXPECT_NEAR(samples[3].latitude, 25.1234, 1e-12);
    EXPECT_NEAR(samples[3].longitude, 121.5, 1e-12);
    EXPECT_NEAR(samples[3].speed, 10.5, 1e-12);
}

TEST(ClipGpsData, RecordsWithoutFixKeepTheirPlaceAndCarryNoGarbage) {
    // A status letter the decoder does not know is treated like 'V': the sample stays in the list
    // and is marked invalid.
    GpsRecord unknown = Record('X', 5);
    const std::vector<_GpsValEntry> samples = DecodeGpsRecords(
        Bytes({Record('V', 3), Record('A', 4), unknown, Record('V', 6)}).data(), 4 * sizeof(GpsRecord));
    ASSERT_EQ(samples.size(), 4u);
    EXPECT_EQ(+samples[0].frameIndex, 3u);
    EXPECT_EQ(+samples[0].valid, 0);
    // No fix has come before this sample, so there is no place to carry over and the values are
    // zero.
    EXPECT_EQ(+samples[0].latitude, 0.0);
    EXPECT_EQ(+samples[0].longitude, 0.0);
    EXPECT_EQ(+samples[0].speed, 0.0);
    EXPECT_EQ(+samples[0].heading, 0.0);
    // Stamps run 3, 4, 5, 6, hence 3 + i. After the fix in sample 1, invalid samples repeat its
    // latitude instead of dropping to zero.
    for (size_t i : {2u, 3u}) {
        EXPECT_EQ(+samples[i].frameIndex, 3 + i);
        EXPECT_EQ(+samples[i].valid, 0);
        EXPECT_EQ(+samples[i].latitude, +samples[1].latitude); // the last known place
    }
}

TEST(ClipGpsData, OnlyWholeRecordsCount) {
    const std::vector<uint8_t> bytes = Bytes({Record('A'), Record('A'), Record('A')});
    // Sizes are divided by 32 and rounded down: 70 bytes hold two records and 6 bytes that are
    // ignored, 95 still hold two.
    const std::map<size_t, size_t> cases = {{0, 0}, {31, 0}, {32, 1}, {64, 2}, {70, 2}, {95, 2}, {96, 3}};
    for (const auto& [size, samples] : cases) {
        EXPECT_EQ(DecodeGpsRecords(bytes.data(), size).size(), samples) << size;
    }
    EXPECT_TRUE(DecodeGpsRecords(nullptr, 64).empty());
}

TEST(ClipGpsData, TrackIsReplacedByTheClipsSamples) {
    std::vector<_GpsValEntry> track(3);
    // Without a codec the load fails and leaves the caller's track alone, whereas a clip without
    // GPS data, further down, succeeds and empties it.
    EXPECT_EQ(LoadGpsTrack(nullptr, track), -1);
    EXPECT_EQ(track.size(), 3u);

    FakeMetadata clip;
    clip.gps = Bytes({Record('A', 1), Record('V', 2)});
    // Cuts into a third record's worth of space: 70 bytes are two records and a 6-byte rest that
    // must not become a sample.
    clip.gps->resize(70);
    EXPECT_EQ(LoadGpsTrack(&clip, track), 0);
    EXPECT_EQ(track.size(), 2u);
    EXPECT_EQ(clip.outstanding, 0);

    FakeMetadata empty;
    EXPECT_EQ(LoadGpsTrack(&empty, track), 0);
    EXPECT_TRUE(track.empty());
}

TEST(ClipGpsData, RunOfClipsKeepsEachClipsFrameIndexes) {
    // Clips of the file list: 10 records, none, an unreadable one, 5 records.
    std::map<int32_t, FakeMetadata> clips;
    // Record i of a clip gets stamp 30 * i, so ten records run from 0 to 270. The map's nodes do
    // not move, which keeps the codec pointers handed out below valid.
    auto fill = [&](int32_t index, uint16_t records) {
        std::vector<GpsRecord> list;
        for (uint16_t i = 0; i < records; ++i) {
            list.push_back(Record('A', static_cast<uint16_t>(30 * i)));
        }
        clips[index].gps = Bytes(list);
    };
    fill(4, 10);
    // The bare subscript creates a clip that opens but has no GPS data. Index 6 is never created,
    // so opening it yields null.
    clips[5];
    fill(7, 5);
    std::vector<int32_t> opened;
    std::vector<KVAVICodecInstance*> closed;
    auto open = [&](int32_t index) -> KVAVICodecInstance* {
        opened.push_back(index);
        auto found = clips.find(index);
        return found == clips.end() ? nullptr : &found->second;
    };
    auto close = [&](KVAVICodecInstance* codec) { closed.push_back(codec); };

    // The second argument is a count, so this run covers clips 4 to 7 and gives 10 + 0 + 0 + 5
    // samples. A clip that cannot be opened is skipped and does not end the run.
    std::vector<_GpsValEntry> samples = CollectGpsSamples(4, 4, open, close);
    ASSERT_EQ(samples.size(), 15u);
    EXPECT_EQ(opened, (std::vector<int32_t>{4, 5, 6, 7}));
    EXPECT_EQ(+samples[9].frameIndex, 270u);
    EXPECT_EQ(+samples[10].frameIndex, 0u); // the last clip starts again at its own first frame
    // Close is called once for the whole run, with the codec opened last, and not after each clip.
    EXPECT_EQ(closed, (std::vector<KVAVICodecInstance*>{&clips[7]}));

    // A run ending on an unreadable clip leaves nothing open to close.
    closed.clear();
    EXPECT_EQ(CollectGpsSamples(4, 3, open, close).size(), 10u);
    EXPECT_TRUE(closed.empty());

    opened.clear();
    EXPECT_TRUE(CollectGpsSamples(4, 0, open, close).empty());
    EXPECT_TRUE(CollectGpsSamples(4, -2, open, close).empty());
    EXPECT_TRUE(opened.empty());
    // The index after INT32_MAX would overflow, so the run ends after one attempt although three
    // clips were asked for.
    EXPECT_EQ(CollectGpsSamples(INT32_MAX, 3, open, close).size(), 0u);
    EXPECT_EQ(opened, (std::vector<int32_t>{INT32_MAX}));
    for (const auto& [index, clip] : clips) {
        EXPECT_EQ(clip.outstanding, 0) << index;
    }
}

TEST(ClipGpsData, TrackOfARecordingFileGivesSouthernAndWesternPositions) {
    const std::filesystem::path path = UniqueTempPath("clip-gps.avi");
    RecordingSynthOptions options;
    options.withAudio = false;
    // Covers a southern and western fix stored as 'A', a record without a fix, and a 'C' fix.
    // Speeds must come back in km/h for both status letters.
    options.gps = {SynthGpsFix(0, -33.8688, -151.2093, 36.0, 90, 'A'), SynthGpsNoFix(15),
                   SynthGpsFix(30, 48.1234, 11.5, 50.0, 180, 'C')};
    ASSERT_TRUE(WriteRecording(path, options));
    KVAVICodec codec;
    ASSERT_EQ(codec.AVIDec::Open(path.string(), true), 0);
    std::vector<_GpsValEntry> track;
    EXPECT_EQ(LoadGpsTrack(&codec, track), 0);
    // The samples are the track's own, so the codec can be closed and the file removed before they
    // are checked.
    codec.AVIDec::Close();
    std::filesystem::remove(path);
    ASSERT_EQ(track.size(), 3u);
    EXPECT_NEAR(track[0].latitude, -33.8688, 1e-3);
    EXPECT_NEAR(track[0].longitude, -151.2093, 1e-3);
    EXPECT_NEAR(track[0].speed, 36.0, 0.1);
    EXPECT_EQ(+track[1].valid, 0);
    EXPECT_EQ(+track[1].frameIndex, 15u);
    EXPECT_NEAR(track[2].latitude, 48.1234, 1e-3);
    EXPECT_NEAR(track[2].speed, 50.0, 0.1);
    EXPECT_EQ(+track[2].heading, 180.0);
}
