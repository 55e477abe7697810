/*
 * Runs raw sector access and card detection against temporary files instead of real disks. One
 * part opens image files and checks the sector rules for reading, writing and growing. The other
 * builds small copies of the system's block device and mount tables, then checks which disks count
 * as cards and when a card may be written. Paths to those tables are passed in, so no test depends
 * on the machine's own disks.
 */
#include "RawDevice.h"

#include "BlockDevices.h"
#include "CardImage.h"
#include "OutsideTool.h"

#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

namespace {

// Each byte holds the number of its sector, so the first byte of a read tells which sector it came
// from.
void MakeFile(const ScratchFile& file, size_t bytes) {
    std::vector<char> data(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        data[i] = static_cast<char>(i / 512);
    }
    // The stream is a temporary, closed at the end of the statement, so the data is in the file
    // before a device opens it.
    std::ofstream(file.path(), std::ios::binary).write(data.data(), static_cast<std::streamsize>(bytes));
}

} // namespace

TEST(RawDevice, ReadsAndWritesWholeSectorsOfAnImageFile) {
    ScratchFile file("rawdevice");
    MakeFile(file, 4 * 512);
    RawDevice device;
    ASSERT_EQ(device.Open(file.string(), true), 0);
    EXPECT_FALSE(device.IsBlockDevice());
    uint64_t size = 0;
    ASSERT_TRUE(device.SizeBytes(size));
    EXPECT_EQ(size, 4u * 512);

    std::vector<uint8_t> sector(512);
    // 1024 / 512 is sector 2, whose bytes are 2; reading it moves the position on to 1536.
    ASSERT_TRUE(device.Seek(1024, RawDevice::Origin::Begin));
    ASSERT_TRUE(device.Read(sector.data(), 512));
    EXPECT_EQ(sector[0], 2);
    EXPECT_EQ(device.Position(), 1536);

    std::fill(sector.begin(), sector.end(), 0xAB);
    ASSERT_TRUE(device.Seek(0, RawDevice::Origin::Begin));
    ASSERT_TRUE(device.Write(sector.data(), 512));
    device.Close();
    device.Close(); // a second close is harmless
    // A fresh device reads the sector back, so the bytes must have reached the file and not just
    // the first object.
    RawDevice again;
    ASSERT_EQ(again.Open(file.string(), false), 0);
    ASSERT_TRUE(again.Read(sector.data(), 512));
    EXPECT_EQ(sector[511], 0xAB);
    EXPECT_FALSE(again.Write(sector.data(), 512)); // opened read-only
    again.Close();

    // An image keeps its size; a file opened to be created grows.
    ASSERT_EQ(again.Open(file.string(), true), 0);
    // Moving to the end is allowed; it is the write there that fails.
    ASSERT_TRUE(again.Seek(4 * 512, RawDevice::Origin::Begin));
    EXPECT_FALSE(again.Write(sector.data(), 512));
    again.Close();
    // The third argument lets the file grow: one sector written at 2048 makes it 2560 bytes.
    ASSERT_EQ(again.Open(file.string(), true, true), 0);
    ASSERT_TRUE(again.Seek(4 * 512, RawDevice::Origin::Begin));
    EXPECT_TRUE(again.Write(sector.data(), 512));
    ASSERT_TRUE(again.SizeBytes(size));
    EXPECT_EQ(size, 5u * 512);
}

