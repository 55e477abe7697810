/*
 * Checks how ticked groups or chosen files of a file table become job records with a first entry,
 * a clip count and an output path. Table builds the input with fixed times, and BuildGroupJobTable
 * or BuildFileJobTable turns it into records. The output names contain local time, so the fixture
 * sets the time zone to UTC before each test and puts the old one back afterwards. No file is
 * touched; the folders are plain strings.
 */
#include "ListJobRecords.h"

#include "GroupJobPath.h"
#include "OutsideTool.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace {

constexpr int64_t kMay1st080910 = 1714550950; // 2024-05-01 08:09:10 UTC

class ListJobRecordsTest : public testing::Test {
protected:
    void SetUp() override {
        const char* zone = std::getenv("TZ");
        // The value is copied because the pointer from getenv may become invalid once setenv
        // changes the variable. Whether it existed is kept apart, since an unset TZ and an empty
        // one mean different things.
        m_zone = zone != nullptr ? zone : "";
        m_hadZone = zone != nullptr;
        setenv("TZ", "UTC0", 1);
        // The C library takes up the new zone here; without the call the conversion to local time
        // could go on using the old one.
        tzset();
    }
    void TearDown() override {
        if (m_hadZone) {
            setenv("TZ", m_zone.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

    // Groups of the given sizes, each row two seconds after the previous one.
    static FileTable Table(const std::vector<int>& groupSizes) {
        FileTable table;
        int64_t time = kMay1st080910;
        for (size_t g = 0; g < groupSizes.size(); ++g) {
            FileTableGroupLine line;
            line.firstRow = static_cast<int>(table.rows.size());
            table.groups.push_back(line);
            for (int i = 0; i < groupSizes[g]; ++i) {
                FileTableRow row;
                row.nGroup = static_cast<int>(g);
                // The first row of each group holds its own index and the others hold 0.
                row.nFirstRow = i == 0 ? static_cast<int>(table.rows.size()) : 0;
                // The entry number is 100 above the row index, so a record that mixes up the two
                // fails the check: row 5 has entry 105. It must fit a byte, which allows 156 rows
                // at most.
                row.byEntry = static_cast<uint8_t>(100 + table.rows.size());
                row.tStart = time;
                row.tEnd = time + 2;
                row.tContStart = time;
                row.tContEnd = time + 2;
                row.entry.mask = 0x01;
                table.rows.push_back(row);
                time += 2;
            }
            // A minute's pause separates the groups, so their start times, and with them their
            // output names, differ.
            time += 60;
        }
        return table;
    }

    std::string m_zone;
    bool m_hadZone = false;
};

TEST_F(ListJobRecordsTest, TickedGroupsGiveOneRecordEachWithTheGroupsRowsAndStart) {
    FileTable table = Table({3, 2, 4});
    // Row 7 is the third of the last group, whose rows are 5 to 8. It still counts as a clip,
    // giving 4, while the seconds are 3 * 2 for each of the two groups, 12 in all.
    table.rows[7].tContEnd = 0; // a row without a length adds no time
    const ListJobTable job = BuildGroupJobTable(table, {0, 2}, "/media/Backup/");
    ASSERT_EQ(job.records.size(), 2u);
    EXPECT_EQ(job.records[0].firstEntryIndex, 0u);
    EXPECT_EQ(job.records[0].clipCount, 3u);
    EXPECT_EQ(job.records[0].lockMapIndex, 100u);
    EXPECT_EQ(job.records[1].firstEntryIndex, 5u);
    EXPECT_EQ(job.records[1].clipCount, 4u);
    EXPECT_EQ(job.records[1].lockMapIndex, 105u);
    // The record comes from group 2 but its grid row is 0, unlike the file records below, which
    // hold their row index there.
    EXPECT_EQ(job.records[1].gridRow, 0u);
    EXPECT_EQ(GroupJobOutputPath(job.records[0]), "/media/Backup/G2024-05-01-08-09-10");
    EXPECT_EQ(job.totalSeconds, 3 * 2 + 3 * 2);
    EXPECT_EQ(job.totalFiles, 7u);
    // A folder without its slash gets one.
    EXPECT_EQ(GroupJobOutputPath(BuildGroupJobTable(table, {0}, "/media/Backup").records[0]),
              "/media/Backup/G2024-05-01-08-09-10");
}

TEST_F(ListJobRecordsTest, APathThatDoesNotFitTheRecordIsRefusedNotCut) {
    const FileTable table = Table({1, 1});
    // The tail is the name of the first group, so a refused job reports the path of its first
    // record.
    const std::string tail = "G2024-05-01-08-09-10"; // 20 characters
    const struct {
        std::string folder;
        bool fits;
    } cases[] = {
        {"/" + std::string(231, 'a') + "/", true},  // 253 units and the zero
        {"/" + std::string(232, 'a') + "/", false}, // one more
        // A character outside the basic plane takes two units.
        {"/" + std::string(114, 'a') + "\xF0\x9F\x93\xB7" + std::string(115, 'b') + "/", true},
        {"/" + std::string(115, 'a') + "\xF0\x9F\x93\xB7" + std::string(115, 'b') + "/", false},
    };
    // Lengths count UTF-16 units, not bytes. In the third case 1 + 114 + 2 + 115 + 1 gives 233,
    // and the tail brings it to 253, which fits; one more letter makes 254 and is refused. The
    // character itself is four bytes long, so counting bytes would refuse both.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder.size());
        const ListJobTable job = BuildGroupJobTable(table, {0, 1}, c.folder);
        // A refusal leaves no records at all, so a job cannot run for part of the groups.
        EXPECT_EQ(job.records.empty(), !c.fits);
        EXPECT_EQ(job.pathTooLong.empty(), c.fits);
        if (c.fits) {
            EXPECT_EQ(GroupJobOutputPath(job.records[0]), c.folder + tail);
        } else {
            EXPECT_EQ(job.pathTooLong, c.folder + tail);
        }
    }
}

TEST_F(ListJobRecordsTest, ChosenFilesMergeWhenConsecutiveUnlessKeptApart) {
    const FileTable table = Table({10, 8});
    // Rows 12, 13 and 14 follow each other and become one record of three clips; 15 is missing, so
    // 16 starts a second one. Four rows of 2 s give the 8 seconds.
    const ListJobTable merged = BuildFileJobTable(table, {12, 13, 14, 16}, "/b/", false);
    ASSERT_EQ(merged.records.size(), 2u);
    EXPECT_EQ(merged.records[0].firstEntryIndex, 12u);
    EXPECT_EQ(merged.records[0].clipCount, 3u);
    EXPECT_EQ(merged.records[1].firstEntryIndex, 16u);
    EXPECT_EQ(merged.records[1].clipCount, 1u);
    EXPECT_EQ(GroupJobOutputPath(merged.records[1]),
              "/b/" + FormatLocalTime(table.rows[16].tStart, "F%Y-%m-%d-%H-%M-%S"));
    EXPECT_EQ(merged.totalFiles, 4u);
    EXPECT_EQ(merged.totalSeconds, 8.0);

    // With the last argument true, the neighbours 3 and 4 stay two records, each with its own row
    // and entry number.
    const ListJobTable apart = BuildFileJobTable(table, {3, 4}, "/b/", true);
    ASSERT_EQ(apart.records.size(), 2u);
    EXPECT_EQ(apart.records[1].firstEntryIndex, 4u);
    EXPECT_EQ(apart.records[1].clipCount, 1u);
    EXPECT_EQ(apart.records[1].gridRow, 4u);
    EXPECT_EQ(apart.records[1].lockMapIndex, 104u);
}

} // namespace
