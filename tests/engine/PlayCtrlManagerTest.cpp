#include "core/PlayCtrlManager.h"

#include "AviFormat.h"
#include "CardImage.h"
#include "CardStatus.h"
#include "QDiskSystem.h"
#include "RecordingMessageTarget.h"
#include "RecordingSynth.h"
#include "SimulatedTimeSource.h"
#include "WaitUntil.h"
#include "core/EngineMessages.h"
#include "core/KVCtrl.h"
#include "core/MediaPlayCtrl.h"
#include "core/PlayCtrlEvent.h"
#include "core/SyncTimer.h"
#include "core/TimeValues.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kRate = 10;       // frames per second of every clip
constexpr uint32_t kClipFrames = 20; // two seconds
constexpr int64_t kFrameMs = 1000 / kRate;

// One picture as a channel's output received it, with the play clock of that
// moment and the recording time of the frame.
struct ShownFrame {
    uint32_t channel;
    int64_t clock;     // SyncTimer::GetTime when shown
    int64_t frameTime; // ms since 1970: its clip's start + index x frame period
    uint32_t listIndex;
    uint32_t index;
    bool playing; // the clock ran: not a picture shown by a seek or a stop
};

class FrameLog {
public:
    void Add(const ShownFrame& frame) {
        std::lock_guard lock(m_mutex);
        m_frames.push_back(frame);
    }
    std::vector<ShownFrame> Frames() const {
        std::lock_guard lock(m_mutex);
        return m_frames;
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_frames.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<ShownFrame> m_frames;
};

// A channel's video output that logs what it is given.
class LoggingOutput : public ChannelVideoOutput {
public:
    LoggingOutput(uint32_t channel, FrameLog& log) : m_channel(channel), m_log(log) {}
    void SetPlayer(const MediaPlayCtrl* player) { m_player = player; }
    void RenderFrame(const _frame_t& frame) override {
        const ListFileInfo* entry = m_player != nullptr ? m_player->GetCurrentEntry() : nullptr;
        const int64_t start = entry != nullptr ? entry->start * 1000 : 0;
        m_log.Add({m_channel, SyncTimer::GetTime(), start + int64_t{frame.index} * kFrameMs,
                   entry != nullptr ? entry->listIndex : 0, frame.index,
                   SyncTimer::GetState() == SyncTimer::Running});
        m_lastIndex = frame.index;
    }
    void ForgetLastFrame() override {}
    void ClearSurface() override { ++cleared; }
    uint32_t LastIndex() const { return m_lastIndex; }
    std::atomic<int> cleared{0};

private:
    const uint32_t m_channel;
    FrameLog& m_log;
    const MediaPlayCtrl* m_player = nullptr;
    std::atomic<uint32_t> m_lastIndex{0};
};

RecordingSynthOptions Clip(uint8_t channel, int secondsAfterBase) {
    return SynthGroupClip(channel, secondsAfterBase, kClipFrames, kRate);
}

// The messages of one kind, with their values, in order.
std::vector<intptr_t> ValuesOf(const RecordingMessageTarget& window, std::initializer_list<uint32_t> ids) {
    std::vector<intptr_t> values;
    for (const WindowMessage& message : window.messages()) {
        if (std::find(ids.begin(), ids.end(), message.id) != ids.end()) {
            values.push_back(message.id == WM_PLAYER_END ? -1000 : message.lParam);
        }
    }
    return values;
}

class PlayCtrlManagerTest : public testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() / ("tbk-manager-" + std::to_string(getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_engine.SetNotifyWindow(&m_window);
        ASSERT_TRUE(m_engine.CreateChannels());
        SyncTimer::Reset(0);
        SyncTimer::SetPending(0);
        SyncTimer::ResetStartEvent();
        m_manager = std::make_unique<PlayCtrlManager>(&m_engine);
        for (uint32_t channel = 0; channel < 2; ++channel) {
            auto player = std::make_unique<MediaPlayCtrl>(&m_engine, channel, m_manager.get());
            player->SetSoundOut(nullptr); // pacing by the clock alone
            player->SetVideoOutput(&m_outputs[channel]);
            player->SetBuffers(m_engine.GetVideoBuffer(static_cast<int>(channel)),
                               m_engine.GetAudioBuffer(static_cast<int>(channel)));
            m_outputs[channel].SetPlayer(player.get());
            ASSERT_EQ(m_manager->AddPlayer(player.get(), static_cast<int32_t>(channel)), 0);
            m_players[channel] = std::move(player);
        }
        ASSERT_EQ(m_manager->SetMaster(0), 0);
        m_manager->SetSourceType(PlayCtrlManager::kSourceFiles);
    }
    void TearDown() override {
        if (m_manager) {
            m_manager->Stop();
            m_manager->Close();
        }
        SyncTimer::SetStartEvent(); // never leave a play thread waiting
        m_manager.reset();          // first, as the player interface releases them
        m_players[0].reset();
        m_players[1].reset();
        SyncTimer::ResetStartEvent();
        fs::remove_all(m_folder);
    }

    void Write(const std::string& name, const RecordingSynthOptions& options) {
        ASSERT_TRUE(WriteRecording(m_folder / name, options));
    }
    // Three groups of both cameras and the main camera alone, with gaps, and a
    // last group of the sub camera alone:
    //   entry 0 +0s both | 1 +2s both || 2 +10s both | 3 +12s both ||
    //   4 +20s main | 5 +22s main || 6 +30s sub
    void WriteFolder() {
        for (int second : {0, 2, 10, 12}) {
            for (const uint8_t channel : {uint8_t{0}, uint8_t{1}}) {
                char name[16];
                std::snprintf(name, sizeof name, "%c%d.avi", channel == 0 ? 'm' : 's', second);
                Write(name, Clip(channel, second));
            }
        }
        Write("m20.avi", Clip(0, 20));
        Write("m22.avi", Clip(0, 22));
        Write("s30.avi", Clip(1, 30));
    }
    int64_t Base() const { return DateBytesToTime(Clip(0, 0).start); }
    // Whole groups play on the simulated clock: a generous bound for a loaded machine.
    static constexpr std::chrono::seconds kPlayLimit{120};
    bool WaitForMessage(uint32_t id, intptr_t value, int count = 1) {
        return WaitUntil(
            [&] {
                int seen = 0;
                for (const WindowMessage& message : m_window.messages()) {
                    seen += message.id == id && message.lParam == value ? 1 : 0;
                }
                return seen >= count;
            },
            kPlayLimit);
    }
    bool WaitUntilIdle() {
        return WaitUntil(
            [&] {
                return !m_manager->IsPlaying() && !m_players[0]->GinThread<PlayCtrl>::IsAlive() &&
                       !m_players[1]->GinThread<PlayCtrl>::IsAlive();
            },
            kPlayLimit);
    }
    // After every instant of the play clock at which a picture changed, the two
    // channels' pictures lie within one frame period of recording time of each
    // other; at a fast speed, where a channel shows only every n-th frame, within
    // one shown frame's period.
    void ExpectInStep(const std::vector<ShownFrame>& frames, const std::string& what, int32_t speed) {
        const double factor = std::max(1.0, SpeedFactorTable[static_cast<size_t>(speed)]);
        const auto tolerance = static_cast<int64_t>(static_cast<double>(kFrameMs) * factor);
        int compared = 0;
        for (const ShownFrame& instant : frames) {
            if (!instant.playing) {
                continue;
            }
            const ShownFrame* shown[2] = {nullptr, nullptr};
            for (const ShownFrame& frame : frames) {
                if (frame.playing && frame.clock <= instant.clock) {
                    shown[frame.channel] = &frame;
                }
            }
            if (shown[0] == nullptr || shown[1] == nullptr) {
                continue;
            }
            ++compared;
            EXPECT_LE(std::llabs(shown[0]->frameTime - shown[1]->frameTime), tolerance)
                << what << ": at clock " << instant.clock << " frame " << shown[0]->listIndex << "/"
                << shown[0]->index << " beside " << shown[1]->listIndex << "/" << shown[1]->index;
        }
        EXPECT_GT(compared, 0) << what;
    }

    SimulatedTimeSource m_time{7'000'000};
    fs::path m_folder;
    RecordingMessageTarget m_window;
    KVCtrl m_engine;
    FrameLog m_log;
    LoggingOutput m_outputs[2] = {LoggingOutput(0, m_log), LoggingOutput(1, m_log)};
    std::unique_ptr<PlayCtrlManager> m_manager;
    std::unique_ptr<MediaPlayCtrl> m_players[2];
};

TEST_F(PlayCtrlManagerTest, FolderFormsEntriesGroupsAndEachPlayersList) {
    WriteFolder();
    ASSERT_EQ(m_manager->Open(m_folder.string()), 7);
    struct Expected {
        uint8_t mask;
        int32_t group;
        int64_t start;
        int32_t clipIndex[2];
    };
    const Expected expected[] = {{3, 0, 0, {0, 0}},  {3, 0, 2, {1, 1}},  {3, 1, 10, {2, 2}},
                                 {3, 1, 12, {3, 3}}, {1, 2, 20, {4, 4}}, {1, 2, 22, {5, 4}},
                                 {2, 3, 30, {6, 4}}};
    const std::vector<_channel_info>& entries = m_manager->GetEntryList();
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].mask, expected[i].mask) << i;
        EXPECT_EQ(entries[i].group, expected[i].group) << i;
        EXPECT_EQ(entries[i].start - Base(), expected[i].start) << i;
        EXPECT_EQ(entries[i].clipIndex[0], expected[i].clipIndex[0]) << i;
        EXPECT_EQ(entries[i].clipIndex[1], expected[i].clipIndex[1]) << i;
    }
    EXPECT_EQ(m_manager->GetLastGroup(), 3);
    EXPECT_EQ(m_manager->FindGroupIndex(2), 4);
    EXPECT_EQ(m_manager->GetGroupStartTime(1) - Base(), 10);
    EXPECT_EQ(m_manager->GetSourceKind(), PlayList::kKindAviFiles);
    ASSERT_EQ(m_players[0]->GetFileList().size(), 6u);
    ASSERT_EQ(m_players[1]->GetFileList().size(), 5u);
    EXPECT_EQ(m_players[1]->GetFileList()[4].listIndex, 6u);
    EXPECT_EQ(m_players[1]->GetFileList()[4].group, 3u);

    int walked = 0;
    for (const uint8_t* head = m_manager->GetFirstEntry(nullptr); head != nullptr;
         head = m_manager->GetNextEntry(0, nullptr)) {
        ++walked;
    }
    EXPECT_EQ(walked, 7);

    // A list of files, one missing: the rest form the list; a single folder path opens the folder.
    ASSERT_EQ(m_manager->OpenFolder({(m_folder / "m20.avi").string(), (m_folder / "gone.avi").string(),
                                     (m_folder / "m22.avi").string()}),
              2);
    EXPECT_EQ(m_players[1]->GetFileList().size(), 0u);
    EXPECT_EQ(m_manager->OpenFolder({m_folder.string() + "/"}), 7);
    // An empty folder leaves the list empty and the players' lists alone.
    EXPECT_EQ(m_manager->Open((m_folder / "nothing").string()), 0);
    EXPECT_EQ(m_manager->GetEntryCount(), 0);
    EXPECT_EQ(m_players[0]->GetFileList().size(), 6u);
    m_manager->SetSourceType(PlayCtrlManager::kSourceCard);
    EXPECT_EQ(m_manager->OpenFolder({m_folder.string()}), 0) << "files only";
}

