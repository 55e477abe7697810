/*
 * Runs channel players over synthetic recordings, from a temporary folder or a card image, and
 * checks what comes out: pictures at the video output, messages at the window and bytes in a fake
 * sound buffer. The usual path is to write a recording, load it into the file list, make it the
 * play list, seek to it and play it. Other tests leave the play thread out and call the hand-off
 * methods directly with frames built by hand. The fixture owns the engine, window, sound and
 * simulated clock that its players point to, so a player must be gone before the fixture is. The
 * play clock in SyncTimer is static state, which is why each test resets it.
 */
#include "core/MediaPlayCtrl.h"

#include "CardImage.h"
#include "CardStatus.h"
#include "FakeAudioDevice.h"
#include "HeadlessGuiApp.h"
#include "QDiskSystem.h"
#include "RecordingMessageTarget.h"
#include "RecordingSynth.h"
#include "SimulatedTimeSource.h"
#include "TestVideoView.h"
#include "WaitUntil.h"
#include "core/CBuffer2.h"
#include "core/EngineMessages.h"
#include "core/KVCtrl.h"
#include "core/RecordingFolder.h"
#include "core/SyncTimer.h"
#include "core/TimeValues.h"
#include "sound/DSoundOut.h"
#include "video/CVideoCtx.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace {

namespace fs = std::filesystem;

// A video output that keeps what it was given: each frame's descriptor and a copy
// of its bytes, taken while the descriptor is valid.
class RecordingVideoOutput : public ChannelVideoOutput {
public:
    // Compare pictures through the bytes member. The data pointer inside the copied descriptor
    // still points to the caller's memory, which may be reused once RenderFrame returns.
    struct Shown {
        _frame_t frame;
        std::vector<uint8_t> bytes;
    };
    // Takes fsize bytes from data under the lock, because a play thread can add pictures while the
    // test thread reads or clears the list.
    void RenderFrame(const _frame_t& frame) override {
        std::lock_guard lock(m_mutex);
        m_shown.push_back({frame, std::vector<uint8_t>(frame.data, frame.data + frame.fsize)});
    }
    void ForgetLastFrame() override { ++forgotten; }
    void ClearSurface() override { ++cleared; }
    // Returns a copy made under the lock, so a caller can walk it while playback goes on. Each
    // call takes a new snapshot.
    std::vector<Shown> Frames() const {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_shown.clear();
    }
    // Clear leaves these two counters alone, so a test compares them with a value it read
    // beforehand.
    std::atomic<int> forgotten{0};
    std::atomic<int> cleared{0};

private:
    mutable std::mutex m_mutex;
    std::vector<Shown> m_shown;
};

// The hand-off operations, called directly.
class OpenPlayer : public MediaPlayCtrl {
public:
    using MediaPlayCtrl::MediaPlayCtrl;
    using MediaPlayCtrl::OnAudioFrame;
    using MediaPlayCtrl::OnEvent;
    using MediaPlayCtrl::OnVideoFrame;
};

// Turns a file list record into a play list entry. The size is passed on as it stands, in whatever
// unit the loading call used.
ListFileInfo TailOf(const KVFileInfo& file) {
    return ListFileInfo{file.path, file.size, file.start, file.end, file.channel, file.group, file.listIndex};
}

// Copies the records' raw memory, so T must be trivially copyable and the result has the host's
// byte order and padding.
template <typename T> std::vector<uint8_t> BytesOf(const std::vector<T>& records) {
    std::vector<uint8_t> bytes(records.size() * sizeof(T));
    std::memcpy(bytes.data(), records.data(), bytes.size());
    return bytes;
}

// A recording the channel player takes as a single file: 1280 x 480 (resolution code 5).
RecordingSynthOptions PlayableRecording(uint8_t channel, DateBytes start) {
    RecordingSynthOptions o;
    o.width = 1280;
    o.height = 480;
    // 60 frames at 30 per second make a clip of 2 seconds, with frames 0 to 59.
    o.frameCount = 60;
    o.frameRate = 30;
    o.start = start;
    o.channel = channel;
    o.camera = channel == 0 ? kCameraMain : kCameraSub;
    // The two samples fall on frames 0 and 30 and have different speeds, 40 and 50, so a test can
    // tell from a shown frame which one it carries.
    o.gps = {SynthGpsFix(0, 35.5, 139.75, 40, 90), SynthGpsFix(30, 35.6, 139.8, 50, 180)};
    o.gsensor = {{0, 100, -200, 512}, {15, 600, -700, 3}};
    o.gsensorXyz = {0, 20, 10};
    // One mark in second 1. At 30 frames per second it is due from frame 30 on.
    o.userData = {{1, std::vector<uint8_t>{0xE1, 0xE2, 0xE3}}};
    return o;
}

