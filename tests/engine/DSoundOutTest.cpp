/*
 * Checks the ring buffer logic of DSoundOut on a fake device whose play cursor moves only when a
 * test advances it. Each Process call fills one segment of one second and moves the write offset
 * on, wrapping after 60 segments. The distance from cursor to write offset gives the queued time
 * and decides whether playback goes on or restarts at the buffer start. The later tests cover
 * stopping, volume, device faults and format changes, which all act on that same state.
 */
#include "sound/DSoundOut.h"

#include "FakeAudioDevice.h"
#include "ImaTestSound.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace {

// 8080 samples of 2 bytes each.
constexpr uint32_t S = 16160; // one second of 16-bit mono PCM at 8080 Hz
// Segments in the buffer, which makes it 60 * 16160 = 969600 bytes.
constexpr uint32_t N = 60;
using Bytes = std::vector<uint8_t>;

// The descriptor a channel player hands on for an audio frame.
int32_t Send(DSoundOut& output, const Bytes& frame, uint32_t* queued = nullptr, int32_t type = ft_imaadpcm) {
    Bytes copy = frame;
    _frame_t descriptor;
    // An empty vector may still return a non-null pointer, so null is passed explicitly for a
    // frame without data.
    descriptor.data = copy.empty() ? nullptr : copy.data();
    descriptor.fsize = static_cast<uint32_t>(copy.size());
    descriptor.ftype = type;
    return output.Process(&descriptor, queued);
}

class DSoundOutTest : public ::testing::Test {
protected:
    // Init has to come first: it creates the fake buffer that Buffer() dereferences.
    void SetUp() override { ASSERT_TRUE(output.Init(nullptr)); }

    FakeAudioBuffer& Buffer() { return *system.buffer; }

    int32_t Write(const Bytes& frame, uint32_t* queued = nullptr, int32_t type = ft_imaadpcm) {
        return Send(output, frame, queued, type);
    }

    Bytes Segment(uint32_t index) {
        const auto begin = Buffer().contents.begin() + index * S;
        return Bytes(begin, begin + S);
    }

    // Declared before the output that takes its opener, so it is built first and destroyed last.
    FakeAudioSystem system;
    DSoundOut output{system.Opener()};
};

TEST_F(DSoundOutTest, InitMakesOneMinuteBufferOnceForBothPlayers) {
    EXPECT_TRUE(output.Init(nullptr)) << "the second player finds everything in place";
    EXPECT_EQ(system.devicesOpened, 1);
    EXPECT_EQ(system.buffersCreated, 1);
    EXPECT_EQ(system.lastSize, S * N);
    EXPECT_EQ(system.lastFormat.channels, 1);
    EXPECT_EQ(system.lastFormat.samplesPerSecond, 8080u);
    EXPECT_EQ(system.lastFormat.bitsPerSample, 16);
    EXPECT_EQ(output.CheckPosition(), 0) << "idle";
}

TEST_F(DSoundOutTest, PlaysTheDecodedFramesInOrderAcrossTheWrapAndReportsQueuedTime) {
    constexpr int kFrames = 70; // longer than the buffer, so writing wraps
    Bytes expected;
    std::vector<uint32_t> queued;
    for (int i = 0; i < kFrames; ++i) {
        const Bytes frame = MakeImaAdpcmSecond(i);
        const Bytes pcm = DecodeImaAdpcm(frame);
        ASSERT_EQ(pcm.size(), S);
        expected.insert(expected.end(), pcm.begin(), pcm.end());
        // Three frames are written before the cursor first moves. From then on one second is
        // played before each write, which leaves 3000 - 1000 = 2000 ms queued.
        if (i >= 3) {
            Buffer().Advance(S); // the player keeps two seconds ahead
        }
        uint32_t ms = 12345;
        ASSERT_EQ(Write(frame, &ms), 0) << "frame " << i;
        queued.push_back(ms);
        // The 60th frame fills the last segment: the write offset goes back to 0, and the wrap
        // mark keeps the buffer's end for as long as the cursor is still behind it.
        if (i == 59) {
            EXPECT_EQ(output.WriteOffset(), 0u);
            EXPECT_EQ(output.WrapMark(), S * N);
        }
        EXPECT_EQ(output.CheckPosition(), 1) << "frame " << i;
    }
    // 70 seconds were written and the loop advanced 67 times, so three more play out the rest
    // exactly.
    Buffer().Advance(3 * S);

    EXPECT_EQ(Buffer().plays, 1) << "one start, no restart";
    EXPECT_EQ(output.WrapMark(), 0u) << "cleared once the cursor has wrapped too";
    EXPECT_EQ(Buffer().played.size(), expected.size());
    EXPECT_TRUE(Buffer().played == expected) << "played sound differs from the decoded frames";
    EXPECT_EQ(queued[0], 0u);
    EXPECT_EQ(queued[1], 1000u);
    EXPECT_EQ(queued[2], 2000u);
    for (int i = 3; i < kFrames; ++i) {
        EXPECT_EQ(queued[static_cast<size_t>(i)], 3000u - 1000u) << "frame " << i;
    }
}

