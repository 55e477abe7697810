/*
 * Pins down the card layout: the head image byte by byte, the geometry and cluster arithmetic for
 * a 16 GB card, and the FAT chains in a written image file. Partition 1 is then given to fsck.fat
 * and mdir as outside judges. A small shell helper runs them and collects exit status and output,
 * so both must be installed for the last test.
 */
#include "CardLayout.h"

#include "CardImage.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/wait.h>

using namespace card;

namespace {

// Runs a command line built from paths the test made; returns its exit status
// and its output.
int RunTool(const std::string& command, std::string& output) {
    output.clear();
    // Error output is merged into the same stream, so complaints end up in the text that the tests
    // inspect and print.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    char buffer[512];
    // Reads until the command closes its output. A line longer than the buffer arrives in several
    // pieces, which are simply joined.
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        output += buffer;
    }
    const int status = ::pclose(pipe);
    // A command ended by a signal has no exit status and gives -1, which no normal exit can
    // produce.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool HaveTool(const char* name) {
    std::string ignored;
    // popen runs the line through the shell, whose built-in "command -v" returns 0 when the name
    // is found.
    return RunTool(std::string("command -v ") + name, ignored) == 0;
}

// The head keeps "NO NAME" in its boot sector beside the "DR_DISK" label entry;
// fsck.fat remarks on that and on nothing else.
bool OnlyLabelRemark(const std::string& output) {
    const char* const benign[] = {"fsck.fat ", "There is no label in boot sector",
                                  "Auto-copying volume label", "Leaving filesystem unchanged", " files, "};
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        // The last line may lack a newline. It then ends at the end of the text, and start moves
        // past it, which ends the loop.
        end = end == std::string::npos ? output.size() : end;
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        // Blank lines pass; any other line must contain one of the listed texts, or the whole
        // output is refused.
        bool known = line.find_first_not_of(" \t") == std::string::npos;
        for (const char* text : benign) {
            known = known || line.find(text) != std::string::npos;
        }
        if (!known) {
            return false;
        }
    }
    return true;
}

} // namespace

TEST(CardLayout, HeadImageHoldsExactlyTheListedBytes) {
    const std::vector<uint8_t> image = BuildCardHeadImage();
    // 83968 is 0x14800: the root directory at 0x10800 with its 512 entries of 32 bytes adds
    // 0x4000. Each FAT has 63 sectors, 0x7E00 bytes, which leads from 0xC00 to 0x8A00 and on to
    // 0x10800.
    ASSERT_EQ(image.size(), 83968u);
    const std::map<size_t, std::vector<uint8_t>> expected = {
        {0x1BE, {0x80, 0x01, 0x01, 0x00, 0x0B, 0x83, 0x3F, 0xA5, 4, 0, 0, 0, 0xFC, 0xF3, 0xEE, 0x00}},
        {0x1FE, {0x55, 0xAA}},
        {0x800, {0xEB, 0x3C, 0x90, 'K', 'V',  'F',  'A',  'T', 0,   0,   0,   0x00, 0x02, 64,  2,   0,
                 2,    0x00, 0x02, 0,   0,    0xF8, 63,   0,   63,  0,   128, 0,    4,    0,   0,   0,
                 0xE0, 0xBF, 0x0F, 0,   0x80, 0,    0x29, 0,   0,   0,   0,   'N',  'O',  ' ', 'N', 'A',
                 'M',  'E',  ' ',  ' ', ' ',  ' ',  'F',  'A', 'T', '1', '6', ' ',  ' ',  ' '}},
        {0x9FE, {0x55, 0xAA}},
        {0xC00, {0xF8, 0xFF, 0xFF, 0xFF}},
        {0x8A00, {0xF8, 0xFF, 0xFF, 0xFF}},
        {0x10800, {'D', 'R', '_', 'D', 'I', 'S', 'K', ' ', ' ', ' ', ' ', 0x08}},
    };
    // All bytes outside the list must be zero, so a stray value anywhere in the head image fails
    // the comparison.
    std::vector<uint8_t> rebuilt(image.size(), 0);
    for (const auto& [offset, bytes] : expected) {
        std::memcpy(rebuilt.data() + offset, bytes.data(), bytes.size());
    }
    EXPECT_EQ(image, rebuilt);
}