TEST(RawDevice, PartialSectorsShortReadsAndBadOpensFail) {
    ScratchFile file("rawdevice-short");
    MakeFile(file, 3 * 512);
    RawDevice device;
    ASSERT_EQ(device.Open(file.string(), false), 0);
    std::vector<uint8_t> buffer(1024);
    EXPECT_FALSE(device.Read(buffer.data(), 100)); // not a whole sector
    ASSERT_TRUE(device.Seek(1024, RawDevice::Origin::Begin));
    // From 1024 only 512 of the 1536 bytes remain. A short read fails as a whole and gives no
    // partial count.
    EXPECT_FALSE(device.Read(buffer.data(), 1024)); // only one sector is left
    EXPECT_EQ(device.Position(), 1024);             // unchanged after the failure
    // Seek accepts an offset inside a sector; the alignment is checked when reading.
    ASSERT_TRUE(device.Seek(10, RawDevice::Origin::Begin));
    EXPECT_FALSE(device.Read(buffer.data(), 512)); // position inside a sector
    EXPECT_FALSE(device.Seek(-1, RawDevice::Origin::Begin));
    // Open returns 0 or an errno value, here EBUSY because the device is still open from above.
    EXPECT_EQ(device.Open(file.string(), false), EBUSY); // already open

    RawDevice missing;
    EXPECT_EQ(missing.Open(file.string() + ".none", false), ENOENT);
    EXPECT_FALSE(missing.Read(buffer.data(), 512));
    RawDevice directory;
    // Only "not 0" is asked for, as the error code for a directory is not part of the contract.
    EXPECT_NE(directory.Open(file.path().parent_path().string(), false), 0);
}

TEST(BlockDevices, ImageFilesAreCardsAndMountInfoIsParsed) {
    ScratchFile file("locate");
    MakeFile(file, 512);
    CardLocation location;
    ASSERT_TRUE(LocateCard(file.string(), location));
    EXPECT_TRUE(location.isImage);
    EXPECT_EQ(location.devicePath, file.string());
    EXPECT_EQ(location.partition, -1);
    // An empty text means the card may be written; otherwise the text gives the reason.
    EXPECT_EQ(PrepareCardForWriting(location), "");
    EXPECT_FALSE(LocateCard(file.string() + ".none", location));

    ScratchFile info("mountinfo");
    // A varying number of optional fields such as "shared:5" stands before the lone dash, so type
    // and source have to be found from the dash. The kernel writes a space in a path as \040,
    // octal for 32, which must come back as a space. The third line has no such fields and is left
    // out without spoiling the others.
    std::ofstream(info.path())
        << "36 35 98:0 / /mnt1 rw,noatime master:1 - ext3 /dev/root rw,errors=continue\n"
           "40 20 8:17 / /media/user/DR\\040DISK rw shared:5 - vfat /dev/sdb1 rw\n"
           "broken line\n";
    const auto mounts = ReadMountTable(info.path());
    ASSERT_EQ(mounts.size(), 2u);
    EXPECT_EQ(mounts[0].number.major, 98u);
    EXPECT_EQ(mounts[0].fsType, "ext3");
    EXPECT_EQ(mounts[1].mountPoint, "/media/user/DR DISK");
    EXPECT_EQ(mounts[1].number.minor, 17u);
    EXPECT_EQ(mounts[1].source, "/dev/sdb1");
}

// Destructive tools refuse a disk that is not removable, and a removable one with a
// file system other than the card's PC volume mounted; read from tables of the test.
TEST(BlockDevices, DiscoveryKeepsRemovableAndMmcDisksWithMedia) {
    ScratchFile root("sysblock");
    // Makes one disk entry as sysfs shows it, with the size counted in units of 512 bytes.
    const auto make = [&](const std::string& name, const char* removable, const char* size) {
        std::filesystem::create_directories(root.path() / name / "device");
        std::ofstream(root.path() / name / "removable") << removable << "\n";
        std::ofstream(root.path() / name / "size") << size << "\n";
    };
    make("sda", "0", "1000000");      // fixed disk
    make("sdb", "1", "31116288");     // card reader with a card
    make("sdc", "1", "0");            // empty card reader
    make("mmcblk0", "0", "62333952"); // built-in SD slot
    make("mmcblk1", "0", "30535680"); // soldered eMMC: the MMC bus, but never a card
    make("mmcblk1boot0", "0", "8192");
    std::ofstream(root.path() / "sdb" / "device" / "model") << "Card Reader  \n";
    std::ofstream(root.path() / "mmcblk0" / "device" / "type") << "SD\n";
    std::ofstream(root.path() / "mmcblk1" / "device" / "type") << "MMC\n";
    std::ofstream(root.path() / "mmcblk1boot0" / "device" / "type") << "MMC\n";

    // Two of six remain. mmcblk0 is kept for its type "SD" although its removable flag is 0, while
    // type "MMC" keeps the soldered ones out. The checks by position need mmcblk0 listed before
    // sdb.
    const auto cards = ListCardDevices(root.path());
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].name, "mmcblk0");
    EXPECT_TRUE(cards[0].mmc);
    EXPECT_EQ(cards[1].devicePath, "/dev/sdb");
    // 31116288 * 512 = 15,931,539,456 bytes.
    EXPECT_EQ(cards[1].sizeBytes, 31116288ULL * 512);
    // The spaces after the model name are cut off.
    EXPECT_EQ(cards[1].model, "Card Reader");
    std::filesystem::remove_all(root.path());
}