// A video frame header over the given MJPEG bytes, as the player base hands it on.
template <size_t N> VideoFrame MjpegFrameOf(uint8_t (&bytes)[N]) {
    // The frame only points to the caller's array, so the array must outlive it. N comes from the
    // array type, which keeps the size and the bytes in step; the remaining fields start at zero.
    VideoFrame video{};
    video.formatId = kVideoFormatMjpeg;
    video.data = bytes;
    video.size = N;
    video.capacity = N;
    return video;
}

// Sets up one engine with its two channels, a recording window and a recording video output.
// Players made here share them, so a test with two players sees both in the same lists.
class ChannelPlayerTest : public testing::Test {
protected:
    void SetUp() override {
        // The process number keeps test processes that run side by side out of each other's
        // folders. Leftovers under the same number are removed first, as they would change the
        // file counts.
        m_folder = fs::temp_directory_path() / ("tbk-channel-" + std::to_string(getpid()));
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
        m_engine.SetNotifyWindow(&m_window);
        ASSERT_TRUE(m_engine.CreateChannels());
        ASSERT_TRUE(m_sound.Init(nullptr));
        // The timer's clock, pending count and start event are static and would otherwise carry
        // over from the previous test.
        SyncTimer::Reset(0);
        SyncTimer::SetPending(0);
        SyncTimer::ResetStartEvent();
    }
    void TearDown() override {
        SyncTimer::SetStartEvent(); // never leave a play thread waiting
        SyncTimer::ResetStartEvent();
        fs::remove_all(m_folder);
    }

    // Builds a player with everything it needs before a file is loaded. It gets plain pointers
    // into the fixture, and the channel must be 0 or 1, since other numbers have no buffers.
    std::unique_ptr<OpenPlayer> MakePlayer(uint32_t channel, bool master) {
        auto player = std::make_unique<OpenPlayer>(&m_engine, channel, nullptr);
        player->SetSourceType(MediaPlayCtrl::kSourceFiles);
        player->SetMasterFlag(master ? 1 : 0);
        player->SetSoundOut(&m_sound);
        player->SetVideoOutput(&m_video);
        player->SetBuffers(m_engine.GetVideoBuffer(static_cast<int>(channel)),
                           m_engine.GetAudioBuffer(static_cast<int>(channel)));
        return player;
    }
    // Looks for a non-zero byte, so silence counts as no sound. The buffer pointer is null until
    // the fake system has one.
    bool SoundWritten() const {
        return m_audio.buffer != nullptr &&
               std::any_of(m_audio.buffer->contents.begin(), m_audio.buffer->contents.end(),
                           [](uint8_t b) { return b != 0; });
    }
    std::string Write(const std::string& name, const RecordingSynthOptions& options) {
        const fs::path path = m_folder / name;
        // A non-fatal check, because the fatal ones return without a value and can't be used in a
        // function that returns a string.
        EXPECT_TRUE(WriteRecording(path, options));
        return path.string();
    }
    // LoadFile, then the loaded record as the play list, as the play manager does.
    void Open(OpenPlayer& player, const std::string& path) {
        ASSERT_EQ(player.LoadFile(path), 1);
        // Empties only the play list. The file list filled by LoadFile has to survive, as the next
        // step reads its first record.
        player.ClearList();
        player.AddEntry(TailOf(player.GetFileList()[0]));
        // Seeking opens the clip, which already shows its first picture and posts the opening
        // messages. Tests that want playback alone clear both recorders after this.
        ASSERT_EQ(player.SeekList(0), 0);
    }
    // Plays to the end with the play clock on the recording's time line.
    void PlayToEnd(OpenPlayer& player, int64_t startSeconds) {
        SyncTimer::Reset(startSeconds * 1000);
        // One player is expected to report ready. The count is set before Play, since the wait
        // below takes zero as the sign that the player has done so.
        SyncTimer::SetPending(1);
        ASSERT_EQ(player.Play(true), 0);
        ASSERT_TRUE(WaitUntil([] { return SyncTimer::GetPending() == 0; }));
        // The clock starts only once the player is ready, and the event then releases its waiting
        // thread. Starting earlier would let play time pass before the first frame.
        SyncTimer::Start();
        SyncTimer::SetStartEvent();
        ASSERT_TRUE(WaitUntil([&] { return !player.IsPlaying(); }));
        // The playing flag can drop before the thread has ended. Waiting for the thread too means
        // that nothing is still being recorded when the test reads the results.
        ASSERT_TRUE(WaitUntil([&] { return !player.GinThread<PlayCtrl>::IsAlive(); }));
    }

