#include "KVPlayerInterface.h"

#include "../engine/TestVideoView.h"
#include "../jobs/JobTestSupport.h"
#include "../jobs/ToolReportTarget.h"
#include "CardImage.h"
#include "CardStatus.h"
#include "DiskFileIO.h"
#include "HeadlessGuiApp.h"
#include "JobMessageBox.h"
#include "KVCardInterface.h"
#include "KVEngine.h"
#include "OutsideTool.h"
#include "QDiskSystem.h"
#include "RecordingMessageTarget.h"
#include "RecordingSynth.h"
#include "WaitUntil.h"
#include "core/EngineMessages.h"
#include "sound/DSoundOut.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <thread>
#include <utility>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uint32_t kRate = 10;       // frames per second of every clip
constexpr uint32_t kClipFrames = 20; // two seconds

RecordingSynthOptions Clip(uint8_t channel, int secondsAfterBase) {
    return SynthGroupClip(channel, secondsAfterBase, kClipFrames, kRate);
}

// The ids of the messages, in order, that are among `ids`.
std::vector<uint32_t> IdsAmong(const std::vector<WindowMessage>& messages,
                               std::initializer_list<uint32_t> ids) {
    std::vector<uint32_t> out;
    for (const WindowMessage& message : messages) {
        if (std::find(ids.begin(), ids.end(), message.id) != ids.end()) {
            out.push_back(message.id);
        }
    }
    return out;
}

size_t CountOf(const RecordingMessageTarget& window, uint32_t id) {
    const std::vector<uint32_t> ids = window.ids();
    return static_cast<size_t>(std::count(ids.begin(), ids.end(), id));
}

// The GPS position exiftool reads from a JPEG file, as "latitude longitude".
std::string ExifGps(const fs::path& jpeg) {
    const std::optional<std::string> out =
        RunOutsideTool("exiftool -n -s3 -GPSLatitude -GPSLongitude " + ShellQuoted(jpeg));
    return out.value_or("");
}

// The main window's side of the player interface: one engine with its notify
// window and two views, as it sets them up at start-up.
// Whether the messages show the loop over entries 2 and 3 coming round: entry 3
// reached, then entry 2 again.
bool LoopCameRound(const std::vector<WindowMessage>& messages) {
    bool reachedThree = false;
    for (const WindowMessage& message : messages) {
        if (message.id == WM_PLAYER_INDEX && message.lParam == 3) {
            reachedThree = true;
        } else if (reachedThree && message.id == WM_PLAYER_INDEX && message.lParam == 2) {
            return true;
        }
    }
    return false;
}

class PlayerInterfaceTest : public testing::Test {
protected:
    void SetUp() override {
        EnsureGuiApplication();
        m_folder = UniqueTempPath("kv-interface");
        fs::create_directories(m_folder);
        m_engine = KV_Create();
        ASSERT_NE(m_engine, nullptr);
        KV_SetNotifyWindow(m_engine, &m_window, &m_window);
        KV_SetViewWindows(m_engine, &m_views[0], &m_views[1]);
    }
    void TearDown() override {
        KV_Stop(m_player);
        KV_Close(m_player);
        KV_CloseAll();
        KV_ReleasePlayer();
        KV_StopEngine(m_engine);
        KV_Destroy(m_engine);
        fs::remove_all(m_folder);
    }
    void InitPlayer() {
        m_player = KV_InitPlayer(m_engine);
        ASSERT_NE(m_player, nullptr);
        KV_SetViewFlags(m_player, 1, 0);
        KV_SetChannelRotate(m_player, 0, 0);
        KV_SetChannelRotate(m_player, 1, 0);
    }
    // Two groups of both cameras: entries 0 +0 s, 1 +2 s || 2 +10 s, 3 +12 s.
    void WriteFolder() {
        for (int second : {0, 2, 10, 12}) {
            ASSERT_TRUE(WriteRecording(m_folder / (std::string("m") + std::to_string(second) + ".avi"),
                                       Clip(0, second)));
            ASSERT_TRUE(WriteRecording(m_folder / (std::string("s") + std::to_string(second) + ".avi"),
                                       Clip(1, second)));
        }
    }
    int ListEntries() {
        KV_SetSourceKind(m_player, 'L');
        int count = 0;
        for (const uint8_t* head = KV_GetFirstEntry(m_player, nullptr); head != nullptr;
             head = KV_GetNextEntry(m_player, 0, nullptr)) {
            ++count;
        }
        return count;
    }
    bool WaitForPosition(intptr_t frame) {
        return WaitUntil([&] {
            for (const WindowMessage& message : m_window.messages()) {
                if (message.id == WM_PLAYER_POSITION && message.lParam >= frame) {
                    return true;
                }
            }
            return false;
        });
    }

    fs::path m_folder;
    RecordingMessageTarget m_window;
    TestVideoView m_views[2] = {TestVideoView(QRect(0, 0, 320, 240), QSize(1280, 720)),
                                TestVideoView(QRect(320, 0, 320, 240), QSize(1280, 720))};
    KVEngineHandle m_engine = nullptr;
    KVPlayerHandle m_player = nullptr;
};

TEST(PlayerInterfaceTables, VolumeLevelsAndSpeedCodes) {
    struct Case {
        int32_t level;
        int32_t attenuation;
    };
    for (const Case& c : {Case{-1, -10000}, Case{0, -10000}, Case{1, -1800}, Case{5, -1000}, Case{9, -200},
                          Case{10, 0}, Case{11, 0}}) {
        EXPECT_EQ(VolumeLevelToAttenuation(c.level), c.attenuation) << c.level;
    }
    EXPECT_EQ(SpeedCodeTable[0], 9);
    EXPECT_EQ(SpeedCodeTable[4], 1);
    EXPECT_EQ(SpeedCodeTable[8], 5);
}

