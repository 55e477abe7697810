#include "core/PlayCtrl.h"

#include "AVIDec.h"
#include "DiskFileIO.h"
#include "MemoryDecoder.h"
#include "OutsideTool.h"
#include "RecordingSynth.h"
#include "SimulatedTimeSource.h"
#include "WaitUntil.h"
#include "core/EngineTimeSource.h"
#include "core/SyncTimer.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int64_t kGroupStart = 1'700'000'000; // seconds
constexpr int64_t kFrameMs = 40;

struct ShownFrame {
    uint32_t index;
    int64_t clock;   // play clock when handed on
    int64_t due;     // the frame's wall-clock time
    uintptr_t clip;  // decoder that read it
    uint32_t list;   // play-list index stamped by the reader
    uint8_t pattern; // first data byte
    uint8_t lastPattern;
    int64_t offset; // play clock less the engine tick: moves only when the clock is corrected
};

struct HeardChunk {
    int64_t clock;
    int64_t due;
    bool hasData;
    uintptr_t clip;
};

// A player whose outputs only record what reaches them, with the play clock's time.
// Its sound output queues one second per chunk, so it reports the latency a real
// output would.
class RecordingPlayer : public PlayCtrl {
public:
    explicit RecordingPlayer(const std::map<std::string, MemoryClip>* catalogue)
        : RecordingPlayer(std::make_unique<MemoryDecoder>(catalogue),
                          std::make_unique<MemoryDecoder>(catalogue),
                          std::make_unique<MemoryDecoder>(catalogue)) {}
    RecordingPlayer(std::unique_ptr<MediaDecoderInstance> a, std::unique_ptr<MediaDecoderInstance> b,
                    std::unique_ptr<MediaDecoderInstance> c) {
        m_decoders[0] = std::move(a);
        m_decoders[1] = std::move(b);
        m_decoders[2] = std::move(c);
        MediaDecoderInstance* ring[kRingSlots] = {m_decoders[0].get(), m_decoders[1].get(),
                                                  m_decoders[2].get()};
        SetDecoders(ring);
    }
    ~RecordingPlayer() override { CloseDecoders(); }

    std::vector<ShownFrame> Shown() {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }
    std::vector<HeardChunk> Heard() {
        std::lock_guard lock(m_mutex);
        return m_heard;
    }
    std::vector<int32_t> Events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    void ClearRecords() {
        std::lock_guard lock(m_mutex);
        m_shown.clear();
        m_heard.clear();
        m_events.clear();
    }
    bool HasEvent(int32_t event) {
        const auto events = Events();
        return std::find(events.begin(), events.end(), event) != events.end();
    }
    // The path of the clip a decoder word stands for.
    std::string ClipPath(uintptr_t clip) const {
        for (const auto& decoder : m_decoders) {
            const auto* memory = dynamic_cast<const MemoryDecoder*>(decoder.get());
            if (memory != nullptr && reinterpret_cast<uintptr_t>(decoder.get()) == clip) {
                return memory->Path();
            }
        }
        return {};
    }
    // Frames read so far by all of this player's decoders.
    uint64_t FramesRead() const {
        uint64_t frames = 0;
        for (const auto& decoder : m_decoders) {
            if (const auto* memory = dynamic_cast<const MemoryDecoder*>(decoder.get())) {
                frames += memory->FramesRead();
            }
        }
        return frames;
    }
    // Wall-clock milliseconds at which the clip of each play-list index starts.
    void SetClipStarts(std::map<uint32_t, int64_t> starts) { m_clipStarts = std::move(starts); }
    // The play thread stalls this long while it hands on the first frame from this index on.
    void StallAt(uint32_t index, int64_t ms) {
        m_stallIndex = index;
        m_stallMs = ms;
    }
    // The play thread waits, in real time, while it hands on the frame of this index
    // until the player leaves the playing state: a test can act at a known frame.
    void HoldAt(uint32_t index) { m_holdIndex.store(index); }
    bool Holding() const { return m_holding.load(); }
    // The sound output reports this much more (or less) sound queued than it holds.
    void SetLatencyBias(int64_t ms) { m_latencyBias = ms; }
    // The play thread, ending by itself, waits in its end report until released (in
    // real time, at most half a second): a test can act while that thread is still alive.
    void HoldAtEnd() { m_holdAtEnd.store(true); }
    bool HoldingEnd() const { return m_holdingEnd.load(); }
    void ReleaseEnd() { m_holdAtEnd.store(false); }

protected:
    int32_t OnVideoFrame(VideoFrame* frame) override {
        if (m_playing.load()) {
            const auto clip = reinterpret_cast<uintptr_t>(frame->sourceDecoder);
            std::lock_guard lock(m_mutex);
            const int64_t clock = SyncTimer::GetTime();
            m_shown.push_back({frame->index, clock, ClipStart(frame->clipListIndex) + frame->time, clip,
                               static_cast<uint32_t>(frame->clipListIndex),
                               frame->size > 0 ? frame->data[0] : uint8_t{0},
                               frame->size > 0 ? frame->data[frame->size - 1] : uint8_t{0},
                               clock - EngineTimeSource().NowMs()});
        }
        if (m_playing.load() && frame->index >= m_stallIndex && m_stallMs > 0) {
            EngineTimeSource().SleepMs(m_stallMs);
            m_stallMs = 0;
        }
        if (m_playing.load() && frame->index == m_holdIndex.load()) {
            m_holdIndex.store(UINT32_MAX);
            m_holding.store(true);
            while (GetPlayState() == kStatePlaying) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            m_holding.store(false);
        }
        return 0;
    }

