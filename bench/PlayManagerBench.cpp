#include "AcceleratedTimeSource.h"
#include "BenchInputs.h"
#include "CardStatus.h"
#include "QDiskSystem.h"
#include "TwoChannelPlayback.h"
#include "core/KVCtrl.h"
#include "core/PlayCtrlManager.h"
#include "core/TimeValues.h"

#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <sys/resource.h>
#include <thread>

// The play manager with both channels' players and real video outputs, on the
// benchmark minutes (BenchInputs.h) laid out as two groups of both cameras:
// a seek to a group until both channels show its first picture, and a whole
// group played through (with the play clock run faster than real time).

namespace {

// Two groups of both channels' minute, ten minutes apart.
// With `recorderFrames` the pictures have the size recorders write (about 25 KB at
// 1280 x 720) in place of the small fixture pictures.
std::filesystem::path GroupFolder(bool recorderFrames = false) {
    std::array<RecordingSynthOptions, 2> channels{BenchMinuteOptions(0), BenchMinuteOptions(1)};
    if (recorderFrames) {
        for (RecordingSynthOptions& options : channels) {
            options.pictureDetail = kBenchRecorderDetail;
        }
    }
    return BenchGroupFolder(recorderFrames ? "play-groups-recorder" : "play-groups", 2, channels);
}

std::array<QSize, 2> MinuteViewSizes() {
    std::array<QSize, 2> sizes;
    for (int channel = 0; channel < 2; ++channel) {
        const RecordingSynthOptions options = BenchMinuteOptions(channel);
        sizes[static_cast<size_t>(channel)] =
            QSize(static_cast<int>(options.width), static_cast<int>(options.height));
    }
    return sizes;
}

// SeekList to the other group until both channels show its first picture, in
// milliseconds. Argument recorder as for BM_PlayGroupMinute; run ahead of it, it
// also makes that one's inputs, whose making would otherwise count in its peak.
void BM_SeekToGroup(benchmark::State& state) {
    TwoChannelPlayback playback(GroupFolder(state.range(0) == 1), MinuteViewSizes());
    if (!playback.Ready(2)) {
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
BENCHMARK(BM_SeekToGroup)
    ->ArgName("recorder")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(40);

// A group (both channels' minute) played through at normal speed on a play clock
// four times faster than real time, once; maxrss_MB is the process's peak
// resident memory after it (run alone: bench/run_benchmarks.sh filters for it).
// Argument recorder: 1 for pictures of the recorders' size, 0 the small ones.
void BM_PlayGroupMinute(benchmark::State& state) {
    AcceleratedTimeSource clock(250);
    TwoChannelPlayback playback(GroupFolder(state.range(0) == 1), MinuteViewSizes());
    if (!playback.Ready(2)) {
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
BENCHMARK(BM_PlayGroupMinute)
    ->ArgName("recorder")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A card of 64, 128 or 256 clips coming in: the process's card reader opens the
// image and lists its table, and the play manager makes the play list's card
// entries from it (each clip's header read through its card window), in
// milliseconds; linear in the clips.
void BM_CardPlayList(benchmark::State& state) {
    const std::filesystem::path image = BenchCardImage(static_cast<uint32_t>(state.range(0)));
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
BENCHMARK(BM_CardPlayList)
    ->ArgName("clips")
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
