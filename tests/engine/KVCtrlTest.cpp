/*
 * Drives the engine object through its public calls and checks its start settings, channel
 * buffers, display rectangle, source path, stop behaviour, window messages and log. Every test
 * builds its own engine, so no setting carries over from one test to the next. For messages, the
 * test attaches a recording window to the engine, posts or sends through the engine, and reads the
 * window's list afterwards. A window has to be attached first: without one, a post reports false
 * and a send gives 0.
 */
#include "core/KVCtrl.h"

#include "DebugLog.h"
#include "ManualTimeSource.h"
#include "RecordingMessageTarget.h"
#include "core/EngineMessages.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <vector>

namespace {

// A window that answers sent messages with a value of its own.
class AnsweringTarget : public RecordingMessageTarget {
public:
    // Records the message through the base class, then answers 42 in place of the base's result.
    // The value differs from the 0 that SendToUI gives without a window, so a test can tell a real
    // answer from none.
    intptr_t send(WindowMessage message) override {
        RecordingMessageTarget::send(std::move(message));
        return 42;
    }
};

} // namespace

TEST(KVCtrl, NewEngineHasItsStartSettingsAndNoChannels) {
    KVCtrl engine;
    EXPECT_EQ(engine.GetPlayState(), KVCtrl::kPlayNone);
    EXPECT_EQ(engine.GetSpeedCode(), 1);
    EXPECT_EQ(engine.GetAspectMode(), KVCtrl::kAspectOneToOne);
    EXPECT_EQ(engine.GetDisplayMode(), KVCtrl::kDisplayBoth);
    EXPECT_EQ(engine.GetDisplaySize(), 0);
    EXPECT_EQ(engine.GetNotifyWindow(), nullptr);
    // A new engine accepts both channel numbers but holds no buffers for them; the pointers stay
    // null until CreateChannels runs.
    for (int channel = 0; channel < KVCtrl::kChannelCount; ++channel) {
        EXPECT_EQ(engine.GetVideoBuffer(channel), nullptr);
        EXPECT_EQ(engine.GetAudioBuffer(channel), nullptr);
        EXPECT_EQ(engine.GetChannelRotate(channel), KVCtrl::kRotateNone);
    }
}

