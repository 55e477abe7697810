/*
 * Checks the file-like windows that QDiskFileIO opens onto the clips of a card image: reading,
 * seeking, start offsets and writing, all confined to one clip. The fixture writes an image whose
 * clips 1 and 2 carry a computed pattern and opens it with a QDiskSystem reader, through which
 * each window finds its clip by name. Expected bytes are computed again from clip number and
 * offset, so data from a wrong place shows up. Some tests patch or read the image file directly,
 * behind the window's back. The last test relies on the process-wide reader instead.
 */
#include "CardImage.h"
#include "CardStatus.h"
#include "QDiskSystem.h"

#include <gtest/gtest.h>
#include <numeric>

using namespace card;

namespace {

// Clip bytes whose value tells their offset inside the clip.
uint8_t PatternByte(uint64_t offset, uint32_t clip) {
    // Byte 0 is 31 in clip 1 and 62 in clip 2. The offset / 251 term keeps sectors apart: 512 * 7
    // alone is 0 modulo 256, but at offset 512 of clip 2 the term adds 2 and the byte is 64.
    return static_cast<uint8_t>((offset * 7 + offset / 251 + clip * 31) & 0xFF);
}

std::vector<uint8_t> Pattern(uint32_t clip, uint64_t from, size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) {
        bytes[i] = PatternByte(from + i, clip);
    }
    return bytes;
}

class CardWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        CardImageOptions options;
        // Clip 3 exists on the card but gets no contents from the loop below.
        options.clipCount = 3;
        for (uint32_t clip : {1u, 2u}) {
            CardImageClip content;
            content.number = clip;
            // A recorded clip: its first 16 KiB and its last sectors carry data.
            content.writer = [clip](const CardImageFile& image, uint64_t address) {
                // The writer runs later, inside WriteCardImage, so it holds the clip number by
                // value. The middle of the clip is not written, so the pattern can be expected
                // only in the first 16384 and the last 4096 bytes.
                const auto head = Pattern(clip, 0, 16384);
                const auto tail = Pattern(clip, kClipBytes - 4096, 4096);
                return image.WriteAt(address, head.data(), head.size()) &&
                       image.WriteAt(address + kClipBytes - 4096, tail.data(), tail.size());
            };
            options.clips.push_back(content);
        }
        std::string error;
        ASSERT_TRUE(WriteCardImage(m_image.path(), options, &m_layout, &error)) << error;
        // Needs the finished image. A fatal failure in SetUp keeps the test body from running on a
        // card that is not there.
        ASSERT_EQ(m_reader.Init(m_image.string()), kCardOk);
    }

    // Moves the window as a side effect: afterwards its position is position + n.
    std::vector<uint8_t> ReadAt(QDiskFileIO& file, int64_t position, size_t n) {
        std::vector<uint8_t> bytes(n);
        EXPECT_EQ(file.Seek(position, SeekOrigin::Begin), position);
        EXPECT_EQ(file.Read(bytes.data(), n), static_cast<int64_t>(n));
        return bytes;
    }

    // Declared before the reader, so it is destroyed after it.
    ScratchFile m_image{"card-window"};
    KvfsLayout m_layout;
    QDiskSystem m_reader;
};

} // namespace