TEST(CardLayout, SixteenGigabyteCardAndTableValues) {
    KvfsLayout layout;
    ASSERT_TRUE(ComputeKvfsLayout(31116288, layout));
    EXPECT_EQ(layout.partitionSectors, 30067712u);
    EXPECT_EQ(layout.geometry.sectorsPerTrack, 32);
    EXPECT_EQ(layout.geometry.heads, 128);
    // 30067712 / (128 * 32) is 7340.75, and the incomplete cylinder is dropped, so totalSectors is
    // smaller than partitionSectors.
    EXPECT_EQ(layout.geometry.cylinders, 7340);
    EXPECT_EQ(layout.totalSectors, 30064640u);
    EXPECT_EQ(layout.sectorsPerFat, 3671u);
    EXPECT_EQ(layout.reservedSectors, 41);
    EXPECT_EQ(layout.dataStartSector, 3712u);
    EXPECT_EQ(layout.RootClusterAddress(), 0x201D0000u);
    EXPECT_EQ(layout.clipCount, 114u);

    const Sector boot = BuildKvfsBootSector(layout, true);
    EXPECT_EQ(BootSectorFatType(boot.data()), 3);
    // Two separate functions find the root cluster from the boot sector, and both must arrive at
    // the layout's data start.
    EXPECT_EQ(LocateRootClusterOffset(boot.data()), 3712u * 512);
    EXPECT_EQ(ReaderRootClusterOffset(boot.data(), true), 3712u * 512);
    EXPECT_EQ(boot[88], 0xB4);

    // Clip 1 starts at cluster 3, after the root, and takes 4096 clusters.
    EXPECT_EQ(ClipFirstCluster(2), 4099u);
    const CardTableEntry entry = BuildTableEntry(12);
    EXPECT_EQ(std::string(entry.name, 8), "PICT0012");
    // The cluster number is split into two 16-bit halves. Clip 12 starts at 3 + 4096 * 11 = 45059,
    // which still fits the low one.
    EXPECT_EQ(entry.firstClusterLow + (uint32_t{entry.firstClusterHigh} << 16), 3u + 4096 * 11);
    // The marker stores the sectors of partition 2, which is the card's size less 0x100000.
    EXPECT_EQ(GetU32(BuildMarkerSector(0x12345678ULL + 0x100000).data() + 2), 0x12345678u);
    // The marker keeps the low 32 bits however large the card.
    EXPECT_EQ(GetU32(BuildMarkerSector(0x100000000ULL + 0x100000 + 5).data() + 2), 5u);

    // Size classes: a partition beyond 0x8000000 sectors has no geometry.
    EXPECT_FALSE(ComputeKvfsLayout(0x8000000ULL + 0x100000 + 1, layout));
    ASSERT_TRUE(ComputeKvfsLayout(0x8000000ULL + 0x100000, layout));
    // 0x8000000 sectors would have room for about 512 clips of 4096 * 64 sectors.
    EXPECT_EQ(layout.clipCount, kTableSlots); // capped at the table's 256 slots
    // Either bit 0x08 or bit 0x02 locks a clip; 0x05 contains neither.
    EXPECT_TRUE(IsLockedFlags(0x08) && IsLockedFlags(0x02) && !IsLockedFlags(0x05));
}

TEST(CardLayout, ImageHasClipChainsAndAPartitionOneThatFatToolsAccept) {
    ScratchFile image("card-layout");
    KvfsLayout layout;
    std::string error;
    ASSERT_TRUE(WriteCardImage(image.path(), {}, &layout, &error)) << error;
    EXPECT_EQ(layout.clipCount, 11u);
    const uint64_t fat = kPartition2Offset + uint64_t{layout.reservedSectors} * 512;
    EXPECT_EQ(GetU32(ReadImage(image.path(), fat + 4 * 4098, 4).data()), 0x0FFFFFFFu); // clip 1 ends at 4098
    EXPECT_EQ(GetU32(ReadImage(image.path(), fat + 4 * 4099, 4).data()), 4100u);
    EXPECT_EQ(GetU32(ReadImage(image.path(), fat + 4 * 8194, 4).data()), 0x0FFFFFFFu); // clip 2 ends at 8194

    ASSERT_TRUE(HaveTool("fsck.fat")) << "fsck.fat (dosfstools) is missing";
    ASSERT_TRUE(HaveTool("mdir")) << "mdir (mtools) is missing";
    // fsck.fat checks a file holding partition 1 alone.
    ScratchFile partition("card-partition1");
    const std::vector<uint8_t> head =
        ReadImage(image.path(), kPartition1Offset, kCardHeadImageSize - kPartition1Offset);
    // The stream in the comma expression creates the empty file before PatchImage writes the head
    // into it.
    ASSERT_TRUE(PatchImage((std::ofstream(partition.path()), partition.path()), 0, head));
    // The head covers just the start of the partition. Extending the file with zeros gives
    // fsck.fat the full size that the boot sector states.
    std::filesystem::resize_file(partition.path(), uint64_t{kPartition1TotalSectors} * 512);
    std::string output;
    const int status = RunTool("fsck.fat -n '" + partition.string() + "'", output);
    // Exit status 1 means fsck.fat found something, which is accepted if the label remark is all
    // there is.
    EXPECT_TRUE(status == 0 || (status == 1 && OnlyLabelRemark(output))) << output;
    // The volume is empty: 1032160 sectors less 2 reserved, 2 * 63 for the FATs and 32 for the
    // root leave 1032000, and 1032000 / 64 = 16125.
    EXPECT_NE(output.find("0/16125 clusters"), std::string::npos) << output;

    // 2048 is 0x800, the start of partition 1 at sector 4. The variable makes mtools skip its own
    // consistency checks on the volume.
    EXPECT_EQ(RunTool("MTOOLS_SKIP_CHECK=1 mdir -i '" + image.string() + "@@2048' ::", output), 0) << output;
    EXPECT_NE(output.find("DR_DISK"), std::string::npos) << output;
}
