/*
 * Checks how a PlayList turns the clips of two channels into entries, groups and one clip list per
 * player, and how clip records are made from headers and recording files. Many cases describe
 * clips as offsets in seconds, turn them into records through the real header parser, add them,
 * complete the list and compare a plain copy of the result. Card cases append ready entries or
 * card files and finish with LoadFileList, while the fixture at the end writes recordings to a
 * temporary folder and loads them by path. Entries exist as soon as clips are added, but groups,
 * indexes and player lists are read after Complete or LoadFileList has run.
 */
#include "core/PlayList.h"

#include "OutsideTool.h"
#include "RecordingSynth.h"
#include "core/ClipRecord.h"
#include "core/RecordingFileClip.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Shared by all clips from MakeClip, so a frame count of seconds * 25 divides back to whole
// seconds and rounding never shifts an expected end time.
constexpr uint8_t kRate = 25;

// Short description of one clip. The three defaulted members let a case name only channel, start
// and length, as in {0, 9, 10} for a main clip running from 9 to 19.
struct ClipShape {
    uint32_t channel;
    int64_t start; // seconds after 10:00:00 of the test day
    int64_t seconds;
    // Only the low byte reaches the header, so keys in these tests must stay below 256 to remain
    // distinct.
    uint16_t groupKey = 0;
    uint8_t lockFlags = 0;
    uint8_t noFrames = 0;
};

// A record as the play manager makes it from a clip's header.
KVFileInfo MakeClip(const ClipShape& shape) {
    ClipInfoHeader header{};
    std::memcpy(header.magic, kClipInfoHeaderMagic, sizeof header.magic);
    header.frameRate = kRate;
    // Splits the offset into clock fields: 500 gives 10:08:20. The offset must not be negative and
    // must stay below 14 hours, because the day is fixed and nothing carries into it.
    header.start = DateBytes{24,
                             5,
                             17,
                             static_cast<uint8_t>(10 + shape.start / 3600),
                             static_cast<uint8_t>(shape.start / 60 % 60),
                             static_cast<uint8_t>(shape.start % 60)};
    header.frameCount = static_cast<uint32_t>(shape.seconds * kRate);
    // Every clip counts 7 MiB, so an entry holding both cameras is expected to show 14.
    header.sizeMiB = 7;
    header.recorderByte = static_cast<uint8_t>(shape.groupKey);
    header.lockByte = shape.lockFlags;
    header.noFrames = shape.noFrames;
    KVFileInfo clip;
    // Channel and start make the path; two clips with the same channel and start therefore share
    // it, and tests tell clips apart by time instead.
    const std::string path = "clip-" + std::to_string(shape.channel) + "-" + std::to_string(shape.start);
    EXPECT_TRUE(
        MakeClipRecord(reinterpret_cast<const uint8_t*>(&header), sizeof header, path, shape.channel, clip));
    return clip;
}

// Takes the reference time from a clip at offset 0, so it passes through the same date conversion
// as the clips under test and no absolute time has to be written into the expectations.
int64_t Base() {
    return MakeClip({0, 0, 1}).start;
}

// What the list and the players end up with, in seconds after the base.
struct Built {
    struct Entry {
        uint8_t mask;
        int32_t group;
        int64_t start;
        int64_t end;
        // Holds -1 for a channel the entry lacks, which no clip in these tests can have as its
        // offset.
        int64_t clipStart[2];
        // Position in the player's list, the reverse direction of listIndex below: clipIndex leads
        // from an entry to a clip, listIndex from a clip to its entry.
        int32_t clipIndex[2];
    };
    std::vector<Entry> entries;
    std::vector<int64_t> player[2]; // clip starts in each player's list
    // For each clip handed to a player, the position of its entry in the entry list; runs parallel
    // to player.
    std::vector<uint32_t> listIndex[2];
    int32_t count = 0;
};

