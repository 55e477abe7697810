/*
 * Runs CAudioCtx against a fake audio system that counts the devices and buffers opened, so no
 * sound hardware is needed. Init or Start creates the buffer, Reset halts and rewinds it, and Stop
 * releases it. Start also works without an earlier Init, and both fail when no device opens.
 */
#include "sound/CAudioCtx.h"

#include "FakeAudioDevice.h"

#include <gtest/gtest.h>

namespace {

TEST(CAudioCtx, InitOpensItsOwnFixedFormatBufferOnce) {
    FakeAudioSystem system;
    CAudioCtx sink(system.Opener());
    EXPECT_TRUE(sink.Init(nullptr));
    EXPECT_TRUE(sink.Init(nullptr));
    EXPECT_EQ(system.devicesOpened, 1);
    EXPECT_EQ(system.buffersCreated, 1);
    // One second of 16-bit mono at 8080 samples takes 16,160 bytes, so the buffer holds 60
    // seconds.
    EXPECT_EQ(system.lastSize, 16160u * 60);
    EXPECT_EQ(system.lastFormat.samplesPerSecond, 8080u);
    EXPECT_EQ(system.lastFormat.bitsPerSample, 16);
    EXPECT_EQ(system.lastFormat.channels, 1);
    EXPECT_FALSE(system.buffer->playing) << "nothing plays until started";
}

TEST(CAudioCtx, StartPlaysUntilStopReleasesTheBuffer) {
    FakeAudioSystem system;
    CAudioCtx sink(system.Opener());
    ASSERT_TRUE(sink.Start(nullptr, nullptr));
    ASSERT_NE(system.buffer, nullptr);
    EXPECT_TRUE(system.buffer->playing);
    system.buffer->cursor = 100;
    sink.Reset();
    EXPECT_FALSE(system.buffer->playing);
    EXPECT_EQ(system.buffer->cursor, 0u);
    EXPECT_TRUE(sink.Stop(CMyThread::kInfinite));
    EXPECT_EQ(system.buffer, nullptr);
    EXPECT_FALSE(sink.HasBuffer());
}

TEST(CAudioCtx, WithoutADeviceInitFails) {
    FakeAudioSystem system;
    system.openFails = true;
    CAudioCtx sink(system.Opener());
    EXPECT_FALSE(sink.Init(nullptr));
    EXPECT_FALSE(sink.Start(nullptr, nullptr));
    EXPECT_FALSE(sink.HasDevice());
}

} // namespace