    int32_t OnAudioFrame(AudioFrame* frame, int64_t* latency) override {
        const int64_t now = SyncTimer::GetTime();
        const int64_t start = std::max(m_soundEnd, now);
        *latency = std::max<int64_t>(start - now + m_latencyBias, 0);
        m_soundEnd = start + 1000;
        std::lock_guard lock(m_mutex);
        m_heard.push_back({now, ClipStart(frame->clipListIndex) + frame->time, frame->data != nullptr,
                           reinterpret_cast<uintptr_t>(frame->sourceDecoder)});
        return 0;
    }

    int32_t OnEvent(int32_t event, void* /*parameter*/) override {
        if (event == EV_PLAY_END && m_holdAtEnd.load()) {
            m_holdingEnd.store(true);
            const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            while (m_holdAtEnd.load() && std::chrono::steady_clock::now() < limit) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        if (event == EV_PLAY_START) {
            m_playing.store(true);
        } else if (event == EV_PLAY_END || event == EV_STOPPED || event == EV_PAUSED ||
                   event == EV_GROUP_END) {
            m_playing.store(false);
        } else if (event == EV_AUDIO_STOP) {
            m_soundEnd = 0;
        }
        std::lock_guard lock(m_mutex);
        m_events.push_back(event);
        return 0;
    }

private:
    // The reader stamps each frame with its play-list index.
    int64_t ClipStart(uintptr_t listIndex) const {
        const auto found = m_clipStarts.find(static_cast<uint32_t>(listIndex));
        return found != m_clipStarts.end() ? found->second : 0;
    }

    std::unique_ptr<MediaDecoderInstance> m_decoders[kRingSlots];
    std::map<uint32_t, int64_t> m_clipStarts;
    std::mutex m_mutex;
    std::vector<ShownFrame> m_shown;
    std::vector<HeardChunk> m_heard;
    std::vector<int32_t> m_events;
    std::atomic<bool> m_playing{false};
    int64_t m_soundEnd = 0;
    int64_t m_latencyBias = 0;
    uint32_t m_stallIndex = UINT32_MAX;
    int64_t m_stallMs = 0;
    std::atomic<uint32_t> m_holdIndex{UINT32_MAX};
    std::atomic<bool> m_holding{false};
    std::atomic<bool> m_holdAtEnd{false};
    std::atomic<bool> m_holdingEnd{false};
};

// The container reader over a file of its own.
class DiskAviDecoder : public AVIDec {
public:
    DiskAviDecoder() : AVIDec(&m_file) {}

private:
    DiskFileIO m_file;
};

ListFileInfo Entry(const std::string& path, int64_t start, int64_t seconds, uint32_t group, uint32_t index) {
    ListFileInfo entry;
    entry.path = path;
    entry.start = start;
    entry.end = start + seconds;
    entry.group = group;
    entry.listIndex = index;
    return entry;
}

class PlayCtrlTest : public ::testing::Test {
protected:
    void SetUp() override {
        SyncTimer::Reset(kGroupStart * 1000);
        SyncTimer::SetPending(0);
        SyncTimer::ResetStartEvent();
    }
    void TearDown() override {
        m_players.clear();
        SyncTimer::SetStartEvent(); // never leave a player of another test waiting
        SyncTimer::ResetStartEvent();
    }

    // Two clips of two seconds per channel, back to back, in group 1.
    void MakeGroup(int channels, const MemoryClip& first = {}, const MemoryClip& second = {}) {
        for (int channel = 0; channel < channels; ++channel) {
            const std::string a = "ch" + std::to_string(channel) + "-a";
            const std::string b = "ch" + std::to_string(channel) + "-b";
            m_catalogue[a] = first;
            m_catalogue[b] = second;
            auto player = std::make_unique<RecordingPlayer>(&m_catalogue);
            player->SetClipStarts({{0, kGroupStart * 1000}, {1, (kGroupStart + 2) * 1000}});
            player->SetList({Entry(a, kGroupStart, 2, 1, 0), Entry(b, kGroupStart + 2, 2, 1, 1)});
            player->SetGroup(1);
            player->SetAudioEnabled(channel == 0); // only the master plays sound
            EXPECT_EQ(player->SeekList(0), 0);
            m_players.push_back(std::move(player));
        }
    }

