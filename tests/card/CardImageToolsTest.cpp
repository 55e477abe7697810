// The card tools on sparse image files, checked by fsck.fat and mtools.
#include "CDiskSystem.h"
#include "CardImage.h"
#include "CardLayout.h"
#include "OutsideTool.h"
#include "QDiskSystem.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <unistd.h>
#include <vector>

namespace {

void RecordProgress(void* context, int percent) {
    static_cast<std::vector<int>*>(context)->push_back(percent);
}

// Opening the stream creates the file or empties an old one. Extending it with truncate stores no
// data, and the unwritten parts read as zeros, so even the 40 GiB image takes up little disk
// space.
bool MakeSparseImage(const ScratchFile& file, uint64_t sectors) {
    std::ofstream(file.path(), std::ios::binary).close();
    return ::truncate(file.path().c_str(), static_cast<off_t>(sectors * 512)) == 0;
}

// A file that cannot be opened gives an empty vector, which the callers' size comparison then
// catches.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A missing tool fails the test and says what to install, instead of skipping the check unnoticed.
void RequireTools() {
    for (const char* tool : {"fsck.fat", "mdir", "mcopy"}) {
        ASSERT_TRUE(OutsideToolAvailable(tool)) << tool << " is missing: run scripts/install-deps.sh";
    }
}

} // namespace

TEST(CardImageTools, FormattedImagePassesFsckAndCarriesTheProgramCopy) {
    RequireTools();
    constexpr uint64_t kSectors = 0x1000000; // 8 GiB
    ScratchFile image("tbk-format");
    ASSERT_TRUE(MakeSparseImage(image, kSectors));
    // No program path is set, so the tools copy the running executable. That is why the copy is
    // compared with /proc/self/exe further down.
    CDiskSystem tools;
    const std::vector<uint8_t> head = card::BuildCardHeadImage();
    int error = 99;
    ASSERT_TRUE(tools.FormatCard(image.string(), head.data(), head.size(), nullptr, nullptr, &error))
        << tools.LastError();
    EXPECT_EQ(error, 0);
    EXPECT_EQ(tools.ClipCount(), 59u);

    // Partition 1 is a clean FAT16 volume holding the running program.
    ScratchFile partition1("tbk-format-p1");
    ASSERT_TRUE(ExtractSparseRange(image.path(), card::kPartition1Offset,
                                   uint64_t{card::kPartition1TotalSectors} * 512, partition1.path()));
    // The head image names the volume "DR_DISK" in the root directory only; fsck.fat
    // notes that and nothing else.
    const CommandResult fsck1 = RunCommand("fsck.fat -n " + partition1.string());
    EXPECT_NE(fsck1.output.find("2 files"), std::string::npos) << fsck1.output;
    // Comparing with an empty list makes googletest print the unexpected lines themselves when
    // this fails.
    EXPECT_EQ(UnexpectedFsckComplaints(fsck1.output, PcVolumeFsckRemarks()), std::vector<std::string>{})
        << fsck1.output;

    // mtools takes a byte offset after "@@" and so reads the volume in place, whereas fsck.fat
    // gets an extracted file in which the volume starts at byte 0.
    const std::string volume1 = "-i " + image.string() + "@@" + std::to_string(card::kPartition1Offset);
    const CommandResult dir1 = RunCommand("mdir " + volume1 + " ::");
    EXPECT_EQ(dir1.status, 0) << dir1.output;
    EXPECT_NE(dir1.output.find("TBKViewer2.exe"), std::string::npos) << dir1.output;
    EXPECT_NE(dir1.output.find("DR_DISK"), std::string::npos) << dir1.output;

    ScratchFile copy("tbk-format-copy");
    // -n lets mcopy overwrite the scratch file without asking; a prompt would stall the test.
    const CommandResult get = RunCommand("mcopy -n " + volume1 + " ::TBKViewer2.exe " + copy.string());
    ASSERT_EQ(get.status, 0) << get.output;
    const std::vector<uint8_t> program = ReadFile("/proc/self/exe");
    const std::vector<uint8_t> copied = ReadFile(copy.path());
    // The copy's directory entry counts whole sectors, so the extracted file is rounded up to a
    // multiple of 512: 811000 bytes would come back as 811008. The bytes added after the program
    // must be zero.
    ASSERT_EQ(copied.size(), (program.size() + 511) / 512 * 512);
    EXPECT_TRUE(std::equal(program.begin(), program.end(), copied.begin()));
    EXPECT_TRUE(std::all_of(copied.begin() + static_cast<std::ptrdiff_t>(program.size()), copied.end(),
                            [](uint8_t b) { return b == 0; }));

    // Partition 2 is a FAT32 volume whose root directory is the clip table.
    ScratchFile partition2("tbk-format-p2");
    ASSERT_TRUE(ExtractSparseRange(image.path(), card::kPartition2Offset, (kSectors - 0x100000) * 512,
                                   partition2.path()));
    // What fsck.fat says comes from the layout alone: the format marks in the primary
    // boot sector only, the marker sector inside the root cluster read as an entry
    // "KV", the zero-padded label and the unknown free count.
    const CommandResult fsck2 = RunCommand("fsck.fat -n " + partition2.string());
    // 59 clips and the marker sector, read as an entry, make 60.
    EXPECT_NE(fsck2.output.find("60 files"), std::string::npos) << fsck2.output;
    EXPECT_EQ(UnexpectedFsckComplaints(fsck2.output, RecorderVolumeFsckRemarks()), std::vector<std::string>{})
        << fsck2.output;

    const std::string volume2 = "-i " + image.string() + "@@" + std::to_string(card::kPartition2Offset);
    const CommandResult dir2 = RunCommand("mdir -b " + volume2 + " ::");
    EXPECT_EQ(dir2.status, 0) << dir2.output;
    EXPECT_NE(dir2.output.find("PICT0001.AVI"), std::string::npos) << dir2.output;
    // Checks the end of the table from both sides: the 59th clip is listed and a 60th is not.
    EXPECT_NE(dir2.output.find("PICT0059.AVI"), std::string::npos) << dir2.output;
    EXPECT_EQ(dir2.output.find("PICT0060.AVI"), std::string::npos) << dir2.output;
}