TEST_F(PlayerInterfaceTest, WithoutPlayerEveryFunctionReportsNothingDone) {
    EXPECT_EQ(KV_Open(nullptr, m_folder.string()), -1);
    EXPECT_EQ(KV_OpenFolder(nullptr, {m_folder.string()}), -1);
    EXPECT_EQ(KV_LoadFile(nullptr, "x.avi"), -1);
    EXPECT_EQ(KV_Close(nullptr), -1);
    EXPECT_EQ(KV_GetEntryList(nullptr), nullptr);
    EXPECT_EQ(KV_GetFirstEntry(nullptr, nullptr), nullptr);
    EXPECT_EQ(KV_GetNextEntry(nullptr, 0, nullptr), nullptr);
    EXPECT_FALSE(KV_Play(nullptr));
    EXPECT_FALSE(KV_IsPlaying(nullptr));
    EXPECT_FALSE(KV_IsOpened(nullptr));
    EXPECT_EQ(KV_SeekTime(nullptr, 3), -1);
    EXPECT_EQ(KV_SeekList(nullptr, 0), -1);
    EXPECT_EQ(KV_SetLoopRange(nullptr, -1, -1), -1);
    EXPECT_EQ(KV_ReservedOp(nullptr, 0), -1);
    std::vector<_GpsValEntry> gps;
    EXPECT_FALSE(KV_GetGpsRange(nullptr, gps, 0, 1));
    uint32_t* index = nullptr;
    uint8_t* data = nullptr;
    uint32_t indexBytes = 0;
    uint32_t dataBytes = 0;
    EXPECT_EQ(KV_GetUserData(nullptr, 0, &index, &indexBytes, &data, &dataBytes), -1);
    // No current engine: the views and the card are left alone.
    KV_SetSpeed(nullptr, 0);
    KV_SetDisplayMode(nullptr, 2);
    KV_SetVolume(nullptr, 3);
    EXPECT_EQ(m_engine->GetSpeedCode(), KVCtrl::kNormalSpeedCode);
    EXPECT_EQ(m_engine->GetDisplayMode(), KVCtrl::kDisplayBoth);
    EXPECT_EQ(m_engine->GetVolume(0), 0);
    EXPECT_EQ(KV_TakeSnapshot(nullptr, 0, 0, 0xFF, (m_folder / "s.jpg").string()), 0);
    EXPECT_EQ(KV_OpenCard(m_folder.string(), ""), kOpenCardNoEngine);
    EXPECT_FALSE(KV_IsCardOpen());
    GroupJobRecord record{};
    record.outputPath[0] = 'x';
    EXPECT_FALSE(KV_KmlGroups(nullptr, &record, 1, 0));
    KV_CardEventCallback(QDiskSystem::kEventCardGone);
    KV_CardEventCallback(QDiskSystem::kEventTableLoaded);
    EXPECT_TRUE(m_window.ids().empty());
}

TEST_F(PlayerInterfaceTest, InitTwiceMakesOnePlayerSetAndReleaseEndsPlayback) {
    InitPlayer();
    EXPECT_EQ(KV_InitPlayer(m_engine), m_player);
    EXPECT_EQ(KV_InitPlayer(nullptr), nullptr);
    ASSERT_NE(m_engine->GetVideoContext(0), nullptr);
    ASSERT_NE(m_engine->GetVideoContext(1), nullptr);
    KV_ReleasePlayer();
    EXPECT_FALSE(KV_Play(m_player));
    EXPECT_EQ(KV_Close(m_player), -1);
    // A second engine (as for another card) gets a source path and is destroyed
    // without touching the current one.
    InitPlayer();
    KVEngineHandle other = KV_Create();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(KV_SetSourcePath(other, "  car2://3 "), 1);
    EXPECT_EQ(KV_GetSourcePath(other), "car2://3");
    EXPECT_EQ(KV_SetSourcePath(other, "file://x"), 0);
    KV_Destroy(other);
    KV_Destroy(nullptr);
    EXPECT_EQ(KV_Close(m_player), 0);
}

TEST_F(PlayerInterfaceTest, DestroyingTheCurrentEngineReleasesThePlayersFirst) {
    WriteFolder();
    InitPlayer();
    KV_SetSourceType(m_player, 1);
    ASSERT_EQ(KV_OpenFolder(m_player, {m_folder.string()}), 4);
    ASSERT_EQ(KV_SeekList(m_player, 0), 0);
    ASSERT_TRUE(KV_Play(m_player));
    // Another engine goes without touching playback on the current one.
    KV_Destroy(KV_Create());
    EXPECT_TRUE(KV_IsPlaying(m_player));
    KV_Destroy(m_engine);
    m_engine = nullptr;
    // No player is left on the freed engine.
    EXPECT_FALSE(KV_IsOpened(m_player));
    EXPECT_EQ(KV_SeekList(m_player, 0), -1);
}