    // What the play manager does: both players arrive, then the clock starts them together.
    // The start may also wait for a state of the players, reached while they wait for it.
    void PlayTogether(const std::function<bool()>& readyToStart = [] { return true; }) {
        SyncTimer::SetPending(static_cast<int32_t>(m_players.size()));
        SyncTimer::ResetStartEvent();
        for (auto& player : m_players) {
            player->ClearRecords();
            ASSERT_EQ(player->Play(true), 0);
        }
        ASSERT_TRUE(WaitUntil([] { return SyncTimer::GetPending() == 0; }));
        ASSERT_TRUE(WaitUntil(readyToStart));
        m_time.Freeze(); // both players then leave their wait at the same instant of the clock
        SyncTimer::Start();
        SyncTimer::SetStartEvent();
        m_time.Thaw();
    }

    void WaitForEvent(RecordingPlayer& player, int32_t event) {
        ASSERT_TRUE(WaitUntil([&] { return player.HasEvent(event); })) << "event " << event;
        ASSERT_TRUE(WaitUntil([&] { return !player.GinThread<PlayCtrl>::IsAlive(); }));
    }

    // Plays the players together until every one of them has ended its play.
    void PlayTogetherToTheEnd(const std::function<bool()>& readyToStart = [] { return true; }) {
        PlayTogether(readyToStart);
        for (auto& player : m_players) {
            WaitForEvent(*player, EV_PLAY_END);
        }
    }

    SimulatedTimeSource m_time{5'000'000};
    std::map<std::string, MemoryClip> m_catalogue;
    std::vector<std::unique_ptr<RecordingPlayer>> m_players;
};

} // namespace

TEST_F(PlayCtrlTest, TwoChannelsPlayEveryFrameOnTimeAndOnlyTheMasterSounds) {
    MakeGroup(2);
    PlayTogetherToTheEnd();
    for (size_t channel = 0; channel < m_players.size(); ++channel) {
        SCOPED_TRACE(channel);
        RecordingPlayer& player = *m_players[channel];
        // Frame 0 of the first clip was shown when it opened; play goes on from frame 1.
        const auto shown = player.Shown();
        ASSERT_EQ(shown.size(), 99u);
        for (size_t i = 0; i < shown.size(); ++i) {
            SCOPED_TRACE(i);
            const ShownFrame& frame = shown[i];
            const char* clip = i < 49 ? "-a" : "-b";
            EXPECT_EQ(player.ClipPath(frame.clip), "ch" + std::to_string(channel) + clip);
            EXPECT_EQ(frame.index, (i + 1) % 50);
            EXPECT_EQ(frame.pattern, MemoryDecoder::PatternByte(frame.index));
            // Never late; at most half the last wait early, the first frame of a clip at once.
            EXPECT_GE(frame.due - frame.clock, 0);
            EXPECT_LE(frame.due - frame.clock, frame.index == 0 ? 2 * kFrameMs + 10 : kFrameMs + 10);
        }
        const auto events = player.Events();
        const std::vector<int32_t> change = {EV_CLIP_END, EV_CLIP_CLOSED, EV_CLIP_OPENED, EV_FRAME_COUNT,
                                             EV_LIST_INDEX};
        EXPECT_NE(std::search(events.begin(), events.end(), change.begin(), change.end()), events.end());
        EXPECT_EQ(events.front(), EV_PLAY_START);
        EXPECT_EQ(player.GetPlayState(), PlayCtrl::kStatePaused); // rewound to the clip's start
    }
    const auto heard = m_players[0]->Heard();
    ASSERT_EQ(heard.size(), 4u);
    for (size_t i = 0; i < heard.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(heard[i].hasData);
        EXPECT_EQ(heard[i].due, kGroupStart * 1000 + static_cast<int64_t>(i) * 1000);
        // Ahead of its time (the first one as the clock starts), by at most the lead.
        EXPECT_GE(heard[i].due - heard[i].clock, -5);
        EXPECT_LE(heard[i].due - heard[i].clock, 2500);
    }
    EXPECT_TRUE(m_players[1]->Heard().empty());
}

