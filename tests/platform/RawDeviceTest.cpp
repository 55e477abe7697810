#include "RawDevice.h"

#include "BlockDevices.h"
#include "CardImage.h"
#include "OutsideTool.h"

#include <cerrno>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

namespace {

void MakeFile(const ScratchFile& file, size_t bytes) {
    std::vector<char> data(bytes);
    for (size_t i = 0; i < bytes; ++i) {
        data[i] = static_cast<char>(i / 512);
    }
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
    ASSERT_TRUE(device.Seek(1024, RawDevice::Origin::Begin));
    ASSERT_TRUE(device.Read(sector.data(), 512));
    EXPECT_EQ(sector[0], 2);
    EXPECT_EQ(device.Position(), 1536);

    std::fill(sector.begin(), sector.end(), 0xAB);
    ASSERT_TRUE(device.Seek(0, RawDevice::Origin::Begin));
    ASSERT_TRUE(device.Write(sector.data(), 512));
    device.Close();
    device.Close(); // a second close is harmless
    RawDevice again;
    ASSERT_EQ(again.Open(file.string(), false), 0);
    ASSERT_TRUE(again.Read(sector.data(), 512));
    EXPECT_EQ(sector[511], 0xAB);
    EXPECT_FALSE(again.Write(sector.data(), 512)); // opened read-only
    again.Close();

    // An image keeps its size; a file opened to be created grows.
    ASSERT_EQ(again.Open(file.string(), true), 0);
    ASSERT_TRUE(again.Seek(4 * 512, RawDevice::Origin::Begin));
    EXPECT_FALSE(again.Write(sector.data(), 512));
    again.Close();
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
    EXPECT_FALSE(device.Read(buffer.data(), 1024)); // only one sector is left
    EXPECT_EQ(device.Position(), 1024);             // unchanged after the failure
    ASSERT_TRUE(device.Seek(10, RawDevice::Origin::Begin));
    EXPECT_FALSE(device.Read(buffer.data(), 512)); // position inside a sector
    EXPECT_FALSE(device.Seek(-1, RawDevice::Origin::Begin));
    EXPECT_EQ(device.Open(file.string(), false), EBUSY); // already open

    RawDevice missing;
    EXPECT_EQ(missing.Open(file.string() + ".none", false), ENOENT);
    EXPECT_FALSE(missing.Read(buffer.data(), 512));
    RawDevice directory;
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
    EXPECT_EQ(DismountCard(location), 0);
    EXPECT_EQ(CheckWritableCard(location), "");
    EXPECT_FALSE(LocateCard(file.string() + ".none", location));

    ScratchFile info("mountinfo");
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
TEST(BlockDevices, WritableCardIsARemovableDiskWithNothingElseMounted) {
    namespace fs = std::filesystem;
    const fs::path sys = UniqueTempPath("sysfs");
    auto disk = [&](const std::string& name, uint32_t major, const char* removable) {
        const fs::path dir = sys / "block" / name;
        fs::create_directories(dir / (name + "1"));
        fs::create_directories(dir / (name + "2"));
        std::ofstream(dir / "removable") << removable << "\n";
        std::ofstream(dir / "dev") << major << ":0\n";
        fs::create_directories(sys / "dev" / "block");
        fs::create_directory_symlink(dir, sys / "dev" / "block" / (std::to_string(major) + ":0"));
        for (int part = 1; part <= 2; ++part) {
            const fs::path partDir = dir / (name + std::to_string(part));
            std::ofstream(partDir / "partition") << part << "\n";
            std::ofstream(partDir / "dev") << major << ":" << part << "\n";
            fs::create_directory_symlink(partDir, sys / "dev" / "block" /
                                                      (std::to_string(major) + ":" + std::to_string(part)));
        }
        CardLocation location;
        location.devicePath = "/dev/" + name;
        location.number = {major, 0};
        return location;
    };
    const CardLocation system = disk("sda", 8, "0");
    const CardLocation card = disk("sdb", 9, "1");
    const fs::path mounts = sys / "mountinfo";
    auto mount = [&](const std::string& lines) { std::ofstream(mounts) << lines; };
    const SystemTables tables{sys, mounts};

    mount("36 35 8:1 / / rw - ext4 /dev/sda1 rw\n");
    EXPECT_NE(CheckWritableCard(system, tables).find("not a removable"), std::string::npos);
    EXPECT_EQ(CheckWritableCard(card, tables), "");
    mount("36 35 8:1 / / rw - ext4 /dev/sda1 rw\n40 20 9:1 / /media/card rw - vfat /dev/sdb1 rw\n");
    EXPECT_EQ(CheckWritableCard(card, tables), "") << "the card's own PC volume may be mounted";
    mount("36 35 9:2 / /media/other rw - ext4 /dev/sdb2 rw\n");
    EXPECT_NE(CheckWritableCard(card, tables).find("/media/other"), std::string::npos);
    fs::remove_all(sys);
}

TEST(BlockDevices, DiscoveryKeepsRemovableAndMmcDisksWithMedia) {
    ScratchFile root("sysblock");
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

    const auto cards = ListCardDevices(root.path());
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].name, "mmcblk0");
    EXPECT_TRUE(cards[0].mmc);
    EXPECT_EQ(cards[1].devicePath, "/dev/sdb");
    EXPECT_EQ(cards[1].sizeBytes, 31116288ULL * 512);
    EXPECT_EQ(cards[1].model, "Card Reader");
    std::filesystem::remove_all(root.path());
}