TEST_F(PlayerInterfaceTest, FolderPlaybackAsTheMainWindowDrivesIt) {
    WriteFolder();
    InitPlayer();

    // Opening recording files, then the tail of every open.
    KV_SetSourceType(m_player, 1);
    ASSERT_EQ(KV_OpenFolder(m_player, {m_folder.string()}), 4);
    KV_SetSpeed(m_player, 4);
    ASSERT_NE(KV_GetFirstEntry(m_player, nullptr), nullptr);
    ASSERT_EQ(KV_SeekList(m_player, 0), 0);
    EXPECT_EQ(ListEntries(), 4);
    const std::vector<_channel_info>* entries = KV_GetEntryList(m_player);
    ASSERT_NE(entries, nullptr);
    ASSERT_EQ(entries->size(), 4u);
    EXPECT_EQ((*entries)[2].group, 1);

    // Choosing the second group's row, then play.
    KV_SetLoopRange(m_player, -1, -1);
    KV_SetSpeed(m_player, 4);
    KV_Stop(m_player);
    ASSERT_EQ(KV_SeekList(m_player, 2), 0);
    EXPECT_TRUE(KV_IsOpened(m_player));
    m_window.clear();
    ASSERT_TRUE(KV_Play(m_player));
    EXPECT_EQ(m_engine->GetPlayState(), KVCtrl::kPlayPlaying);
    EXPECT_TRUE(KV_IsPlaying(m_player));
    ASSERT_TRUE(WaitForPosition(5));

    // Pause, seek within the clip, play on.
    KV_Pause(m_player);
    EXPECT_FALSE(KV_IsPlaying(m_player));
    EXPECT_EQ(m_engine->GetPlayState(), KVCtrl::kPlayPaused);
    EXPECT_EQ(KV_SeekTime(m_player, 2), 0);
    EXPECT_TRUE(KV_Play(m_player));

    // Faster: pause, speed, play; the speed code reaches the pictures.
    KV_Pause(m_player);
    KV_SetSpeed(m_player, 6);
    EXPECT_EQ(m_engine->GetSpeedCode(), 3);
    KV_SetSpeed(m_player, 42);
    EXPECT_EQ(m_engine->GetSpeedCode(), 3) << "an index outside 0..8 changes nothing";
    EXPECT_TRUE(KV_Play(m_player));
    KV_SetVolume(m_player, 9);
    EXPECT_EQ(m_engine->GetVolume(0), -200);
    EXPECT_EQ(m_engine->GetVolume(1), -200);
    EXPECT_EQ(TheSoundOut().Volume(), -200) << "the sound output opened at normal speed takes it";

    // Loop over the group's two entries: playback comes back to entry 2.
    KV_Pause(m_player);
    KV_SetSpeed(m_player, 8);
    EXPECT_EQ(KV_SetLoopRange(m_player, 2, 3), 0);
    m_window.clear();
    EXPECT_TRUE(KV_Play(m_player));
    ASSERT_TRUE(WaitUntil([&] { return LoopCameRound(m_window.messages()); }))
        << "the loop starts again at its first entry";
    EXPECT_EQ(CountOf(m_window, WM_PLAYER_END), 0u);

    // Snapshot while paused: both channels shown, so two files.
    KV_Pause(m_player);
    const fs::path snapshot = m_folder / "snapshot-001-002-000003.jpg";
    EXPECT_EQ(KV_TakeSnapshot(m_player, 0, 0, 0xFF, snapshot.string()), 1);
    KV_RefreshViews(m_player);
    const fs::path ch1 = m_folder / "snapshot-001-002-000003-ch1.jpg";
    const fs::path ch2 = m_folder / "snapshot-001-002-000003-ch2.jpg";
    ASSERT_TRUE(fs::exists(ch1));
    ASSERT_TRUE(fs::exists(ch2));
    ASSERT_TRUE(OutsideToolAvailable("exiftool")) << "exiftool is needed";
    // The master channel's pictures carry the GPS position.
    const std::string gps = ExifGps(ch2);
    EXPECT_TRUE(gps.rfind("35.", 0) == 0 && gps.find("139.") != std::string::npos) << gps;
    EXPECT_EQ(RunCommand("exiftool -validate -error " + ShellQuoted(ch1)).status, 0);
    // One channel on screen: the path as given.
    KV_SetDisplayMode(m_player, 2);
    const fs::path single = m_folder / "single.jpg";
    EXPECT_EQ(KV_TakeSnapshot(m_player, 0, 0, 0xFF, single.string()), 1);
    KV_RefreshViews(m_player);
    EXPECT_TRUE(fs::exists(single));
    EXPECT_FALSE(fs::exists(m_folder / "single-ch1.jpg"));
    KV_SetDisplayMode(m_player, 0);

    // The stop button, then closing.
    KV_SetLoopRange(m_player, -1, -1);
    KV_StopEngine(m_engine);
    KV_SetSpeed(m_player, 4);
    KV_Stop(m_player);
    EXPECT_EQ(m_engine->GetPlayState(), KVCtrl::kPlayStopped);
    EXPECT_FALSE(KV_IsPlaying(m_player));
    EXPECT_EQ(KV_Close(m_player), 0);
    EXPECT_FALSE(KV_IsOpened(m_player));
    EXPECT_FALSE(KV_Play(m_player)) << "nothing open, nothing started";
    EXPECT_GT(m_views[0].ShownCount(), 0);
    EXPECT_GT(m_views[1].ShownCount(), 0);
}

TEST_F(PlayerInterfaceTest, PlayingToTheEndOfTheListEndsWithPlayerEnd) {
    WriteFolder();
    InitPlayer();
    KV_SetSourceType(m_player, 1);
    ASSERT_EQ(KV_OpenFolder(m_player, {m_folder.string()}), 4);
    ASSERT_EQ(KV_SeekList(m_player, 2), 0);
    m_window.clear();
    KV_SetSpeed(m_player, 8);
    ASSERT_TRUE(KV_Play(m_player));
    ASSERT_TRUE(m_window.waitForId(WM_PLAYER_END, 60s));
    // In order: entry 2's positions to its last frame, entry 3's clip opened and
    // announced, then the one end of playback.
    const std::vector<WindowMessage> messages = m_window.messages();
    EXPECT_EQ(IdsAmong(messages, {WM_PLAYER_FRAMECOUNT, WM_PLAYER_INDEX, WM_PLAYER_END}),
              (std::vector<uint32_t>{WM_PLAYER_FRAMECOUNT, WM_PLAYER_INDEX, WM_PLAYER_END}));
    intptr_t lastPosition = -1;
    for (const WindowMessage& message : messages) {
        if (message.id == WM_PLAYER_FRAMECOUNT) {
            break;
        }
        if (message.id == WM_PLAYER_POSITION) {
            EXPECT_GT(message.lParam, lastPosition) << "entry 2's positions rise";
            lastPosition = message.lParam;
        }
    }
    EXPECT_EQ(lastPosition, kClipFrames - 1);
    EXPECT_TRUE(WaitUntil([&] { return !KV_IsPlaying(m_player); }));
}

// The stop button pressed just as playback reaches the end of the list, while
// each player's play thread still rewinds and shows its clip's first picture:
// the stop waits for that, so the two never hand frames and event marks at once
// (ThreadSanitizer runs this). Several rounds, so that one stop comes early.
TEST_F(PlayerInterfaceTest, StopAsPlaybackEndsWaitsForTheLastPictureShown) {
    WriteFolder();
    InitPlayer();
    KV_SetSourceType(m_player, 1);
    ASSERT_EQ(KV_OpenFolder(m_player, {m_folder.string()}), 4);
    for (int round = 0; round < 4; ++round) {
        ASSERT_EQ(KV_SeekList(m_player, 3), 0);
        KV_SetSpeed(m_player, 8);
        m_window.clear();
        ASSERT_TRUE(KV_Play(m_player));
        ASSERT_TRUE(WaitUntil([&] { return CountOf(m_window, WM_PLAYER_POSITION) > 0; }));
        const auto limit = std::chrono::steady_clock::now() + 60s;
        while (KV_IsPlaying(m_player) && std::chrono::steady_clock::now() < limit) {
            std::this_thread::yield();
        }
        ASSERT_FALSE(KV_IsPlaying(m_player));
        KV_Stop(m_player);
        EXPECT_EQ(m_engine->GetPlayState(), KVCtrl::kPlayStopped);
        EXPECT_TRUE(KV_IsOpened(m_player));
    }
}