TEST_F(PlayCtrlManagerTest, BothChannelsPlayAGroupInStepAtEverySpeed) {
    WriteFolder();
    ASSERT_EQ(m_manager->Open(m_folder.string()), 7);
    for (int32_t speed = 0; speed < kSpeedIndexCount; ++speed) {
        m_manager->SetLoopRange(-1, -1);
        m_manager->SetSpeed(kNormalSpeedIndex);
        m_manager->Stop();
        ASSERT_TRUE(WaitUntilIdle());
        m_log.Clear();
        ASSERT_EQ(m_manager->SeekList(0), 0);
        m_manager->SetSpeed(speed);
        m_window.clear();
        ASSERT_EQ(m_manager->Play(), 0);
        // The group ends when the next one is announced.
        ASSERT_TRUE(WaitForMessage(WM_PLAYER_INDEX, 2)) << "speed " << speed;
        m_manager->Stop();
        ASSERT_TRUE(WaitUntilIdle());

        std::vector<ShownFrame> group;
        for (const ShownFrame& frame : m_log.Frames()) {
            if (frame.listIndex > 1) {
                break; // the next group has begun
            }
            group.push_back(frame);
        }
        const std::string what = "speed " + std::to_string(speed);
        ExpectInStep(group, what, speed);
        for (uint32_t channel = 0; channel < 2; ++channel) {
            size_t shown = 0;
            bool lastShown = false;
            for (const ShownFrame& frame : group) {
                if (frame.channel == channel) {
                    ++shown;
                    lastShown |= frame.listIndex == 1 && frame.index == kClipFrames - 1;
                }
            }
            // Faster speeds drop frames, the group's last one among them.
            if (speed <= kNormalSpeedIndex) {
                EXPECT_TRUE(lastShown) << what << " channel " << channel << " reaches the group's last frame";
                EXPECT_EQ(shown, 2u * kClipFrames) << what << " channel " << channel << " shows every frame";
            }
        }
        EXPECT_EQ(m_manager->GetSpeed(), speed);
    }
}