TEST_F(DSoundOutTest, QueuedTimeCountsPartlyPlayedSegments) {
    ASSERT_EQ(Write(MakeImaAdpcmSecond(0)), 0);
    ASSERT_EQ(Write(MakeImaAdpcmSecond(1)), 0);
    // A quarter of the first second is gone, so 2000 - 250 = 1750 ms are left when the third frame
    // arrives.
    Buffer().Advance(S / 4);
    uint32_t ms = 0;
    ASSERT_EQ(Write(MakeImaAdpcmSecond(2), &ms), 0);
    EXPECT_EQ(ms, 1750u);
}

TEST_F(DSoundOutTest, UnderrunRestartsAtTheBufferStartWithTheCurrentFrame) {
    ASSERT_EQ(Write(MakeImaAdpcmSecond(0)), 0);
    ASSERT_EQ(Write(MakeImaAdpcmSecond(1)), 0);
    // Two seconds were written, so the cursor is now 100 bytes past the last of them.
    Buffer().Advance(2 * S + 100); // ran dry
    EXPECT_EQ(output.CheckPosition(), -1);
    EXPECT_TRUE(output.IsPlaying()) << "checking changes nothing";

    const Bytes late = MakeImaAdpcmSecond(2);
    uint32_t ms = 99;
    // The late frame is not appended where writing stopped. It goes into segment 0, the cursor is
    // set back to 0 and playback starts a second time, so nothing is queued ahead of it.
    ASSERT_EQ(Write(late, &ms), 0);
    EXPECT_EQ(ms, 0u);
    EXPECT_EQ(Buffer().plays, 2);
    EXPECT_EQ(Buffer().cursor, 0u);
    EXPECT_EQ(output.WriteOffset(), S);
    EXPECT_EQ(Segment(0), DecodeImaAdpcm(late));
    EXPECT_EQ(output.CheckPosition(), 1);

    // Drops what was played before the restart, so that only the late frame is compared.
    Buffer().played.clear();
    Buffer().Advance(S);
    EXPECT_EQ(Buffer().played, DecodeImaAdpcm(late));
}

TEST_F(DSoundOutTest, WriterMoreThanHalfTheBufferAheadRestarts) {
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(Write(MakeImaAdpcmSecond(i)), 0);
    }
    EXPECT_EQ(output.CheckPosition(), 1) << "exactly half the buffer ahead is still fine";
    // The position is judged before a frame is written. This one still sees 30 of 60 segments
    // ahead and is appended; the 31 segments it leaves are over half the buffer and read as -1,
    // the same answer as for an underrun. The next write therefore restarts.
    ASSERT_EQ(Write(MakeImaAdpcmSecond(30)), 0);
    EXPECT_EQ(output.CheckPosition(), -1);
    ASSERT_EQ(Write(MakeImaAdpcmSecond(31)), 0);
    EXPECT_EQ(output.WriteOffset(), S);
    EXPECT_EQ(Buffer().plays, 2);
    EXPECT_EQ(Segment(0), DecodeImaAdpcm(MakeImaAdpcmSecond(31)));
}

TEST_F(DSoundOutTest, SegmentContentByFrameKind) {
    Bytes pcm(S);
    for (uint32_t i = 0; i < S; ++i) {
        pcm[i] = static_cast<uint8_t>(i * 13 + 1);
    }
    const Bytes adpcm = MakeImaAdpcmSecond(4);
    Bytes twoSeconds = adpcm;
    twoSeconds.insert(twoSeconds.end(), adpcm.begin(), adpcm.end());
    const Bytes silence(S, 0);
    struct Case {
        const char* name;
        Bytes frame;
        Bytes segment;
    };
    // The frames are all sent with the ADPCM type, so size decides: a frame of exactly one segment
    // is copied as PCM, while one that is a byte short or two seconds long leaves a silent
    // segment.
    for (const Case& c :
         {Case{"ADPCM second", adpcm, DecodeImaAdpcm(adpcm)}, Case{"PCM of exactly one segment", pcm, pcm},
          Case{"short frame", Bytes(adpcm.begin(), adpcm.end() - 1), silence},
          Case{"frame longer than a second", twoSeconds, silence}}) {
        // Stopping makes the next frame start at segment 0 again, where each case looks for its
        // result.
        output.Stop();
        // A fill of 0xAA tells bytes that were never written from written silence, which is 0.
        std::fill(Buffer().contents.begin(), Buffer().contents.end(), 0xAA);
        EXPECT_EQ(Write(c.frame), 0) << c.name;
        EXPECT_EQ(Segment(0), c.segment) << c.name;
        EXPECT_EQ(Buffer().contents[S], 0xAA) << c.name << ": nothing beyond the segment";
    }
}

