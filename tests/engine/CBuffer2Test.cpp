/*
 * Tests the audio and video frame buffers, which pair a memory block with a queue of frame
 * entries. WriteFrame copies bytes into the block and fills in an entry that points at them, Push
 * queues the entry, and Pop hands out the oldest one. Init provides the block and Begin has to
 * come before the first Push. Audio pops publish their queue length in a count shared by all
 * buffers, and video pushers wait according to it, so a test that raises the count sets it back to
 * 0.
 */
#include "core/CBuffer2.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

std::vector<uint8_t> Pattern(uint32_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i) {
        // As 7 is odd, the pattern repeats only after 256 bytes, so data copied from a slightly
        // wrong offset shows up.
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return bytes;
}

_frame_t Queued(int32_t type) {
    _frame_t frame;
    // Static, because queued entries keep the pointer after this function has returned. All these
    // entries share the one byte, so they suit tests that look at the queue and not at the
    // contents.
    static uint8_t byte = 0;
    frame.data = &byte;
    frame.fsize = 1;
    frame.ftype = type;
    return frame;
}

// Leaves the shared audio count that the video pushers follow at `count`.
void SetLastAudioPopCount(uint32_t count) {
    CABuffer2 audio;
    ASSERT_TRUE(audio.Init(4096, 4096, false));
    _frame_t start;
    audio.Begin(start);
    // Pushes count + 1 chunks, because the Pop below takes one away before the count is published:
    // for 16 it pushes 17 and leaves 16.
    for (uint32_t i = 0; i <= count; ++i) {
        _frame_t frame = Queued(ft_imaadpcm);
        ASSERT_TRUE(audio.Push(frame));
    }
    _frame_t out;
    // At speed 1 a single Pop removes the chunk; a slow speed code would leave it queued for a
    // repeat and the count would be one too high.
    out.speed = 1;
    EXPECT_TRUE(audio.Pop(out));
    ASSERT_EQ(LastAudioPopCount(), static_cast<int32_t>(count));
}

} // namespace

TEST(CBuffer2, WritePositionWrapsAtTheThresholdAndNeverSplitsAFrame) {
    CVBuffer2 video;
    ASSERT_TRUE(video.Init(CVBuffer2::kBlockSize, CVBuffer2::kMaxFrameSize, true));
    _frame_t frame;
    ASSERT_TRUE(video.Begin(frame));
    uint8_t* block = video.GetBlock();
    EXPECT_EQ(frame.data, block);

    const auto first = Pattern(CVBuffer2::kWrapOffset - 1000, 1);
    ASSERT_TRUE(video.WriteFrame(first.data(), static_cast<uint32_t>(first.size()), frame));
    EXPECT_EQ(frame.data, block);
    EXPECT_EQ(frame.fsize, first.size());

    // This one ends exactly at the threshold, so the next goes to the block's start.
    const auto second = Pattern(1000, 2);
    ASSERT_TRUE(video.WriteFrame(second.data(), 1000, frame));
    EXPECT_EQ(frame.data, block + first.size());
    EXPECT_EQ(std::memcmp(frame.data, second.data(), 1000), 0);
    // The position returns to 0 as soon as the write reaches the threshold, not when the next
    // frame arrives.
    EXPECT_EQ(video.GetWriteOffset(), 0u);

    const auto third = Pattern(10, 3);
    ASSERT_TRUE(video.WriteFrame(third.data(), 10, frame));
    EXPECT_EQ(frame.data, block);
}