// A seek or a stop puts the clock on a new start but leaves it at the speed the
// players play at, as a later SetSpeed of the same index changes nothing.
TEST_F(PlayCtrlManagerTest, SeekAndStopKeepTheClockAtTheChosenSpeed) {
    WriteFolder();
    ASSERT_EQ(m_manager->Open(m_folder.string()), 7);
    constexpr int32_t kFastest = kSpeedIndexCount - 1;
    m_manager->SetSpeed(kFastest);
    ASSERT_EQ(m_manager->SeekList(0), 0);
    EXPECT_EQ(SyncTimer::GetSpeed(), kFastest) << "after the seek";
    ASSERT_EQ(m_manager->Play(), 0);
    m_manager->Stop();
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_EQ(SyncTimer::GetSpeed(), kFastest) << "after the stop";
    EXPECT_EQ(m_players[0]->GetSpeed(), kFastest);
    m_manager->SetSpeed(kNormalSpeedIndex);
}

TEST_F(PlayCtrlManagerTest, GroupsFollowOneAnotherToTheEndOfTheList) {
    WriteFolder();
    ASSERT_EQ(m_manager->Open(m_folder.string()), 7);
    ASSERT_EQ(m_manager->SeekList(0), 0);
    m_window.clear();
    m_log.Clear();
    ASSERT_EQ(m_manager->Play(), 0);
    ASSERT_TRUE(m_window.waitForId(WM_PLAYER_END, std::chrono::seconds(120)));
    ASSERT_TRUE(WaitUntilIdle());

    // Clip changes within a group come from the master, group changes from the
    // manager; the end comes once, after the last group.
    EXPECT_EQ(ValuesOf(m_window, {WM_PLAYER_INDEX, WM_PLAYER_END}),
              (std::vector<intptr_t>{1, 2, 3, 4, 5, 6, -1000}));
    EXPECT_EQ(SyncTimer::GetTotal(), m_manager->GetEntryStartTime(6) * 1000) << "the clock on the last entry";
    EXPECT_EQ(m_manager->GetMaster(), 1) << "the last group is the sub camera's alone";
    EXPECT_EQ(m_manager->GetCurrentGroup(), 3);

    // Every clip of each channel was played to its last frame, once, in list order.
    for (uint32_t channel = 0; channel < 2; ++channel) {
        std::vector<uint32_t> clipsEnded;
        for (const ShownFrame& frame : m_log.Frames()) {
            if (frame.channel == channel && frame.index == kClipFrames - 1 &&
                (clipsEnded.empty() || clipsEnded.back() != frame.listIndex)) {
                clipsEnded.push_back(frame.listIndex);
            }
        }
        const std::vector<uint32_t> expected =
            channel == 0 ? std::vector<uint32_t>{0, 1, 2, 3, 4, 5} : std::vector<uint32_t>{0, 1, 2, 3, 6};
        EXPECT_EQ(clipsEnded, expected) << "channel " << channel;
    }
    // Within each group of both cameras the channels stayed in step (one channel
    // may begin a group a clock tick before the other).
    for (uint32_t group = 0; group < 2; ++group) {
        std::vector<ShownFrame> frames;
        for (const ShownFrame& frame : m_log.Frames()) {
            if (frame.listIndex / 2 == group && frame.listIndex <= 3) {
                frames.push_back(frame);
            }
        }
        ExpectInStep(frames, "group " + std::to_string(group), kNormalSpeedIndex);
    }
}

