/*
 * Feeds hand-made file heads to BuildFileTable and checks how the rows fall into groups, which
 * texts the group lines carry and how odd input ends up. Entry places a file by an offset in
 * seconds, so the gap between two files can be read from the arguments of a case. The
 * parameterised cases compare the group number of each row, while the later tests look at single
 * fields of the finished table. Each test builds its own table, so their order does not matter.
 */
#include "FileTable.h"

#include "core/TimeValues.h"

#include <gtest/gtest.h>

namespace {

// An entry of `frames` frames at `fps`, starting `second` seconds after 2024-05-17 10:30:00.
FileTableSource Entry(int second, uint32_t frames, uint8_t fps = 10, uint8_t lock = 0, uint8_t noFrames = 0,
                      uint8_t mask = kChannelMaskMain, uint8_t kind = 0) {
    FileTableSource source;
    // The offset is added to a time count and turned back into date bytes, so it carries into
    // minutes and hours: second 300 becomes 10:35:00. Added to the seconds byte directly, it would
    // give invalid dates from 60 on.
    DateBytes date{24, 5, 17, 10, 30, 0};
    int64_t start = DateBytesToTime(date) + second;
    TimeToDateBytes(start, date);
    auto& head = source.head;
    head[KVFileInfo::kHeadResolution] = 2;
    head[KVFileInfo::kHeadFrameRate] = fps;
    head[KVFileInfo::kHeadStart + 0] = date.year;
    head[KVFileInfo::kHeadStart + 1] = date.month;
    head[KVFileInfo::kHeadStart + 2] = date.day;
    head[KVFileInfo::kHeadStart + 3] = date.hour;
    head[KVFileInfo::kHeadStart + 4] = date.minute;
    head[KVFileInfo::kHeadStart + 5] = date.second;
    head[KVFileInfo::kHeadSizeMiB] = 3;
    head[KVFileInfo::kHeadLockFlags] = lock;
    head[24] = kind;
    // The frame count is stored low byte first and keeps 16 bits: 300 would become 44 and 1.
    head[KVFileInfo::kHeadFrameCount] = static_cast<uint8_t>(frames);
    head[KVFileInfo::kHeadFrameCount + 1] = static_cast<uint8_t>(frames >> 8);
    source.entry.mask = mask;
    for (auto& file : source.entry.file) {
        // The head is copied before the no-frames byte is set, since the copy would overwrite it.
        // The shared head keeps its default there, so the mark sits in the channel heads alone.
        file.head = head;
        file.head[KVFileInfo::kHeadNoFrames] = noFrames;
        // With a path in every source file, the check for empty row paths in the last test has
        // something to detect.
        file.path = "/somewhere/clip.avi";
    }
    return source;
}

std::vector<int> Groups(const FileTable& table) {
    std::vector<int> groups;
    for (const FileTableRow& row : table.rows) {
        groups.push_back(row.nGroup);
    }
    return groups;
}

// The expected groups hold one number per row, not per entry: an entry with mask 0 yields no row,
// so three entries can expect {0, 0}.
struct GroupingCase {
    const char* name;
    std::vector<FileTableSource> entries;
    std::vector<int> groups;
};

// GoogleTest takes letters and digits in a parameter name and wants it unique within the suite,
// which limits what a case may be called.
std::string CaseName(const ::testing::TestParamInfo<GroupingCase>& testCase) {
    return testCase.param.name;
}

class FileTableGrouping : public ::testing::TestWithParam<GroupingCase> {};

TEST_P(FileTableGrouping, SplitsRowsIntoGroups) {
    const FileTable table = BuildFileTable(GetParam().entries);
    EXPECT_EQ(Groups(table), GetParam().groups);
    // Group numbers count up from 0 without holes, so the last row's number plus one is the group
    // count: {0, 1, 1} means 2. The empty case is handled apart because back() needs an element.
    EXPECT_EQ(table.groups.size(),
              static_cast<size_t>(GetParam().groups.empty() ? 0 : GetParam().groups.back() + 1));
}

// 100 frames at 10 fps last 10 s: the next file at +12 leaves a gap of 2, at +13 a gap of 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileTableGrouping,
    ::testing::Values(
        GroupingCase{"GapOfTwoJoins", {Entry(0, 100), Entry(12, 100)}, {0, 0}},
        GroupingCase{"GapOfThreeSplits", {Entry(0, 100), Entry(13, 100)}, {0, 1}},
        GroupingCase{"OverlapJoins", {Entry(0, 100), Entry(5, 100)}, {0, 0}},
        // 105 frames leave a fraction: one second less of gap counts.
        GroupingCase{"FractionTakesASecond", {Entry(0, 105), Entry(13, 100)}, {0, 0}},
        GroupingCase{"ZeroFramesEndsAGroup", {Entry(0, 0), Entry(1, 100)}, {0, 1}},
        GroupingCase{"DamagedBegins", {Entry(0, 100), Entry(10, 100, 10, 0, 1), Entry(20, 100)}, {0, 1, 1}},
        GroupingCase{"LockChangeSplits",
                     {Entry(0, 100), Entry(10, 100, 10, 0x02), Entry(20, 100, 10, 0x08)},
                     {0, 1, 1}},
        GroupingCase{"KindChangeSplits", {Entry(0, 100), Entry(10, 100, 10, 0, 0, 1, 7)}, {0, 1}},
        GroupingCase{"EntryWithoutChannelsIsPassedOver",
                     {Entry(0, 100), Entry(10, 100, 10, 0, 0, 0), Entry(10, 100)},
                     {0, 0}},
        GroupingCase{"Empty", {}, {}}),
    CaseName);