TEST_F(CardWindowTest, ReadsThroughTheSectorCacheAndAcrossSectors) {
    QDiskFileIO clip(&m_reader);
    ASSERT_TRUE(clip.Open("PICT0002", "rb"));
    const uint64_t base = CardImageClipAddress(m_layout, 2);

    EXPECT_EQ(ReadAt(clip, 1000, 8), Pattern(2, 1000, 8)); // fills the cache with sector 1
    EXPECT_EQ(clip.Tell(), 1008);
    // Change the card under the window: a cache hit still sees the old bytes,
    // a device read sees the new ones.
    ASSERT_TRUE(PatchImage(m_image.path(), base + 1008, {0xEE, 0xEE, 0xEE, 0xEE}));
    // The patch at 1008 lies in the cached sector 1, bytes 512 to 1023; this one is at the start
    // of sector 2, which is not cached.
    ASSERT_TRUE(PatchImage(m_image.path(), base + 1024, {0xDD, 0xDD, 0xDD, 0xDD}));
    EXPECT_EQ(ReadAt(clip, 1008, 4), Pattern(2, 1008, 4));
    // Bytes 1020 to 1027: the first four were not patched, the last four are the patched start of
    // sector 2.
    const std::vector<uint8_t> crossing = ReadAt(clip, 1020, 8); // two sectors, past the cache
    EXPECT_EQ(std::vector<uint8_t>(crossing.begin(), crossing.begin() + 4), Pattern(2, 1020, 4));
    EXPECT_EQ(std::vector<uint8_t>(crossing.begin() + 4, crossing.end()), std::vector<uint8_t>(4, 0xDD));
    const std::vector<uint8_t> whole = ReadAt(clip, 1024, 512); // straight into the buffer
    EXPECT_EQ(whole[0], 0xDD);
    // Had either read replaced or refreshed the cached sector, this one would return the patched
    // 0xEE bytes.
    EXPECT_EQ(ReadAt(clip, 1008, 4), Pattern(2, 1008, 4)); // the cache was left as it was

    // Covers bytes 500 to 1099. Only the first 100 are compared, because patched bytes begin at
    // 1008, index 508 of the span.
    const std::vector<uint8_t> span = ReadAt(clip, 500, 600); // three sectors from sector 0
    EXPECT_EQ(std::vector<uint8_t>(span.begin(), span.begin() + 100), Pattern(2, 500, 100));
    EXPECT_EQ(ReadAt(clip, 8192, 8192), Pattern(2, 8192, 8192));
    clip.Close();
    EXPECT_FALSE(clip.IsOpen());
}

TEST_F(CardWindowTest, SeeksAreRelativeAbsoluteOrFromTheEndAndStayInsideTheClip) {
    // Positions from the end are measured by the window size, so it is set to the whole clip
    // before opening. Entry 0 belongs to PICT0001.
    m_reader.GetFileEntries()[0].windowSize = kClipBytes;
    QDiskFileIO clip(&m_reader);
    // The name works with its extension here and without it in the other tests.
    ASSERT_TRUE(clip.Open("PICT0001.AVI", "rb"));
    EXPECT_EQ(clip.Tell(SeekOrigin::End), int64_t{kClipBytes});
    EXPECT_EQ(clip.Seek(100, SeekOrigin::Begin), 100);
    EXPECT_EQ(clip.Seek(100, SeekOrigin::Current), 200);
    EXPECT_EQ(clip.Seek(-4096, SeekOrigin::End), int64_t{kClipBytes} - 4096);
    std::vector<uint8_t> tail(4096);
    ASSERT_EQ(clip.Read(tail.data(), tail.size()), 4096);
    EXPECT_EQ(tail, Pattern(1, kClipBytes - 4096, 4096));

    // Outside the clip: refused, and the position stays.
    EXPECT_EQ(clip.Seek(200, SeekOrigin::Begin), 200);
    // 200 - 201 is one byte before the start, and the next seek aims one byte past the end.
    EXPECT_EQ(clip.Seek(-201, SeekOrigin::Current), -1);
    EXPECT_EQ(clip.Seek(1, SeekOrigin::End), -1);
    EXPECT_EQ(clip.Seek(int64_t{kClipBytes} + 512, SeekOrigin::Begin), -1);
    EXPECT_EQ(clip.Seek(INT64_MIN, SeekOrigin::Current), -1);
    EXPECT_EQ(clip.Tell(), 200);
    // A read running past the clip's end fails rather than read the next clip.
    EXPECT_EQ(clip.Seek(-4, SeekOrigin::End), int64_t{kClipBytes} - 4);
    std::vector<uint8_t> over(8);
    // Four bytes are left and eight are asked for: the result is 0 and not a partial 4, so callers
    // cannot count on short reads at the end.
    EXPECT_EQ(clip.Read(over.data(), over.size()), 0);
    EXPECT_EQ(clip.Tell(), int64_t{kClipBytes} - 4);
}

