/*
 * Runs DSoundOut against real SDL audio drivers that need no sound hardware. The dummy driver
 * shows that a frame starts playback; the disk driver writes what the device receives to a file,
 * which is then compared with the separately decoded frames. The driver is chosen through
 * environment variables, so these have to be set before Init opens the device.
 */
#include "ImaTestSound.h"
#include "OutsideTool.h"
#include "ScopedEnvironment.h"
#include "sound/DSoundOut.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

TEST(DSoundOutSdl, OpensOnTheDummyDriverAndStartsPlaying) {
    ScopedEnvironment driver("SDL_AUDIODRIVER", "dummy");
    DSoundOut output;
    ASSERT_TRUE(output.Init(nullptr));
    const Bytes frame = MakeImaAdpcmSecond(0);
    Bytes bytes = frame;
    _frame_t descriptor;
    descriptor.data = bytes.data();
    descriptor.fsize = static_cast<uint32_t>(bytes.size());
    descriptor.ftype = ft_imaadpcm;
    // Starts at a value other than the expected 0, so the check proves that Process wrote it.
    uint32_t ms = 1;
    EXPECT_EQ(output.Process(&descriptor, &ms), 0);
    EXPECT_EQ(ms, 0u);
    EXPECT_TRUE(output.IsPlaying());
    EXPECT_EQ(output.CheckPosition(), 1);
    output.Stop();
    EXPECT_EQ(output.CheckPosition(), 0);
}

TEST(DSoundOutSdl, DiskDriverReceivesTheDecodedClip) {
    ScopedEnvironment driver("SDL_AUDIODRIVER", "disk");
    const auto path = UniqueTempPath("dsound-disk.raw");
    ScopedEnvironment diskFile("SDL_DISKAUDIOFILE", path.string());

    Bytes expected;
    {
        // The output lives in its own block so that it is destroyed before the file is read back.
        DSoundOut output;
        ASSERT_TRUE(output.Init(nullptr));
        for (int i = 0; i < 3; ++i) {
            Bytes frame = MakeImaAdpcmSecond(i);
            const Bytes pcm = DecodeImaAdpcm(frame);
            expected.insert(expected.end(), pcm.begin(), pcm.end());
            _frame_t descriptor;
            descriptor.data = frame.data();
            descriptor.fsize = static_cast<uint32_t>(frame.size());
            descriptor.ftype = ft_imaadpcm;
            ASSERT_EQ(output.Process(&descriptor, nullptr), 0);
        }
        // The clip has been played once the cursor overtakes the written sound.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        // CheckPosition gives 1 while written sound is left and -1 once the cursor has passed it.
        // The deadline keeps a stuck device from hanging the test.
        while (output.CheckPosition() == 1 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_EQ(output.CheckPosition(), -1) << "the clip did not finish playing";
    }
    std::ifstream file(path, std::ios::binary);
    const Bytes written{std::istreambuf_iterator<char>(file), {}};
    file.close();
    std::filesystem::remove(path);

    // The three seconds are searched for as one piece, so a gap, a repeat or a swapped frame
    // between them makes the search fail.
    const auto start = std::search(written.begin(), written.end(), expected.begin(), expected.end());
    ASSERT_NE(start, written.end()) << "the decoded clip is not in the device output";
    EXPECT_TRUE(std::all_of(written.begin(), start, [](uint8_t b) { return b == 0; }))
        << "only silence before the clip";
    EXPECT_TRUE(std::all_of(start + static_cast<std::ptrdiff_t>(expected.size()), written.end(),
                            [](uint8_t b) { return b == 0; }))
        << "only silence after the clip";
}

} // namespace
