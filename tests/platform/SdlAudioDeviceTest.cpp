/*
 * Plays buffers through SDL's "dummy" and "disk" drivers, so no sound hardware is needed. A buffer
 * is created from a device, filled between Lock and Unlock, played, and followed by polling its
 * play cursor. The disk driver writes what would be heard to a file, which is compared with the
 * buffer's bytes. The last test also looks at the process's threads to see whether SDL still runs.
 */
#include "SdlAudioDevice.h"

#include "OutsideTool.h"
#include "ScopedEnvironment.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Waits (with a generous liveness limit) until the play cursor has reached `offset`.
bool WaitForCursorPast(AudioBuffer& buffer, uint32_t offset) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    uint32_t cursor = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (buffer.GetCurrentPosition(cursor) && cursor >= offset) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(SdlAudioDevice, DummyDriverOpensPlaysAndStops) {
    // Set before Open, because SDL reads the driver's name from the environment when its audio
    // starts.
    ScopedEnvironment driver("SDL_AUDIODRIVER", "dummy");
    auto device = SdlAudioDevice::Open();
    ASSERT_NE(device, nullptr);
    AudioBufferResult result = AudioBufferResult::Failed;
    // One channel of 16 bits at 8080 samples a second is 16160 bytes a second, so the buffer holds
    // a minute and cannot wrap during the test.
    auto buffer = device->CreateBuffer(AudioBufferFormat{1, 8080, 16}, 16160 * 60, result);
    ASSERT_EQ(result, AudioBufferResult::Ok);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->Size(), 16160u * 60);

    AudioRegion region;
    // Asks for 20000 bytes with 16160 left up to the end; the region is cut there and does not
    // wrap to the start.
    ASSERT_EQ(buffer->Lock(16160u * 59, 20000, region), AudioLockResult::Ok);
    EXPECT_EQ(region.size, 16160u) << "a region ends at the buffer's end";
    buffer->Unlock(region);

    ASSERT_TRUE(buffer->SetCurrentPosition(0));
    ASSERT_TRUE(buffer->Play());
    EXPECT_TRUE(WaitForCursorPast(*buffer, 1));
    EXPECT_TRUE(buffer->Stop());
    EXPECT_FALSE(buffer->SetCurrentPosition(16160u * 60)) << "outside the buffer";
}

TEST(SdlAudioDevice, RefusesFormatsItCannotPlay) {
    ScopedEnvironment driver("SDL_AUDIODRIVER", "dummy");
    auto device = SdlAudioDevice::Open();
    ASSERT_NE(device, nullptr);
    struct Case {
        AudioBufferFormat format;
        uint32_t bytes;
        AudioBufferResult expected;
    };
    // The last case fails on its size: two channels of 16 bits make 4-byte frames, and 1002 is no
    // multiple of 4.
    for (const Case& c : {Case{{1, 8080, 4}, 1000, AudioBufferResult::BadFormat},
                          Case{{0, 8080, 16}, 1000, AudioBufferResult::BadFormat},
                          Case{{1, 0, 16}, 1000, AudioBufferResult::BadFormat},
                          Case{{1, 8080, 16}, 0, AudioBufferResult::InvalidParam},
                          Case{{2, 8080, 16}, 1002, AudioBufferResult::InvalidParam}}) {
        // Preset to Ok, so a refusal that forgets to set the result is noticed.
        AudioBufferResult result = AudioBufferResult::Ok;
        EXPECT_EQ(device->CreateBuffer(c.format, c.bytes, result), nullptr);
        EXPECT_EQ(result, c.expected);
    }
}

TEST(SdlAudioDevice, DiskDriverWritesTheBufferBytesUnchanged) {
    ScopedEnvironment driver("SDL_AUDIODRIVER", "disk");
    const auto path = UniqueTempPath("sdl-disk.raw");
    ScopedEnvironment diskFile("SDL_DISKAUDIOFILE", path.string());

    constexpr uint32_t kSize = 8080 * 2 * 2; // two seconds
    std::vector<uint8_t> pattern(8080 * 2);  // one second, no zero byte pair
    for (size_t i = 0; i < pattern.size(); ++i) {
        // The values run from 1 to 251, so none is zero and the sound can be told from silence.
        pattern[i] = static_cast<uint8_t>(1 + (i * 7) % 251);
    }
    {
        auto device = SdlAudioDevice::Open();
        ASSERT_NE(device, nullptr);
        AudioBufferResult result = AudioBufferResult::Failed;
        auto buffer = device->CreateBuffer(AudioBufferFormat{1, 8080, 16}, kSize, result);
        ASSERT_NE(buffer, nullptr);
        AudioRegion region;
        ASSERT_EQ(buffer->Lock(0, static_cast<uint32_t>(pattern.size()), region), AudioLockResult::Ok);
        ASSERT_EQ(region.size, pattern.size());
        std::copy(pattern.begin(), pattern.end(), region.data);
        buffer->Unlock(region);
        ASSERT_TRUE(buffer->Play());
        // Waits 1024 bytes beyond the pattern, so its end has been handed out too, and stops well
        // before the second lap.
        ASSERT_TRUE(WaitForCursorPast(*buffer, static_cast<uint32_t>(pattern.size()) + 1024));
        buffer->Stop();
    }
    // Read after the block above has destroyed buffer and device, so that the driver has finished
    // the file.
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> written{std::istreambuf_iterator<char>(file), {}};
    file.close();
    std::filesystem::remove(path);

    const auto start = std::search(written.begin(), written.end(), pattern.begin(), pattern.end());
    ASSERT_NE(start, written.end()) << "the buffer's bytes are not in the device output";
    EXPECT_TRUE(std::all_of(written.begin(), start, [](uint8_t b) { return b == 0; }))
        << "only silence before the sound";
}

