// A root file of the card's PC volume, written on sparse images and checked with mtools.
#include "PcVolumeFile.h"

#include "CDiskSystem.h"
#include "CardImage.h"
#include "OutsideTool.h"

#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The 11-byte form used in a FAT directory entry: the name padded with spaces to 8, then the
// extension without a dot. mtools calls the same file TBK5100.FRC.
constexpr char kName[] = "TBK5100 FRC";

// A failed open is reported here with its error text, but null is still returned, since EXPECT
// does not end the test.
std::unique_ptr<CardToolDevice> Open(const ScratchFile& image, CardAccess access) {
    CardOpenResult opened = OpenCardToolDevice(image.string(), access);
    EXPECT_TRUE(opened.device) << opened.error;
    return std::move(opened.device);
}

std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) {
        // Seed 1 gives 1, 8, 15 and so on, wrapping at 256. Another seed shifts every byte, so old
        // and new contents of equal length can be told apart.
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return bytes;
}

// Reads the file back with an outside tool, so a mistake shared by the reader and the writer under
// test would still show.
std::string Mtype(const std::string& volume) {
    const CommandResult typed = RunCommand("mtype " + volume + " ::TBK5100.FRC");
    EXPECT_EQ(typed.status, 0) << typed.output;
    return typed.output;
}

} // namespace

TEST(PcVolumeFile, RecorderCardPartitionOneTakesAndReplacesTheFile) {
    ASSERT_TRUE(OutsideToolAvailable("mtype") && OutsideToolAvailable("fsck.fat"));
    ScratchFile image("tbk-pcfile");
    ASSERT_TRUE(WriteCardImage(image.path(), {}));
    auto device = Open(image, CardAccess::ReadWrite);
    ASSERT_TRUE(device);
    std::vector<uint8_t> read;
    // A fresh image has the volume but not the file, and that has its own status.
    EXPECT_EQ(ReadPcVolumeRootFile(*device, kName, 4096, read), PcFileStatus::NotFound);

    // mtools takes a byte offset after @@, which lets it open partition 1 inside the image of the
    // whole card.
    const std::string volume = "-i " + image.string() + "@@" + std::to_string(card::kPartition1Offset);
    // The file is first created, then replaced by one of the same length, then by a much longer
    // one.
    for (const std::vector<uint8_t>& contents : {Bytes(43, 1), Bytes(43, 9), Bytes(40000, 3)}) {
        ASSERT_EQ(WritePcVolumeRootFile(*device, kName, contents), PcFileStatus::Ok);
        ASSERT_EQ(ReadPcVolumeRootFile(*device, kName, 65536, read), PcFileStatus::Ok);
        EXPECT_EQ(read, contents);
        const std::string typed = Mtype(volume);
        EXPECT_EQ(std::vector<uint8_t>(typed.begin(), typed.end()), contents);
    }
    // The file now has 40000 bytes, more than the limit of 100 given here.
    EXPECT_EQ(ReadPcVolumeRootFile(*device, kName, 100, read), PcFileStatus::TooLarge);
    // Closes the image before outside code copies the partition out of it.
    device.reset();

    ScratchFile partition1("tbk-pcfile-p1");
    ASSERT_TRUE(ExtractSparseRange(image.path(), card::kPartition1Offset,
                                   uint64_t{card::kPartition1TotalSectors} * 512, partition1.path()));
    const CommandResult fsck = RunCommand("fsck.fat -n " + partition1.string());
    // The old clusters were freed: nothing but the recorder's label remark.
    EXPECT_EQ(UnexpectedFsckComplaints(fsck.output, PcVolumeFsckRemarks()), std::vector<std::string>{})
        << fsck.output;
    // Three writes under one name must leave one entry; an extra entry for each write would raise
    // this count.
    EXPECT_NE(fsck.output.find("2 files"), std::string::npos) << fsck.output;
}

TEST(PcVolumeFile, PcFormattedCardKeepsAConsistentFat32) {
    ASSERT_TRUE(OutsideToolAvailable("mtype") && OutsideToolAvailable("fsck.fat"));
    ScratchFile image("tbk-pcfile-fat32");
    {
        std::ofstream(image.path(), std::ios::binary).close();
        // A blank card of 0x400001 sectors, made by extending an empty file.
        ASSERT_EQ(::truncate(image.path().c_str(), static_cast<off_t>(0x400001ull * 512)), 0);
    }
    CDiskSystem tools;
    ASSERT_TRUE(tools.RestorePcFormat(image.string(), nullptr, nullptr)) << tools.LastError();
    auto device = Open(image, CardAccess::ReadWrite);
    ASSERT_TRUE(device);
    ASSERT_EQ(WritePcVolumeRootFile(*device, kName, Bytes(43, 5)), PcFileStatus::Ok);
    ASSERT_EQ(WritePcVolumeRootFile(*device, kName, Bytes(43, 6)), PcFileStatus::Ok);
    device.reset();
    // No @@ offset here: the restored volume starts at byte 0 of the image, without a partition
    // table in front.
    const std::string typed = Mtype("-i " + image.string());
    EXPECT_EQ(std::vector<uint8_t>(typed.begin(), typed.end()), Bytes(43, 6));
    const CommandResult fsck = RunCommand("fsck.fat -n " + image.string());
    // Unlike the recorder's partition, this volume gets no list of expected remarks: fsck.fat
    // itself has to exit with 0.
    EXPECT_EQ(fsck.status, 0) << fsck.output;
}

TEST(PcVolumeFile, DamagedOrMissingVolumesAreReported) {
    ScratchFile image("tbk-pcfile-damaged");
    ASSERT_TRUE(WriteCardImage(image.path(), {}));
    {
        auto device = Open(image, CardAccess::ReadWrite);
        ASSERT_EQ(WritePcVolumeRootFile(*device, kName, Bytes(43, 1)), PcFileStatus::Ok);
    }
    // The file's entry points past the volume's last cluster.
    const std::vector<uint8_t> root = ReadImage(image.path(), card::kPartition1RootOffset, 512);
    size_t entry = 0;
    // Entries are 32 bytes long and begin with the 11-byte name. If the name is not in this first
    // root sector, entry ends at 512 and the assertion below stops the test.
    while (entry < 512 && std::string(reinterpret_cast<const char*>(root.data() + entry), 11) != kName) {
        entry += 32;
    }
    ASSERT_LT(entry, 512u);
    // Offset 26 of an entry holds the low half of the first cluster number in little-endian order,
    // so F0 FF reads as 0xFFF0.
    ASSERT_TRUE(PatchImage(image.path(), card::kPartition1RootOffset + entry + 26, {0xF0, 0xFF}));
    std::vector<uint8_t> read;
    {
        auto device = Open(image, CardAccess::ReadOnly);
        EXPECT_EQ(ReadPcVolumeRootFile(*device, kName, 4096, read), PcFileStatus::Damaged);
    }
    // No boot sector and no partition: no volume.
    ASSERT_TRUE(PatchImage(image.path(), 0, std::vector<uint8_t>(512, 0)));
    auto device = Open(image, CardAccess::ReadOnly);
    // A card without a volume is told apart from one whose volume is there but inconsistent, as
    // above.
    EXPECT_EQ(ReadPcVolumeRootFile(*device, kName, 4096, read), PcFileStatus::NoVolume);
}