    // Declared first, so the simulated clock exists before the engine and sound objects and is
    // destroyed after them.
    SimulatedTimeSource m_time{1'000'000};
    fs::path m_folder;
    RecordingMessageTarget m_window;
    KVCtrl m_engine;
    FakeAudioSystem m_audio;
    // Built from m_audio's opener, so it has to stay declared after m_audio.
    DSoundOut m_sound{m_audio.Opener()};
    RecordingVideoOutput m_video;
    const DateBytes m_start{24, 5, 17, 10, 30, 0};
};

TEST_F(ChannelPlayerTest, FolderOfBothCamerasIsListedAndEachPlayerKeepsItsChannel) {
    const DateBytes later{24, 5, 17, 10, 31, 0};
    // Written first and, in byte order, named ahead of "first.avi", so only sorting by start time
    // puts it second.
    Write("LATER.AVI", PlayableRecording(0, later));
    Write("first.avi", PlayableRecording(0, m_start));
    Write("sub.Avi", PlayableRecording(1, m_start));
    Write("export.ZEB", PlayableRecording(0, m_start));

    std::vector<ListFileInfo> listed;
    // The plain listing takes both cameras and any letter case in the extension, giving 4 files
    // with the ZEB export ahead of the AVI files.
    EXPECT_EQ(MediaPlayCtrl::EnumFiles(m_folder.string(), listed, kListZebThenAvi), 4);
    EXPECT_EQ(fs::path(listed[0].path).filename(), "export.ZEB");
    EXPECT_EQ(listed[0].size, static_cast<int64_t>(fs::file_size(listed[0].path)));

    auto main = MakePlayer(0, true);
    auto sub = MakePlayer(1, false);
    // Three of the recordings belong to channel 0, but the ZEB export isn't taken into the
    // player's list, which leaves two.
    ASSERT_EQ(main->LoadFileList(m_folder.string()), 2);
    EXPECT_EQ(fs::path(main->GetFileList()[0].path).filename(), "first.avi") << "sorted by start";
    EXPECT_EQ(main->GetFileList()[1].start, DateBytesToTime(later));
    ASSERT_EQ(sub->LoadFileList(m_folder.string()), 1);
    EXPECT_EQ(sub->GetFileList()[0].channel, 1u);
    EXPECT_EQ(sub->SeekList(0), 0) << "the list became the player's play list";
}