TEST(CBuffer2, FrameThatDoesNotFitIsRefusedOrMovedToTheStart) {
    CABuffer2 audio;
    ASSERT_TRUE(audio.Init(CABuffer2::kBlockSize, CABuffer2::kMaxFrameSize, true));
    _frame_t frame;
    audio.Begin(frame);
    uint8_t* block = audio.GetBlock();

    // Just below the threshold, with 88,201 bytes behind it.
    const auto lead = Pattern(CABuffer2::kWrapOffset - 1, 4);
    ASSERT_TRUE(audio.WriteFrame(lead.data(), static_cast<uint32_t>(lead.size()), frame));

    // Larger than the whole block: refused, nothing written, the position kept.
    const auto huge = Pattern(CABuffer2::kBlockSize + 1, 5);
    EXPECT_FALSE(audio.WriteFrame(huge.data(), static_cast<uint32_t>(huge.size()), frame));
    EXPECT_EQ(frame.data, nullptr);
    EXPECT_EQ(frame.fsize, 0u);
    // The refusal must not move the position, or the space skipped would be lost to the next
    // frame.
    EXPECT_EQ(audio.GetWriteOffset(), lead.size());

    // Too large for the space behind the position: written from the block's start instead.
    const auto large = Pattern(200'000, 6);
    // Only 88,201 bytes are left behind the position, so the 200,000 go to the start of the block
    // and overwrite what the first frame put there.
    ASSERT_TRUE(audio.WriteFrame(large.data(), 200'000, frame));
    EXPECT_EQ(frame.data, block);
    EXPECT_EQ(std::memcmp(block, large.data(), large.size()), 0);

    // The whole block is the largest frame it takes.
    const auto whole = Pattern(CABuffer2::kBlockSize, 7);
    EXPECT_TRUE(audio.WriteFrame(whole.data(), CABuffer2::kBlockSize, frame));
    EXPECT_EQ(frame.data, block);
}

TEST(CBuffer2, BufferWithoutBlockStartsButTakesNoFrame) {
    CVBuffer2 video;
    _frame_t frame;
    // Begin reports the missing block but marks the buffer as started all the same, which is why
    // the Push below is accepted: it queues the entry and needs no block.
    EXPECT_FALSE(video.Begin(frame));
    EXPECT_TRUE(video.IsStarted());
    const uint8_t byte = 1;
    EXPECT_FALSE(video.WriteFrame(&byte, 1, frame));
    _frame_t queued = Queued(16);
    EXPECT_TRUE(video.Push(queued));
}

TEST(CBuffer2, PushIsRefusedUntilStartedAndAfterReset) {
    CVBuffer2 video;
    ASSERT_TRUE(video.Init(4096, 4096, false));
    _frame_t frame = Queued(16);
    EXPECT_FALSE(video.Push(frame));
    _frame_t start;
    video.Begin(start);
    EXPECT_TRUE(video.Push(frame));
    EXPECT_EQ(video.GetCount(), 1u);
    // Reset empties the queue and also undoes Begin, so pushes are refused again.
    video.Reset();
    EXPECT_FALSE(video.IsStarted());
    EXPECT_EQ(video.GetCount(), 0u);
    EXPECT_FALSE(video.Push(frame));
}

TEST(CBuffer2, VideoQueueTakesCardFramesAndEmptiesAboveItsCapacity) {
    CVBuffer2 video;
    ASSERT_TRUE(video.Init(4096, 4096, false));
    video.SetMaxFrameCount(3);
    _frame_t start;
    video.Begin(start);

    _frame_t mjpeg = Queued(8);
    // True does not mean queued: a frame of type 8 is accepted and dropped, as the count of 0
    // shows.
    EXPECT_TRUE(video.Push(mjpeg));
    EXPECT_EQ(video.GetCount(), 0u);
    for (int32_t type : {16, 32, 16}) {
        _frame_t frame = Queued(type);
        EXPECT_TRUE(video.Push(frame));
    }
    EXPECT_EQ(video.GetCount(), 3u);
    _frame_t out;
    EXPECT_TRUE(video.Pop(out));
    EXPECT_EQ(out.ftype, 16);
    // The Pop left two frames. The first push brings the queue to its limit of three, the second
    // makes four and empties it, the new frame included.
    for (int i = 0; i < 2; ++i) {
        _frame_t frame = Queued(32);
        video.Push(frame);
    }
    EXPECT_EQ(video.GetCount(), 0u); // four queued is one too many

    // `out` still holds the frame popped earlier, so this also shows that a failed Pop clears it
    // and no stale pointer stays in use.
    EXPECT_FALSE(video.Pop(out));
    EXPECT_EQ(out.data, nullptr);
    EXPECT_EQ(out.ftype, 0);
}

TEST(CBuffer2, AudioQueueOf120IsEmptiedInsteadOfGrowing) {
    CABuffer2 audio;
    ASSERT_TRUE(audio.Init(4096, 4096, false));
    _frame_t start;
    audio.Begin(start);
    // Nobody pops in this test, so a Push that waited for a consumer would hang it.
    for (int i = 0; i < 120; ++i) {
        _frame_t frame = Queued(ft_imaadpcm);
        ASSERT_TRUE(audio.Push(frame));
        EXPECT_EQ(frame.fsize, 0u); // handed over
    }
    EXPECT_EQ(audio.GetCount(), 120u);
    _frame_t extra = Queued(ft_imaadpcm);
    // The 121st push returns true although the whole queue goes, this chunk with it.
    EXPECT_TRUE(audio.Push(extra));
    EXPECT_EQ(audio.GetCount(), 0u);
}

TEST(CBuffer2, SlowSpeedCodesRepeatEachSoundChunk) {
    CABuffer2 audio;
    ASSERT_TRUE(audio.Init(4096, 4096, false));
    _frame_t start;
    audio.Begin(start);
    uint8_t chunks[2] = {};
    for (uint8_t& chunk : chunks) {
        _frame_t frame = Queued(ft_imaadpcm);
        // Each of the two chunks gets an address of its own, so the pointer returned by Pop tells
        // which chunk was played.
        frame.data = &chunk;
        audio.Push(frame);
    }
    struct Case {
        int32_t speedCode;
        int repeats;
    };
    // Codes 6..9 are 1/2..1/5 speed; others play each chunk once.
    for (const Case& c : {Case{7, 3}, Case{1, 1}, Case{9, 5}, Case{6, 2}, Case{3, 1}}) {
        SCOPED_TRACE(c.speedCode);
        // Every round adds one chunk and uses one up, so the queue never runs empty between the
        // cases.
        _frame_t frame = Queued(ft_imaadpcm);
        audio.Push(frame);
        const size_t before = audio.GetCount();
        uint8_t* front = nullptr;
        for (int i = 0; i < c.repeats; ++i) {
            _frame_t out;
            out.speed = c.speedCode;
            ASSERT_TRUE(audio.Pop(out));
            if (front == nullptr) {
                front = out.data;
            }
            // A repeat hands out the same entry again. Code 7, one third speed, gives the front
            // chunk three times, and only the third Pop removes it.
            EXPECT_EQ(out.data, front);
        }
        EXPECT_EQ(audio.GetCount(), before - 1);
    }
}

TEST(CBuffer2, ClearReleasesABlockedVideoPusher) {
    SetLastAudioPopCount(16);
    CVBuffer2 video;
    ASSERT_TRUE(video.Init(4096, 4096, true));
    _frame_t start;
    video.Begin(start);
    // With 16 audio chunks queued the pusher waits once more than (16 + 2) x 30 are queued.
    for (int i = 0; i < 18 * 30; ++i) {
        _frame_t frame = Queued(16);
        ASSERT_TRUE(video.Push(frame));
    }
    std::atomic<bool> returned{false};
    // The queue now holds 18 x 30 = 540 frames, so this push is the one that has to wait. It needs
    // a thread of its own because it would block the test.
    std::thread pusher([&] {
        _frame_t frame = Queued(16);
        video.Push(frame);
        returned = true;
    });
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(returned.load());
    video.Clear();
    pusher.join();
    EXPECT_TRUE(returned.load());
    // Zero also means that the frame the pusher was waiting with did not end up in the queue.
    EXPECT_EQ(video.GetCount(), 0u);
    // The count outlives this test's buffers, and 16 would leave later video tests with a
    // different limit.
    SetLastAudioPopCount(0);
}

TEST(CBuffer2, AudioProducerAndConsumerHandOffEveryChunkIntact) {
    CABuffer2 audio;
    ASSERT_TRUE(audio.Init(CABuffer2::kBlockSize, CABuffer2::kMaxFrameSize, true));
    _frame_t start;
    audio.Begin(start);
    // Sizes run from 64 to 4,096 bytes. They would repeat after 4,033 chunks at the earliest, so
    // no two of these 3,000 are equally long.
    constexpr uint32_t kChunks = 3000;
    // Each chunk starts with its sequence number and is filled from it, with sizes
    // varied so that the write position wraps at different places.
    auto chunkSize = [](uint32_t sequence) { return 64 + (sequence * 997) % 4033; };
    auto chunkByte = [](uint32_t sequence, uint32_t i) { return static_cast<uint8_t>(sequence * 31 + i); };

    std::atomic<bool> broken{false};
    std::atomic<bool> producerDone{false};
    std::atomic<size_t> largestQueue{0};
    std::thread producer([&] {
        std::vector<uint8_t> bytes;
        for (uint32_t sequence = 0; sequence < kChunks && !broken; ++sequence) {
            bytes.resize(chunkSize(sequence));
            std::memcpy(bytes.data(), &sequence, sizeof sequence);
            for (uint32_t i = sizeof sequence; i < bytes.size(); ++i) {
                bytes[i] = chunkByte(sequence, i);
            }
            _frame_t frame;
            frame.ftype = ft_imaadpcm;
            if (!audio.WriteFrame(bytes.data(), static_cast<uint32_t>(bytes.size()), frame) ||
                !audio.Push(frame)) {
                broken = true;
            }
        }
        producerDone = true;
    });

    uint32_t expected = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    // The deadline turns a stalled hand-off into a failed test instead of one that never ends.
    while (expected < kChunks && !broken && std::chrono::steady_clock::now() < deadline) {
        largestQueue = std::max(largestQueue.load(), audio.GetCount());
        _frame_t out;
        out.speed = 1;
        if (!audio.Pop(out)) {
            std::this_thread::sleep_for(100us);
            continue;
        }
        uint32_t sequence = 0;
        std::memcpy(&sequence, out.data, sizeof sequence);
        // The expected number catches lost, repeated and swapped chunks alike.
        if (sequence != expected || out.fsize != chunkSize(sequence)) {
            broken = true;
            break;
        }
        // Pop has already dropped the entry while its bytes are still read from the block, so the
        // producer must not have come round to them. At most 16 queued chunks of up to 4,096
        // bytes, 65,536 in all, stay well below the block's size.
        for (uint32_t i = sizeof sequence; i < out.fsize; ++i) {
            if (out.data[i] != chunkByte(sequence, i)) {
                broken = true;
            }
        }
        ++expected;
    }
    // Running into the deadline counts as broken too, which ends the producer's loop after the
    // chunk it is working on.
    broken = broken || expected < kChunks;
    while (!producerDone) { // never leave the producer waiting
        // Repeated, because the producer can fill the queue and wait again after a single Clear,
        // and join would then never return.
        audio.Clear();
        std::this_thread::sleep_for(1ms);
    }
    producer.join();
    EXPECT_FALSE(broken.load());
    EXPECT_EQ(expected, kChunks);
    // Back-pressure holds the queue to what the producer had pushed when it waited.
    EXPECT_LE(largestQueue.load(), 16u);
}
