/*
 * Drives one reader over an eight-sector scratch file: seeks inside and beyond its size, a sector
 * written and read back, a read across the end, and use after closing. The steps share that
 * reader, so each starts from the position or state the one before left.
 */
#include "CStoReader.h"

#include "CardImage.h"

#include <fstream>
#include <gtest/gtest.h>
#include <vector>

TEST(CStoReader, BoundedSeekRoundsDownAndStopsAtTheDiskSize) {
    ScratchFile file("storeader");
    std::filesystem::resize_file((std::ofstream(file.path()), file.path()), 8 * 512);
    CStoReader reader;
    EXPECT_FALSE(reader.SetDevicePointer64(0)); // nothing open
    ASSERT_TRUE(reader.OpenPhysicalDrive(file.string()));
    int64_t at = -1;
    // 1000 / 512 is 1, remainder 488, so the position becomes sector 1, byte 512.
    EXPECT_TRUE(reader.SetDevicePointer64(1000, SeekOrigin::Begin, &at));
    EXPECT_EQ(at, 512);
    // The end itself, 4096, is a valid position.
    EXPECT_TRUE(reader.SetDevicePointer64(8 * 512, SeekOrigin::Begin, &at));
    EXPECT_EQ(at, 8 * 512);
    EXPECT_FALSE(reader.SetDevicePointer64(9 * 512, SeekOrigin::Begin, &at));
    EXPECT_FALSE(reader.SetDevicePointer64(-512));
    EXPECT_EQ(reader.Device().Position(), 8 * 512); // the failures did not move it

    std::vector<uint8_t> sector(512, 0x5A);
    ASSERT_TRUE(reader.SetDevicePointer64(512));
    ASSERT_TRUE(reader.WriteDevice(sector.data(), sector.size()));
    ASSERT_TRUE(reader.SetDevicePointer64(512));
    std::vector<uint8_t> back(512);
    ASSERT_TRUE(reader.ReadDevice(back.data(), back.size()));
    EXPECT_EQ(back, sector);
    ASSERT_TRUE(reader.SetDevicePointer64(7 * 512));
    EXPECT_FALSE(reader.ReadDevice(back.data(), 1024)); // runs past the end: short read
    reader.Close();
    // A second close must do no harm.
    reader.Close();
    EXPECT_FALSE(reader.WriteDevice(sector.data(), sector.size()));
}