// Whether one of SDL's audio threads (a device's, a driver's device watch) runs.
bool SdlThreadRuns() {
    // Linux lists each thread of the process here, with its name in "comm". If a thread ends
    // during the walk, its name stays empty and it does not count.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind("SDL", 0) == 0) {
            return true;
        }
    }
    return false;
}

// Polls because the thread may end some time after Stop has returned.
bool WaitForNoSdlThread() {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!SdlThreadRuns()) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

} // namespace

// A stopped buffer lets its device go, so nothing of SDL wakes while sound is
// paused; played again, it goes on from its cursor. The disk driver starts its
// file again with each device: it holds what the last one played.
TEST(SdlAudioDevice, StoppedBufferEndsItsDeviceThreadAndPlaysOnFromItsCursor) {
    ScopedEnvironment driver("SDL_AUDIODRIVER", "disk");
    const auto path = UniqueTempPath("sdl-disk-resume.raw");
    ScopedEnvironment diskFile("SDL_DISKAUDIOFILE", path.string());

    constexpr uint32_t kSize = 8080 * 2 * 8; // eight seconds
    std::vector<uint8_t> ring(kSize);        // no zero byte anywhere
    for (size_t i = 0; i < ring.size(); ++i) {
        // No zero byte, so the zeros the device adds can be removed from the output later without
        // losing sound.
        ring[i] = static_cast<uint8_t>(1 + (i * 7) % 251);
    }
    uint32_t cursor = 0;
    uint32_t stoppedAt = 0;
    {
        auto device = SdlAudioDevice::Open();
        ASSERT_NE(device, nullptr);
        AudioBufferResult result = AudioBufferResult::Failed;
        auto buffer = device->CreateBuffer(AudioBufferFormat{1, 8080, 16}, kSize, result);
        ASSERT_NE(buffer, nullptr);
        EXPECT_FALSE(SdlThreadRuns()) << "a buffer not yet played holds no device";
        AudioRegion region;
        ASSERT_EQ(buffer->Lock(0, kSize, region), AudioLockResult::Ok);
        ASSERT_EQ(region.size, kSize);
        std::copy(ring.begin(), ring.end(), region.data);
        buffer->Unlock(region);

        ASSERT_TRUE(buffer->Play());
        // An eighth of the ring is one second. The later marks at a quarter and a half are 2 and 4
        // seconds, leaving room before the wrap at 8.
        ASSERT_TRUE(WaitForCursorPast(*buffer, kSize / 8));
        // Stopped and started again at once: the same device plays on.
        ASSERT_TRUE(buffer->Stop());
        ASSERT_TRUE(buffer->Play());
        ASSERT_TRUE(WaitForCursorPast(*buffer, kSize / 4));
        ASSERT_TRUE(buffer->Stop());
        ASSERT_TRUE(WaitForNoSdlThread()) << "SDL still runs for the stopped device";
        // Read once the thread is gone, when nothing should move the cursor any more; the pause
        // below then checks that it stands still.
        ASSERT_TRUE(buffer->GetCurrentPosition(stoppedAt));
        std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(buffer->GetCurrentPosition(cursor));
        EXPECT_EQ(cursor, stoppedAt) << "the cursor moved while stopped";

        ASSERT_TRUE(buffer->Play());
        ASSERT_TRUE(WaitForCursorPast(*buffer, kSize / 2));
        ASSERT_TRUE(buffer->Stop());
        ASSERT_TRUE(buffer->GetCurrentPosition(cursor));
        ASSERT_LT(cursor, kSize) << "the ring wrapped: the check below needs one lap";
    }
    EXPECT_FALSE(SdlThreadRuns());
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> written{std::istreambuf_iterator<char>(file), {}};
    file.close();
    std::filesystem::remove(path);

    std::erase(written, uint8_t{0}); // silence before the start and after the stop
    // The file holds just the last device's output, so it must be as long as the cursor's way
    // since the stop: from 33000 to 65000, for instance, 32000 bytes. Fewer means lost sound, more
    // means repeated sound.
    ASSERT_EQ(written.size(), cursor - stoppedAt) << "sound lost or played twice";
    EXPECT_TRUE(std::equal(written.begin(), written.end(), ring.begin() + stoppedAt));
}