TEST_F(PlayCtrlTest, ClipWithSoundButNoReadablePicturesEndsAndPlayGoesOn) {
    MemoryClip noPictures{};
    noPictures.videoReadable = false;
    struct Case {
        const char* name;
        bool firstHasNone;
        // The start waits until the reader has queued frames of the second clip (a slow
        // other channel): the first frames queued then are not the first clip's.
        bool secondQueuedBeforeStart;
    };
    for (const Case& c : {Case{"first clip without pictures", true, false},
                          Case{"first clip without pictures, second queued before the start", true, true},
                          Case{"second clip without pictures", false, false}}) {
        SCOPED_TRACE(c.name);
        const bool firstHasNone = c.firstHasNone;
        m_players.clear();
        SyncTimer::Reset(kGroupStart * 1000);
        MakeGroup(2, firstHasNone ? noPictures : MemoryClip{}, firstHasNone ? MemoryClip{} : noPictures);
        PlayTogetherToTheEnd([&] {
            if (!c.secondQueuedBeforeStart) {
                return true;
            }
            // Only the second clip has frames to read, and a second one is read only once
            // the first is queued.
            return std::all_of(m_players.begin(), m_players.end(),
                               [](const auto& player) { return player->FramesRead() >= 2; });
        });
        for (size_t channel = 0; channel < m_players.size(); ++channel) {
            SCOPED_TRACE(channel);
            RecordingPlayer& player = *m_players[channel];
            const std::string readable = "ch" + std::to_string(channel) + (firstHasNone ? "-b" : "-a");
            // Every frame of the readable clip is shown in order; the first clip's frame 0
            // went out when it opened, the second clip's when play switched to it.
            const auto shown = player.Shown();
            ASSERT_EQ(shown.size(), firstHasNone ? 50u : 49u);
            for (size_t i = 0; i < shown.size(); ++i) {
                EXPECT_EQ(shown[i].index, i + (firstHasNone ? 0 : 1));
                EXPECT_EQ(player.ClipPath(shown[i].clip), readable);
            }
            const auto events = player.Events();
            EXPECT_EQ(std::count(events.begin(), events.end(), EV_CLIP_OPENED), 1);
            // The readable clip is heard on the master; the other's sound is played or dropped.
            const auto heard = player.Heard();
            if (channel == 0) {
                EXPECT_EQ(std::count_if(heard.begin(), heard.end(),
                                        [&](const HeardChunk& chunk) {
                                            return player.ClipPath(chunk.clip) == readable;
                                        }),
                          2);
            } else {
                EXPECT_TRUE(heard.empty());
            }
        }
    }
}

TEST_F(PlayCtrlTest, ClipWhoseSoundOutlastsItsPicturesEndsAndPlayGoesOn) {
    // Two seconds of pictures with more sound (a card clip whose last pictures were lost),
    // followed by a clip of eight seconds: the tail is longer, or shorter, than the lead.
    MemoryClip next{};
    next.frameCount = 200;
    next.audioChunks = 8;
    for (const uint32_t chunks : {6u, 3u}) {
        SCOPED_TRACE(chunks);
        MemoryClip longSound{};
        longSound.audioChunks = chunks;
        m_players.clear();
        SyncTimer::Reset(kGroupStart * 1000);
        MakeGroup(2, longSound, next);
        PlayTogetherToTheEnd();
        for (size_t channel = 0; channel < m_players.size(); ++channel) {
            SCOPED_TRACE(channel);
            RecordingPlayer& player = *m_players[channel];
            const std::string first = "ch" + std::to_string(channel) + "-a";
            const std::string second = "ch" + std::to_string(channel) + "-b";
            // Every picture of the first clip, then the second one's in order up to its last;
            // a restarted sound may move the clock and drop some of those.
            const auto shown = player.Shown();
            ASSERT_GT(shown.size(), 49u);
            for (size_t i = 0; i < 49; ++i) {
                EXPECT_EQ(player.ClipPath(shown[i].clip), first);
                EXPECT_EQ(shown[i].index, i + 1);
            }
            EXPECT_EQ(shown[49].index, 0u);
            for (size_t i = 49; i < shown.size(); ++i) {
                EXPECT_EQ(player.ClipPath(shown[i].clip), second);
                if (i > 49) {
                    EXPECT_GT(shown[i].index, shown[i - 1].index);
                }
            }
            EXPECT_EQ(shown.back().index, next.frameCount - 1);
        }
        // The first clip's sound goes out up to the lead past its pictures, the rest is
        // dropped; then all of the second clip's, in order.
        RecordingPlayer& master = *m_players[0];
        const auto heard = master.Heard();
        const uint32_t firstHeard = std::min(chunks, 5u);
        ASSERT_EQ(heard.size(), firstHeard + next.audioChunks);
        for (size_t i = 0; i < heard.size(); ++i) {
            SCOPED_TRACE(i);
            const bool ofFirst = i < firstHeard;
            EXPECT_EQ(master.ClipPath(heard[i].clip), ofFirst ? "ch0-a" : "ch0-b");
            const int64_t clipStart = ofFirst ? kGroupStart * 1000 : (kGroupStart + 2) * 1000;
            EXPECT_EQ(heard[i].due, clipStart + static_cast<int64_t>(ofFirst ? i : i - firstHeard) * 1000);
            EXPECT_TRUE(heard[i].hasData);
        }
        EXPECT_TRUE(m_players[1]->Heard().empty());
    }
}