// Seeks while both channels play a loop at X5 and the cores are busy, as the
// window makes them: a click on the acceleration graph seeks during play; the
// position slider pauses, seeks as it is dragged and plays again where it is
// let go. No seek or pause waits on the players' reading (whose decoder lock
// the follower's exact seek takes) or on the manager's restart of the loop for
// more than a moment. The bound is far above a call's own cost; what it catches
// is a call held for seconds. (The play that follows waits for both players to
// start, by design; it is not timed.)
TEST_F(PlayerInterfaceTest, SeeksWhilePlayingFastUnderLoadEachReturnPromptly) {
    WriteFolder();
    InitPlayer();
    KV_SetSourceType(m_player, 1);
    ASSERT_EQ(KV_OpenFolder(m_player, {m_folder.string()}), 4);
    ASSERT_EQ(KV_SeekList(m_player, 2), 0);
    KV_SetSpeed(m_player, 8);
    ASSERT_EQ(KV_SetLoopRange(m_player, 2, 3), 0);
    ASSERT_TRUE(KV_Play(m_player));

    std::atomic<bool> loaded{true};
    std::vector<std::thread> load;
    // Half the cores kept busy: enough to take turns away from the players'
    // threads, not so many that the machine's own scheduling is what is timed.
    for (unsigned n = 0; n < std::max(2u, std::thread::hardware_concurrency() / 2); ++n) {
        load.emplace_back([&loaded] {
            volatile uint64_t spin = 0;
            while (loaded.load(std::memory_order_relaxed)) {
                spin = spin + 1;
            }
        });
    }
    int64_t longest = 0;
    const auto timed = [&longest](const auto& call) {
        const auto start = std::chrono::steady_clock::now();
        call();
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        longest = std::max<int64_t>(longest, took.count());
    };
    constexpr int kRounds = 8;
    const auto limit = std::chrono::steady_clock::now() + 90s;
    for (int n = 0; n < kRounds && std::chrono::steady_clock::now() < limit; ++n) {
        const auto frame = [n](int step) { return static_cast<int32_t>((n * 7 + step * 3) % kClipFrames); };
        // The graph, clicked during play, through more than one round of the loop.
        for (int click = 0; click < 40; ++click) {
            timed([&] { KV_SeekTime(m_player, frame(click)); });
            std::this_thread::sleep_for(25ms);
        }
        for (int step = 1; step <= 2; ++step) { // the slider, dragged
            timed([&] {
                if (KV_IsPlaying(m_player)) {
                    KV_Pause(m_player);
                }
                KV_SeekTime(m_player, frame(step));
            });
            std::this_thread::sleep_for(15ms);
        }
        timed([&] { KV_SeekTime(m_player, frame(3)); }); // and let go
        ASSERT_TRUE(KV_Play(m_player));
    }
    loaded = false;
    for (std::thread& thread : load) {
        thread.join();
    }
    EXPECT_LT(longest, 100) << "the longest call took " << longest << " ms";
    // Both channels play on in step: the loop comes round to its first entry.
    m_window.clear();
    EXPECT_TRUE(WaitUntil([&] { return LoopCameRound(m_window.messages()); })) << "the loop plays on";
    KV_SetLoopRange(m_player, -1, -1);
}

// The same on the recorder's memory card (an image file) with a password.
// Holds the first export file the card-job worker opens until released, so a
// test can act while the job is reading the card.
struct HeldFirstExport {
    std::function<std::unique_ptr<FileIOInstance>()> Factory() {
        return [this]() -> std::unique_ptr<FileIOInstance> {
            if (std::exchange(first, false)) {
                opening.set_value();
                released.wait();
            }
            return nullptr;
        };
    }
    void WaitUntilOpened() { opening.get_future().wait(); }
    void Release() { release.set_value(); }

    std::promise<void> opening;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool first = true;
};

class CardInterfaceTest : public PlayerInterfaceTest {
protected:
    static CardImageClip CardClip(uint32_t number, const CardClipSynthOptions& content, uint8_t lock = 0) {
        CardImageClip clip;
        clip.number = number;
        clip.lockByte1 = lock;
        clip.writer = SynthCardClipWriter(content);
        return clip;
    }
    void SetUp() override {
        PlayerInterfaceTest::SetUp();
        InitPlayer();
        WriteCard();
    }
    void WriteCard() {
        CardImageOptions options;
        options.clipCount = 4;
        options.clips = {CardClip(1, {Clip(0, 0), {}}, 0x02), CardClip(2, {Clip(0, 2), {}}),
                         CardClip(3, {Clip(0, 10), {}})};
        std::string error;
        ASSERT_TRUE(WriteCardImage(m_image.path(), options, &m_layout, &error)) << error;
        // The toolbox sets the card's password.
        ASSERT_EQ(KV_SetPassword(m_engine, m_image.string(), "", "Secret-1"), kCardOk);
    }
    // The main window's card open.
    int32_t OpenCard(const std::string& password) {
        KV_Stop(m_player);
        KV_Close(m_player);
        KV_CloseAll();
        KV_StopEngine(m_engine);
        KV_SetSourceType(m_player, 2);
        const int32_t status = KV_OpenCard(m_image.string(), password);
        if (status == 0) {
            KV_Close(m_player);
            m_entries = KV_Open(m_player, "");
            KV_SetTimeZone(m_engine, m_image.string(), 9);
            KV_SetDevicePath(m_engine, m_image.string());
            KV_SetSpeed(m_player, 4);
            KV_GetFirstEntry(m_player, nullptr);
            KV_SeekList(m_player, 0);
        }
        return status;
    }
    uint64_t SettingsAt() const { return m_layout.RootClusterAddress() + card::kSettingsOffset; }
    // A group record of `clips` entries from `first`, with the entry's lock index.
    GroupJobRecord Record(uint32_t first, uint32_t clips, const std::string& name = "F2024") const {
        GroupJobRecord record{};
        const std::vector<_channel_info>& entries = *KV_GetEntryList(m_player);
        record.lockMapIndex = entries.at(first).file[0].head[KVFileInfo::kHeadEntryIndex];
        record.firstEntryIndex = first;
        record.clipCount = clips;
        const std::string out = (m_folder / name).string();
        std::copy(out.begin(), out.end(), record.outputPath);
        return record;
    }
    // Ready for a card job, as the main window is after opening the card.
    void OpenForJobs() {
        ASSERT_EQ(OpenCard("Secret-1"), 0);
        ASSERT_EQ(KV_SetSourcePath(m_engine, "car2://" + m_image.string()), 1);
        KV_StopEngine(m_engine);
        m_window.clear();
    }
    // Video frames of an exported file, as ffprobe counts them.
    static int ExportedFrames(const fs::path& file) {
        const std::optional<std::string> frames =
            RunOutsideTool("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                           "stream=nb_read_frames -of csv=p=0 " +
                           ShellQuoted(file));
        return frames.has_value() && !frames->empty() ? std::stoi(*frames) : -1;
    }
    // The card's lock map and the heads of its clips.
    static std::vector<std::vector<uint8_t>> CardBytes(const fs::path& image,
                                                       const card::KvfsLayout& layout) {
        std::vector<std::vector<uint8_t>> bytes = {
            ReadImage(image, layout.RootClusterAddress() + card::kLockMapOffset, 512)};
        for (uint32_t n = 1; n <= 4; ++n) {
            bytes.push_back(ReadImage(image, CardImageClipAddress(layout, n), 64 * 1024));
        }
        return bytes;
    }