TEST_F(ChannelPlayerTest, SingleFileLoadTakesOnlyTheRecordersDualCameraFiles) {
    const std::string playable = Write("F.AVI", PlayableRecording(0, m_start));
    RecordingSynthOptions small = PlayableRecording(0, m_start);
    small.width = 640; // resolution code 2
    const std::string other = Write("G.avi", small);
    auto player = MakePlayer(0, true);

    ASSERT_EQ(player->LoadFile(playable), 1);
    const KVFileInfo& file = player->GetFileList()[0];
    EXPECT_EQ(file.path, playable);
    EXPECT_EQ(file.start, DateBytesToTime(m_start));
    EXPECT_EQ(file.end, file.start + 2); // 60 frames at 30 per second
    // A single-file load gives the size in whole mebibytes, rounded down, so a file below
    // 1,048,576 bytes gives 0. EnumFiles gives bytes instead.
    EXPECT_EQ(file.size, static_cast<int64_t>(fs::file_size(playable) / 1'048'576));
    EXPECT_EQ(file.SizeField(), file.size);
    EXPECT_EQ(file.LockFlags(), 0);

    EXPECT_EQ(player->LoadFile(other), 0) << "another resolution is refused";
    // The old header form: a "kvh1" chunk one byte short.
    std::vector<uint8_t> bytes = BuildRecording(PlayableRecording(0, m_start));
    const uint8_t id[] = {'k', 'v', 'h', '1'};
    // Finds the last occurrence of the id. In an AVI file the chunk's 4-byte size follows its
    // 4-byte id, hence the write at offset 4.
    const auto at = std::find_end(bytes.begin(), bytes.end(), std::begin(id), std::end(id));
    ASSERT_NE(at, bytes.end());
    const uint32_t shortSize = sizeof(ClipInfoHeader) - 1;
    std::memcpy(&*(at + 4), &shortSize, sizeof shortSize);
    const fs::path old = m_folder / "old.avi";
    std::ofstream(old, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(player->LoadFile(old.string()), 0) << "an old header is refused";
    EXPECT_EQ(player->LoadFile((m_folder / "missing.avi").string()), 0);
    // The first load had put a record here, so a refused load also has to empty the list and not
    // leave the older file in it.
    EXPECT_TRUE(player->GetFileList().empty());
    // An unknown source type is ignored, and the type set by MakePlayer stays.
    player->SetSourceType(3);
    EXPECT_EQ(player->GetSourceType(), MediaPlayCtrl::kSourceFiles);
}

TEST_F(ChannelPlayerTest, SingleFilePlaysFramesInOrderWithReportsInOrderAndSoundFromTheMaster) {
    const RecordingSynthOptions options = PlayableRecording(0, m_start);
    const std::string path = Write("F.AVI", options);
    auto player = MakePlayer(0, true);
    Open(*player, path);

    const std::vector<WindowMessage> opened = m_window.messages();
    std::vector<uint32_t> ids;
    for (const WindowMessage& m : opened) {
        ids.push_back(m.id);
        EXPECT_EQ(m.wParam, m_engine.Identity());
    }
    // The exact order in which opening a clip reports to the window. The sensor header comes
    // before its data, and the frame count before any position.
    const std::vector<uint32_t> expected = {WM_PLAYER_GSENSOR_HEADER, WM_PLAYER_GSENSOR_DATA,
                                            WM_PLAYER_FRAMECOUNT,     WM_PLAYER_SENSORTEXT,
                                            WM_PLAYER_POSITION,       WM_PLAYER_POSITION};
    ASSERT_EQ(ids, expected);
    const auto header = std::any_cast<GSensorHeader>(opened[0].payload);
    EXPECT_EQ(header.dataSize, 2 * sizeof(GSensorRecord));
    EXPECT_EQ(header.gsensorXyz[1], 20);
    const auto scaled = std::any_cast<std::vector<uint8_t>>(opened[1].payload);
    // In these numbers the second axis is doubled and held at -1024, so -200 gives -400 and -700
    // gives -1024 rather than -1400. The third is taken times 1.5 and cut to a whole number: 512
    // gives 768 and 3 gives 4. The other fields stay the same.
    const std::vector<GSensorRecord> want = {{0, 100, -400, 768}, {15, 600, -1024, 4}};
    EXPECT_EQ(scaled, BytesOf(want));
    EXPECT_EQ(opened[2].lParam, 60);
    EXPECT_EQ(opened[3].lParam, 0);
    EXPECT_EQ(opened[4].lParam, 0);
    ASSERT_EQ(m_video.Frames().size(), 1u) << "the clip's first picture";
    EXPECT_EQ(m_video.Frames()[0].frame.index, 0u);
    EXPECT_EQ(m_video.Frames()[0].frame.gps, kGpsFix);
    EXPECT_DOUBLE_EQ(m_video.Frames()[0].frame.gpsSpeed, 40.0);

    m_window.clear();
    m_video.Clear();
    PlayToEnd(*player, DateBytesToTime(m_start));

    std::vector<RecordingVideoOutput::Shown> shown = m_video.Frames();
    // The player may rewind at the end and show the clip's start again.
    for (size_t i = 1; i < shown.size(); ++i) {
        // Playback only moves forward, so the first index that doesn't rise marks the rewind.
        // Everything from there on is dropped before the checks.
        if (shown[i].frame.index <= shown[i - 1].frame.index) {
            shown.resize(i);
            break;
        }
    }
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown[0].frame.index, 1u) << "frame 0 was shown when the clip opened";
    EXPECT_EQ(shown.back().frame.index, 59u);
    const std::vector<uint8_t> recording = BuildRecording(options);
    for (size_t i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(i);
        const _frame_t& frame = shown[i].frame;
        EXPECT_EQ(frame.ftype, AV_CODEC_ID_MJPEG);
        const int64_t ms = static_cast<int64_t>(frame.index) * 1000 / 30;
        // The frame's time is in whole seconds, and only a remainder above 500 ms rounds up. Frame
        // 15 is at 500 ms and stays on the start second; frame 16 is at 533 ms and gets the next
        // one.
        EXPECT_EQ(frame.time, DateBytesToTime(m_start) + ms / 1000 + (ms % 1000 > 500 ? 1 : 0));
        ASSERT_GT(shown[i].bytes.size(), 2u);
        EXPECT_EQ(shown[i].bytes[0], 0xFF) << "a JPEG picture";
        EXPECT_NE(
            std::search(recording.begin(), recording.end(), shown[i].bytes.begin(), shown[i].bytes.end()),
            recording.end())
            << "the frame's own bytes";
        // Frames 1 to 29 lie between the samples and carry no new one. From frame 30 on, the last
        // sample is still held, so every later frame of this clip has a fix.
        EXPECT_EQ(frame.gps, frame.index > 0 && frame.index < 30 ? kGpsNoNewSample : kGpsFix);
    }

    // Positions follow the frames shown; the mark of second 1 comes with a frame at or after 1 s.
    const std::vector<WindowMessage> played = m_window.messages();
    std::vector<intptr_t> positions;
    const WindowMessage* mark = nullptr;
    for (size_t i = 0; i < played.size(); ++i) {
        if (played[i].id == WM_PLAYER_POSITION) {
            positions.push_back(played[i].lParam);
        } else if (played[i].id == WM_PLAYER_EVENTMARK && mark == nullptr) {
            // The pointer stays valid because the played list is const and never grows.
            mark = &played[i];
            ASSERT_LT(i + 1, played.size());
            // The mark is posted directly ahead of the position of the frame that brought it, so
            // the two messages must be neighbours.
            EXPECT_EQ(played[i + 1].id, WM_PLAYER_POSITION);
            EXPECT_GE(played[i + 1].lParam, 30) << "with the first frame at or after the mark's second";
        }
    }
    // Only the positions that match the shown frames are compared. A rewind may add more at the
    // end.
    for (size_t i = 0; i < shown.size(); ++i) {
        ASSERT_LT(i, positions.size());
        EXPECT_EQ(positions[i], static_cast<intptr_t>(shown[i].frame.index));
    }
    ASSERT_NE(mark, nullptr);
    const auto userData = std::any_cast<std::vector<uint8_t>>(mark->payload);
    // The payload has 12 bytes in front of the 3 bytes of the mark, and only those last 3 are
    // compared.
    ASSERT_EQ(userData.size(), 12u + 3);
    EXPECT_EQ(std::vector<uint8_t>(userData.end() - 3, userData.end()),
              (std::vector<uint8_t>{0xE1, 0xE2, 0xE3}));

    EXPECT_TRUE(SoundWritten()) << "the master's sound reached the output";
}