TEST_F(PlayCtrlTest, HighSpeedDropsFramesButNeverAClipsFirstAndPlaysNoSound) {
    MakeGroup(2);
    SyncTimer::SetSpeed(8);
    for (auto& player : m_players) {
        player->SetSpeed(8);
    }
    PlayTogetherToTheEnd();
    for (auto& player : m_players) {
        const auto shown = player->Shown();
        EXPECT_LT(shown.size(), 99u);
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front().index, 1u);
        int firsts = 0;
        for (size_t i = 0; i < shown.size(); ++i) {
            firsts += shown[i].index == 0 ? 1 : 0;
            if (i > 0 && shown[i].clip == shown[i - 1].clip) {
                EXPECT_GT(shown[i].index, shown[i - 1].index);
            }
        }
        EXPECT_EQ(firsts, 1); // the second clip's first frame
        EXPECT_TRUE(player->HasEvent(EV_SPEED_CHANGED));
    }
    const auto heard = m_players[0]->Heard();
    EXPECT_FALSE(heard.empty()); // the chunks still travel, for their marks
    for (const HeardChunk& chunk : heard) {
        EXPECT_FALSE(chunk.hasData);
    }
}

TEST_F(PlayCtrlTest, LateFramesAreDroppedUpToTheLimitOfTheSpeed) {
    struct Case {
        int32_t speed;
        uint32_t largestStep; // largest skip + 1
    };
    for (const Case& c : {Case{2, 2}, Case{4, 3}, Case{6, 5}}) {
        SCOPED_TRACE(c.speed);
        m_players.clear();
        m_catalogue.clear();
        SyncTimer::Reset(kGroupStart * 1000);
        MakeGroup(1);
        RecordingPlayer& player = *m_players[0];
        player.StallAt(10, 600);
        SyncTimer::SetSpeed(c.speed);
        player.SetSpeed(c.speed);
        PlayTogether();
        WaitForEvent(player, EV_PLAY_END);
        // The first clip only: it was read whole before anything was dropped, so the
        // steps are the play thread's own.
        const auto shown = player.Shown();
        uint32_t largest = 0;
        for (size_t i = 1; i < shown.size() && shown[i].clip == shown[0].clip; ++i) {
            { largest = std::max(largest, shown[i].index - shown[i - 1].index); }
        }
        EXPECT_EQ(largest, c.largestStep);
    }
}

TEST_F(PlayCtrlTest, TheClockFollowsTheSoundOrTheSoundIsRestarted) {
    struct Case {
        int64_t bias;        // sound output's error in the latency it reports
        int64_t clockMoved;  // total correction of the clock
        bool soundRestarted; // the drift was too large to follow
    };
    // Of the four chunks, the first meets an empty output (no drift) and the third goes
    // ahead as the next clip's sound; the second and fourth each correct the clock.
    for (const Case& c : {Case{-100, 200, false}, Case{-700, 0, true}}) {
        SCOPED_TRACE(c.bias);
        m_players.clear();
        m_catalogue.clear();
        SyncTimer::Reset(kGroupStart * 1000);
        MakeGroup(1);
        RecordingPlayer& player = *m_players[0];
        player.SetLatencyBias(c.bias);
        PlayTogether();
        WaitForEvent(player, EV_PLAY_END);
        const auto shown = player.Shown();
        ASSERT_FALSE(shown.empty());
        // Within a few ms: the first chunk, due as the clock starts, is met a tick or two late.
        EXPECT_LE(std::llabs(shown.back().offset - shown.front().offset - c.clockMoved), 5);
        EXPECT_EQ(player.HasEvent(EV_AUDIO_STOP), c.soundRestarted);
        if (c.soundRestarted) {
            // The restarted sound begins within the resync window of its time, and the
            // next clip's first chunk is not lost to it.
            const auto heard = player.Heard();
            ASSERT_EQ(heard.size(), 4u);
            EXPECT_EQ(heard[2].due, (kGroupStart + 2) * 1000);
            EXPECT_LT(std::llabs(heard[2].due - heard[2].clock), 200);
        }
    }
}

TEST_F(PlayCtrlTest, LargeFramesGoRoundTheRingWithoutOverwritingAWaitingFrame) {
    // 100 frames of 2 MB go round the 50 MB ring four times; two of them together
    // exceed the ring's margin, so a frame held for its time must stay protected.
    MemoryClip big{};
    big.frameBytes = 2'000'000;
    m_catalogue["ch0-a"] = big;
    m_catalogue["ch0-b"] = big;
    auto player = std::make_unique<RecordingPlayer>(&m_catalogue);
    player->SetClipStarts({{0, kGroupStart * 1000}, {1, (kGroupStart + 2) * 1000}});
    player->SetList({Entry("ch0-a", kGroupStart, 2, 1, 0), Entry("ch0-b", kGroupStart + 2, 2, 1, 1)});
    player->SetGroup(1);
    ASSERT_EQ(player->SeekList(0), 0);
    m_players.push_back(std::move(player));
    PlayTogether();
    RecordingPlayer& p = *m_players[0];
    WaitForEvent(p, EV_PLAY_END);
    const auto shown = p.Shown();
    // Frames this large do not fit the picture buffer of the first one shown at opening,
    // so play begins at frame 0; every frame is handed on, on time and intact.
    ASSERT_EQ(shown.size(), 100u);
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shown[i].index, i % 50);
        // The first one goes out as the clock starts, a tick or two after it.
        EXPECT_GE(shown[i].due - shown[i].clock, i == 0 ? -5 : 0);
        EXPECT_EQ(shown[i].pattern, MemoryDecoder::PatternByte(shown[i].index));
        EXPECT_EQ(shown[i].lastPattern, MemoryDecoder::PatternByte(shown[i].index));
    }
}