TEST_F(CardWindowTest, StartOffsetMovesPositionZeroInsideTheClip) {
    m_reader.GetFileEntries()[1].startOffset = 0x3000;
    m_reader.GetFileEntries()[1].windowSize = kClipBytes;
    QDiskFileIO clip(&m_reader);
    ASSERT_TRUE(clip.Open("PICT0002", "rb"));
    EXPECT_EQ(clip.GetOffset(), 0x3000);
    EXPECT_EQ(clip.Tell(SeekOrigin::End), int64_t{kClipBytes} - 0x3000);
    // Position 0 is now clip byte 12288, and 16 bytes from there still lie in the patterned first
    // 16384.
    EXPECT_EQ(ReadAt(clip, 0, 16), Pattern(2, 0x3000, 16));
    // The absolute position counts from the start of the card, so it includes the clip's address,
    // the start offset and the 16 bytes just read.
    EXPECT_EQ(clip.GetAbsolutePosition(),
              static_cast<int64_t>(CardImageClipAddress(m_layout, 2)) + 0x3000 + 16);
    EXPECT_EQ(clip.Seek(int64_t{kClipBytes} - 0x3000 + 1, SeekOrigin::Begin), -1);
    // An offset has to fall inside the clip: a negative one and one equal to the clip's length are
    // both refused.
    EXPECT_FALSE(clip.SetOffset(-1));
    EXPECT_FALSE(clip.SetOffset(static_cast<int32_t>(kClipBytes)));
}

TEST_F(CardWindowTest, WritesGoToTheSeekAbsolutePlaceAndNeverLeaveTheClip) {
    QDiskFileIO clip(&m_reader);
    // Append mode is refused, and "w" does not create a clip that the card lacks. Neither failed
    // open is counted as a writer, as the count of 1 below shows.
    EXPECT_FALSE(clip.Open("PICT0001", "a"));
    EXPECT_FALSE(clip.Open("PICT0009", "w"));
    ASSERT_TRUE(clip.Open("PICT0001", "w"));
    EXPECT_EQ(QDiskSystem::WritersOpen(), 1u);
    EXPECT_EQ(clip.SeekAbsolute(300), 0); // not sector-aligned: nothing happens
    const std::vector<uint8_t> zeros(512, 0);
    ASSERT_EQ(clip.SeekAbsolute(0), 0);
    EXPECT_EQ(clip.Write(zeros.data(), zeros.size()), 512); // the delete job's write
    EXPECT_EQ(clip.Write(zeros.data(), 0), 0);

    // From the last sector 512 bytes would still fit, but a write of 1024 is refused with -1
    // rather than cut short.
    ASSERT_EQ(clip.SeekAbsolute(static_cast<int32_t>(kClipBytes - 512)), int64_t{kClipBytes} - 512);
    EXPECT_EQ(clip.Write(std::vector<uint8_t>(1024, 0xAA).data(), 1024), -1); // would run into clip 2
    // The clip's end is a valid position to seek to, but nothing can be written there.
    EXPECT_EQ(clip.SeekAbsolute(static_cast<int32_t>(kClipBytes)), int64_t{kClipBytes});
    EXPECT_EQ(clip.Write(zeros.data(), zeros.size()), -1);
    EXPECT_EQ(clip.SeekAbsolute(-512), -1);
    clip.Close();
    EXPECT_EQ(QDiskSystem::WritersOpen(), 0u);

    const uint64_t clip1 = CardImageClipAddress(m_layout, 1);
    // Read from the image file and not through the window: only the first sector was cleared,
    // while the next sector and the head of clip 2 keep their pattern.
    EXPECT_EQ(ReadImage(m_image.path(), clip1, 512), zeros);
    EXPECT_EQ(ReadImage(m_image.path(), clip1 + 512, 16), Pattern(1, 512, 16));
    EXPECT_EQ(ReadImage(m_image.path(), CardImageClipAddress(m_layout, 2), 16), Pattern(2, 0, 16));
}

TEST(CardWindow, ProcessReaderServesWindowsMadeWithoutOne) {
    ScratchFile image("card-window-global");
    CardImageOptions options;
    options.clipCount = 1;
    ASSERT_TRUE(WriteCardImage(image.path(), options));
    // Made without a reader, so it uses the process-wide one. The same object fails to open before
    // Init and succeeds after it, so it need not be created again once a card is there.
    QDiskFileIO clip;
    EXPECT_FALSE(clip.Open("PICT0001", "rb")); // no card open yet
    ASSERT_EQ(QDiskSystem::Instance().Init(image.string()), kCardOk);
    ASSERT_TRUE(clip.Open("PICT0001", "rb"));
    // Filled with 0xFF so that the zeros expected below can only come from the read.
    std::vector<uint8_t> sector(512, 0xFF);
    EXPECT_EQ(clip.Read(sector.data(), sector.size()), 512);
    EXPECT_EQ(sector, std::vector<uint8_t>(512, 0)); // a fresh clip holds nothing
    clip.Close();
    // The instance is shared by the whole process, so it is closed to leave no open card behind
    // for later tests.
    QDiskSystem::Instance().CloseAll();
}
