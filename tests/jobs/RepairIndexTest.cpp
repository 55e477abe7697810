/*
 * Feeds made-up chunk positions to an index builder and checks the AVI index entries that come
 * out. A helper plays the part of a recording: video chunks for each second, then the sound chunk
 * that closes it, then Finish, and it returns the finished builder. The tests check how a short
 * second is filled up by repeating frames and what entry and frame counts result.
 */
#include "RepairIndex.h"

#include <gtest/gtest.h>

namespace {

// The ids are little-endian: the lowest byte 0x30 is the first character, '0'.
constexpr uint32_t kVideo = 0x63643030; // "00dc"
constexpr uint32_t kAudio = 0x62773130; // "01wb"

// Feeds seconds of `video` video chunks and one audio chunk, then `tail` video chunks.
RepairIndexBuilder Build(uint8_t rate, std::vector<uint32_t> videoPerSecond, uint32_t tail) {
    RepairIndexBuilder builder(rate);
    uint32_t offset = 4;
    for (uint32_t video : videoPerSecond) {
        for (uint32_t i = 0; i < video; ++i, offset += 512) {
            builder.AddVideo(offset, 100);
        }
        builder.AddAudio(offset, 8192);
        offset += 8704;
    }
    for (uint32_t i = 0; i < tail; ++i, offset += 512) {
        builder.AddVideo(offset, 100);
    }
    builder.Finish();
    return builder;
}

TEST(RepairIndexTest, StretchSpreadsTheRepeatsOverTheSecond) {
    // The expected values follow i * 19 / 29 rounded down, so both ends are hit: entry 4 gives 76
    // / 29 = 2, entry 29 gives 19.
    const std::vector<uint32_t> sources = RepairIndexBuilder::StretchSources(20, 30);
    ASSERT_EQ(sources.size(), 30u);
    EXPECT_EQ(std::vector<uint32_t>(sources.begin(), sources.begin() + 10),
              (std::vector<uint32_t>{0, 0, 1, 1, 2, 3, 3, 4, 5, 5}));
    EXPECT_EQ(std::vector<uint32_t>(sources.end() - 4, sources.end()),
              (std::vector<uint32_t>{17, 17, 18, 19}));
    // Every source once, in order.
    for (size_t i = 1; i < sources.size(); ++i) {
        // The difference is unsigned, so a step backwards wraps to a huge value and fails too.
        EXPECT_LE(sources[i] - sources[i - 1], 1u);
    }
    EXPECT_EQ(RepairIndexBuilder::StretchSources(1, 30), std::vector<uint32_t>(30, 0));
}

TEST(RepairIndexTest, CountsEntriesAndFramesOfASecondsLayout) {
    struct Case {
        const char* what;
        uint8_t rate;
        std::vector<uint32_t> perSecond;
        uint32_t tail;
        size_t entries;
        uint32_t frames;
    };
    for (const Case& c : {
             // 60 video and 2 sound chunks plus 5 make 67 entries; without the last, 66 remain, 64
             // of them video.
             Case{"two full seconds and 5 frames, the last left out", 30, {30, 30}, 5, 66, 64},
             Case{"ends right after a sound chunk", 30, {30, 30}, 0, 62, 60},
             Case{"short seconds filled up to the rate", 30, {20, 25}, 0, 62, 60},
             Case{"a rate of 20 is never filled up", 20, {10}, 0, 11, 10},
             Case{"sound first: nothing to fill", 30, {0, 30}, 0, 32, 30},
         }) {
        SCOPED_TRACE(c.what);
        const RepairIndexBuilder builder = Build(c.rate, c.perSecond, c.tail);
        EXPECT_EQ(builder.Entries().size(), c.entries);
        EXPECT_EQ(builder.VideoEntries(), c.frames);
        uint32_t video = 0;
        for (const RepairIndexEntry& entry : builder.Entries()) {
            EXPECT_EQ(entry.flags, RepairIndexBuilder::kEntryFlags);
            EXPECT_TRUE(entry.id == kVideo || entry.id == kAudio);
            video += entry.id == kVideo ? 1 : 0;
        }
        EXPECT_EQ(video, c.frames);
    }
}

TEST(RepairIndexTest, RepeatedFramesPointAtTheSameChunk) {
    // 20 frames stretched to 30 plus one sound entry make 31. The sources begin 0, 0, 1, so the
    // first two entries share an offset and the third differs.
    const RepairIndexBuilder builder = Build(30, {20}, 0);
    const auto& index = builder.Entries();
    ASSERT_EQ(index.size(), 31u);
    EXPECT_EQ(index[0].offset, index[1].offset);
    EXPECT_NE(index[1].offset, index[2].offset);
    EXPECT_EQ(index.back().id, kAudio);
    EXPECT_EQ(builder.AudioBytes(), 8192u);
}

} // namespace
