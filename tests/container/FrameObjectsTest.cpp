/*
 * Checks how video and audio frames are allocated, counted and freed. Tests allocate a frame, look
 * at its fields and give it back. Those that watch for the release swap in an operation that bumps
 * a shared counter, which has to be zeroed first because it outlives a single test.
 */
#include "FrameObjects.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

int g_released = 0;
// Still hands the frame to FreeVideoFrame after counting, so the tests that install it do not
// leak.
void CountRelease(VideoFrame* frame) {
    ++g_released;
    FreeVideoFrame(frame);
}

} // namespace

TEST(FrameObjects, VideoFrameIsSizedFromItsFormat) {
    VideoFrame* frame = AllocVideoFrame({kVideoFormatMjpeg, 64, 48, 0}, 1234);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->formatId, kVideoFormatMjpeg);
    EXPECT_EQ(frame->width, 64u);
    EXPECT_EQ(frame->size, 1234u);
    // Capacity is width x height x 3, here 9216 bytes, while size just keeps the 1234 passed in.
    EXPECT_EQ(frame->capacity, 64u * 48 * 3);
    EXPECT_EQ(frame->refCount, 1);
    EXPECT_EQ(frame->release, &FreeVideoFrame);
    EXPECT_EQ(frame->clipListIndex, 0);
    std::memset(frame->data, 0xAB, frame->capacity); // the whole buffer is ours
    ReleaseVideoFrame(frame);                        // freed: the sanitizer sees any leak
}

TEST(FrameObjects, VideoFrameSurvivesUntilTheLastOwnerReleases) {
    g_released = 0;
    VideoFrame* frame = AllocVideoFrame({kVideoFormatMjpeg, 8, 8, 0}, 0);
    ASSERT_NE(frame, nullptr);
    frame->release = CountRelease;
    ++frame->refCount;
    ReleaseVideoFrame(frame);
    EXPECT_EQ(g_released, 0);
    EXPECT_EQ(frame->refCount, 1);
    ReleaseVideoFrame(frame);
    // The frame is gone by now, so only the counter can be read.
    EXPECT_EQ(g_released, 1);
}

TEST(FrameObjects, ReleaseWithoutReleaseOperationOnlyCounts) {
    // Value initialization leaves the release pointer null, so nothing tries to free this stack
    // object.
    VideoFrame frame{};
    frame.refCount = 1;
    ReleaseVideoFrame(&frame);
    EXPECT_EQ(frame.refCount, 0);
}

TEST(FrameObjects, ImplausibleVideoFormatIsRefused) {
    // Width x height x 3 would not fit in 64 bits here.
    EXPECT_EQ(AllocVideoFrame({kVideoFormatMjpeg, 0xFFFFFFFF, 0xFFFFFFFF, 0}, 0), nullptr);
}

TEST(FrameObjects, AudioFrameHoldsAudioAndTheLargestUserDataRecord) {
    AudioFrame* frame = AllocAudioFrame({kAudioFormat16Mono, 8080}, 4096);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->data, reinterpret_cast<uint8_t*>(frame + 1));
    EXPECT_EQ(frame->size, 4096u);
    EXPECT_EQ(frame->sampleRate, 8080u);
    EXPECT_EQ(frame->userData, nullptr);
    // Audio, then a user-data record of 12 + 498 bytes: inside the block.
    std::memset(frame->data, 1, frame->size + kAudioUserDataRecordHead + 498);
    FreeAudioFrame(frame);
}

// Null frames are passed over; a frame another owner still holds is not released.
TEST(FrameObjects, FreeIgnoresNull) {
    g_released = 0;
    VideoFrame* frame = AllocVideoFrame({kVideoFormatMjpeg, 8, 8, 0}, 0);
    ASSERT_NE(frame, nullptr);
    frame->release = CountRelease;
    FreeVideoFrame(nullptr);
    FreeAudioFrame(nullptr);
    ReleaseVideoFrame(nullptr);
    EXPECT_EQ(g_released, 0);
    EXPECT_EQ(frame->refCount, 1);
    ReleaseVideoFrame(frame);
    EXPECT_EQ(g_released, 1);
}
