// What two-channel playback costs the machine on the real clock: the CPU time a
// second of footage takes and how often the process's threads wake, while playing
// at normal speed (with full-size views or views smaller than the picture) and
// while a source is open and paused or stopped. Wake-ups are the voluntary
// context switches of all the process's threads (/proc/self/task/*/status).
#include "BenchInputs.h"
#include "TwoChannelPlayback.h"
#include "core/PlayCtrlManager.h"
#include "core/SyncTimer.h"
#include "core/TimeValues.h"

#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// One group of both channels' 1280 x 720 minute with sound and GPS, in pictures of
// the size recorders write (bench/run_benchmarks.sh hands the same files to ffmpeg).
std::filesystem::path CpuGroupFolder() {
    std::array<RecordingSynthOptions, 2> channels{BenchMinuteOptions(0), BenchMinuteOptions(1)};
    for (RecordingSynthOptions& options : channels) {
        options.width = 1280;
        options.height = 720;
        options.pictureDetail = kBenchRecorderDetail;
    }
    return BenchGroupFolder("cpu-group-recorder", 1, channels);
}

int64_t VoluntarySwitches() {
    int64_t total = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                total += std::strtoll(line.c_str() + 24, nullptr, 10);
            }
        }
    }
    return total;
}

double ProcessCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Wake-ups a second and CPU share of one core over `seconds` of real time.
struct Usage {
    double wakeupsPerSecond = 0;
    double cpuPercent = 0;
};

Usage Measure(double seconds) {
    const int64_t switches = VoluntarySwitches();
    const double cpu = ProcessCpuSeconds();
    const Clock::time_point start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    // The measuring thread's own sleep is one switch.
    return {static_cast<double>(VoluntarySwitches() - switches - 1) / wall,
            (ProcessCpuSeconds() - cpu) / wall * 100.0};
}

bool PlayUntilPictures(TwoChannelPlayback& playback) {
    PlayCtrlManager& manager = playback.Manager();
    manager.SetSpeed(kNormalSpeedIndex);
    const std::array<int64_t, 2> before{playback.Shown(0), playback.Shown(1)};
    return manager.SeekList(0) == 0 && manager.Play() == 0 && playback.WaitForPictures(before);
}

// Arg 0: paused, 1: stopped.
void BM_SourceOpenIdle(benchmark::State& state) {
    TwoChannelPlayback playback(CpuGroupFolder(), {QSize(1280, 720), QSize(1280, 720)});
    if (!playback.Ready(1)) {
        state.SkipWithError("the play manager could not be set up");
        return;
    }
    Usage usage;
    for (auto _ : state) {
        if (!PlayUntilPictures(playback)) {
            state.SkipWithError("play failed");
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (state.range(0) == 0) {
            playback.Manager().Pause();
        } else {
            playback.Manager().Stop();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the threads wind down
        usage = Measure(5.0);
    }
    state.counters["wakeups_per_s"] = usage.wakeupsPerSecond;
    state.counters["cpu_percent"] = usage.cpuPercent;
}
BENCHMARK(BM_SourceOpenIdle)
    ->ArgName("stopped")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Two channels at normal speed for `range(1)` seconds (less than the minute: the
// switches of threads that have ended are no longer counted); arg 0 the view: 0 the
// picture's size, 1 a 640 x 360 view. cpu_ms_per_s is the CPU time one second of
// footage (both channels) takes.
void BM_PlaybackCpu(benchmark::State& state) {
    const QSize view = state.range(0) == 0 ? QSize(1280, 720) : QSize(640, 360);
    TwoChannelPlayback playback(CpuGroupFolder(), {view, view});
    if (!playback.Ready(1)) {
        state.SkipWithError("the play manager could not be set up");
        return;
    }
    Usage usage;
    std::array<int64_t, 2> shown{};
    for (auto _ : state) {
        if (!PlayUntilPictures(playback)) {
            state.SkipWithError("play failed");
            break;
        }
        const std::array<int64_t, 2> before{playback.Shown(0), playback.Shown(1)};
        usage = Measure(static_cast<double>(state.range(1)));
        shown = {playback.Shown(0) - before[0], playback.Shown(1) - before[1]};
        playback.Manager().Stop();
    }
    state.counters["cpu_ms_per_s"] = usage.cpuPercent * 10.0;
    state.counters["wakeups_per_s"] = usage.wakeupsPerSecond;
    state.counters["shown_ch0"] = static_cast<double>(shown[0]);
    state.counters["shown_ch1"] = static_cast<double>(shown[1]);
}
BENCHMARK(BM_PlaybackCpu)
    ->ArgNames({"small_view", "seconds"})
    ->Args({0, 50})
    ->Args({1, 50})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
