#include "video/VideoDecodeStage.h"

#include "VideoFramesForTests.h"

#include <gtest/gtest.h>

// A half-size decode stands for the full picture only while the stream keeps
// the size it had at the last full decode; asked for before any full decode or
// after the size changed, the frame is decoded at full size instead.
TEST(VideoDecodeStage, HalfSizeDecodesStandForTheLastFullPicture) {
    VideoDecodeStage stage;
    ASSERT_EQ(stage.Open(AV_CODEC_ID_MJPEG), VideoDecodeStage::OpenResult::kOpened);
    auto large = SynthClipFrames(1280, 720, 2);
    auto small = SynthClipFrames(640, 480, 1);
    ASSERT_EQ(large.size(), 2u);
    ASSERT_EQ(small.size(), 1u);

    DecodedPicture decoded;
    ASSERT_TRUE(stage.Decode(VideoDescriptor(large[0]), true, &decoded)) << "no full size known yet";
    EXPECT_FALSE(decoded.halfSize);
    EXPECT_EQ(QSize(decoded.picture->width, decoded.picture->height), QSize(1280, 720));
    EXPECT_EQ(stage.FullPictureSize(), QSize(1280, 720));

    ASSERT_TRUE(stage.Decode(VideoDescriptor(large[1]), true, &decoded));
    EXPECT_TRUE(decoded.halfSize);
    EXPECT_EQ(QSize(decoded.picture->width, decoded.picture->height), QSize(640, 360));
    EXPECT_EQ(decoded.full, QSize(1280, 720));

    ASSERT_TRUE(stage.Decode(VideoDescriptor(small[0]), true, &decoded)) << "the stream's size changed";
    EXPECT_FALSE(decoded.halfSize);
    EXPECT_EQ(QSize(decoded.picture->width, decoded.picture->height), QSize(640, 480));
    EXPECT_EQ(decoded.full, QSize(640, 480));

    _frame_t empty = VideoDescriptor(small[0]);
    empty.fsize = 0;
    EXPECT_FALSE(stage.Decode(empty, false, &decoded));
}

// Reopening forgets the picture size; a codec without a decoder stays recorded
// but leaves the stage closed.
TEST(VideoDecodeStage, OpenRecordsTheCodecAndForgetsThePictureSize) {
    VideoDecodeStage stage;
    auto frames = SynthClipFrames(640, 480, 1);
    ASSERT_EQ(stage.Open(AV_CODEC_ID_MJPEG), VideoDecodeStage::OpenResult::kOpened);
    DecodedPicture decoded;
    ASSERT_TRUE(stage.Decode(VideoDescriptor(frames[0]), false, &decoded));
    ASSERT_EQ(stage.FullPictureSize(), QSize(640, 480));

    EXPECT_EQ(stage.Open(AV_CODEC_ID_NONE), VideoDecodeStage::OpenResult::kNoDecoder);
    EXPECT_FALSE(stage.IsOpen());
    EXPECT_EQ(stage.CodecId(), AV_CODEC_ID_NONE);
    EXPECT_TRUE(stage.FullPictureSize().isEmpty());
    EXPECT_FALSE(stage.Decode(VideoDescriptor(frames[0]), false, &decoded));
}
