/*
 * Checks card formatting from its arithmetic up to whole cards. Geometry, clip counts and the
 * program copy's cluster chain are tested as plain functions; after that CDiskSystem formats
 * in-memory cards and the tests read the bytes back. The card hands the tools its opener and
 * records writes, transfers and partition rereads, which shows what was touched and lets a chosen
 * write fail. The last test turns a card back into one plain FAT32 volume.
 */
#include "BlockDevices.h"
#include "CDiskSystem.h"
#include "CardClipTable.h"
#include "CardImage.h"
#include "CardLayout.h"
#include "Fat32Volume.h"
#include "MemoryCardDevice.h"
#include "ProgramCopyEntries.h"
#include "UtcOffset.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

namespace {

// The context must be the vector handed over together with this callback. Each report is appended,
// so a test can check the number and order of reports as well as the last value.
void RecordProgress(void* context, int percent) {
    static_cast<std::vector<int>*>(context)->push_back(percent);
}

// A small stand-in for the program file, with a pattern that shows misplaced bytes.
std::vector<uint8_t> WriteProgramFile(const ScratchFile& file, size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a test hands its path to the tools.
    std::ofstream(file.path(), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Returns the raw 32 bits of an entry, without masking the top four that FAT32 reserves. The 4ull
// factor keeps the offset calculation in 64 bits.
uint32_t FatEntry32(const MemoryCard& card, uint64_t fatAddress, uint32_t entry) {
    return card::GetU32(card.Bytes(fatAddress + 4ull * entry, 4).data());
}

} // namespace

TEST(Fat32Plan, SixteenGigabyteCardGetsTheRecordersPartition) {
    Fat32Plan plan;
    ASSERT_TRUE(PlanFat32(31116288, Fat32Mode::RecorderPartition, plan));
    EXPECT_EQ(plan.geometry.sectorsPerTrack, 32);
    EXPECT_EQ(plan.geometry.heads, 128);
    EXPECT_EQ(plan.geometry.cylinders, 7340);
    // Whole cylinders count: 7340 * 128 * 32 = 30064640. The partition has 31116288 - 0x100000 =
    // 30067712 sectors, and the 3072 left over do not fill another cylinder of 4096.
    EXPECT_EQ(plan.totalSectors, 30064640u);
    EXPECT_EQ(plan.fatSectors, 3671u);
    // The reserved area pads the single FAT up to a cluster boundary: 41 + 3671 = 3712 = 58 * 64.
    EXPECT_EQ(plan.reservedSectors, 41u);
    EXPECT_EQ(plan.DataStart(), 3712u);
    EXPECT_EQ(plan.firstSector * 512 + plan.DataStart() * 512ull, 0x201D0000u);
    // (30064640 - 3712) / 64 gives 469702 clusters. One is the root directory, and the rest hold
    // 114 whole clips of 4096 clusters.
    EXPECT_EQ(CardClipCount(plan.DataClusters()), 114u);

    // Whole-card mode: 4 KiB clusters, two FATs, data on a cluster boundary.
    ASSERT_TRUE(PlanFat32(0x400001, Fat32Mode::WholeCard, plan));
    EXPECT_EQ(plan.sectorsPerCluster, 8);
    EXPECT_EQ(plan.fatCount, 2);
    EXPECT_EQ(plan.DataStart() % 8, 0u);
    EXPECT_GE(plan.reservedSectors, 8u);
}

// The limit of 0x8000000 sectors applies to the volume, not to the card. The recorder's partition
// starts at sector 0x100000, so in that mode the card may be larger by that amount.
TEST(Fat32Plan, VolumesBeyondTheGeometryTableAreRefused) {
    Fat32Plan plan;
    EXPECT_TRUE(PlanFat32(0x100000 + 0x8000000, Fat32Mode::RecorderPartition, plan));
    EXPECT_FALSE(PlanFat32(0x100000 + 0x8000001, Fat32Mode::RecorderPartition, plan));
    EXPECT_TRUE(PlanFat32(0x8000000, Fat32Mode::WholeCard, plan));
    EXPECT_FALSE(PlanFat32(0x8000001, Fat32Mode::WholeCard, plan));
    // The card ends where the partition would begin, which leaves no sectors for it.
    EXPECT_FALSE(PlanFat32(0x100000, Fat32Mode::RecorderPartition, plan));
}

TEST(CardClipCount, LastClipEndsInsideTheDataAreaAndTheTableHoldsAtMost256) {
    struct Case {
        uint32_t clusters;
        uint32_t clips;
    } cases[] = {
        {4096, 0},           // cluster 2 is the root: one clip needs 4097 clusters
        {4097, 1},           //
        {4096 * 59, 58},     // an exact multiple leaves the last clip one cluster short
        {4096 * 59 + 1, 59}, //
        {4096 * 300, 256},   // capped before the lock map
    };
    for (const Case& c : cases) {
        const uint32_t n = CardClipCount(c.clusters);
        EXPECT_EQ(n, c.clips) << c.clusters;
        if (n > 0) {
            // Cluster numbers start at 2, so the last valid one is clusters + 1. With 4097
            // clusters, clip 1 covers 3 to 4098 and ends exactly there.
            EXPECT_LE(card::ClipFirstCluster(n) + card::kClustersPerClip - 1, c.clusters + 1);
        }
    }
}

TEST(ProgramCopy, ChainAndEntriesOfAnExample) {
    const uint32_t size = 811520;
    const uint32_t clusters = ProgramCopyClusters(size);
    // A cluster is 64 * 512 = 32768 bytes, and 811520 / 32768 is a little under 24.8, so 25 are
    // needed.
    EXPECT_EQ(clusters, 25u);
    std::vector<uint8_t> fat(512, 0);
    ASSERT_TRUE(ChainProgramCopy(fat.data(), fat.size(), clusters));
    // The chain takes clusters 2 to 26. Entries 2 to 25 point to their successor, and entry 26, at
    // byte 52, carries the end mark.
    for (uint32_t k = 2; k <= 25; ++k) {
        EXPECT_EQ(card::GetU16(fat.data() + 2 * k), k + 1);
    }
    EXPECT_EQ(card::GetU16(fat.data() + 52), 0xFFFF);
    EXPECT_EQ(card::GetU16(fat.data() + 54), 0);
    // 52 bytes stop just before entry 26, so the chain does not fit and must be refused.
    EXPECT_FALSE(ChainProgramCopy(fat.data(), 52, clusters));

    std::tm local{};
    local.tm_year = 2026 - 1900;
    // tm_mon counts from 0, so 11 is December and appears as 12 in the FAT date.
    local.tm_mon = 11;
    local.tm_mday = 21;
    local.tm_hour = 13;
    local.tm_min = 45;
    local.tm_sec = 59;
    // FAT times have a resolution of two seconds, so 59 is stored as 29.
    EXPECT_EQ(FatTime(local), 13 * 2048 + 45 * 32 + 29);
    EXPECT_EQ(FatDate(local), (2026 - 1980) * 512 + 12 * 32 + 21);
}

// One card size with its expected outcome. The error is the value FormatCard leaves in its last
// argument, and clips is compared for successful formats alone.
struct FormatCase {
    const char* name;
    uint64_t sectors;
    bool ok;
    int error;
    uint32_t clips;
};

// googletest finds this overload and prints the case by name instead of dumping the bytes of the
// struct.
void PrintTo(const FormatCase& c, std::ostream* out) {
    *out << c.name;
}

class CardFormatSizes : public testing::TestWithParam<FormatCase> {};

// Formats a card of the given size and checks each region it should have written. A refused size
// must leave the card without a write and the callback without a call.
TEST_P(CardFormatSizes, FormatsIntoTheRecordersLayout) {
    const FormatCase& c = GetParam();
    MemoryCard memory(c.sectors * 512);
    CDiskSystem tools(memory.Opener());
    ScratchFile programFile("tbk-program");
    const std::vector<uint8_t> program = WriteProgramFile(programFile, 811000);
    tools.SetProgramPath(programFile.path());
    const std::vector<uint8_t> head = card::BuildCardHeadImage();
    const std::vector<uint8_t> headBefore = head;
    std::vector<int> progress;
    // 99 is no expected result, so an error value that FormatCard never stores shows up.
    int error = 99;

    EXPECT_EQ(tools.FormatCard("card", head.data(), head.size(), RecordProgress, &progress, &error), c.ok);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(head, headBefore);
    if (!c.ok) {
        EXPECT_EQ(memory.writes, 0);
        EXPECT_TRUE(progress.empty());
        return;
    }
    ASSERT_EQ(tools.ClipCount(), c.clips);

    // Head image with the partition's sector count patched.
    std::vector<uint8_t> written = memory.Bytes(0, head.size());
    EXPECT_EQ(card::GetU32(written.data() + 0x1CA), static_cast<uint32_t>(c.sectors - 4));
    // 0x1CA is the sector count in the first partition entry, 12 bytes after 0x1BE. Putting the
    // head image's own value back lets the comparison below cover the partition table too.
    card::PutU32(written.data() + 0x1CA, 0x00EEF3FC);
    written.resize(0x10820); // up to the program copy's root entries
    // The comparison stops at 0xC04, because partition 1's FAT starts at 0xC00 and its first two
    // 16-bit entries fill four bytes. The program copy's chain follows and differs from the head
    // image.
    EXPECT_TRUE(std::equal(written.begin(), written.begin() + 0xC04, head.begin()));

    // Partition 2: complete boot sector, table, marker, settings, chains.
    card::KvfsLayout layout;
    ASSERT_TRUE(card::ComputeKvfsLayout(c.sectors, layout));
    const std::vector<uint8_t> boot = memory.Bytes(card::kPartition2Offset, 512);
    // Bytes 88 and 89 carry the format mark: 0xB4 for a finished format, while 0xB2 stays behind
    // when there is no program copy.
    EXPECT_EQ(boot[88], 0xB4);
    EXPECT_EQ(boot[89], 0x02);
    EXPECT_EQ(boot[13], 64);
    EXPECT_EQ(boot[510], 0x55);
    EXPECT_EQ(card::LocateRootClusterOffset(boot.data()), uint64_t{layout.dataStartSector} * 512);
    const uint64_t root = layout.RootClusterAddress();
    // Root cluster: 256 slots of 32 bytes up to 0x2000, a zero sector, the marker sector at 0x2200
    // and the settings sector at 0x2400.
    const std::vector<uint8_t> table = memory.Bytes(root, 0x2600);
    for (uint32_t n = 1; n <= card::kTableSlots; ++n) {
        const uint8_t* entry = table.data() + (n - 1) * 32;
        if (n <= c.clips) {
            // Eight characters and the terminator that snprintf adds; the comparison covers the
            // eight.
            char name[9];
            std::snprintf(name, sizeof name, "PICT%04u", n);
            EXPECT_EQ(std::memcmp(entry, name, 8), 0);
        } else {
            EXPECT_EQ(entry[0], 0) << n;
        }
    }
    EXPECT_TRUE(
        std::all_of(table.begin() + 0x2000, table.begin() + 0x2200, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(std::memcmp(table.data() + 0x2200, card::BuildMarkerSector(c.sectors).data(), 512), 0);
    EXPECT_EQ(table[0x2400 + 40], 'U');
    EXPECT_EQ(static_cast<int8_t>(table[0x2400 + 41]), GetUtcOffsetHours());
    EXPECT_TRUE(
        std::all_of(table.begin() + 0x2400, table.begin() + 0x2400 + 32, [](uint8_t b) { return b == 0; }));

    const uint64_t fat = card::kPartition2Offset + uint64_t{layout.reservedSectors} * 512;
    // The root directory occupies cluster 2 alone, so its entry is an end mark at once.
    EXPECT_EQ(FatEntry32(memory, fat, 2), 0x0FFFFFFFu);
    const uint32_t lastCluster = card::ClipFirstCluster(c.clips) + card::kClustersPerClip - 1;
    // Clip 1 covers clusters 3 to 4098 and clip 2 starts at 4099, so one chain ends where the next
    // begins. The cluster after the last clip must stay free.
    EXPECT_EQ(FatEntry32(memory, fat, 4098), c.clips > 1 ? 0x0FFFFFFFu : 0u);
    EXPECT_EQ(FatEntry32(memory, fat, 4099), c.clips > 1 ? 4100u : 0u);
    EXPECT_EQ(FatEntry32(memory, fat, lastCluster), 0x0FFFFFFFu);
    EXPECT_EQ(FatEntry32(memory, fat, lastCluster + 1), 0u);
    // The last clip ends inside the volume.
    EXPECT_LE(card::ClusterAddress(root, lastCluster + 1),
              card::kPartition2Offset + uint64_t{layout.totalSectors} * 512);

    // Firmware headers blank, program copy on partition 1.
    EXPECT_EQ(memory.Bytes(card::kFirmwareArea1, 512), std::vector<uint8_t>(512, 0xFF));
    EXPECT_EQ(memory.Bytes(card::kFirmwareArea2, 512), std::vector<uint8_t>(512, 0xFF));
    EXPECT_EQ(memory.Bytes(card::kPartition1DataOffset, program.size()), program);
    // 0x60 is the fourth 32-byte root entry and 28 the offset of its size field. The size is
    // rounded up to whole sectors: 811000 becomes 1584 * 512 = 811008.
    EXPECT_EQ(card::GetU32(memory.Bytes(card::kPartition1RootOffset + 0x60 + 28, 4).data()), 811008u);

    // Progress: 5, one value per clip up to 98, then 100.
    ASSERT_EQ(progress.size(), c.clips + 2);
    EXPECT_EQ(progress.front(), 5);
    EXPECT_EQ(progress.back(), 100);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // The last clip's report comes just before the final 100, and rounding may leave it at 97 or
    // 98.
    EXPECT_GE(progress[progress.size() - 2], 97);
    EXPECT_LE(progress[progress.size() - 2], 98);
}

// The first and last cases are refused with different codes. At 0x400001 sectors the partition
// holds 49152 clusters, exactly 12 * 4096, but boot area, FAT and root take some, which leaves 11
// clips. At 0x5000000 there is room for more than 300, so the table's limit applies.
INSTANTIATE_TEST_SUITE_P(Sizes, CardFormatSizes,
                         testing::Values(FormatCase{"AtTheTwoGigabyteLimit", 0x400000, false, -8, 0},
                                         FormatCase{"OneSectorAbove", 0x400001, true, 0, 11},
                                         FormatCase{"EightGigabytes", 0x1000000, true, 0, 59},
                                         FormatCase{"FortyGigabytesCappedAt256", 0x5000000, true, 0, 256},
                                         FormatCase{"BeyondTheGeometryTable", 0x100000 + 0x8000001ull, false,
                                                    -1, 0}),
                         [](const testing::TestParamInfo<FormatCase>& param) { return param.param.name; });

// A first run without faults counts the writes of a format. The loop then repeats the same format
// once per write and lets that one fail, so a result ignored at one place in the formatter is
// caught.
TEST(CardFormatter, EveryFailedWriteFailsTheFormat) {
    ScratchFile programFile("tbk-program");
    WriteProgramFile(programFile, 5000);
    const std::vector<uint8_t> head = card::BuildCardHeadImage();

    MemoryCard reference(0x400001ull * 512);
    CDiskSystem referenceTools(reference.Opener());
    referenceTools.SetProgramPath(programFile.path());
    int error = 0;
    ASSERT_TRUE(referenceTools.FormatCard("card", head.data(), head.size(), nullptr, nullptr, &error));
    const int writes = reference.writes;
    // Guards against a count so low that the loop below would prove little.
    ASSERT_GT(writes, 10);

    for (int failing = 0; failing < writes; ++failing) {
        MemoryCard memory(0x400001ull * 512);
        memory.failWriteNumber = failing;
        CDiskSystem tools(memory.Opener());
        tools.SetProgramPath(programFile.path());
        error = 0;
        EXPECT_FALSE(tools.FormatCard("card", head.data(), head.size(), nullptr, nullptr, &error)) << failing;
        EXPECT_EQ(error, -1) << failing;
        EXPECT_FALSE(tools.LastError().empty());
    }
}

TEST(CardFormatter, WithoutAProgramCopyTheFormatSucceedsAndStaysMarkedFilling) {
    MemoryCard memory(0x400001ull * 512);
    CDiskSystem tools(memory.Opener());
    tools.SetProgramPath("/nonexistent/tbk-program");
    const std::vector<uint8_t> head = card::BuildCardHeadImage();
    int error = 99;
    ASSERT_TRUE(tools.FormatCard("card", head.data(), head.size(), nullptr, nullptr, &error));
    EXPECT_EQ(error, 0);
    // 0xB2 here instead of the finished mark 0xB4. A missing program file is no error, so this
    // mark and the empty root entry below are what tell the two outcomes apart.
    EXPECT_EQ(memory.Bytes(card::kPartition2Offset + 88, 2), (std::vector<uint8_t>{0xB2, 0x02}));
    EXPECT_EQ(memory.Bytes(card::kPartition1RootOffset + 32, 32), std::vector<uint8_t>(32, 0));
    EXPECT_EQ(memory.partitionRereads, 1) << "the new volumes show without re-inserting the card";
}

TEST(CardFormatter, TheProgramCopyStaysInsidePartitionOne) {
    // A head image of the MBR alone leaves the card's old partition-1 boot sector in
    // place; this one puts its FATs, root and data far behind partition 1.
    MemoryCard memory(0x1000000ull * 512);
    // The fields form a valid-looking FAT16 boot sector. 65535 reserved sectors and 16 FATs of
    // 65535 sectors make 1114095, so its root directory would start 0x21FFDE00 bytes into
    // partition 1's volume, well inside partition 2.
    uint8_t boot[512] = {};
    card::PutU16(boot + 11, 512);
    boot[13] = 64;
    card::PutU16(boot + 14, 0xFFFF);
    boot[16] = 16;
    card::PutU16(boot + 17, 512);
    card::PutU16(boot + 22, 0xFFFF);
    card::PutU32(boot + 32, 0xFFFFFFFF);
    std::memcpy(boot + 54, "FAT16   ", 8);
    boot[510] = 0x55;
    boot[511] = 0xAA;
    ASSERT_TRUE(memory.Write(card::kPartition1Offset, boot, sizeof boot));
    CDiskSystem tools(memory.Opener());
    ScratchFile programFile("tbk-program");
    WriteProgramFile(programFile, 70000);
    tools.SetProgramPath(programFile.path());
    const std::vector<uint8_t> head = card::BuildCardHeadImage();
    // The boot sector was written by the test itself and must not count among the formatter's
    // transfers.
    memory.transfers.clear();
    int error = 99;
    // A length of 512 passes the MBR alone, so the prepared boot sector stays on the card.
    ASSERT_TRUE(tools.FormatCard("card", head.data(), 512, nullptr, nullptr, &error));
    // Nothing lands between partition 1 and the firmware areas, nor between the
    // partition-2 head (root cluster and clip 1 before 0x20400000) and clip 2.
    for (const MemoryCard::Transfer& t : memory.transfers) {
        if (t.write) {
            // Both conditions are overlap tests on half-open ranges, so a write that starts before
            // a gap and reaches into it is caught as well.
            EXPECT_FALSE(t.position < 0x28000000 && t.position + t.bytes > 0x20400000)
                << std::hex << t.position;
            EXPECT_FALSE(t.position < card::kFirmwareArea1 && t.position + t.bytes > card::kPartition1End)
                << std::hex << t.position;
        }
    }
    // The program copy is left out rather than written to a wrong place: the format still
    // succeeds, but the mark stays at filling.
    EXPECT_EQ(memory.Bytes(card::kPartition2Offset + 88, 2), (std::vector<uint8_t>{0xB2, 0x02}));
}

TEST(CardFormatter, RefusesAMissingOrOversizedHeadImage) {
    MemoryCard memory(0x400001ull * 512);
    CDiskSystem tools(memory.Opener());
    std::vector<uint8_t> head = card::BuildCardHeadImage();
    int error = 0;
    EXPECT_FALSE(tools.FormatCard("card", nullptr, 0, nullptr, nullptr, &error));
    // One sector longer than the full head image, which is already too long.
    head.resize(head.size() + 512);
    EXPECT_FALSE(tools.FormatCard("card", head.data(), head.size(), nullptr, nullptr, &error));
    EXPECT_EQ(error, -1);
    EXPECT_EQ(memory.writes, 0);
}

TEST(CardToolDevice, DestructiveAccessRefusesWhatIsNotACard) {
    // A character device is neither a card nor an image.
    CardOpenResult opened = OpenCardToolDevice("/dev/null", CardAccess::ReadWrite);
    EXPECT_FALSE(opened.device);
    EXPECT_FALSE(opened.error.empty());
    // Disks that are not removable are refused by PrepareCardForWriting (tested over
    // tables of its own with the block devices).

    MemoryCard memory(0x400001ull * 512);
    // This opener lets read access through and refuses write access, so the format gets as far as
    // asking for the card to write to. The opener's message must reach LastError unchanged.
    CDiskSystem tools([](const std::string& path, CardAccess access) {
        return access == CardAccess::ReadOnly ? OpenCardToolDevice(path, access)
                                              : CardOpenResult{nullptr, false, "refused for the test"};
    });
    // The image has to exist and hold a card, otherwise the read-only open could fail first with a
    // different message.
    ScratchFile image("tbk-refused");
    ASSERT_TRUE(WriteCardImage(image.path(), CardImageOptions{}));
    const std::vector<uint8_t> head = card::BuildCardHeadImage();
    int error = 0;
    EXPECT_FALSE(tools.FormatCard(image.string(), head.data(), head.size(), nullptr, nullptr, &error));
    EXPECT_EQ(tools.LastError(), "refused for the test");
}

TEST(CardPcFormat, RefusesCardsWithoutGeometryAndReportsFailedWrites) {
    // One sector more than the geometry table covers.
    MemoryCard huge(0x8000001ull * 512);
    CDiskSystem hugeTools(huge.Opener());
    EXPECT_FALSE(hugeTools.RestorePcFormat("card", nullptr, nullptr));
    EXPECT_EQ(huge.writes, 0);

    // Any card size is restored, also one the recorder's tools refuse.
    MemoryCard small(0x200000ull * 512);
    CDiskSystem smallTools(small.Opener());
    EXPECT_TRUE(smallTools.RestorePcFormat("card", nullptr, nullptr));
    const std::vector<uint8_t> boot = small.Bytes(0, 512);
    EXPECT_EQ(std::memcmp(boot.data() + 82, "FAT32   ", 8), 0);
    EXPECT_EQ(boot[13], 8);
    EXPECT_EQ(boot[510], 0x55);
    EXPECT_EQ(small.partitionRereads, 1) << "the new volume shows without re-inserting the card";
    // The fault-free run above gives the number of writes for the loop, which fails every seventh
    // one, starting with the first.
    const int writes = small.writes;

    for (int failing = 0; failing < writes; failing += 7) {
        MemoryCard memory(0x200000ull * 512);
        memory.failWriteNumber = failing;
        CDiskSystem tools(memory.Opener());
        std::vector<int> progress;
        EXPECT_FALSE(tools.RestorePcFormat("card", RecordProgress, &progress)) << failing;
        // A report of 100 means finished, so it must not appear when a write failed.
        EXPECT_TRUE(progress.empty() || progress.back() < 100) << failing;
    }
}