// Takes the list from the caller so that a test can go on asking it questions, such as
// GetLastGroup, after the build.
Built BuildFrom(PlayList& list, const std::vector<ClipShape>& shapes) {
    for (const ClipShape& shape : shapes) {
        list.AddClip(MakeClip(shape));
    }
    Built built;
    const int64_t base = Base();
    // The first callback, the one that empties the players' lists, is left null because built
    // starts out empty. The channel indexes two-element arrays, so only 0 and 1 may arrive here.
    built.count = list.Complete({nullptr, [&](uint32_t channel, const KVFileInfo& clip) {
                                     built.player[channel].push_back(clip.start - base);
                                     built.listIndex[channel].push_back(clip.listIndex);
                                 }});
    for (const _channel_info& entry : list.GetEntryList()) {
        Built::Entry e{entry.mask,
                       entry.group,
                       entry.start - base,
                       entry.end - base,
                       {entry.HasChannel(0) ? entry.file[0].start - base : -1,
                        entry.HasChannel(1) ? entry.file[1].start - base : -1},
                       {entry.clipIndex[0], entry.clipIndex[1]}};
        built.entries.push_back(e);
        // Checked on every build: each clip present in an entry must carry the same group number
        // as the entry itself.
        for (uint32_t c = 0; c < 2; ++c) {
            if (entry.HasChannel(c)) {
                EXPECT_EQ(entry.file[c].group, static_cast<uint32_t>(entry.group));
            }
        }
    }
    return built;
}

// For tests that need only the result; the list is destroyed on return, which is fine since Built
// holds no pointers into it.
Built Build(const std::vector<ClipShape>& shapes) {
    PlayList list;
    return BuildFrom(list, shapes);
}

std::vector<uint8_t> Masks(const Built& built) {
    std::vector<uint8_t> masks;
    for (const auto& e : built.entries) {
        masks.push_back(e.mask);
    }
    return masks;
}

std::vector<int32_t> Groups(const Built& built) {
    std::vector<int32_t> groups;
    for (const auto& e : built.entries) {
        groups.push_back(e.group);
    }
    return groups;
}

} // namespace

TEST(ClipRecord, DurationIsRoundedToTheNearestSecond) {
    EXPECT_EQ(RoundedClipSeconds(75, 25), 3);
    EXPECT_EQ(RoundedClipSeconds(88, 25), 4); // 3 s and 13 frames
    EXPECT_EQ(RoundedClipSeconds(87, 25), 3); // 3 s and 12 frames
    EXPECT_EQ(RoundedClipSeconds(1800, 30), 60);
    // A rate of zero yields a length of zero instead of a division by zero.
    EXPECT_EQ(RoundedClipSeconds(1800, 0), 0);
}

// A refused header must leave the output record as it was. The path set beforehand proves this: it
// is still "kept" after all three refusals, and only the last call, with a rate, the full size and
// a non-null pointer, fills the record.
TEST(ClipRecord, HeaderWithoutFrameRateOrTooShortGivesNoRecord) {
    ClipInfoHeader header{};
    header.frameCount = 100;
    KVFileInfo clip;
    clip.path = "kept";
    EXPECT_FALSE(MakeClipRecord(reinterpret_cast<const uint8_t*>(&header), sizeof header, "x", 0, clip));
    header.frameRate = 25;
    EXPECT_FALSE(MakeClipRecord(reinterpret_cast<const uint8_t*>(&header), 35, "x", 0, clip));
    EXPECT_FALSE(MakeClipRecord(nullptr, sizeof header, "x", 0, clip));
    EXPECT_EQ(clip.path, "kept");
    ASSERT_TRUE(MakeClipRecord(reinterpret_cast<const uint8_t*>(&header), sizeof header, "x", 1, clip));
    // 100 frames at 25 per second.
    EXPECT_EQ(clip.end - clip.start, 4);
    EXPECT_EQ(clip.channel, 1u);
    EXPECT_EQ(clip.FrameCount(), 100u);
}