TEST_F(ChannelPlayerTest, FollowerAndOtherSpeedsPlayNoSoundAndReportNothing) {
    const std::string path = Write("F.AVI", PlayableRecording(0, m_start));
    // The first pass is a follower at normal speed, the second a master at speed 8. Each pass
    // makes a new player, and the recorders are cleared before it opens so that opening messages
    // count too.
    for (const bool master : {false, true}) {
        SCOPED_TRACE(master);
        m_window.clear();
        m_video.Clear();
        auto player = MakePlayer(0, master);
        Open(*player, path);
        if (master) {
            player->SetSpeed(8);
        }
        PlayToEnd(*player, DateBytesToTime(m_start));
        EXPECT_FALSE(m_video.Frames().empty()) << "pictures are shown";
        EXPECT_FALSE(SoundWritten()) << "no sound";
        // A follower posts nothing even on opening, and its pictures never carry a GPS sample of
        // their own.
        if (!master) {
            EXPECT_TRUE(m_window.messages().empty()) << "a follower only shows pictures";
            for (const auto& shown : m_video.Frames()) {
                EXPECT_EQ(shown.frame.gps, kGpsNoNewSample);
            }
        }
    }
}

TEST_F(ChannelPlayerTest, HandOffFollowsGpsMarksAndEvents) {
    const std::string path = Write("F.AVI", PlayableRecording(0, m_start));
    auto player = MakePlayer(0, true);
    Open(*player, path);
    ASSERT_EQ(player->GetGpsTrack().size(), 2u);
    m_window.clear();
    m_video.Clear();

    uint8_t picture[4] = {0xFF, 0xD8, 0xFF, 0xD9};
    VideoFrame video = MjpegFrameOf(picture);
    // Hands over one frame and returns the descriptor that reached the output. This works because
    // OnVideoFrame renders before it returns.
    auto show = [&](uint32_t index, int64_t ms) {
        video.index = index;
        video.time = ms;
        EXPECT_EQ(player->OnVideoFrame(&video), 0);
        return m_video.Frames().back().frame;
    };
    // GPS samples at frames 0 (taken by the first picture) and 30, held for 60
    // frames after the last.
    EXPECT_EQ(show(1, 33).gps, kGpsNoNewSample);
    const _frame_t at29 = show(29, 966);
    EXPECT_EQ(at29.gps, kGpsNoNewSample);
    EXPECT_TRUE(at29.holdsFix);
    const _frame_t at30 = show(30, 1000);
    EXPECT_EQ(at30.gps, kGpsFix);
    EXPECT_DOUBLE_EQ(at30.gpsSpeed, 50.0);
    // The hold includes its last frame: the sample at 30 lasts up to 30 + 60 = 90, and frame 91 is
    // the first without a fix.
    EXPECT_EQ(show(90, 3000).gps, kGpsFix);
    EXPECT_EQ(show(91, 3033).gps, kGpsNoFix);
    EXPECT_FALSE(show(92, 3066).holdsFix);

    const int64_t start = DateBytesToTime(m_start);
    // The rounding limit itself: 1500 ms stays on second 1, and one millisecond more moves to
    // second 2.
    EXPECT_EQ(show(5, 1500).time, start + 1);
    EXPECT_EQ(show(5, 1501).time, start + 2);
    video.formatId = kVideoFormatH264;
    EXPECT_EQ(show(5, 0).ftype, AV_CODEC_ID_H264);
    video.formatId = kVideoFormatMjpeg;

    // Marks at 1000 and 1001 ms: one per shown frame.
    uint8_t userData[2][3] = {{1, 2, 3}, {4, 5, 6}};
    AudioFrame audio{};
    audio.formatId = kAudioFormat8Mono;
    for (int i = 0; i < 2; ++i) {
        audio.time = 1000 + i;
        audio.userData = userData[i];
        audio.userDataLength = 3;
        audio.data = nullptr; // not normal speed: no sound, the mark still travels
        EXPECT_EQ(player->OnAudioFrame(&audio, nullptr), 0);
    }
    // Changing the source after the hand-off shows that the player took a copy, since the mark
    // must still arrive as {1, 2, 3}.
    userData[0][0] = 0x99; // the reader's ring moves on
    m_window.clear();
    // Both marks are long due at 5000 ms, so it takes two frames to bring them out, the older one
    // first.
    show(40, 5000);
    show(41, 5033);
    std::vector<std::vector<uint8_t>> marks;
    for (const WindowMessage& m : m_window.messages()) {
        if (m.id == WM_PLAYER_EVENTMARK) {
            marks.push_back(std::any_cast<std::vector<uint8_t>>(m.payload));
        }
    }
    EXPECT_EQ(marks, (std::vector<std::vector<uint8_t>>{{1, 2, 3}, {4, 5, 6}}));

    uint8_t sound[256] = {};
    audio.userData = nullptr;
    audio.userDataLength = 0;
    audio.data = sound;
    audio.size = sizeof sound;
    audio.formatId = kAudioFormatNone;
    EXPECT_EQ(player->OnAudioFrame(&audio, nullptr), -1) << "a frame without format";

    // A seek to the frame already shown changes nothing; another one reports its position.
    m_window.clear();
    // Frame 41 was the last one shown above, so this seek has nothing to report.
    int32_t frame = 41;
    player->OnEvent(EV_SEEK_DONE, &frame);
    EXPECT_TRUE(m_window.messages().empty());
    frame = 10;
    player->OnEvent(EV_SEEK_DONE, &frame);
    ASSERT_EQ(m_window.ids(), std::vector<uint32_t>{WM_PLAYER_POSITION});
    EXPECT_EQ(m_window.messages()[0].lParam, 10);

    int32_t index = 7;
    m_window.clear();
    player->OnEvent(EV_LIST_INDEX, &index);
    // Closing a clip posts a sensor header that announces zero bytes, with no data message after
    // it.
    player->OnEvent(EV_CLIP_CLOSED, nullptr);
    const std::vector<WindowMessage> closing = m_window.messages();
    ASSERT_EQ(closing.size(), 2u);
    EXPECT_EQ(closing[0].id, WM_PLAYER_INDEX);
    EXPECT_EQ(closing[0].lParam, 7);
    EXPECT_EQ(closing[1].id, WM_PLAYER_GSENSOR_HEADER);
    EXPECT_EQ(std::any_cast<GSensorHeader>(closing[1].payload).dataSize, 0u);

    // Read first, because earlier steps may already have cleared the surface.
    const int cleared = m_video.cleared;
    player->OnEvent(EV_NO_VIDEO, nullptr);
    EXPECT_EQ(m_video.cleared, cleared + 1);
}