TEST_F(PlayCtrlTest, ClipOfAnotherGroupEndsTheGroup) {
    m_catalogue["a"] = MemoryClip{};
    m_catalogue["b"] = MemoryClip{};
    auto player = std::make_unique<RecordingPlayer>(&m_catalogue);
    player->SetClipStarts({{0, kGroupStart * 1000}, {1, (kGroupStart + 2) * 1000}});
    player->SetList({Entry("a", kGroupStart, 2, 1, 0), Entry("b", kGroupStart + 2, 2, 2, 1)});
    player->SetGroup(1);
    ASSERT_EQ(player->SeekList(0), 0);
    m_players.push_back(std::move(player));
    PlayTogether();
    RecordingPlayer& p = *m_players[0];
    WaitForEvent(p, EV_GROUP_END);
    const auto events = p.Events();
    const auto end = std::find(events.begin(), events.end(), EV_CLIP_END);
    ASSERT_NE(end, events.end());
    EXPECT_EQ(std::vector<int32_t>(end, events.end()),
              (std::vector<int32_t>{EV_CLIP_END, EV_CLIP_CLOSED, EV_GROUP_END}));
    EXPECT_EQ(p.Shown().size(), 49u);
    EXPECT_EQ(p.GetPlayState(), PlayCtrl::kStateGroupEnded);
}

TEST_F(PlayCtrlTest, StopWhileWaitingForTheOtherPlayerReturns) {
    MakeGroup(1);
    RecordingPlayer& player = *m_players[0];
    SyncTimer::SetPending(2); // the other player never arrives
    ASSERT_EQ(player.Play(true), 0);
    ASSERT_TRUE(WaitUntil([] { return SyncTimer::GetPending() == 1; }));
    EXPECT_EQ(player.Stop(), 0);
    EXPECT_FALSE(player.GinThread<PlayCtrl>::IsAlive());
    EXPECT_TRUE(player.HasEvent(EV_STOPPED));
}

// A play thread that has played everything rewinds its clip as it ends; a close,
// another clip or a seek asked for at that moment waits for it instead of changing
// the decoder and the list under it.
TEST_F(PlayCtrlTest, ClosingOrMovingWaitsForAPlayThreadThatIsEnding) {
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE(step);
        m_players.clear();
        MakeGroup(1);
        RecordingPlayer& player = *m_players[0];
        player.HoldAtEnd();
        PlayTogether();
        ASSERT_TRUE(WaitUntil([&] { return player.HoldingEnd(); }));
        EXPECT_EQ(player.GetPlayState(), PlayCtrl::kStateStopped);
        if (step == 0) {
            EXPECT_EQ(player.Close(), 0);
        } else if (step == 1) {
            EXPECT_EQ(player.SeekList(0), 0);
        } else if (step == 2) {
            EXPECT_EQ(player.COpenFile("ch0-b"), 0);
        } else {
            EXPECT_EQ(player.SeekFrame(5), 5);
        }
        EXPECT_FALSE(player.GinThread<PlayCtrl>::IsAlive()) << "changed under a running play thread";
        player.ReleaseEnd();
    }
}

TEST_F(PlayCtrlTest, PauseKeepsThePlaceAndPlayGoesOn) {
    MakeGroup(1);
    RecordingPlayer& player = *m_players[0];
    player.HoldAt(20);
    PlayTogether();
    ASSERT_TRUE(WaitUntil([&] { return player.Holding(); }));
    SyncTimer::Pause();
    ASSERT_EQ(player.Pause(), 0);
    EXPECT_TRUE(player.HasEvent(EV_PAUSED));
    EXPECT_EQ(player.GetPlayState(), PlayCtrl::kStatePaused);
    const auto before = player.Shown();
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.back().index, 20u);

    PlayTogether();
    WaitForEvent(player, EV_PLAY_END);
    const auto after = player.Shown();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(player.ClipPath(after.front().clip), "ch0-a");
    EXPECT_EQ(after.front().index, 20u); // play goes on at the frame it paused on
    for (uint32_t i = 0; i < 30; ++i) {
        ASSERT_LT(i, after.size());
        EXPECT_EQ(after[i].index, 20 + i);
        EXPECT_EQ(player.ClipPath(after[i].clip), "ch0-a");
    }
}