TEST_F(PlayCtrlManagerTest, LoopRangePlaysItsEntriesAgain) {
    WriteFolder();
    ASSERT_EQ(m_manager->Open(m_folder.string()), 7);
    // Entries of different groups clear the loop.
    EXPECT_EQ(m_manager->SetLoopRange(1, 2), 0);
    EXPECT_FALSE(m_manager->IsLoopOn());
    EXPECT_EQ(m_manager->SetLoopRange(3, 2), 0);
    EXPECT_FALSE(m_manager->IsLoopOn());
    EXPECT_EQ(m_manager->SetLoopRange(2, 3), 0);
    EXPECT_TRUE(m_manager->IsLoopOn());

    ASSERT_EQ(m_manager->SeekList(2), 0);
    m_window.clear();
    m_log.Clear();
    ASSERT_EQ(m_manager->Play(), 0);
    ASSERT_TRUE(WaitForMessage(WM_PLAYER_INDEX, 2, 2)) << "two restarts of the range";
    m_manager->Stop();
    ASSERT_TRUE(WaitUntilIdle());
    const std::vector<intptr_t> values = ValuesOf(m_window, {WM_PLAYER_INDEX, WM_PLAYER_END});
    ASSERT_GE(values.size(), 4u);
    EXPECT_EQ(std::vector<intptr_t>(values.begin(), values.begin() + 4), (std::vector<intptr_t>{3, 2, 3, 2}));
    for (const ShownFrame& frame : m_log.Frames()) {
        EXPECT_TRUE(frame.listIndex == 2 || frame.listIndex == 3) << frame.listIndex;
    }
    ExpectInStep(m_log.Frames(), "loop", kNormalSpeedIndex);

    EXPECT_EQ(m_manager->SetLoopRange(-1, -1), 0);
    EXPECT_FALSE(m_manager->IsLoopOn());
}

