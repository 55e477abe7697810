#include "DiskFileIO.h"

#include <array>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

std::filesystem::path TempPath(const char* name) {
    return std::filesystem::temp_directory_path() / name;
}

} // namespace

TEST(DiskFileIO, ReadWriteSeekTellFollowTheInterface) {
    const auto path = TempPath("tbk_diskfileio.bin");
    DiskFileIO file;
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Read(nullptr, 4), 0);
    EXPECT_EQ(file.Seek(0, SeekOrigin::Begin), -1);
    EXPECT_EQ(file.Tell(), -1);

    ASSERT_TRUE(file.Open(path, "w+b"));
    const std::array<char, 16> data = {'0', '1', '2', '3', '4', '5', '6', '7',
                                       '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    EXPECT_EQ(file.Write(data.data(), 0), 0);
    EXPECT_EQ(file.Write(data.data(), data.size()), 16);
    EXPECT_EQ(std::filesystem::file_size(path), 16u); // flushed at once

    EXPECT_EQ(file.Seek(4, SeekOrigin::Begin), 4);
    EXPECT_EQ(file.Tell(SeekOrigin::End), 16); // the size, position kept
    EXPECT_EQ(file.Seek(0, SeekOrigin::Current), 4);
    std::array<char, 8> buffer{};
    EXPECT_EQ(file.Seek(-4, SeekOrigin::End), 12);
    EXPECT_EQ(file.Read(buffer.data(), 8), 0); // only 4 left: a short read fails
    EXPECT_EQ(file.Seek(8, SeekOrigin::Begin), 8);
    EXPECT_EQ(file.Read(buffer.data(), 8), 8);
    EXPECT_EQ(std::string(buffer.data(), 8), "89abcdef");
    EXPECT_EQ(file.Seek(0, SeekOrigin::End), 16);

    // Opening another file closes the first.
    ASSERT_TRUE(file.Open(path, "rb"));
    EXPECT_EQ(file.Tell(SeekOrigin::End), 16);
    EXPECT_EQ(file.Write(data.data(), 4), -1); // read-only stream
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Open(TempPath("tbk_no_such_dir/x.bin"), "rb"));
    std::filesystem::remove(path);
}

TEST(DiskFileIO, PositionsPastTwoGigabytes) {
    const auto path = TempPath("tbk_diskfileio_large.bin");
    DiskFileIO file;
    ASSERT_TRUE(file.Open(path, "w+b"));
    const int64_t far = int64_t{2100} << 20; // beyond 32-bit signed positions
    ASSERT_EQ(file.Seek(far, SeekOrigin::Begin), far);
    const char byte = 'z';
    ASSERT_EQ(file.Write(&byte, 1), 1);
    EXPECT_EQ(file.Tell(SeekOrigin::End), far + 1);
    ASSERT_EQ(file.Seek(far, SeekOrigin::Begin), far);
    char back = 0;
    EXPECT_EQ(file.Read(&back, 1), 1);
    EXPECT_EQ(back, 'z');
    file.Close();
    std::filesystem::remove(path);
}

// The seek of the bounded file windows: from each origin, up to both bounds, and
// offsets far past them that would overflow a plain sum.
TEST(BoundedSeek, StaysWithinZeroAndTheLimit) {
    struct Case {
        int64_t offset;
        SeekOrigin origin;
        int64_t expected;
    };
    const int64_t position = 300;
    const int64_t end = 800;
    const int64_t limit = 1000;
    const Case cases[] = {
        {0, SeekOrigin::Begin, 0},        {1000, SeekOrigin::Begin, 1000},
        {1001, SeekOrigin::Begin, -1},    {-1, SeekOrigin::Begin, -1},
        {-300, SeekOrigin::Current, 0},   {-301, SeekOrigin::Current, -1},
        {700, SeekOrigin::Current, 1000}, {701, SeekOrigin::Current, -1},
        {-800, SeekOrigin::End, 0},       {200, SeekOrigin::End, 1000},
        {201, SeekOrigin::End, -1},       {INT64_MAX, SeekOrigin::Current, -1},
        {INT64_MIN, SeekOrigin::End, -1}, {-INT64_MAX, SeekOrigin::Begin, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.offset) + " from " + std::to_string(static_cast<int>(c.origin)));
        EXPECT_EQ(BoundedSeek(c.offset, c.origin, position, end, limit), c.expected);
    }
    EXPECT_EQ(BoundedSeek(INT64_MAX - 5, SeekOrigin::Current, 5, 0, INT64_MAX), INT64_MAX);
    EXPECT_EQ(BoundedSeek(INT64_MAX, SeekOrigin::Current, 5, 0, INT64_MAX), -1);
}