TEST_F(PlayCtrlTest, QueuesAreBoundedBySpeedAndNeverDropAClipsFirstFrame) {
    MakeGroup(1);
    RecordingPlayer& player = *m_players[0];
    VideoFrame video{};
    AudioFrame audio{};
    struct Case {
        int32_t speed;
        int32_t videoLimit;
        int32_t audioLimit;
    };
    for (const Case& c : {Case{4, 300, 10}, Case{0, 300, 10}, Case{6, 900, 30}, Case{8, 1500, 50}}) {
        SCOPED_TRACE(c.speed);
        player.SetSpeed(c.speed);
        player.ClearQueues();
        int32_t queued = 0;
        while (player.PushVideo(video, nullptr) == 0 && queued <= PlayCtrl::kVideoQueueSlots) {
            ++queued;
        }
        EXPECT_EQ(queued, c.videoLimit);
        queued = 0;
        while (player.PushAudio(audio) == 0 && queued <= PlayCtrl::kAudioQueueSlots) {
            ++queued;
        }
        EXPECT_EQ(queued, c.audioLimit);
    }

    player.SetSpeed(4);
    player.ClearQueues();
    for (uint32_t index : {48u, 0u, 1u, 2u, 3u, 4u}) {
        video.index = index;
        ASSERT_EQ(player.PushVideo(video, nullptr), 0);
    }
    VideoFrame out{};
    ASSERT_NE(player.PopVideo(&out, 3), nullptr);
    EXPECT_EQ(out.index, 0u); // stopped at the new clip's first frame
    ASSERT_NE(player.PopVideo(&out, 1), nullptr);
    EXPECT_EQ(out.index, 2u);
    int32_t skipped = -1;
    ASSERT_EQ(player.PushVideo(video, &skipped), 0);
    EXPECT_EQ(skipped, 4); // both skip requests are reported to the reader
    EXPECT_EQ(player.GetVideoCount(), 3);
}