    ScratchFile m_image{"kv-card"};
    card::KvfsLayout m_layout;
    int32_t m_entries = 0;
};

TEST_F(CardInterfaceTest, PasswordDecidesTheOpenAndTheChangingTools) {
    EXPECT_EQ(OpenCard(""), kCardWrongPassword);
    EXPECT_EQ(OpenCard("secret-1"), kCardWrongPassword);
    EXPECT_FALSE(KV_IsCardOpen());
    EXPECT_EQ(KV_CheckPassword(m_engine, m_image.string(), "nope"), kCardWrongPassword);
    EXPECT_EQ(KV_CheckPassword(m_engine, (m_folder / "missing").string(), ""), kCardFailed);

    ASSERT_EQ(OpenCard("Secret-1"), 0);
    EXPECT_TRUE(KV_IsCardOpen());
    EXPECT_EQ(m_entries, 3);
    EXPECT_EQ(ListEntries(), 3);
    // A wrong password on the next open leaves the open card open.
    EXPECT_EQ(KV_OpenCard(m_image.string(), "wrong"), kCardWrongPassword);
    EXPECT_TRUE(KV_IsCardOpen());
    // The time zone written on open, with the accepted password.
    const std::vector<uint8_t> settings = ReadImage(m_image.path(), SettingsAt(), 512);
    EXPECT_EQ(settings[40], 'U');
    EXPECT_EQ(settings[41], 9);

    // Another program changes the password behind our back: the tools that
    // change the card refuse it, those that only read still run.
    CDiskSystem tools;
    ASSERT_EQ(tools.SetPassword(m_image.string(), "Secret-1", "Other-2"), kCardOk);
    const std::vector<uint8_t> before = ReadImage(m_image.path(), SettingsAt(), 512);
    EXPECT_EQ(KV_WriteDeviceOptions(m_engine, m_image.string(), 1, 0, 0, 2, 7, 8, 9), kCardWrongPassword);
    EXPECT_EQ(KV_SetTimeZone(m_engine, m_image.string(), 3), kCardWrongPassword);
    const uint8_t firmware[512] = {'K', 'V', 'B', 'O', 'O', 'T'};
    EXPECT_EQ(KV_UpdateFirmware(m_engine, m_image.string(), firmware, 512, 0, 0, 0), kCardWrongPassword);
    EXPECT_FALSE(KV_RestorePcFormat(m_engine, m_image.string(), nullptr, nullptr));
    int error = 0;
    const uint8_t head[16] = {};
    EXPECT_FALSE(KV_FormatCard(m_engine, m_image.string(), head, sizeof head, nullptr, nullptr, &error));
    EXPECT_EQ(error, kCardWrongPassword);
    EXPECT_EQ(ReadImage(m_image.path(), SettingsAt(), 512), before);
    EXPECT_TRUE(KV_IsCardOpen());

    // With the new password accepted the options are written.
    EXPECT_EQ(KV_CheckPassword(m_engine, m_image.string(), "Other-2"), kCardOk);
    EXPECT_EQ(KV_WriteDeviceOptions(m_engine, m_image.string(), 1, 0, 0, 2, 7, 8, 9), kCardOk);
    EXPECT_EQ(ReadImage(m_image.path(), SettingsAt(), 512)[48], 'U');
}