TEST_F(PlayCtrlManagerTest, SeeksPutBothChannelsOnTheSameTime) {
    WriteFolder();
    ASSERT_EQ(m_manager->Open(m_folder.string()), 7);
    EXPECT_EQ(m_manager->SeekList(7), -1);
    EXPECT_EQ(m_manager->SeekList(-1), -1);

    ASSERT_EQ(m_manager->SeekList(1), 0);
    EXPECT_EQ(SyncTimer::GetTotal(), (Base() + 2) * 1000);
    EXPECT_EQ(m_manager->GetCurrentGroup(), 0);
    // Frame 10 begins the clip's second second, where the reader can seek to.
    EXPECT_EQ(m_manager->SeekTime(10), 0);
    EXPECT_EQ(SyncTimer::GetTotal(), (Base() + 2) * 1000 + 10 * kFrameMs);
    EXPECT_EQ(m_outputs[0].LastIndex(), 10u);
    EXPECT_EQ(m_outputs[1].LastIndex(), 10u);
    EXPECT_EQ(m_players[1]->GetListIndex(), 1);

    // Playing on from there keeps the channels together.
    m_log.Clear();
    ASSERT_EQ(m_manager->Play(), 0);
    ASSERT_TRUE(WaitForMessage(WM_PLAYER_INDEX, 2));
    m_manager->Stop();
    ASSERT_TRUE(WaitUntilIdle());
    std::vector<ShownFrame> rest;
    for (const ShownFrame& frame : m_log.Frames()) {
        if (frame.listIndex == 1) {
            rest.push_back(frame);
        }
    }
    ASSERT_FALSE(rest.empty());
    EXPECT_LE(rest.front().index, 11u) << "play goes on from the sought frame";
    ExpectInStep(rest, "after a seek", kNormalSpeedIndex);

    // The sub camera's entry: it becomes the master; the main camera's player shows nothing.
    m_window.clear();
    ASSERT_EQ(m_manager->SeekList(6), 0);
    EXPECT_EQ(m_manager->GetMaster(), 1);
    EXPECT_EQ(m_manager->GetCurrentGroup(), 3);
    const int cleared = m_outputs[0].cleared;
    m_log.Clear();
    ASSERT_EQ(m_manager->Play(), 0);
    ASSERT_TRUE(m_window.waitForId(WM_PLAYER_END, std::chrono::seconds(120)));
    ASSERT_TRUE(WaitUntilIdle());
    EXPECT_GT(m_outputs[0].cleared, cleared) << "the refused player's picture is cleared";
    for (const ShownFrame& frame : m_log.Frames()) {
        EXPECT_EQ(frame.channel, 1u);
    }
}

