/*
 * Writes a recording with two user data blocks and loads them back through its place in a file
 * list. The loader returns two arrays, an index and the joined block bytes, which the caller
 * releases with delete[].
 */
#include "core/ClipUserData.h"

#include "OutsideTool.h"
#include "RecordingSynth.h"

#include <filesystem>
#include <gtest/gtest.h>

TEST(ClipUserData, BlocksOfTheListedClipAreCollected) {
    const std::filesystem::path path = UniqueTempPath("clip-user-data.avi");
    RecordingSynthOptions options;
    options.frameCount = 150; // five seconds, one audio chunk each
    options.userData = {{1, std::vector<uint8_t>(100, 0xA1)}, {3, std::vector<uint8_t>(30, 0xB2)}};
    ASSERT_TRUE(WriteRecording(path, options));
    std::vector<KVFileInfo> files(2);
    files[0].path = (path.parent_path() / "missing.avi").string();
    files[1].path = path.string();

    uint32_t* index = nullptr;
    uint8_t* data = nullptr;
    uint32_t indexBytes = 0;
    uint32_t dataBytes = 0;
    ASSERT_EQ(LoadClipUserData(files, 1, 1, &index, &indexBytes, &data, &dataBytes), 0);
    ASSERT_NE(index, nullptr);
    ASSERT_NE(data, nullptr);
    // Two entries of three 32-bit values: chunk number, offset into the data, size. The second
    // block is 3, 100, 30, as it starts behind the first block's 100 bytes.
    EXPECT_EQ(indexBytes, 24u);
    EXPECT_EQ(dataBytes, 130u);
    EXPECT_EQ(index[0], 1u);
    EXPECT_EQ(index[3], 3u);
    EXPECT_EQ(index[4], 100u);
    EXPECT_EQ(index[5], 30u);
    EXPECT_EQ(data[0], 0xA1);
    EXPECT_EQ(data[129], 0xB2);
    delete[] index;
    delete[] data;

    struct Case {
        int32_t listIndex;
        int32_t sourceType;
    };
    // In turn: an index below the list, one past its end, the file that does not exist, and source
    // types 0 and 3, which are refused for a good clip.
    for (const Case c : {Case{-1, 1}, Case{2, 1}, Case{0, 1}, Case{1, 0}, Case{1, 3}}) {
        EXPECT_EQ(LoadClipUserData(files, c.listIndex, c.sourceType, &index, &indexBytes, &data, &dataBytes),
                  -1)
            << c.listIndex << " " << c.sourceType;
    }
    EXPECT_EQ(LoadClipUserData(files, 1, 1, nullptr, &indexBytes, &data, &dataBytes), -1);
    std::filesystem::remove(path);
}