TEST_F(CardInterfaceTest, CardPlaybackJobAndRemoval) {
    ASSERT_EQ(OpenCard("Secret-1"), 0);
    ASSERT_EQ(m_entries, 3);
    const std::vector<_channel_info>& entries = *KV_GetEntryList(m_player);
    EXPECT_NE(entries[0].file[0].LockFlags(), 0) << "clip 1 is locked";

    // Play the first group on the card.
    m_window.clear();
    ASSERT_TRUE(KV_Play(m_player));
    ASSERT_TRUE(WaitForPosition(3));
    KV_Pause(m_player);
    const fs::path snapshot = m_folder / "card.jpg";
    EXPECT_EQ(KV_TakeSnapshot(m_player, 0, 0, 0xFF, snapshot.string()), 1);
    KV_RefreshViews(m_player);
    ASSERT_TRUE(fs::exists(m_folder / "card-ch2.jpg")) << "channel 0 is shown as CH2";
    EXPECT_EQ(ExifGps(m_folder / "card-ch2.jpg").rfind("35.", 0), 0u);
    KV_Stop(m_player);

    // A list job: unlock the first clip through the engine's worker.
    ASSERT_EQ(KV_SetSourcePath(m_engine, "car2://" + m_image.string()), 1);
    KV_StopEngine(m_engine);
    const uint32_t lockIndex = entries[0].file[0].head[KVFileInfo::kHeadEntryIndex];
    GroupJobRecord record{};
    record.lockMapIndex = lockIndex;
    record.firstEntryIndex = 0;
    record.clipCount = 1;
    const std::string out = (m_folder / "F2024").string();
    std::copy(out.begin(), out.end(), record.outputPath);
    m_window.clear();
    EXPECT_FALSE(KV_UnlockGroups(m_player, nullptr, 1, 0));
    ASSERT_TRUE(KV_UnlockGroups(m_player, &record, 1, 0));
    ASSERT_TRUE(m_window.waitForId(WM_JOB_DONE, 60s));
    KV_StopEngine(m_engine);
    EXPECT_EQ(CountOf(m_window, WM_ENGINE_ERROR), 0u);
    // Reload as the main window does after a job.
    ASSERT_EQ(KV_LoadCardEntries(), 0);
    KV_Close(m_player);
    ASSERT_EQ(KV_Open(m_player, ""), 3);
    EXPECT_EQ(KV_GetEntryList(m_player)->at(0).file[0].LockFlags() & 0x0A, 0) << "unlocked";

    // A KML job reads the GPS through the first player.
    m_window.clear();
    const std::string kml = (m_folder / "track").string();
    GroupJobRecord kmlRecord{};
    kmlRecord.firstEntryIndex = 0;
    kmlRecord.clipCount = 2;
    std::copy(kml.begin(), kml.end(), kmlRecord.outputPath);
    ASSERT_TRUE(KV_KmlGroups(m_player, &kmlRecord, 1, 0));
    ASSERT_TRUE(m_window.waitForId(WM_JOB_DONE, 60s));
    KV_StopEngine(m_engine);
    ASSERT_TRUE(fs::exists(kml + ".kml"));
    EXPECT_EQ(RunCommand("xmllint --noout " + ShellQuoted(kml + ".kml")).status, 0);
    EXPECT_NE(RunOutsideTool("cat " + ShellQuoted(kml + ".kml")).value_or("").find("139.75"),
              std::string::npos);

    // An export of the first entry to AVI: the format reaches the worker.
    m_window.clear();
    const std::string exported = (m_folder / "F2024-05-17-10-30-00").string();
    GroupJobRecord exportRecord{};
    exportRecord.firstEntryIndex = 0;
    exportRecord.clipCount = 1;
    std::copy(exported.begin(), exported.end(), exportRecord.outputPath);
    ASSERT_TRUE(KV_SaveGroups(m_player, &exportRecord, 1, 0, 0));
    ASSERT_TRUE(m_window.waitForId(WM_JOB_DONE, 60s));
    KV_StopEngine(m_engine);
    EXPECT_EQ(CountOf(m_window, WM_ENGINE_ERROR), 0u);
    const fs::path avi = exported + "-0-CH2.avi"; // channel 0 is labelled CH2
    ASSERT_TRUE(fs::exists(avi)) << avi;
    ASSERT_TRUE(OutsideToolAvailable("ffprobe")) << "ffprobe is needed";
    const std::optional<std::string> frames =
        RunOutsideTool("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                       "stream=nb_read_frames -of csv=p=0 " +
                       ShellQuoted(avi));
    ASSERT_TRUE(frames.has_value());
    EXPECT_EQ(std::stoi(*frames), static_cast<int>(kClipFrames));

    // The card is pulled while playing: one WM_SOURCE_REMOVED.
    KV_SeekList(m_player, 0);
    m_window.clear();
    ASSERT_TRUE(KV_Play(m_player));
    fs::remove(m_image.path());
    ASSERT_TRUE(m_window.waitForId(WM_SOURCE_REMOVED, 30s));
    // The main window closes the source.
    KV_SetLoopRange(m_player, -1, -1);
    KV_Stop(m_player);
    KV_Close(m_player);
    KV_CloseAll();
    KV_StopEngine(m_engine);
    std::this_thread::sleep_for(2s); // a second report would come within the watch period
    EXPECT_EQ(CountOf(m_window, WM_SOURCE_REMOVED), 1u);
}

TEST_F(CardInterfaceTest, AnotherCardOfTheSameSizeInItsPlaceIsReportedRemovedAndNeverWritten) {
    OpenForJobs();
    // The program's own writes leave the card the same card.
    const GroupJobRecord unlock = Record(0, 1);
    ASSERT_TRUE(KV_UnlockGroups(m_player, &unlock, 1, 0));
    ASSERT_TRUE(m_window.waitForId(WM_JOB_DONE, 30s));
    KV_StopEngine(m_engine);
    std::this_thread::sleep_for(3500ms); // two watch periods
    EXPECT_EQ(CountOf(m_window, WM_SOURCE_REMOVED), 0u);
    EXPECT_EQ(CountOf(m_window, WM_ENGINE_ERROR), 0u);

    // A card formatted alike, with other recordings, takes its place.
    ScratchFile other{"kv-card-other"};
    CardImageOptions options;
    options.clipCount = 4;
    options.clips = {CardClip(1, {Clip(0, 100), {}}), CardClip(2, {Clip(0, 102), {}}, 0x08),
                     CardClip(3, {Clip(0, 110), {}})};
    card::KvfsLayout otherLayout;
    ASSERT_TRUE(WriteCardImage(other.path(), options, &otherLayout));
    const auto otherBefore = CardBytes(other.path(), otherLayout);
    fs::rename(other.path(), m_image.path());
    ASSERT_TRUE(m_window.waitForId(WM_SOURCE_REMOVED, 10s));
    EXPECT_TRUE(KV_IsCardOpen()) << "until the main window closes it";

    // Jobs on the old list never write to the card now in the reader.
    const std::vector<GroupJobRecord> records = {Record(0, 2)};
    for (auto job : {&KV_DeleteGroups, &KV_UnlockGroups, &KV_RepairGroups}) {
        const size_t from = m_window.ids().size();
        if (job(m_player, records.data(), 1, 0)) {
            EXPECT_TRUE(WaitUntil([&] {
                const std::vector<uint32_t> ids = m_window.ids();
                return std::find(ids.begin() + long(from), ids.end(), WM_ENGINE_ERROR) != ids.end();
            }));
        }
        KV_StopEngine(m_engine);
    }
    EXPECT_EQ(CardBytes(m_image.path(), otherLayout), otherBefore);
}