TEST(FileTableTest, GroupLinesCarryTheirTexts) {
    // Four entries give four groups: a locked one, a damaged one with two channels, one of zero
    // frames, and one behind it that has to start afresh.
    const FileTable table = BuildFileTable(
        {Entry(0, 100, 10, 0x02), Entry(100, 100, 10, 0, 1, 3), Entry(200, 0), Entry(300, 100)});
    ASSERT_EQ(table.groups.size(), 4u);
    EXPECT_EQ(table.groups[0].id, "001 -Locked");
    EXPECT_EQ(table.groups[0].image, 1);
    EXPECT_EQ(table.groups[0].resolution, "VGA");
    // 100 frames at 10 fps are 10 s; the size is the 3 that Entry writes into each head.
    EXPECT_EQ(table.groups[0].length, "00:00:10");
    EXPECT_EQ(table.groups[0].size, "3 MB");
    EXPECT_EQ(table.groups[1].id, "002 -Damaged");
    EXPECT_EQ(table.groups[1].resolution, "2CH");
    // A group whose end is 0 lies before its start: both columns stay empty.
    EXPECT_EQ(table.groups[2].length, "");
    EXPECT_EQ(table.groups[2].size, "");
    EXPECT_EQ(table.groups[3].startTime, "2024/05/17 10:35:00");
    // Each group has a single row here, so the fourth row is the first row of its own group.
    EXPECT_EQ(table.rows.back().nFirstRow, 3);
}

TEST(FileTableTest, ContinuousTimesNeverDriftBack) {
    // 105 frames at 10 fps last 10.5 s, yet the next file starts 10 s later, so the halves add up
    // across the group. The continuous start may step ahead of the previous end by one second or
    // none, but not behind it.
    const FileTable table = BuildFileTable({Entry(0, 105), Entry(10, 105), Entry(20, 100)});
    ASSERT_EQ(table.rows.size(), 3u);
    EXPECT_EQ(table.rows[1].tContStart, table.rows[0].tContEnd + 1);
    EXPECT_EQ(table.rows[2].tContStart, table.rows[1].tContEnd + 0);
    EXPECT_EQ(table.rows[1].nFirstRow, 0);
    EXPECT_EQ(table.FirstRowOfGroup(0), 0);
    EXPECT_EQ(table.GroupOfRow(2), 0);
    // Row 3 is one past the end and gives -1 instead of a group.
    EXPECT_EQ(table.GroupOfRow(3), -1);
}

TEST(FileTableTest, FrameRateZeroIsDamagedNotDividedBy) {
    // A rate of zero leaves no length to compute: the row stays in the table, counts as damaged
    // and has an end of 0.
    const FileTable table = BuildFileTable({Entry(0, 100, 0)});
    ASSERT_EQ(table.rows.size(), 1u);
    EXPECT_TRUE(table.rows[0].IsDamaged());
    EXPECT_EQ(table.rows[0].tEnd, 0);
}

TEST(FileTableTest, MoreEntriesThanRowsAreCutNotWrittenPast) {
    std::vector<FileTableSource> entries;
    for (int i = 0; i < 300; ++i) {
        // Each file lasts exactly the 10 s up to the next one, so the entries follow on without a
        // gap and the row limit is what ends the table.
        entries.push_back(Entry(i * 10, 100));
    }
    const FileTable table = BuildFileTable(entries);
    EXPECT_EQ(table.rows.size(), FileTable::kMaxRows);
    EXPECT_TRUE(table.cut);
    for (const FileTableRow& row : table.rows) {
        EXPECT_TRUE(row.entry.file[0].path.empty());
    }
}

} // namespace