// A sample without a fix ends the position that frames without a new sample carry.
TEST_F(ChannelPlayerTest, SampleWithoutFixEndsTheHeldPosition) {
    RecordingSynthOptions options = PlayableRecording(0, m_start);
    options.gps = {SynthGpsFix(0, 35.5, 139.75, 40, 90), SynthGpsNoFix(10),
                   SynthGpsFix(20, 35.6, 139.8, 50, 180)};
    const std::string path = Write("F.AVI", options);
    auto player = MakePlayer(0, true);
    Open(*player, path);
    uint8_t picture[4] = {0xFF, 0xD8, 0xFF, 0xD9};
    VideoFrame video = MjpegFrameOf(picture);
    auto show = [&](uint32_t index) {
        video.index = index;
        // A time that fits about 30 frames per second. The checks in this test depend on the frame
        // index alone.
        video.time = index * 33;
        EXPECT_EQ(player->OnVideoFrame(&video), 0);
        const _frame_t shown = m_video.Frames().back().frame;
        return std::pair(shown.gps, shown.holdsFix);
    };
    // The first picture, shown on opening, took the fix at frame 0.
    EXPECT_EQ(show(5), std::pair(int32_t{kGpsNoNewSample}, true));
    // The sample at frame 10 is reported as no fix and drops the position from frame 0. Frame 11
    // has no new sample and nothing held, and the sample at frame 20 brings a position back.
    EXPECT_EQ(show(10), std::pair(int32_t{kGpsNoFix}, false));
    EXPECT_EQ(show(11), std::pair(int32_t{kGpsNoNewSample}, false));
    EXPECT_EQ(show(20), std::pair(int32_t{kGpsFix}, true));
}