TEST_F(CardInterfaceTest, ClosingTheCardWaitsForTheJobBeforeItsWindowsClose) {
    OpenForJobs();
    HeldFirstExport held;
    m_engine->Worker().SetExportFileFactory(held.Factory());
    const GroupJobRecord record = Record(0, 1, "F2024-05-17-10-30-00");
    ASSERT_TRUE(KV_SaveGroups(m_player, &record, 1, 0, 0));
    held.WaitUntilOpened();
    // The main window closes the card while the export reads it.
    std::future<void> closing = std::async(std::launch::async, [] { KV_CloseAll(); });
    EXPECT_EQ(closing.wait_for(300ms), std::future_status::timeout) << "the job still reads the card";
    held.Release();
    closing.get();
    EXPECT_FALSE(KV_IsCardOpen());
    EXPECT_EQ(IdsAmong(m_window.messages(), {WM_JOB_DONE, WM_ENGINE_ERROR}),
              (std::vector<uint32_t>{WM_JOB_DONE}));
    m_engine->Worker().SetExportFileFactory({});
    // Closing stopped the export: what it left is whole.
    ASSERT_TRUE(OutsideToolAvailable("ffprobe")) << "ffprobe is needed";
    for (const fs::directory_entry& file : fs::directory_iterator(m_folder)) {
        EXPECT_GT(ExportedFrames(file.path()), 0) << file.path();
    }
}

TEST_F(CardInterfaceTest, AWriteProtectedCardCanBeExported) {
    OpenForJobs();
    ASSERT_TRUE(SetImageWriteProtected(m_image.path(), true)) << "no write protection for image files here";
    const GroupJobRecord record = Record(0, 1, "F2024-05-17-10-30-00");
    const bool started = KV_SaveGroups(m_player, &record, 1, 0, 0);
    if (started) {
        EXPECT_TRUE(m_window.waitForId(WM_JOB_DONE, 30s));
    }
    KV_StopEngine(m_engine);
    ASSERT_TRUE(SetImageWriteProtected(m_image.path(), false));
    ASSERT_TRUE(started);
    EXPECT_EQ(CountOf(m_window, WM_ENGINE_ERROR), 0u);
    ASSERT_TRUE(OutsideToolAvailable("ffprobe")) << "ffprobe is needed";
    EXPECT_EQ(ExportedFrames(m_folder / "F2024-05-17-10-30-00-0-CH2.avi"), static_cast<int>(kClipFrames));
}