// A card reader sdb with partitions 1 and 2 and a fixed disk sda, as sysfs and
// the mount table show them; unmounting takes the line out of the table.
TEST(BlockDevices, OneRuleForWritingACardRefusesWhatStaysMounted) {
    ScratchFile root("sysfs");
    namespace fs = std::filesystem;
    // A disk gets a "removable" file, a partition a "partition" file with its number. The link
    // under dev/block leads from a device number to the entry, and since sdb1 lies inside sdb, a
    // partition can be followed to its disk.
    const auto disk = [&](const std::string& dir, const char* number, const char* removable) {
        fs::create_directories(root.path() / "block" / dir);
        std::ofstream(root.path() / "block" / dir / "dev") << number << "\n";
        if (removable != nullptr) {
            std::ofstream(root.path() / "block" / dir / "removable") << removable << "\n";
        } else {
            std::ofstream(root.path() / "block" / dir / "partition") << dir.back() << "\n";
        }
        fs::create_directories(root.path() / "dev" / "block");
        fs::create_symlink(root.path() / "block" / dir, root.path() / "dev" / "block" / number);
    };
    disk("sda", "8:0", "0");
    disk("sdb", "8:16", "1");
    disk("sdb/sdb1", "8:17", nullptr);
    disk("sdb/sdb2", "8:18", nullptr);
    const CardLocation reader{"/dev/sdb", -1, {8, 16}, false};
    const CardLocation fixed{"/dev/sda", -1, {8, 0}, false};

    struct Case {
        const char* what;
        CardLocation card;
        std::string mounts;
        bool unmountWorks;
        const char* refusal; // part of the reason, or empty when the card may be written
        std::vector<std::string> unmounted;
    };
    const std::string pcVolume = "40 20 8:17 / /media/DR rw - vfat /dev/sdb1 rw\n";
    const std::string other = "41 20 8:18 / /mnt/other rw - ext4 /dev/sdb2 rw\n";
    // With another volume mounted the list of unmounted paths is empty: the refusal must come
    // before anything is unmounted, even the PC volume. When unmounting fails, the attempt is
    // still recorded.
    const std::vector<Case> cases = {
        {"nothing mounted", reader, "", true, "", {}},
        {"PC volume unmounted", reader, pcVolume, true, "", {"/media/DR"}},
        {"PC volume stays mounted", reader, pcVolume, false, "stays mounted", {"/media/DR"}},
        {"another volume mounted", reader, pcVolume + other, true, "not the card's", {}},
        {"a fixed disk", fixed, "", true, "not a removable disk", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BlockSystem system;
        system.sysDevBlock = root.path() / "dev" / "block";
        system.mountInfo = root.path() / "mountinfo";
        // Opening the stream truncates the file, so each case starts with just its own mounts.
        std::ofstream(system.mountInfo) << c.mounts;
        std::vector<std::string> unmounted;
        // Stands in for the real unmount: it records the path and, on success, empties the table,
        // so that reading it again shows the volume gone.
        system.unmount = [&](const MountEntry& entry) {
            unmounted.push_back(entry.mountPoint);
            if (c.unmountWorks) {
                std::ofstream(system.mountInfo) << "";
            }
            return c.unmountWorks;
        };
        const std::string refusal = PrepareCardForWriting(c.card, system);
        if (std::string(c.refusal).empty()) {
            EXPECT_EQ(refusal, "");
        } else {
            EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
        }
        EXPECT_EQ(unmounted, c.unmounted);
    }
    fs::remove_all(root.path());
}