TEST_F(PlayCtrlTest, OpeningAndSettingsFollowTheRules) {
    m_catalogue["a"] = MemoryClip{};
    m_catalogue["b"] = MemoryClip{};
    m_catalogue["h264"] = MemoryClip{50, 25, 1000, 2, 4000, kVideoFormatH264};
    RecordingPlayer player(&m_catalogue);

    EXPECT_EQ(player.SeekList(0), -1); // empty list, nothing open: no event
    EXPECT_FALSE(player.HasEvent(EV_NO_VIDEO));

    player.SetList({Entry("a", 1000, 2, 5, 0), Entry("b", 1004, 2, 5, 1), Entry("h264", 1010, 2, 6, 2)});
    player.SetList({});
    EXPECT_EQ(player.SeekList(2), -2); // not MJPEG: refused and closed
    EXPECT_EQ(player.GetPlayState(), PlayCtrl::kStateIdle);
    player.SetGroup(5);
    ASSERT_EQ(player.SeekList(0), 0);
    EXPECT_EQ(player.GetPlayState(), PlayCtrl::kStateStopped);
    player.ClearRecords();
    EXPECT_EQ(player.SeekList(3), -1);
    EXPECT_TRUE(player.HasEvent(EV_NO_VIDEO));

    EXPECT_EQ(player.GetPosition(10), 10 * kFrameMs + 1'000'000);
    EXPECT_EQ(player.GetPosition(50), 0);

    player.SetSpeed(9);
    player.SetSpeed(-1);
    EXPECT_EQ(player.GetSpeed(), 4);
    EXPECT_EQ(player.SetRange(2, 1), 1);
    EXPECT_EQ(player.SetRange(-1, 1), 0);

    // A player of group 3 on an entry of group 5 refuses, moves to 5 and frees the start.
    player.SetGroup(3);
    SyncTimer::SetPending(2);
    player.ClearRecords();
    EXPECT_EQ(player.Play(true), 1);
    EXPECT_EQ(player.GetGroup(), 5);
    EXPECT_EQ(SyncTimer::GetPending(), 1);
    EXPECT_TRUE(player.HasEvent(EV_NO_VIDEO));

    // A stop while paused rewinds each time and leaves the player paused.
    EXPECT_EQ(player.SeekFrame(20), 20);
    for (int i = 0; i < 2; ++i) {
        player.ClearRecords();
        EXPECT_EQ(player.Stop(), 0);
        EXPECT_TRUE(player.HasEvent(EV_STOPPED));
        EXPECT_TRUE(player.HasEvent(EV_SEEK_DONE));
        EXPECT_EQ(player.GetPlayState(), PlayCtrl::kStatePaused);
    }

    // A time in the gap before clip b positions on b; one after the group's end on its last frame.
    player.ClearRecords();
    EXPECT_EQ(player.SeekToTime(1003'000, true, -1), -1);
    EXPECT_EQ(player.GetListIndex(), 1);
    EXPECT_TRUE(player.HasEvent(EV_NO_VIDEO));
    EXPECT_EQ(player.SeekToTime(1001'000, true, -1), 0);
    EXPECT_EQ(player.GetListIndex(), 0);
    EXPECT_EQ(player.GetCurrentDecoder()->GetCurrentFrame(), 26u); // frame 25 read and shown
}

// Exact seeks by time from the control thread while the reader thread reads the same
// container reader: the player keeps working, and a seek after play lands as asked.
// Run under ThreadSanitizer, this is the check that the two threads share the reader
// only under its lock.
TEST_F(PlayCtrlTest, SeeksByTimeWhilePlaying) {
    const auto dir = UniqueTempPath("seek-stress");
    std::filesystem::create_directories(dir);
    std::vector<ListFileInfo> list;
    for (uint32_t clip = 0; clip < 2; ++clip) {
        RecordingSynthOptions options;
        options.frameCount = 1000;
        options.frameRate = 25;
        options.start.second = static_cast<uint8_t>(clip * 40);
        const auto path = dir / ("clip-" + std::to_string(clip) + ".avi");
        ASSERT_TRUE(WriteRecording(path, options));
        list.push_back(Entry(path.string(), kGroupStart + clip * 40, 40, 1, clip));
    }
    auto player = std::make_unique<RecordingPlayer>(std::make_unique<DiskAviDecoder>(),
                                                    std::make_unique<DiskAviDecoder>(),
                                                    std::make_unique<DiskAviDecoder>());
    player->SetClipStarts({{0, kGroupStart * 1000}, {1, (kGroupStart + 40) * 1000}});
    player->SetList(list);
    player->SetGroup(1);
    ASSERT_EQ(player->SeekList(0), 0);
    m_players.push_back(std::move(player));
    RecordingPlayer& playing = *m_players[0];
    PlayTogether();
    for (int i = 0; i < 2000 && playing.IsPlaying(); ++i) {
        EXPECT_EQ(playing.SeekToTime(kGroupStart * 1000 + (i * 37) % 39000, true, -1), 0);
    }
    EXPECT_EQ(playing.Stop(), 0);
    ASSERT_TRUE(WaitUntil([&] { return !playing.GinThread<PlayCtrl>::IsAlive(); }));
    EXPECT_EQ(playing.SeekToTime(kGroupStart * 1000 + 1000, true, -1), 0);
    EXPECT_EQ(playing.GetCurrentDecoder()->GetCurrentFrame(), 26u); // frame 25 read and shown
    m_players.clear();
    std::filesystem::remove_all(dir);
}

TEST_F(PlayCtrlTest, RecordingFilesPlayThroughTheContainerReader) {
    const auto dir = std::filesystem::temp_directory_path() / ("playctrl-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    for (int channel = 0; channel < 2; ++channel) {
        std::vector<ListFileInfo> list;
        for (uint32_t clip = 0; clip < 2; ++clip) {
            RecordingSynthOptions options;
            options.frameCount = 60;
            options.frameRate = 30;
            options.channel = static_cast<uint8_t>(channel);
            options.start.second = static_cast<uint8_t>(clip * 2);
            const auto path = dir / ("ch" + std::to_string(channel) + "-" + std::to_string(clip) + ".avi");
            ASSERT_TRUE(WriteRecording(path, options));
            list.push_back(Entry(path.string(), kGroupStart + clip * 2, 2, 1, clip));
        }
        auto player = std::make_unique<RecordingPlayer>(std::make_unique<DiskAviDecoder>(),
                                                        std::make_unique<DiskAviDecoder>(),
                                                        std::make_unique<DiskAviDecoder>());
        player->SetClipStarts({{0, kGroupStart * 1000}, {1, (kGroupStart + 2) * 1000}});
        player->SetList(list);
        player->SetGroup(1);
        player->SetAudioEnabled(channel == 0);
        ASSERT_EQ(player->SeekList(0), 0);
        m_players.push_back(std::move(player));
    }
    PlayTogetherToTheEnd();
    for (auto& player : m_players) {
        const auto shown = player->Shown();
        ASSERT_EQ(shown.size(), 119u); // frame 0 of the first clip was shown as it opened
        for (size_t i = 0; i < shown.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(shown[i].list, i < 59 ? 0u : 1u);
            EXPECT_EQ(shown[i].index, (i + 1) % 60);
            EXPECT_GE(shown[i].due - shown[i].clock, 0);
            EXPECT_LE(shown[i].due - shown[i].clock, shown[i].index == 0 ? 100 : 50);
        }
    }
    const auto heard = m_players[0]->Heard();
    ASSERT_EQ(heard.size(), 4u);
    for (const HeardChunk& chunk : heard) {
        EXPECT_TRUE(chunk.hasData);
    }
    EXPECT_TRUE(m_players[1]->Heard().empty());
    m_players.clear();
    std::filesystem::remove_all(dir);
}