TEST_F(ChannelPlayerTest, PicturesReachTheChannelsVideoOutput) {
    // Qt needs its application object before any view is made.
    EnsureGuiApplication();
    const std::string path = Write("F.AVI", PlayableRecording(0, m_start));
    TestVideoView view(QRect(0, 0, 1280, 480), QSize(1920, 1080));
    CVideoCtx output(&m_engine);
    ASSERT_TRUE(output.Init(&view));
    auto player = MakePlayer(0, true);
    // Set before the clip is opened, because opening already shows a picture and the view has to
    // receive it.
    player->SetVideoCtx(&output);
    Open(*player, path);
    const int shownAtOpen = view.ShownCount();
    EXPECT_GE(shownAtOpen, 1) << "the clip's first picture";
    PlayToEnd(*player, DateBytesToTime(m_start));
    EXPECT_GT(view.ShownCount(), shownAtOpen) << "the played frames decoded and presented";
    // The picture keeps the recording's own size and not the 1920 x 1080 given to the view.
    EXPECT_EQ(view.LastPicture().size(), QSize(1280, 480));
    const std::vector<uint32_t> ids = m_window.ids();
    // The exact list of opening messages seen with the recording output has no GPS message, so
    // this one depends on the real video output.
    EXPECT_NE(std::find(ids.begin(), ids.end(), WM_PLAYER_GPS), ids.end()) << "the shown frames' GPS";
    // The player goes first, while the output and view it draws to still exist.
    player.reset();
}