// Writes one synthesised recording whole, then cut short, and compares what is read back. A cut
// file must keep channel, start and rate, and may report fewer frames than the whole one but never
// none.
TEST(RecordingFileClip, ARecordingCutAnywhereIsListedWithTheFramesItHolds) {
    const std::filesystem::path folder = UniqueTempPath("cut-recordings");
    std::filesystem::create_directories(folder);
    const RecordingSynthOptions options = SynthGroupClip(0, 0, 40, 10);
    const std::vector<uint8_t> whole = BuildRecording(options);
    const auto write = [&](const std::string& name, size_t bytes) {
        const std::filesystem::path path = folder / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete on disk before its path is handed to the reader.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(whole.data()), long(bytes));
        return path.string();
    };
    KVFileInfo complete;
    // Read before the loop because the first cut reuses this file name and overwrites it; complete
    // keeps the values to compare with.
    ASSERT_TRUE(ReadRecordingFileClip(write("G2024-05-17-10-30-00-0-CH2.avi", whole.size()), 0, complete));
    // Both files hold the beginning of the same bytes, so the differing channels follow from the
    // names: CH2 is channel 0 and CH1 is channel 1.
    const struct {
        const char* name;
        size_t bytes;
        uint32_t channel;
    } cuts[] = {
        {"G2024-05-17-10-30-00-0-CH2.avi", whole.size() - 1, 0}, // by its last byte
        {"G2024-05-17-10-30-00-1-CH1.avi", whole.size() / 2, 1}, // in its movie data
    };
    for (const auto& cut : cuts) {
        SCOPED_TRACE(std::to_string(cut.bytes));
        KVFileInfo clip;
        ASSERT_TRUE(ReadRecordingFileClip(write(cut.name, cut.bytes), 0, clip));
        EXPECT_EQ(clip.channel, cut.channel);
        EXPECT_EQ(clip.start, complete.start);
        EXPECT_EQ(clip.FrameRate(), complete.FrameRate());
        EXPECT_GT(clip.FrameCount(), 0u);
        EXPECT_LE(clip.FrameCount(), complete.FrameCount());
    }
    // Only its headers: nothing to play, not listed.
    KVFileInfo none;
    EXPECT_FALSE(ReadRecordingFileClip(write("G2024-05-17-10-30-00-2-CH2.avi", 512), 0, none));
    std::filesystem::remove_all(folder);
}

// Both limits are tried on their last accepted and first refused second. Starts 4 s apart with
// ends 14 s apart give one entry; 5 s at the start or 15 s at the end gives two.
TEST(PlayList, PairsTheCamerasWithinFourSecondsOfStartAndFourteenOfEnd) {
    struct Case {
        int64_t subStart;
        int64_t subSeconds;
        size_t entries;
    };
    // Main clip 0..10.
    const Case cases[] = {
        {4, 20, 1},              // starts 4 s later, ends 14 s later
        {-4, 0, 1},              // starts 4 s earlier, ends 14 s earlier
        {0, 10, 1},  {5, 10, 2}, // starts 5 s later
        {-5, 10, 2},             // starts 5 s earlier
        {4, 21, 2},              // ends 15 s later
    };
    for (const Case& c : cases) {
        // Makes a number that identifies the case in a failure message: {4, 20} shows as 420.
        SCOPED_TRACE(c.subStart * 100 + c.subSeconds);
        // The main clip is placed at 100 so that a sub clip starting 4 or 5 s earlier still has a
        // positive offset.
        const Built built = Build({{0, 100, 10}, {1, 100 + c.subStart, c.subSeconds}});
        EXPECT_EQ(built.entries.size(), c.entries);
        EXPECT_EQ(built.count, static_cast<int32_t>(c.entries));
    }
}

// The sub clip 2..12 arrives first and opens the entry; the main clip 0..10 joins it without
// pulling the start back to 0. This also shows that pairing happens in AddClip, since Complete is
// not called.
TEST(PlayList, EntryKeepsTheTimesOfTheClipThatOpenedItAndAddsTheSizes) {
    PlayList list;
    list.AddClip(MakeClip({1, 2, 10}));
    list.AddClip(MakeClip({0, 0, 10}));
    ASSERT_EQ(list.GetEntryCount(), 1);
    const _channel_info& entry = list.GetEntryList()[0];
    EXPECT_EQ(entry.mask, kChannelMaskMain | kChannelMaskSub);
    EXPECT_EQ(entry.start - Base(), 2);
    EXPECT_EQ(entry.sizeMiB, 14);
}