TEST_F(PlayCtrlManagerTest, SettingsAndDataOfTheList) {
    WriteFolder();
    ASSERT_EQ(m_manager->Open(m_folder.string()), 7);
    m_manager->SetSpeed(9);
    EXPECT_EQ(m_manager->GetSpeed(), kNormalSpeedIndex);
    m_manager->SetSpeed(-1);
    EXPECT_EQ(m_manager->GetSpeed(), kNormalSpeedIndex);
    m_manager->SetSpeed(6);
    EXPECT_EQ(SyncTimer::GetSpeed(), 6);
    EXPECT_EQ(m_players[1]->GetSpeed(), 6);
    m_manager->SetSpeed(kNormalSpeedIndex);

    EXPECT_EQ(m_manager->SetMaster(2), -1);
    EXPECT_EQ(m_manager->SetMaster(-1), -1);
    EXPECT_EQ(m_manager->AddPlayer(m_players[0].get(), 0), -1) << "slot taken";
    EXPECT_EQ(m_manager->AddPlayer(m_players[0].get(), 2), -1);
    EXPECT_EQ(m_manager->ReservedOp(1), -1);

    // Entries 2 and 3 share a mask, entry 4 has another: two clips' samples.
    std::vector<_GpsValEntry> gps;
    EXPECT_TRUE(m_manager->GetGPSRange(gps, 2, 3));
    EXPECT_EQ(gps.size(), 4u);
    EXPECT_TRUE(m_manager->GetGPSRange(gps, 6, 1));
    EXPECT_EQ(gps.size(), 2u) << "read by the sub camera's player";
    EXPECT_FALSE(m_manager->GetGPSRange(gps, 6, 2));
    EXPECT_FALSE(m_manager->GetGPSRange(gps, -1, 1));
    EXPECT_FALSE(m_manager->GetGPSRange(gps, 0, 0));

    uint32_t* index = nullptr;
    uint8_t* data = nullptr;
    uint32_t indexBytes = 0;
    uint32_t dataBytes = 0;
    EXPECT_EQ(m_manager->GetUserData(7, &index, &indexBytes, &data, &dataBytes), -1);
    EXPECT_EQ(m_manager->GetUserData(-1, &index, &indexBytes, &data, &dataBytes), -1);
}