// The second CreateChannels call must succeed and keep the same objects, because callers hold the
// raw pointers. Channel numbers outside 0 and 1, here 2 and -1, give null rather than a
// neighbour's buffer.
TEST(KVCtrl, CreateChannelsMakesEachBufferOnce) {
    KVCtrl engine;
    ASSERT_TRUE(engine.CreateChannels());
    CVBuffer2* video0 = engine.GetVideoBuffer(0);
    CABuffer2* audio1 = engine.GetAudioBuffer(1);
    ASSERT_NE(video0, nullptr);
    ASSERT_NE(audio1, nullptr);
    EXPECT_NE(engine.GetVideoBuffer(1), video0);
    EXPECT_EQ(video0->GetBlockSize(), 3'145'728u);
    EXPECT_EQ(video0->GetMaxFrameSize(), 262'144);
    EXPECT_EQ(video0->GetMaxFrameCount(), 3600);
    EXPECT_TRUE(video0->IsSync());
    EXPECT_EQ(audio1->GetBlockSize(), 441'000u);
    EXPECT_FALSE(video0->IsStarted());

    ASSERT_TRUE(engine.CreateChannels());
    EXPECT_EQ(engine.GetVideoBuffer(0), video0);
    EXPECT_EQ(engine.GetAudioBuffer(1), audio1);
    EXPECT_EQ(engine.GetVideoBuffer(2), nullptr);
    EXPECT_EQ(engine.GetAudioBuffer(-1), nullptr);
}

// The right edge is the width less 5, held at 0, and the height passes through unchanged. Width
// 1280 gives 1275, while width 3 gives 0 and not -2; the widths are unsigned, so a plain
// subtraction would wrap.
TEST(KVCtrl, DisplayRectLeavesFivePixelsOnTheRight) {
    struct Case {
        uint32_t width, height;
        int32_t right, bottom;
    };
    KVCtrl engine;
    for (const Case& c : {Case{1280, 720, 1275, 720}, Case{720, 240, 715, 240}, Case{3, 10, 0, 10}}) {
        engine.SetCanvasSize(c.width, c.height);
        const DisplayRect rect = engine.GetDisplayRect();
        EXPECT_EQ(rect.left, 0);
        EXPECT_EQ(rect.top, 0);
        EXPECT_EQ(rect.right, c.right) << c.width;
        EXPECT_EQ(rect.bottom, c.bottom) << c.height;
    }
}

TEST(KVCtrl, SourcePathIsTrimmedAndItsSchemeParsed) {
    struct Case {
        const char* path;
        bool rawCard;
        const char* stored;
        const char* device;
    };
    ManualTimeSource time;
    KVCtrl engine;
    for (const Case& c : {
             Case{"car2://3", true, "car2://3", "3"},
             Case{" \t car2://3  \n", true, "car2://3", "3"},
             Case{"/media/card/DCIM", false, "/media/card/DCIM", ""},
             Case{"CAR2://3", false, "CAR2://3", "3"},
             Case{"file://car2://1", false, "file://car2://1", "car2://1"},
             Case{"   ", false, "", ""},
         }) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(engine.SetSourcePath(c.path), c.rawCard);
        EXPECT_EQ(engine.IsRawCardSource(), c.rawCard);
        EXPECT_EQ(engine.GetSourcePath(), c.stored);
        EXPECT_EQ(engine.GetDeviceText(), c.device);
    }
    // The device text keeps at most 259 bytes.
    engine.SetSourcePath("car2://" + std::string(300, '9'));
    EXPECT_EQ(engine.GetDeviceText(), std::string(259, '9'));
}

// The manual clock starts at 0 and reads 100 afterwards, so Stop waits 100 ms on the replaceable
// clock and the test spends no real time on it.
TEST(KVCtrl, StopSetsStoppedAndLetsTheEngineSettle) {
    ManualTimeSource time(0);
    KVCtrl engine;
    engine.SetPlayState(KVCtrl::kPlayPlaying);
    engine.Stop();
    EXPECT_EQ(engine.GetPlayState(), KVCtrl::kPlayStopped);
    EXPECT_EQ(time.NowMs(), 100);
}

// A rotate call for a channel that doesn't exist is dropped without a result, while SetVolume
// reports it with false. Neither may spill into a valid channel.
TEST(KVCtrl, SettingsAreStoredPerChannel) {
    KVCtrl engine;
    engine.SetChannelRotate(1, KVCtrl::kRotateMirror);
    engine.SetChannelRotate(2, KVCtrl::kRotate180); // no such channel
    EXPECT_EQ(engine.GetChannelRotate(0), KVCtrl::kRotateNone);
    EXPECT_EQ(engine.GetChannelRotate(1), KVCtrl::kRotateMirror);
    EXPECT_TRUE(engine.SetVolume(0, -1800));
    EXPECT_FALSE(engine.SetVolume(5, 0));
    EXPECT_EQ(engine.GetVolume(0), -1800);
    EXPECT_EQ(engine.GetVolume(1), 0);
}

TEST(KVCtrlNotifications, GoToTheSendersWindowWithItsIdentity) {
    KVCtrl first;
    KVCtrl second;
    RecordingMessageTarget firstWindow;
    AnsweringTarget secondWindow;
    first.SetNotifyWindow(&firstWindow);
    second.SetNotifyWindow(&secondWindow);

    EXPECT_TRUE(first.PostToUI(WM_PLAYER_POSITION, 17));
    EXPECT_TRUE(second.PostToUI(WM_PLAYER_INDEX, 3));
    // A send hands the window's answer back to the caller, and it lands in the same list as the
    // earlier post, in call order.
    EXPECT_EQ(second.SendToUI(WM_JOB_PROGRESS, 0), 42);

    const auto firstMessages = firstWindow.messages();
    ASSERT_EQ(firstMessages.size(), 1u);
    EXPECT_EQ(firstMessages[0].id, WM_PLAYER_POSITION);
    EXPECT_EQ(firstMessages[0].wParam, first.Identity());
    EXPECT_EQ(firstMessages[0].lParam, 17);

    const auto secondMessages = secondWindow.messages();
    ASSERT_EQ(secondMessages.size(), 2u);
    for (const auto& message : secondMessages) {
        EXPECT_EQ(message.wParam, second.Identity());
    }
    EXPECT_EQ(secondMessages[0].id, WM_PLAYER_INDEX);
    EXPECT_EQ(secondMessages[1].id, WM_JOB_PROGRESS);
    EXPECT_NE(first.Identity(), second.Identity());
}

TEST(KVCtrlNotifications, WithoutAWindowMessagesAreLostQuietly) {
    KVCtrl engine;
    EXPECT_FALSE(engine.PostToUI(WM_PLAYER_END, 0));
    EXPECT_EQ(engine.SendToUI(WM_JOB_PROGRESS, 0), 0);

    RecordingMessageTarget window;
    // Attaching and then detaching shows that null returns the engine to the state without a
    // window, and that the old window gets nothing more.
    engine.SetNotifyWindow(&window);
    engine.SetNotifyWindow(nullptr);
    EXPECT_FALSE(engine.PostToUI(WM_PLAYER_END, 0));
    EXPECT_TRUE(window.messages().empty());
}

TEST(KVCtrlNotifications, DataTravelsAsACopyOwnedByTheMessage) {
    KVCtrl engine;
    RecordingMessageTarget window;
    engine.SetNotifyWindow(&window);
    std::vector<uint8_t> block = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_TRUE(engine.PostToUI(WM_PLAYER_GSENSOR_DATA, 0, block));
    block.assign(block.size(), 0xEE); // the sender moves on

    const auto messages = window.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].lParam, 0);
    // The pointer form of any_cast gives null on a payload of another type instead of throwing, so
    // the next check can report it.
    const auto* copy = std::any_cast<std::vector<uint8_t>>(&messages[0].payload);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(*copy, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(KVCtrlNotifications, PostsFromManyThreadsAllArrive) {
    KVCtrl engine;
    RecordingMessageTarget window;
    engine.SetNotifyWindow(&window);
    constexpr int kThreads = 4;
    constexpr int kMessages = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&engine, t] {
            for (int i = 0; i < kMessages; ++i) {
                // Each value is unique: thread 3 with i = 499 sends 3 * 500 + 499 = 1999, the
                // highest. With 2000 messages and every slot from 0 to 1999 seen, no message can
                // be lost or doubled.
                engine.PostToUI(WM_PLAYER_POSITION, t * kMessages + i);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    const auto messages = window.messages();
    ASSERT_EQ(messages.size(), size_t{kThreads * kMessages});
    std::vector<bool> seen(kThreads * kMessages, false);
    for (const auto& message : messages) {
        EXPECT_EQ(message.wParam, engine.Identity());
        seen.at(static_cast<size_t>(message.lParam)) = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), false), 0);
}

// The log sits one folder below XDG_STATE_HOME. The engine is already destroyed when the line is
// printed, so the log has to outlive the object that opened it.
TEST(KVCtrl, FirstEngineObjectOpensTheEngineLog) {
    const std::filesystem::path log = DebugLogPath();
    ASSERT_EQ(log.parent_path().parent_path(), std::filesystem::path(std::getenv("XDG_STATE_HOME")));
    { KVCtrl engine; }
    DebugPrint("engine log line %d\n", 8024);
    // Flushes all open output streams, since the line may still be in a stdio buffer when the file
    // is read.
    std::fflush(nullptr);
    std::ifstream file(log);
    ASSERT_TRUE(file.is_open()) << log;
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_NE(text.str().find("engine log line 8024"), std::string::npos);
}
