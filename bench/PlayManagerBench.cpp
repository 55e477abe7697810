#include "AcceleratedTimeSource.h"
#include "BenchInputs.h"
#include "CVideoCtx.h"
#include "CardStatus.h"
#include "EngineTimeSource.h"
#include "KVCtrl.h"
#include "MediaPlayCtrl.h"
#include "PlayCtrlManager.h"
#include "QDiskSystem.h"
#include "RecordingMessageTarget.h"
#include "SyncTimer.h"
#include "TimeValues.h"
#include "VideoView.h"

#include <QGuiApplication>
#include <array>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/resource.h>
#include <thread>

// The play manager with both channels' players and real video outputs, on the
// benchmark minutes (BenchInputs.h) laid out as two groups of both cameras:
// a seek to a group until both channels show its first picture, and a whole
// group played through (with the play clock run faster than real time).

namespace {

class CountingView : public VideoView {
public:
    explicit CountingView(QSize size) : m_client(QPoint(0, 0), size) {}
    QRect ClientRectOnScreen() const override { return m_client; }
    QSize ScreenSize() const override { return QSize(1920, 1080); }
    void ShowPicture(const QImage& picture) override {
        m_last = picture;
        shown.fetch_add(1);
    }
    std::atomic<int64_t> shown{0};

private:
    QRect m_client;
    QImage m_last;
};

void EnsureGuiApplication() {
    static int argc = 1;
    static char name[] = "tbk_playmanager_bench";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static QGuiApplication app(argc, argv);
    }
}

// Two groups of both channels' minute, ten minutes apart; empty when writing fails.
std::filesystem::path GroupFolder() {
    const std::filesystem::path folder = BenchRecording(0).parent_path() / "play-groups";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (int group = 0; group < 2; ++group) {
        for (int channel = 0; channel < 2; ++channel) {
            char name[32];
            std::snprintf(name, sizeof name, "g%d-ch%d.avi", group, channel);
            const std::filesystem::path path = folder / name;
            if (std::filesystem::exists(path)) {
                continue;
            }
            RecordingSynthOptions options = BenchMinuteOptions(channel);
            options.start.minute = static_cast<uint8_t>(options.start.minute + 10 * group);
            if (!WriteRecording(path, options)) {
                return {};
            }
        }
    }
    return folder;
}

class TwoChannelPlayback {
public:
    TwoChannelPlayback() {
        EnsureGuiApplication();
        m_engine.SetNotifyWindow(&m_window);
        SyncTimer::Reset(0);
        SyncTimer::SetPending(0);
        SyncTimer::ResetStartEvent();
        m_manager = std::make_unique<PlayCtrlManager>(&m_engine);
        for (int channel = 0; channel < 2; ++channel) {
            const RecordingSynthOptions options = BenchMinuteOptions(channel);
            const auto c = static_cast<size_t>(channel);
            m_views[c] = std::make_unique<CountingView>(
                QSize(static_cast<int>(options.width), static_cast<int>(options.height)));
            m_outputs[c] = std::make_unique<CVideoCtx>(&m_engine);
            m_players[c] =
                std::make_unique<MediaPlayCtrl>(&m_engine, static_cast<uint32_t>(channel), m_manager.get());
            m_ready = m_ready && m_engine.CreateChannels() && m_outputs[c]->Init(m_views[c].get());
            m_players[c]->SetSoundOut(nullptr); // paced by the clock alone
            m_players[c]->SetVideoCtx(m_outputs[c].get());
            m_players[c]->SetBuffers(m_engine.GetVideoBuffer(channel), m_engine.GetAudioBuffer(channel));
            m_ready = m_ready && m_manager->AddPlayer(m_players[c].get(), channel) == 0;
        }
        m_ready = m_ready && m_manager->SetMaster(0) == 0;
        m_manager->SetSourceType(PlayCtrlManager::kSourceFiles);
        const std::filesystem::path folder = GroupFolder();
        m_ready = m_ready && !folder.empty() && m_manager->Open(folder.string()) == 2;
    }
    ~TwoChannelPlayback() {
        m_manager->Stop();
        m_manager->Close();
        SyncTimer::SetStartEvent(); // never leave a play thread waiting
        m_manager.reset();
        m_players[0].reset();
        m_players[1].reset();
        SyncTimer::ResetStartEvent();
    }
    TwoChannelPlayback(const TwoChannelPlayback&) = delete;
    TwoChannelPlayback& operator=(const TwoChannelPlayback&) = delete;