// End reports that no Play waits for (players that were not started, or
// reports after a stop) neither end the list nor move to another group.
TEST_F(PlayCtrlManagerTest, EndReportsWithoutAPlayStartNothing) {
    WriteFolder();
    ASSERT_EQ(m_manager->Open(m_folder.string()), 7);
    ASSERT_EQ(m_manager->SeekList(0), 0);
    m_window.clear();
    for (int32_t event : {EV_GROUP_END, EV_PLAY_END, EV_GROUP_END}) {
        PlayCtrlManager::MediaEventCallback(m_players[1].get(), event, nullptr, 1, m_manager.get());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // the manager thread polls meanwhile
    EXPECT_TRUE(ValuesOf(m_window, {WM_PLAYER_INDEX, WM_PLAYER_END}).empty());
    EXPECT_FALSE(m_manager->IsPlaying());
    EXPECT_EQ(m_manager->GetCurrentGroup(), 0);

    // A stop during play: nothing goes on afterwards.
    ASSERT_EQ(m_manager->Play(), 0);
    ASSERT_TRUE(WaitForMessage(WM_PLAYER_INDEX, 1));
    m_manager->Stop();
    const size_t after = m_window.messages().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(m_manager->IsPlaying());
    EXPECT_EQ(m_window.messages().size(), after);
}

// The player interface deletes the manager before the players, maybe during play:
// no player thread may still be running then, as it would call back into it.
TEST_F(PlayCtrlManagerTest, DeletingTheManagerDuringPlayLeavesNoPlayerThread) {
    WriteFolder();
    ASSERT_EQ(m_manager->Open(m_folder.string()), 7);
    ASSERT_EQ(m_manager->SeekList(0), 0);
    m_window.clear();
    ASSERT_EQ(m_manager->Play(), 0);
    ASSERT_TRUE(WaitForMessage(WM_PLAYER_INDEX, 1));
    m_manager.reset();
    for (const auto& player : m_players) {
        EXPECT_FALSE(player->GinThread<PlayCtrl>::IsAlive());
        EXPECT_FALSE(player->GinThread<ReaderThread>::IsAlive());
        EXPECT_FALSE(player->GinThread<PreOpenThread>::IsAlive());
    }
}

TEST_F(PlayCtrlManagerTest, DeletingTheManagerReturnsPromptly) {
    PlayCtrlManager other(nullptr);
    EXPECT_TRUE(other.IsAlive());
    other.StopThread();
    EXPECT_FALSE(other.IsAlive());
}

// Card clips: files of the main camera, of both cameras (overlapping or not),
// of the sub camera alone, and empty clip files.
class CardEntriesTest : public PlayCtrlManagerTest {
protected:
    void TearDown() override {
        PlayCtrlManagerTest::TearDown();
        QDiskSystem::Instance().CloseAll();
    }
    static CardImageClip CardClip(uint32_t number, const CardClipSynthOptions& content) {
        CardImageClip clip;
        clip.number = number;
        clip.writer = SynthCardClipWriter(content);
        return clip;
    }
    static CardClipSynthOptions WithSub(int mainAt, int subAt, uint32_t offset) {
        CardClipSynthOptions content;
        content.main = Clip(0, mainAt);
        content.main.subRecordingOffset = offset;
        content.sub = Clip(1, subAt);
        return content;
    }
};

TEST_F(CardEntriesTest, CardFilesBecomeEntriesAndSubClipsGetTableEntries) {
    constexpr uint32_t kSubOffset = 0x100000;
    CardImageOptions options;
    options.clipCount = 8;
    CardClipSynthOptions mainOnly;
    mainOnly.main = Clip(0, 0);
    CardClipSynthOptions subOnly;
    subOnly.main = Clip(1, 40);
    subOnly.main.camera = kCameraSubAlt;
    CardClipSynthOptions noSubOffset = WithSub(60, 60, 0);
    options.clips = {CardClip(1, mainOnly),
                     CardClip(2, WithSub(2, 2, kSubOffset)),   // both cameras in step
                     CardClip(3, WithSub(10, 11, kSubOffset)), // sub a second later, ending inside
                     CardClip(4, subOnly),
                     CardClip(5, WithSub(20, 50, kSubOffset)), // sub wholly after the main clip
                     CardClip(6, noSubOffset),
                     CardClip(7, WithSub(70, 70, kSubOffset))}; // its sub offset is damaged below
    options.clips[0].lockByte0 = 0x02;
    options.clips[0].lockByte1 = 0x02;
    ScratchFile image("manager-card");
    std::string error;
    card::KvfsLayout layout;
    ASSERT_TRUE(WriteCardImage(image.path(), options, &layout, &error)) << error;
    const uint32_t outsideTheClip = 0x7FFFFF00;
    std::vector<uint8_t> damaged(sizeof outsideTheClip);
    std::memcpy(damaged.data(), &outsideTheClip, sizeof outsideTheClip);
    ASSERT_TRUE(PatchImage(image.path(),
                           CardImageClipAddress(layout, 7) + kRecClipInfoOffset +
                               offsetof(ClipInfoBlock, subRecordingOffset),
                           damaged));
    QDiskSystem& reader = QDiskSystem::Instance();
    ASSERT_EQ(reader.Init(image.string()), kCardOk);
    ASSERT_EQ(reader.GetFileEntries().size(), 8u);

    m_manager->SetSourceType(PlayCtrlManager::kSourceCard);
    m_manager->CheckKVFileEntry();
    const std::vector<DirFileEntry>& table = reader.GetFileEntries();
    ASSERT_EQ(table.size(), 11u) << "one table entry per sub clip that opens";
    for (uint16_t k = 0; k < 8; ++k) {
        EXPECT_EQ(uint16_t{table[k].playManagerWord}, k) << "numbered in table order, empty clips included";
        EXPECT_EQ(uint32_t{table[k].windowSize}, card::kClipBytes)
            << "the reader's window is the whole clip file";
        EXPECT_EQ(uint32_t{table[k].startOffset}, 0u) << "the offset is put back";
    }
    const uint16_t subNumbers[] = {1, 2, 4};
    for (size_t s = 0; s < 3; ++s) {
        const DirFileEntry& copy = table[8 + s];
        EXPECT_EQ(std::string(copy.name, 4), "SLAV");
        EXPECT_EQ(std::string(copy.name + 4, 4), std::string(table[subNumbers[s]].name + 4, 4));
        EXPECT_EQ(uint32_t{copy.startOffset}, kSubOffset);
        EXPECT_EQ(uint16_t{copy.playManagerWord}, subNumbers[s]);
    }

    // In table order: one entry per file, and one more for the sub clip that
    // overlaps no main clip.
    ASSERT_EQ(m_manager->GetEntryCount(), 8);
    struct Expected {
        uint8_t mask;
        const char* paths[2];
        int64_t start;
    };
    const Expected expected[] = {{1, {"PICT0001AVI", ""}, 0},
                                 {3, {"PICT0002AVI", "SLAV0002AVI"}, 2},
                                 {3, {"PICT0003AVI", "SLAV0003AVI"}, 10},
                                 {2, {"", "PICT0004AVI"}, 40},
                                 {1, {"PICT0005AVI", ""}, 20},
                                 {2, {"", "SLAV0005AVI"}, 50},
                                 {1, {"PICT0006AVI", ""}, 60},
                                 {1, {"PICT0007AVI", ""}, 70}};
    const std::vector<_channel_info>& entries = m_manager->GetEntryList();
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].mask, expected[i].mask) << i;
        EXPECT_EQ(entries[i].start - Base(), expected[i].start) << i;
        for (uint32_t c = 0; c < 2; ++c) {
            if (entries[i].HasChannel(c)) {
                EXPECT_EQ(entries[i].file[c].path, expected[i].paths[c]) << i;
                EXPECT_EQ(entries[i].file[c].size, entries[i].file[c].SizeField()) << "MiB";
            }
        }
    }
    EXPECT_NE(entries[0].file[0].LockFlags(), 0) << "the card's lock flags";
    EXPECT_EQ(entries[1].file[1].head[KVFileInfo::kHeadEntryIndex], 1) << "the table index";

    // Completed and handed out, the card's clips play in step through the card reader.
    ASSERT_EQ(m_manager->Open(""), 8);
    EXPECT_EQ(m_manager->GetSourceKind(), PlayList::kKindCard);
    EXPECT_EQ(m_manager->GetEntryList()[1].file[1].path, "SLAV0002AVI");
    m_log.Clear();
    ASSERT_EQ(m_manager->SeekList(1), 0);
    m_window.clear();
    ASSERT_EQ(m_manager->Play(), 0);
    ASSERT_TRUE(WaitForMessage(WM_PLAYER_INDEX, 2));
    m_manager->Stop();
    ASSERT_TRUE(WaitUntilIdle());
    std::vector<ShownFrame> entry1;
    for (const ShownFrame& frame : m_log.Frames()) {
        if (frame.listIndex == 1) {
            entry1.push_back(frame);
        }
    }
    for (uint32_t channel = 0; channel < 2; ++channel) {
        EXPECT_EQ(std::count_if(entry1.begin(), entry1.end(),
                                [&](const ShownFrame& frame) { return frame.channel == channel; }),
                  kClipFrames)
            << "channel " << channel;
    }
    ExpectInStep(entry1, "card clips", kNormalSpeedIndex);
}