// A card clip is found by the card walk and opened through the card codecs.
TEST_F(ChannelPlayerTest, CardClipOpensThroughTheCardCodecs) {
    CardClipSynthOptions content;
    content.main = PlayableRecording(0, m_start);
    content.main.width = 720;
    content.main.height = 240;
    // 30 frames at 30 per second make a clip of 1 second, which is the end time checked below.
    content.main.frameCount = 30;
    ScratchFile image("channel-card");
    CardImageOptions options;
    // The card has room for two clips but only number 1 gets content, so the walk must pass over
    // the empty one.
    options.clipCount = 2;
    CardImageClip clip;
    clip.number = 1;
    clip.lockByte0 = 0x02;
    clip.lockByte1 = 0x02;
    clip.writer = SynthCardClipWriter(content);
    options.clips = {clip};
    std::string error;
    ASSERT_TRUE(WriteCardImage(image.path(), options, nullptr, &error)) << error;
    QDiskSystem& reader = QDiskSystem::Instance();
    // The reader is one shared object for the whole process, so the card has to be opened here
    // before a player lists it and closed again at the end.
    ASSERT_EQ(reader.Init(image.string()), kCardOk);
    for (DirFileEntry& entry : reader.GetFileEntries()) {
        entry.windowSize = static_cast<uint32_t>(kCardClipSize); // as the play manager sets it
    }

    auto main = MakePlayer(0, true);
    auto sub = MakePlayer(1, false);
    main->SetSourceType(MediaPlayCtrl::kSourceCard);
    sub->SetSourceType(MediaPlayCtrl::kSourceCard);
    ASSERT_EQ(main->LoadFileList(""), 1) << "the second clip holds no recording";
    EXPECT_EQ(sub->LoadFileList(""), 0) << "the clip is the main camera's";
    const KVFileInfo& file = main->GetFileList()[0];
    EXPECT_EQ(file.path, "PICT0001");
    EXPECT_EQ(file.start, DateBytesToTime(m_start));
    EXPECT_EQ(file.end, file.start + 1);
    EXPECT_NE(file.LockFlags(), 0) << "the card's lock flags";

    KVAVICodecInstance* info = main->OpenInfoCodec(0);
    ASSERT_NE(info, nullptr);
    // The list has one record, so index 1 gives null. An instance that was opened has to be given
    // back through CloseInfoCodec.
    EXPECT_EQ(main->OpenInfoCodec(1), nullptr);
    main->CloseInfoCodec(info);
    // The second sample is on frame 30, one past the last frame of this clip, and is still
    // returned.
    EXPECT_EQ(main->GetGPSData(0, 1).size(), 2u);

    m_window.clear();
    // No entry has to be added by hand here, because LoadFileList has already made its list the
    // play list.
    ASSERT_EQ(main->SeekList(0), 0);
    EXPECT_EQ(main->GetMetadata() != nullptr, true);
    EXPECT_EQ(main->GetClipStart(), DateBytesToTime(m_start));
    const std::vector<uint32_t> ids = m_window.ids();
    ASSERT_GE(ids.size(), 3u);
    EXPECT_EQ(ids[0], WM_PLAYER_GSENSOR_HEADER);
    EXPECT_NE(std::find(ids.begin(), ids.end(), WM_PLAYER_FRAMECOUNT), ids.end());
    EXPECT_EQ(main->LoadFile("PICT0001"), 1);
    // Both players are destroyed before the reader closes the card, since they read their clips
    // through it.
    main.reset();
    sub.reset();
    reader.CloseAll();
}

} // namespace