    bool Ready() const { return m_ready; }
    PlayCtrlManager& Manager() { return *m_manager; }
    int64_t Shown(int channel) const { return m_views[static_cast<size_t>(channel)]->shown.load(); }
    // Waits (at most 30 s) until both views have shown more than `before`.
    bool WaitForPictures(const std::array<int64_t, 2>& before) const {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Shown(0) <= before[0] || Shown(1) <= before[1]) {
            if (std::chrono::steady_clock::now() > limit) {
                return false;
            }
            std::this_thread::yield();
        }
        return true;
    }

private:
    RecordingMessageTarget m_window;
    KVCtrl m_engine;
    std::unique_ptr<PlayCtrlManager> m_manager;
    std::array<std::unique_ptr<CountingView>, 2> m_views;
    std::array<std::unique_ptr<CVideoCtx>, 2> m_outputs;
    std::array<std::unique_ptr<MediaPlayCtrl>, 2> m_players;
    bool m_ready = true;
};

// SeekList to the other group until both channels show its first picture, in
// milliseconds.
void BM_SeekToGroup(benchmark::State& state) {
    TwoChannelPlayback playback;
    if (!playback.Ready()) {
        state.SkipWithError("the play manager could not be set up");
        return;
    }
    int32_t entry = 0;
    for (auto _ : state) {
        const std::array<int64_t, 2> before{playback.Shown(0), playback.Shown(1)};
        const auto start = std::chrono::steady_clock::now();
        if (playback.Manager().SeekList(entry) != 0 || !playback.WaitForPictures(before)) {
            state.SkipWithError("no picture after the seek");
            break;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        entry = 1 - entry;
    }
}
BENCHMARK(BM_SeekToGroup)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// A group (both channels' minute) played through at normal speed on a play clock
// four times faster than real time, once; maxrss_MB is the process's peak
// resident memory after it (run alone: bench/run_benchmarks.sh filters for it).
void BM_PlayGroupMinute(benchmark::State& state) {
    AcceleratedTimeSource clock(250);
    TwoChannelPlayback playback;
    if (!playback.Ready()) {
        state.SkipWithError("the play manager could not be set up");
        return;
    }
    for (auto _ : state) {
        PlayCtrlManager& manager = playback.Manager();
        manager.SetSpeed(kNormalSpeedIndex);
        const std::array<int64_t, 2> before{playback.Shown(0), playback.Shown(1)};
        if (manager.SeekList(0) != 0 || manager.Play() != 0) {
            state.SkipWithError("play failed");
            break;
        }
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // The manager moves on to the next group when this one ends: stop there.
        while (manager.GetCurrentGroup() <= 0 && std::chrono::steady_clock::now() < limit &&
               (playback.Shown(0) - before[0] < kBenchMinuteFrames ||
                playback.Shown(1) - before[1] < kBenchMinuteFrames)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        manager.Stop();
        state.counters["shown_ch0"] = static_cast<double>(playback.Shown(0) - before[0]);
        state.counters["shown_ch1"] = static_cast<double>(playback.Shown(1) - before[1]);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["maxrss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_PlayGroupMinute)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A card of 256 clips coming in: the process's card reader opens the image and
// lists its table, and the play manager makes the play list's card entries from
// it (each clip's header read through its card window), in milliseconds.
void BM_CardPlayList(benchmark::State& state) {
    const std::filesystem::path image = BenchCardImage();
    KVCtrl engine;
    PlayCtrlManager manager(&engine);
    manager.SetSourceType(PlayCtrlManager::kSourceCard);
    QDiskSystem& reader = QDiskSystem::Instance();
    int32_t entries = 0;
    for (auto _ : state) {
        if (image.empty() || reader.Init(image.string()) != kCardOk) {
            state.SkipWithError("card image");
            break;
        }
        manager.CheckKVFileEntry();
        entries = manager.Open("");
        state.PauseTiming(); // closing ends the reader's watch thread: not part of opening
        manager.Close();
        reader.CloseAll();
        state.ResumeTiming();
    }
    state.counters["entries"] = entries;
}
BENCHMARK(BM_CardPlayList)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