// The first main clip occupies its channel in the entry, so the equal second one cannot join. The
// sub clip fits both entries by time and goes to the first, giving masks 3 and 1; the differing
// masks then split the groups.
TEST(PlayList, SecondClipOfAChannelOpensANewEntry) {
    const Built built = Build({{0, 0, 10}, {0, 0, 10}, {1, 1, 10}});
    ASSERT_EQ(built.entries.size(), 2u);
    EXPECT_EQ(Masks(built), (std::vector<uint8_t>{3, 1}));
    // Equal starts: both clips are kept and played one after the other.
    EXPECT_EQ(built.player[0].size(), 2u);
    EXPECT_EQ(built.listIndex[0], (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(Groups(built), (std::vector<int32_t>{0, 1}));
}

// The gap is the start of an entry minus the end of the one before it. Gaps of 1 and -1 stay in
// the group, 2 and -2 open a new one. The other cases have a gap of 0, so only the mask, the
// no-frames mark or the lock flags can cause the break; the last case combines gap and mask.
TEST(PlayList, GroupsBreakAtGapsOfTwoSecondsAndAtMaskChanges) {
    struct Case {
        const char* name;
        std::vector<ClipShape> clips;
        std::vector<int32_t> groups;
    };
    const Case cases[] = {
        {"one second after", {{0, 0, 10}, {0, 11, 10}}, {0, 0}},
        {"one second before", {{0, 0, 10}, {0, 9, 10}}, {0, 0}},
        {"two seconds after", {{0, 0, 10}, {0, 12, 10}}, {0, 1}},
        {"two seconds before", {{0, 0, 10}, {0, 8, 10}}, {0, 1}},
        {"main only after both", {{0, 0, 10}, {1, 0, 10}, {0, 10, 10}}, {0, 1}},
        {"no frames", {{0, 0, 10}, {0, 10, 10, 0, 0, 1}}, {0, 1}},
        {"lock flags differ", {{0, 0, 10}, {0, 10, 10, 0, 2}}, {0, 1}},
        {"three groups",
         {{0, 0, 10}, {1, 0, 10}, {0, 10, 10}, {1, 10, 10}, {0, 100, 10}, {1, 100, 10}, {0, 500, 10}},
         {0, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayList list;
        // The list is kept outside the build because its last group number is compared below with
        // the group of the final entry.
        const Built built = BuildFrom(list, c.clips);
        EXPECT_EQ(Groups(built), c.groups);
        EXPECT_EQ(list.GetLastGroup(), c.groups.back());
    }
}

TEST(PlayList, SmallOverlapsInAGroupAreMovedBehindThePreviousClip) {
    // Entry 1: main 0..10, sub 0..12. Entry 2: main 10..20, sub starting 3 or 6 s
    // before the previous sub clip ends.
    const Built moved = Build({{0, 0, 10}, {1, 0, 12}, {0, 10, 10}, {1, 9, 10}});
    ASSERT_EQ(moved.entries.size(), 2u);
    EXPECT_EQ(moved.entries[1].group, 0);
    EXPECT_EQ(moved.entries[1].clipStart[1], 12);
    EXPECT_EQ(moved.player[1], (std::vector<int64_t>{0, 12}));

    // Here the overlap is 6 s, too large to be closed, and the clip keeps its start of 6.
    const Built left = Build({{0, 0, 10}, {1, 0, 12}, {0, 10, 10}, {1, 6, 10}});
    ASSERT_EQ(left.entries.size(), 2u);
    EXPECT_EQ(left.entries[1].clipStart[1], 6);

    // The main clip moves the entry with it.
    const Built main = Build({{0, 0, 10}, {0, 9, 10}});
    EXPECT_EQ(main.entries[1].clipStart[0], 10);
    EXPECT_EQ(main.entries[1].start, 10);
    EXPECT_EQ(main.entries[1].end, 20);
}

TEST(PlayList, SubCameraClipsWithoutAMainClipStillPlay) {
    // A sub clip overlapping no main clip between entries of both cameras, and an
    // entry whose sub clip is missing. The lone sub clip keeps its place behind the
    // entry before it.
    const Built built =
        Build({{0, 0, 10}, {1, 0, 10}, {1, 50, 10}, {0, 100, 10}, {0, 110, 10}, {1, 110, 10}});
    EXPECT_EQ(Masks(built), (std::vector<uint8_t>{3, 2, 1, 3}));
    EXPECT_EQ(Groups(built), (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(built.player[0], (std::vector<int64_t>{0, 100, 110}));
    EXPECT_EQ(built.player[1], (std::vector<int64_t>{0, 50, 110}));
    EXPECT_EQ(built.listIndex[0], (std::vector<uint32_t>{0, 2, 3}));
    EXPECT_EQ(built.listIndex[1], (std::vector<uint32_t>{0, 1, 3}));
    ASSERT_EQ(built.entries.size(), 4u);
    EXPECT_EQ(built.entries[1].start, 50);
    // Clip indexes: the position of the entry's clip, or of the channel's next clip.
    const int32_t expected[4][2] = {{0, 0}, {1, 1}, {1, 2}, {2, 2}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(built.entries[i].clipIndex[0], expected[i][0]) << i;
        EXPECT_EQ(built.entries[i].clipIndex[1], expected[i][1]) << i;
    }
}

// Without a main clip the entry takes its times from the sub clip: 9..19 overlaps the previous end
// by 1 s, and clip and entry both become 10..20.
TEST(PlayList, AlignedSubOnlyEntryFollowsItsClip) {
    const Built built = Build({{1, 0, 10}, {1, 9, 10}});
    ASSERT_EQ(built.entries.size(), 2u);
    EXPECT_EQ(built.entries[1].clipStart[1], 10);
    EXPECT_EQ(built.entries[1].start, 10);
    EXPECT_EQ(built.entries[1].end, 20);
}

// All clips share key 0. The main clip at 0 leads and takes the sub clip at 100, which is then at
// the front. The next main clip, at 300, is fetched past the sub clip at 200, which is left until
// the end.
TEST(PlayList, RegroupingKeepsMainClipsInOrderAndSubClipsAfterThem) {
    // Sorted single clips of channels 0, 1, 1, 0: first, second, fourth, third.
    const Built sorted = Build({{0, 0, 10}, {1, 100, 10}, {1, 200, 10}, {0, 300, 10}});
    std::vector<int64_t> starts;
    for (const auto& e : sorted.entries) {
        starts.push_back(e.start);
    }
    EXPECT_EQ(starts, (std::vector<int64_t>{0, 100, 300, 200}));

    // Unsorted input gives the same list.
    const Built unsorted = Build({{1, 200, 10}, {0, 300, 10}, {1, 100, 10}, {0, 0, 10}});
    std::vector<int64_t> again;
    for (const auto& e : unsorted.entries) {
        again.push_back(e.start);
    }
    EXPECT_EQ(again, starts);
    EXPECT_EQ(unsorted.listIndex[0], sorted.listIndex[0]);
    EXPECT_EQ(unsorted.listIndex[1], sorted.listIndex[1]);
}

// By start time the keys run 1, 2, 1. Regrouping brings the two entries of key 1 together, so the
// list runs 0, 20, 10 and is deliberately not in time order.
TEST(PlayList, CardEntriesAreGatheredByGroupKey) {
    PlayList list;
    list.SetSourceKind(PlayList::kKindCard);
    for (const ClipShape& shape :
         {ClipShape{0, 20, 10, 1}, ClipShape{0, 0, 10, 1}, ClipShape{0, 10, 10, 2}}) {
        _channel_info entry;
        entry.mask = kChannelMaskMain;
        entry.file[0] = MakeClip(shape);
        entry.start = entry.file[0].start;
        entry.end = entry.file[0].end;
        entry.sizeMiB = entry.file[0].size;
        EXPECT_TRUE(list.AppendEntry(entry));
    }
    // An entry without any clip set is refused.
    EXPECT_FALSE(list.AppendEntry(_channel_info{}));
    // For a card the entries appended beforehand are what gets loaded; the file names passed along
    // are ignored, and the result is the number of entries.
    EXPECT_EQ(list.LoadFileList(PlayList::kSourceCard, {{"ignored.avi", 1}}, {}), 3);
    const auto& entries = list.GetEntryList();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].start - Base(), 0);
    EXPECT_EQ(entries[1].start - Base(), 20);
    EXPECT_EQ(entries[2].start - Base(), 10);
    EXPECT_EQ(entries[0].group, 0);
    EXPECT_EQ(entries[1].group, 1); // ten seconds after the previous end
    EXPECT_EQ(entries[2].group, 2); // another key
    EXPECT_EQ(list.GetSourceKind(), PlayList::kKindCard);
}

TEST(PlayList, CardFilePairsOverlappingClipsAndKeepsASubClipOutsideTheMainOne) {
    struct Case {
        const char* name;
        bool main;
        int64_t subStart; // -1: no sub clip
        int64_t subSeconds;
        std::vector<uint8_t> masks;
    };
    // The main clip runs from 100 to 160.
    const Case cases[] = {
        {"sub starts 3 s later, ends inside", true, 103, 50, {3}},
        {"sub ends on the main clip's start", true, 40, 60, {3}},
        {"sub contains the main clip", true, 90, 80, {3}},
        {"sub wholly after", true, 161, 10, {1, 2}},
        {"sub wholly before", true, 20, 79, {2, 1}},
        {"main only", true, -1, 0, {1}},
        {"sub only", false, 100, 10, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KVFileInfo main = MakeClip({0, 100, 60});
        const KVFileInfo sub = MakeClip({0, c.subStart, c.subSeconds}); // channel set by the card file
        PlayList list;
        list.SetSourceKind(PlayList::kKindCard);
        const int32_t appended =
            list.AppendCardFile(c.main ? &main : nullptr, c.subStart >= 0 ? &sub : nullptr);
        EXPECT_EQ(appended, static_cast<int32_t>(c.masks.size()));
        // Appending alone hands nothing to the players, so the list is loaded to see what they
        // receive.
        std::vector<KVFileInfo> played[2];
        list.LoadFileList(PlayList::kSourceCard, {}, {nullptr, [&](uint32_t channel, const KVFileInfo& clip) {
                                                          played[channel].push_back(clip);
                                                      }});
        std::vector<uint8_t> masks;
        for (const _channel_info& entry : list.GetEntryList()) {
            masks.push_back(entry.mask);
        }
        EXPECT_EQ(masks, c.masks);
        EXPECT_EQ(played[1].size(), c.subStart >= 0 ? 1u : 0u);
        // Both clips were made as channel 0; the sub clip must come out as channel 1.
        if (!played[1].empty()) {
            EXPECT_EQ(played[1][0].channel, 1u);
        }
        // A paired entry takes its start from the main clip even when the sub clip begins earlier,
        // as in the case 90..170.
        if (c.masks == std::vector<uint8_t>{3}) {
            EXPECT_EQ(list.GetEntryList()[0].start, main.start);
            EXPECT_EQ(list.GetEntryList()[0].sizeMiB, 14);
        }
    }
}

namespace {

// Input of the reference regrouping below. The mask must have bit 0 or bit 1 set; a key counts
// only when the bit of its channel is set.
struct KeyedEntry {
    uint8_t mask;
    uint16_t key[2];
};

// The regrouping as the recorder's software states it: after every move the scan
// starts again from the front.
std::vector<size_t> RegroupByRescan(const std::vector<KeyedEntry>& entries) {
    std::vector<size_t> remaining(entries.size());
    for (size_t i = 0; i < remaining.size(); ++i) {
        remaining[i] = i;
    }
    std::vector<size_t> result;
    auto has = [&](size_t e, uint32_t c) { return (entries[e].mask & (1u << c)) != 0; };
    while (!remaining.empty()) {
        const uint32_t c = has(remaining[0], 0) ? 0 : 1;
        const uint16_t key = entries[remaining[0]].key[c];
        bool moved = true;
        while (moved) {
            moved = false;
            for (size_t i = 0; i < remaining.size(); ++i) {
                if (has(remaining[i], c) && entries[remaining[i]].key[c] == key) {
                    result.push_back(remaining[i]);
                    remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(i));
                    // After each match the entry now at the front may follow it if it has the
                    // other channel with the same key. Only the front is looked at, and the last
                    // remaining entry is not taken this way: it waits for the next scan or pass.
                    // With main, sub, sub, main of one key this gives positions 0, 1, 3, 2.
                    if (remaining.size() > 1 && has(remaining[0], 1 - c) &&
                        entries[remaining[0]].key[1 - c] == key) {
                        result.push_back(remaining[0]);
                        remaining.erase(remaining.begin());
                    }
                    moved = true;
                    // The erasures have shifted the positions, so the scan restarts from the
                    // front.
                    break;
                }
            }
        }
    }
    return result;
}

} // namespace

// Compares the list with the reference on 200 small inputs of 1 to 12 entries. Three masks and
// three keys make matches and near misses frequent.
TEST(PlayList, RegroupingMatchesTheRescanningForm) {
    // A fixed seed repeats the same inputs on every run, so a failing round number can be
    // reproduced.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        // Uses the upper bits, because the low bits of such a generator repeat after short cycles.
        return (seed >> 16) % range;
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<KeyedEntry> keyed(1 + next(12));
        PlayList list;
        for (size_t i = 0; i < keyed.size(); ++i) {
            // Braced initialisers are evaluated left to right, so mask and keys draw from the
            // sequence in a fixed order.
            keyed[i] = {static_cast<uint8_t>(1 + next(3)),
                        {static_cast<uint16_t>(next(3)), static_cast<uint16_t>(next(3))}};
            _channel_info entry;
            entry.mask = keyed[i].mask;
            for (uint32_t c = 0; c < 2; ++c) {
                // Starts 100 s apart with 10 s clips leave no small overlaps to close, so starts
                // stay untouched and dividing them by 100 below gives back the position i.
                entry.file[c] = MakeClip({c, static_cast<int64_t>(100 * i), 10, keyed[i].key[c]});
            }
            entry.start = entry.file[entry.FirstChannel()].start;
            list.AppendEntry(entry);
        }
        list.Complete({});
        std::vector<size_t> order;
        for (const _channel_info& entry : list.GetEntryList()) {
            order.push_back(static_cast<size_t>((entry.start - Base()) / 100));
        }
        ASSERT_EQ(order, RegroupByRescan(keyed)) << "round " << round;
    }
}

// The clips form four entries: both cameras at 0, main at 10, main at 100 and sub at 200, numbered
// as groups 0 to 3. Group and entry numbers therefore coincide in the checks below.
TEST(PlayList, AccessorsWalkTheEntriesAndFindGroups) {
    PlayList list;
    BuildFrom(list, {{0, 0, 10}, {1, 1, 10}, {0, 10, 10}, {0, 100, 10}, {1, 200, 10}});
    ASSERT_EQ(list.GetEntryCount(), 4);
    const _channel_info* entry = nullptr;
    const uint8_t* head = list.GetFirstEntry(&entry);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(entry, &list.GetEntryList()[0]);
    uint16_t size = 0;
    std::memcpy(&size, head + KVFileInfo::kHeadSizeMiB, sizeof size);
    // The returned header carries the sum for the entry, while the clip inside the entry still
    // says 7.
    EXPECT_EQ(size, 14); // both clips
    EXPECT_EQ(entry->file[0].SizeField(), 7);
    int walked = 1;
    while (list.GetNextEntry(nullptr) != nullptr) {
        ++walked;
    }
    EXPECT_EQ(walked, 4);
    EXPECT_EQ(list.GetNextEntry(&entry), nullptr);
    // The last entry holds only a sub clip: its head is the sub clip's.
    list.GetFirstEntry(nullptr);
    list.GetNextEntry(nullptr);
    list.GetNextEntry(nullptr);
    head = list.GetNextEntry(&entry);
    ASSERT_NE(head, nullptr);
    // The comparison stops before the size field, which the list fills with the total of the
    // entry.
    EXPECT_EQ(std::memcmp(head, entry->file[1].head.data(), KVFileInfo::kHeadSizeMiB), 0);

    const int64_t base = Base();
    EXPECT_EQ(list.GetGroupStartTime(1) - base, 10);
    EXPECT_EQ(list.GetGroupStartTime(1), list.GetEntryStartTime(1));
    // An unknown group or an entry position outside 0..3 gives time 0, whereas FindGroupIndex
    // answers an unknown group with the number of entries, here 4 and after Clear 0.
    EXPECT_EQ(list.GetGroupStartTime(9), 0);
    EXPECT_EQ(list.GetEntryStartTime(-1), 0);
    EXPECT_EQ(list.GetEntryStartTime(4), 0);
    EXPECT_EQ(list.FindGroupIndex(3), 3);
    EXPECT_EQ(list.FindGroupIndex(9), 4);
    EXPECT_TRUE(PlayList::CompareEntries(list.GetEntryList()[0], list.GetEntryList()[1]));
    // An entry does not come before itself, as a sort predicate requires.
    EXPECT_FALSE(PlayList::CompareEntries(list.GetEntryList()[1], list.GetEntryList()[1]));

    list.Clear();
    EXPECT_EQ(list.FindGroupIndex(0), 0);
    EXPECT_EQ(list.GetFirstEntry(nullptr), nullptr);
    EXPECT_EQ(list.Complete({}), 0);
    EXPECT_EQ(list.GetLastGroup(), 3); // an empty load keeps it
}

// Recording files written by the synthesiser, read through the container reader.
class PlayListFiles : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = UniqueTempPath("playlist-files");
        // Anything already at that path would mix with the files of the test, so it is removed
        // first.
        std::filesystem::remove_all(m_folder);
        std::filesystem::create_directories(m_folder);
    }
    void TearDown() override { std::filesystem::remove_all(m_folder); }

    RecordingFile Write(const std::string& name, uint8_t channel, uint8_t minute, bool withHeader = true) {
        RecordingSynthOptions options;
        options.frameCount = 60;
        options.frameRate = 30;
        options.withAudio = false;
        options.channel = channel;
        options.start = DateBytes{24, 5, 17, 10, minute, 0};
        options.recorderByte = 5; // group key of card clips; files play as key 0
        options.recorderChunks = withHeader;
        const std::filesystem::path path = m_folder / name;
        EXPECT_TRUE(WriteRecording(path, options));
        // The stated size is one byte short of 4 MiB, not the real file size; it shows that sizes
        // are cut down to whole MiB, here 3.
        return {path.string(), 3 * 1048576 + 1048575};
    }

    std::filesystem::path m_folder;
};

// Of seven files only a.avi, b.avi and e.AVI are accepted, so the extension is matched regardless
// of case. The first two share a minute and form one entry, hence a count of 2 entries for 3
// clips.
TEST_F(PlayListFiles, ReadsTheRecordingsAndSkipsWhatIsNotOne) {
    PlayList list;
    std::vector<RecordingFile> files;
    // Its content is a valid recording, so it is the name that rules it out.
    files.push_back(Write("notes.txt", 0, 0)); // passed over while the kind is unknown
    files.push_back(Write("a.avi", 0, 1));
    files.push_back(Write("b.avi", 1, 1));
    files.push_back(Write("c.avi", 0, 2, false)); // no clip information header
    files.push_back(Write("d.avi", 2, 3));        // no such channel
    files.push_back({(m_folder / "missing.avi").string(), 0});
    files.push_back(Write("e.AVI", 0, 4));

    std::vector<std::string> paths[2];
    int cleared = 0;
    const ClipHandOff handOff{[&] { ++cleared; },
                              [&](uint32_t channel, const KVFileInfo& clip) {
                                  // The clearing callback must have run once before the first clip
                                  // arrives.
                                  EXPECT_EQ(cleared, 1);
                                  paths[channel].push_back(
                                      std::filesystem::path(clip.path).filename().string());
                              }};
    const int32_t count = list.LoadFileList(PlayList::kSourceFiles, files, handOff);
    EXPECT_EQ(cleared, 1);
    EXPECT_EQ(list.GetSourceKind(), PlayList::kKindAviFiles);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(paths[0], (std::vector<std::string>{"a.avi", "e.AVI"}));
    EXPECT_EQ(paths[1], (std::vector<std::string>{"b.avi"}));
    const _channel_info& first = list.GetEntryList()[0];
    EXPECT_EQ(first.mask, kChannelMaskMain | kChannelMaskSub);
    EXPECT_EQ(first.file[0].size, 3);
    EXPECT_EQ(first.file[0].SizeField(), 3);
    EXPECT_EQ(first.file[0].GroupKey(), 0);
    EXPECT_EQ(first.file[0].LockFlags(), 0);
    // Each clip is cut to 3 MiB before adding; adding the bytes first would have given 7.
    EXPECT_EQ(first.sizeMiB, 6);
    // 60 frames at 30 per second.
    EXPECT_EQ(first.end - first.start, 2);
    EXPECT_EQ(list.GetEntryList()[1].group, 1);
}

// The .zeb file comes first and sets the kind; the .avi file after it is still loaded and does not
// change the kind back.
TEST_F(PlayListFiles, OwnContainerFilesSetTheirKind) {
    PlayList list;
    EXPECT_EQ(list.LoadFileList(PlayList::kSourceFiles, {Write("x.zeb", 0, 0), Write("y.avi", 0, 1)}, {}), 2);
    EXPECT_EQ(list.GetSourceKind(), PlayList::kKindZebFiles);

    // Files that are all refused still empty the players' lists.
    PlayList refused;
    int cleared = 0;
    EXPECT_EQ(refused.LoadFileList(PlayList::kSourceFiles, {{(m_folder / "none.avi").string(), 0}},
                                   {[&] { ++cleared; }, nullptr}),
              0);
    EXPECT_EQ(cleared, 1);
}

// A missing file, a directory with a matching extension and an empty path are all dropped. The
// size comes from the disk and not from the figure Write returns.
TEST_F(PlayListFiles, GivenPathsKeepOnlyExistingFiles) {
    const RecordingFile file = Write("a.avi", 0, 0);
    std::filesystem::create_directories(m_folder / "sub.avi");
    const std::vector<RecordingFile> files = PlayList::ListGivenFiles(
        {file.path, (m_folder / "missing.avi").string(), (m_folder / "sub.avi").string(), ""});
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].path, file.path);
    EXPECT_EQ(files[0].sizeBytes, static_cast<int64_t>(std::filesystem::file_size(file.path)));
}