TEST_F(CardInterfaceTest, AnExportWhoseCardFailsFailsAndLeavesNoPartialFile) {
    enum class Fault { kTruncated, kRemoved, kSwapped };
    struct Case {
        const char* what;
        Fault fault;
        bool atStart; // before the job, else once it opened its file
    };
    const std::vector<Case> cases = {
        {"truncated at the start", Fault::kTruncated, true},
        {"swapped at the start", Fault::kSwapped, true},
        {"truncated in the middle", Fault::kTruncated, false},
        {"removed in the middle", Fault::kRemoved, false},
        {"swapped in the middle", Fault::kSwapped, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KV_CloseAll();
        ASSERT_NO_FATAL_FAILURE(WriteCard());
        OpenForJobs();
        ScratchFile other{"kv-card-other"};
        CardImageOptions options;
        options.clipCount = 4;
        options.clips = {CardClip(1, {Clip(0, 100), {}}), CardClip(2, {Clip(0, 102), {}})};
        ASSERT_TRUE(WriteCardImage(other.path(), options));
        const auto inject = [&] {
            switch (c.fault) {
            case Fault::kTruncated:
                fs::resize_file(m_image.path(), CardImageClipAddress(m_layout, 1) + 4096);
                break;
            case Fault::kRemoved:
                fs::remove(m_image.path());
                break;
            case Fault::kSwapped:
                fs::rename(other.path(), m_image.path());
                break;
            }
        };
        bool first = true;
        if (c.atStart) {
            inject();
        } else {
            m_engine->Worker().SetExportFileFactory([&]() -> std::unique_ptr<FileIOInstance> {
                if (std::exchange(first, false)) {
                    inject();
                }
                return nullptr;
            });
        }
        // Entries 0 and 1 are one group of clips 1 and 2. At the start the job
        // may also be refused at once.
        const GroupJobRecord record = Record(0, 2);
        if (KV_SaveGroups(m_player, &record, 1, 0, 1) || !c.atStart) {
            EXPECT_TRUE(m_window.waitForId(WM_ENGINE_ERROR, 30s));
        }
        KV_StopEngine(m_engine);
        m_engine->Worker().SetExportFileFactory({});
        EXPECT_EQ(CountOf(m_window, WM_JOB_DONE), 0u);
        EXPECT_TRUE(fs::is_empty(m_folder)) << "no partial export stays behind";
    }
}

// The main window's thread waits for the worker in KV_ReleasePlayer and
// KV_StopEngine; the worker must never wait for that thread meanwhile.
TEST_F(CardInterfaceTest, ClosingTheWindowDuringARepairDoesNotHang) {
    OpenForJobs();
    m_window.SetBlockingSends(true);
    const GroupJobRecord record = Record(0, 2);
    ASSERT_TRUE(KV_RepairGroups(m_player, &record, 1, 0));
    // The window closes without taking any message.
    std::future<void> closing = std::async(std::launch::async, [this] {
        KV_ReleasePlayer();
        KV_StopEngine(m_engine);
    });
    const bool closed = closing.wait_for(30s) == std::future_status::ready;
    while (closing.wait_for(10ms) != std::future_status::ready) {
        m_window.TakeSends(); // free a hung close so that the test can end
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(m_window.WaitingSends(), 0u);
    m_window.SetBlockingSends(false);
}

TEST_F(CardInterfaceTest, ADiskFullExportDoesNotFreezeTheWindow) {
    OpenForJobs();
    constexpr uint32_t kBoxShown = 9000; // the application's box, run on its GUI thread
    m_window.SetBlockingSends(true);
    SetJobMessageBox([this](const std::string& text) { m_window.send({kBoxShown, 0, 0, text}); });
    // A disk that fills up once the file's header is written.
    class FillingFile : public DiskFileIO {
    public:
        int64_t Write(const void* data, size_t n) override {
            m_written += n;
            return m_written > 8 * 1024 ? -1 : DiskFileIO::Write(data, n);
        }

    private:
        size_t m_written = 0;
    };
    m_engine->Worker().SetExportFileFactory([] { return std::make_unique<FillingFile>(); });
    const GroupJobRecord record = Record(0, 1);
    ASSERT_TRUE(KV_SaveGroups(m_player, &record, 1, 0, 1));
    // The failure is the job's end: no WM_JOB_DONE comes before it.
    ASSERT_TRUE(m_window.waitForId(WM_ENGINE_ERROR, 30s));
    // The main window stops the engine on the job's end, before it runs the box.
    KV_StopEngine(m_engine);
    EXPECT_FALSE(m_engine->Worker().IsOpen()) << "the job ended and its card closed";
    ASSERT_TRUE(WaitUntil([&] { return m_window.WaitingSends() == 1; }));
    m_window.TakeSends();
    WaitForJobMessageBoxes();
    SetJobMessageBox({});
    m_window.SetBlockingSends(false);
    m_engine->Worker().SetExportFileFactory({});
    const std::vector<WindowMessage> messages = m_window.messages();
    ASSERT_EQ(IdsAmong(messages, {kBoxShown}), (std::vector<uint32_t>{kBoxShown}));
    for (const WindowMessage& message : messages) {
        if (message.id == kBoxShown) {
            EXPECT_EQ(std::any_cast<std::string>(message.payload),
                      "Make sure the disk capacity is adequate !!");
        }
    }
    EXPECT_EQ(IdsAmong(messages, {WM_JOB_DONE}), std::vector<uint32_t>{});
}

TEST_F(CardInterfaceTest, ReleasingThePlayersWaitsForAJobThatOutlastsTheStop) {
    ASSERT_EQ(OpenCard("Secret-1"), 0);
    ASSERT_EQ(KV_SetSourcePath(m_engine, "car2://" + m_image.string()), 1);
    KV_StopEngine(m_engine);
    // The export is held as it opens its file for longer than the worker's stop waits.
    HeldFirstExport held;
    m_engine->Worker().SetExportFileFactory(held.Factory());
    GroupJobRecord record{};
    record.firstEntryIndex = 0;
    record.clipCount = 1;
    const std::string out = (m_folder / "F2024").string();
    std::copy(out.begin(), out.end(), record.outputPath);
    ASSERT_TRUE(KV_SaveGroups(m_player, &record, 1, 0, 1));
    held.WaitUntilOpened();
    std::future<void> releasePlayers = std::async(std::launch::async, [] { KV_ReleasePlayer(); });
    // The play list the job reads stays until the job has ended.
    EXPECT_EQ(releasePlayers.wait_for(12s), std::future_status::timeout);
    held.Release();
    releasePlayers.get();
    EXPECT_TRUE(m_window.waitForId(WM_JOB_DONE, 30s));
    KV_StopEngine(m_engine);
    m_engine->Worker().SetExportFileFactory({});
}

TEST_F(CardInterfaceTest, ACardToolAndAListJobNeverRunTogether) {
    OpenForJobs();
    const std::vector<std::vector<uint8_t>> before = CardBytes(m_image.path(), m_layout);
    ToolReportTarget tools;
    // Holds the speed test at its first progress report until released.
    struct Gate {
        std::promise<void> reached;
        std::shared_future<void> released;
        bool first = true;
    } gate;
    const auto toolJob = [&](CardTool tool) {
        CardToolJob job;
        job.tool = tool;
        job.drive = m_image.string();
        job.image = std::vector<uint8_t>(512, 0);
        job.reportTo = &tools;
        job.context = &gate;
        job.progress = [](void* context, int) {
            auto* held = static_cast<Gate*>(context);
            if (held->released.valid() && std::exchange(held->first, false)) {
                held->reached.set_value();
                held->released.wait();
            }
        };
        return job;
    };

    // A tool asked while an export reads the card is refused; the export goes on.
    HeldFirstExport held;
    m_engine->Worker().SetExportFileFactory(held.Factory());
    const GroupJobRecord record = Record(0, 1, "F2024-05-17-10-30-00");
    ASSERT_TRUE(KV_SaveGroups(m_player, &record, 1, 0, 0));
    held.WaitUntilOpened();
    EXPECT_TRUE(KV_IsCardJobRunning(m_engine));
    for (const CardTool tool : {CardTool::Format, CardTool::Restore, CardTool::SpeedTest}) {
        EXPECT_EQ(KV_StartCardTool(m_engine, toolJob(tool)), kCardJobBusy);
    }
    held.Release();
    ASSERT_TRUE(m_window.waitForId(WM_JOB_DONE, 30s));
    EXPECT_EQ(IdsAmong(m_window.messages(), {WM_JOB_DONE, WM_ENGINE_ERROR}),
              (std::vector<uint32_t>{WM_JOB_DONE}));
    KV_StopEngine(m_engine);
    m_engine->Worker().SetExportFileFactory({});
    EXPECT_FALSE(KV_IsCardJobRunning(m_engine));
    EXPECT_TRUE(tools.Ids().empty());

    // A list job asked while a speed test runs is refused, and the engine's stop
    // does not wait for the test.
    std::promise<void> toolRelease;
    gate.released = toolRelease.get_future().share();
    ASSERT_EQ(KV_StartCardTool(m_engine, toolJob(CardTool::SpeedTest)), kCardOk);
    gate.reached.get_future().wait();
    EXPECT_TRUE(KV_IsCardJobRunning(m_engine));
    std::future<bool> asked = std::async(std::launch::async, [&] {
        const bool taken = KV_SaveGroups(m_player, &record, 1, 0, 0);
        KV_StopEngine(m_engine);
        return taken;
    });
    ASSERT_EQ(asked.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(asked.get());
    toolRelease.set_value();
    const std::optional<CardToolOutcome> outcome = tools.WaitFor(WM_SPEEDTEST_DONE, 60s);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->ok);
    EXPECT_GT(outcome->figures.writeKiBPerSecond, 0.0);
    KV_StopEngine(m_engine);
    EXPECT_EQ(CardBytes(m_image.path(), m_layout), before);
}

} // namespace