TEST_F(DSoundOutTest, RejectedFrameKeepsTheTimingButWritesNothing) {
    std::fill(Buffer().contents.begin(), Buffer().contents.end(), 0xAA);
    // An empty frame is reported as success and its second is counted, but no sound is written and
    // playback does not start.
    EXPECT_EQ(Write(Bytes{}), 0);
    EXPECT_EQ(output.WriteOffset(), S);
    EXPECT_EQ(output.Process(nullptr, nullptr), 0) << "no descriptor at all";
    EXPECT_EQ(output.WriteOffset(), S) << "while idle every frame starts again at the buffer start";
    EXPECT_FALSE(output.IsPlaying());
    EXPECT_EQ(Buffer().plays, 0);

    ASSERT_EQ(Write(MakeImaAdpcmSecond(0)), 0);
    // 58 more frames bring the offset to 59 segments, one before the end. The cursor stands
    // exactly on the write offset before each of these writes, which does not count as an
    // underrun; a restart would put the offset back to one segment.
    for (uint32_t i = 1; i < N - 1; ++i) {
        Buffer().Advance(S);
        ASSERT_EQ(Write(MakeImaAdpcmSecond(1)), 0);
    }
    ASSERT_EQ(output.WriteOffset(), (N - 1) * S);
    Buffer().Advance(S);
    // The refused type still uses up the last segment, so the offset wraps and the mark is set,
    // while the segment's bytes keep their 0xAA.
    EXPECT_EQ(Write(MakeImaAdpcmSecond(2), nullptr, 16), 0) << "not IMA ADPCM";
    EXPECT_EQ(output.WriteOffset(), 0u);
    EXPECT_EQ(output.WrapMark(), N * S);
    EXPECT_EQ(Segment(N - 1), Bytes(S, 0xAA));
}

TEST_F(DSoundOutTest, StopMutesAndTheNextFrameStartsAtTheBufferStartWithTheVolume) {
    EXPECT_TRUE(output.SetVolume(-500));
    ASSERT_EQ(Write(MakeImaAdpcmSecond(0)), 0);
    ASSERT_EQ(Write(MakeImaAdpcmSecond(1)), 0);
    Buffer().Advance(S);
    output.Stop();
    EXPECT_FALSE(Buffer().playing);
    // Stopping sets the buffer to silent, but the wanted volume of -500 is remembered and applied
    // again when the next frame starts playback.
    EXPECT_EQ(Buffer().volume, DSoundOut::kSilentVolume);
    EXPECT_EQ(Buffer().cursor, 0u);
    EXPECT_EQ(output.WriteOffset(), 0u);
    EXPECT_EQ(output.CheckPosition(), 0);

    uint32_t ms = 7;
    ASSERT_EQ(Write(MakeImaAdpcmSecond(2), &ms), 0);
    EXPECT_EQ(ms, 0u);
    EXPECT_TRUE(Buffer().playing);
    EXPECT_EQ(Buffer().volume, -500);
    EXPECT_EQ(output.WriteOffset(), S);
    EXPECT_EQ(Segment(0), DecodeImaAdpcm(MakeImaAdpcmSecond(2)));
}

TEST(DSoundOut, VolumeSetBeforeTheBufferExistsIsLost) {
    FakeAudioSystem system;
    DSoundOut output(system.Opener());
    // The call reports success although there is no buffer yet; Init then begins at volume 0.
    EXPECT_TRUE(output.SetVolume(-2000));
    ASSERT_TRUE(output.Init(nullptr));
    ASSERT_EQ(Send(output, MakeImaAdpcmSecond(0)), 0);
    EXPECT_EQ(system.buffer->volume, 0);
    EXPECT_EQ(output.Volume(), 0);
}

TEST(DSoundOut, WithoutADeviceEveryFrameFails) {
    FakeAudioSystem system;
    // With no device, Init fails, and each frame returns -1 with a queued time of 0 in place of
    // the caller's old value.
    system.openFails = true;
    DSoundOut output(system.Opener());
    EXPECT_FALSE(output.Init(nullptr));
    uint32_t ms = 5;
    EXPECT_EQ(Send(output, MakeImaAdpcmSecond(0), &ms), -1);
    EXPECT_EQ(ms, 0u);
    EXPECT_EQ(output.CheckPosition(), 0);
    EXPECT_FALSE(output.SetFormat(17 | (1u << 16), 16000, 4)) << "no device to make a buffer on";

    // Here the device opens but refuses the buffer, which must fail in the same way.
    FakeAudioSystem refusing;
    refusing.createResult = AudioBufferResult::BadFormat;
    DSoundOut noBuffer(refusing.Opener());
    EXPECT_FALSE(noBuffer.Init(nullptr));
    EXPECT_EQ(Send(noBuffer, MakeImaAdpcmSecond(0)), -1);
}