// The machine's clock, counting every sleep and every wait for a wake-up of the
// engine's threads (not of the test's own thread).
class CountingWaitSource : public TimeSource {
public:
    CountingWaitSource() { SetEngineTimeSource(this); }
    ~CountingWaitSource() override { SetEngineTimeSource(nullptr); }
    CountingWaitSource(const CountingWaitSource&) = delete;
    CountingWaitSource& operator=(const CountingWaitSource&) = delete;
    int64_t NowMs() override { return SteadyTimeSource().NowMs(); }
    void SleepMs(int64_t ms) override {
        Count();
        SteadyTimeSource().SleepMs(ms);
    }
    bool WaitMs(WakeSignal& signal, int64_t /*stepMs*/, int64_t deadlineMs) override {
        const bool woken = signal.Wait(deadlineMs);
        Count();
        return woken;
    }
    std::atomic<int32_t> waits{0};

private:
    void Count() {
        if (std::this_thread::get_id() != m_test) {
            waits.fetch_add(1);
        }
    }
    const std::thread::id m_test = std::this_thread::get_id();
};

TEST(PlayCtrlManagerThread, SleepsUntilStoppedWhileNothingEnds) {
    CountingWaitSource time;
    {
        PlayCtrlManager manager;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(time.waits.load(), 0) << "the idle manager thread woke";
    } // the stop wakes it and it ends
    EXPECT_EQ(time.waits.load(), 1);
}

} // namespace