// Reads formatted images through QDiskSystem, so the formatter and the card reader have to agree
// on the layout. The sizes are the smallest one formatted here, a middle one and one that reaches
// the limit of 256 clips.
TEST(CardImageTools, CardReaderRecognisesFormattedCards) {
    struct Case {
        uint64_t sectors;
        size_t clips;
    } cases[] = {{0x400001, 11}, {0x1000000, 59}, {0x5000000, 256}};
    for (const Case& c : cases) {
        ScratchFile image("tbk-format-read");
        ASSERT_TRUE(MakeSparseImage(image, c.sectors));
        CDiskSystem tools;
        tools.SetProgramPath("/nonexistent"); // no copy needed here
        const std::vector<uint8_t> head = card::BuildCardHeadImage();
        int error = 0;
        ASSERT_TRUE(tools.FormatCard(image.string(), head.data(), head.size(), nullptr, nullptr, &error));
        QDiskSystem reader;
        // Init must recognise the card before GetFileEntries can list one entry per clip.
        ASSERT_EQ(reader.Init(image.string()), kCardOk) << c.sectors;
        EXPECT_EQ(reader.GetFileEntries().size(), c.clips) << c.sectors;
        reader.CloseAll();
    }
}

// Starts from a card in the recorder's layout rather than an empty image, so remains of the two
// old partitions would disturb the new volume if the restore left them in place.
TEST(CardImageTools, RestoredImageIsOnePlainFat32Volume) {
    RequireTools();
    constexpr uint64_t kSectors = 0x400001;
    ScratchFile image("tbk-restore");
    ASSERT_TRUE(MakeSparseImage(image, kSectors));
    CDiskSystem tools;
    const std::vector<uint8_t> head = card::BuildCardHeadImage();
    int error = 0;
    ASSERT_TRUE(tools.FormatCard(image.string(), head.data(), head.size(), nullptr, nullptr, &error));

    std::vector<int> progress;
    ASSERT_TRUE(tools.RestorePcFormat(image.string(), RecordProgress, &progress)) << tools.LastError();
    // At least three reports are expected: one or more on the way, the first of them below 100,
    // and 100 twice at the end.
    ASSERT_GE(progress.size(), 3u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress[progress.size() - 1], 100);
    EXPECT_EQ(progress[progress.size() - 2], 100);
    EXPECT_LT(progress.front(), 100);

    // No extraction and no offset this time: the volume starts at the first sector of the image,
    // without a partition table before it. Unlike the recorder's volumes, it must pass with exit
    // status 0.
    const CommandResult fsck = RunCommand("fsck.fat -n " + image.string());
    EXPECT_EQ(fsck.status, 0) << fsck.output;
    const CommandResult dir = RunCommand("mdir -i " + image.string() + " ::");
    EXPECT_EQ(dir.status, 0) << dir.output;
}