TEST_F(DSoundOutTest, DeviceFaults) {
    const Bytes frame = MakeImaAdpcmSecond(0);

    // One lost lock is restored and tried again within the same call, so the frame still arrives.
    Buffer().lostLocks = 1;
    EXPECT_EQ(Write(frame), 0) << "a lost buffer is restored once";
    EXPECT_EQ(Buffer().restores, 1);
    EXPECT_EQ(Segment(0), DecodeImaAdpcm(frame));

    // The second loss in a row ends the attempt: one further restore, making two in all, and then
    // -1.
    Buffer().lostLocks = 2;
    EXPECT_EQ(Write(frame), -1);
    EXPECT_EQ(Buffer().restores, 2);

    Buffer().lockShortBy = 2;
    EXPECT_EQ(Write(frame), -1) << "a region shorter than a segment";
    Buffer().lockShortBy = 0;
    EXPECT_EQ(Buffer().locked, 0) << "every lock is undone";

    // An unreadable cursor fails the write and also clears the playing state, so the next frame
    // has to start playback anew.
    Buffer().positionFails = true;
    EXPECT_EQ(output.CheckPosition(), -1);
    EXPECT_EQ(Write(frame), -1);
    EXPECT_FALSE(output.IsPlaying()) << "an unreadable cursor stops the output";
    Buffer().positionFails = false;

    // When playback cannot start, the offset goes back to 0, so a later frame begins cleanly at
    // the buffer start once the device works again.
    Buffer().playFails = true;
    EXPECT_EQ(Write(frame), -1);
    EXPECT_FALSE(output.IsPlaying());
    EXPECT_EQ(output.WriteOffset(), 0u);
    Buffer().playFails = false;
    EXPECT_EQ(Write(frame), 0);
    EXPECT_TRUE(output.IsPlaying());
}

TEST_F(DSoundOutTest, SetFormatRecreatesTheBufferOnlyForAnotherTagChannelsOrRate) {
    ASSERT_EQ(Write(MakeImaAdpcmSecond(0)), 0);
    // The first argument packs the tag 17 into its low 16 bits and the channel count into the high
    // ones. Both match the current format, as does the rate, so the buffer stays and keeps
    // playing.
    EXPECT_TRUE(output.SetFormat(17 | (1u << 16), 8080, 8)) << "bits per sample are not compared";
    EXPECT_EQ(system.buffersCreated, 1);
    EXPECT_TRUE(output.IsPlaying());

    EXPECT_TRUE(output.SetFormat(17 | (1u << 16), 16000, 4));
    EXPECT_EQ(system.buffersCreated, 2);
    EXPECT_FALSE(output.IsPlaying());
    // 16000 samples of 2 bytes: the segment is sized by the decoded sound, not by the 4 bits
    // passed in.
    EXPECT_EQ(output.SegmentSize(), 32000u) << "one second of the decoded 16-bit sound";
    EXPECT_EQ(system.lastSize, 32000u * N);
    EXPECT_EQ(system.lastFormat.bitsPerSample, 16);
    EXPECT_EQ(system.lastFormat.samplesPerSecond, 16000u);
    EXPECT_EQ(system.devicesOpened, 1) << "the device stays";
}

TEST(DSoundOut, EightBitOutputIsUnsignedPcm) {
    FakeAudioSystem system;
    DSoundOut output(system.Opener());
    ASSERT_TRUE(output.Init(nullptr));
    // The detour over 8081 is needed because a change of bits alone does not recreate the buffer.
    // Coming back to 8080 then makes one with 8-bit samples, 8080 bytes a second.
    ASSERT_TRUE(output.SetFormat(17 | (1u << 16), 8081, 8));
    ASSERT_TRUE(output.SetFormat(17 | (1u << 16), 8080, 8));
    ASSERT_EQ(output.SegmentSize(), 8080u);
    const Bytes frame = MakeImaAdpcmSecond(3);
    ASSERT_EQ(Send(output, frame), 0);
    const Bytes segment(system.buffer->contents.begin(), system.buffer->contents.begin() + 8080);
    EXPECT_EQ(segment, DecodeImaAdpcm(frame, false, true));
}

} // namespace
