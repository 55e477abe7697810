// How well the play manager keeps two 1280 x 720 channels on time on the real
// clock: at normal speed with the master's sound on SDL's default device (run
// with SDL_AUDIODRIVER=dummy, which takes the sound in real time), and at the
// fastest speed. Every presented picture is noted with the play clock after it
// was shown; a frame's own time on the clock is the group start plus its time
// in the clip.
#include "PacingLog.h"
#include "TwoChannelPlayback.h"
#include "core/PlayCtrlManager.h"
#include "core/SyncTimer.h"
#include "core/TimeValues.h"
#include "sound/DSoundOut.h"
#include "video/ChannelVideoOutput.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kNormalPlaySeconds = 20;
constexpr int kFastPlaySeconds = 10;
constexpr int32_t kFastestSpeedIndex = kSpeedIndexCount - 1;

class PacingRig {
public:
    // The players open the program's sound output (TheSoundOut) as they are made: SDL's
    // dummy driver has that one device only.
    PacingRig() : m_playback(PacingGroupFolder(), {QSize(1280, 720), QSize(1280, 720)}) {
        m_soundReady = TheSoundOut().Init(nullptr);
        for (int channel = 0; channel < 2; ++channel) {
            const auto c = static_cast<size_t>(channel);
            m_recorders[c] = std::make_unique<PresentationRecorder>(
                m_playback.VideoCtx(channel), channel == 1 ? m_recorders[0].get() : nullptr);
            m_playback.Player(channel).SetVideoOutput(m_recorders[c].get());
            m_playback.Player(channel).SetSoundOut(m_soundReady ? &TheSoundOut() : nullptr);
        }
    }
    ~PacingRig() {
        m_playback.Manager().Stop();
        for (int channel = 0; channel < 2; ++channel) {
            m_playback.Player(channel).SetVideoCtx(&m_playback.VideoCtx(channel));
            m_playback.Player(channel).SetSoundOut(nullptr);
        }
    }
    PacingRig(const PacingRig&) = delete;
    PacingRig& operator=(const PacingRig&) = delete;

    bool Ready() const { return m_playback.Ready(1); }
    bool SoundPlaying() const { return m_soundReady && TheSoundOut().IsPlaying(); }
    PlayCtrlManager& Manager() { return m_playback.Manager(); }
    std::vector<Presentation> Take(int channel) { return m_recorders[static_cast<size_t>(channel)]->Take(); }
    struct Started {
        int64_t groupStartMs = 0; // the group's start on the play clock
        Clock::time_point wall;   // when play began
        int64_t clockMs = 0;      // the play clock then
    };
    // At `speed` on the group's first frame, logs emptied, then played; nothing when play
    // fails. The speed comes before the seek, as when the user jumps to a place from the map.
    std::optional<Started> Start(int32_t speed) {
        PlayCtrlManager& manager = Manager();
        manager.SetSpeed(speed);
        if (manager.SeekList(0) != 0) {
            return std::nullopt;
        }
        Started started;
        started.groupStartMs = manager.GetGroupStartTime(manager.GetCurrentGroup()) * 1000;
        Take(0);
        Take(1);
        if (manager.Play() != 0 || !manager.IsPlaying()) {
            return std::nullopt;
        }
        started.wall = Clock::now();
        started.clockMs = SyncTimer::GetTime();
        return started;
    }

private:
    TwoChannelPlayback m_playback;
    std::array<std::unique_ptr<PresentationRecorder>, 2> m_recorders;
    bool m_soundReady = false;
};

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// Two channels at normal speed with sound for 20 s of play. Per channel:
// late_max_ms / late_p99_ms (goal <= 33.3, one frame period), presented and
// due frames, dropped frames; channel_gap_max_ms (and _frames), the largest
// difference between a channel-1 frame presented and the channel-0 frame showing
// then (goal: one frame period; the clip's whole-ms frame times are 33 or 34 ms
// apart); clock_ms_per_s, play clock per wall second; sound 1 when the master's
// sound played on SDL's device, 0 when paced by the clock alone.
void BM_PacingNormalSpeed(benchmark::State& state) {
    PacingRig rig;
    if (!rig.Ready()) {
        state.SkipWithError("the play manager could not be set up");
        return;
    }
    for (auto _ : state) {
        const std::optional<PacingRig::Started> started = rig.Start(kNormalSpeedIndex);
        if (!started) {
            state.SkipWithError("play failed");
            break;
        }
        const auto [groupStartMs, wallStart, clockStart] = *started;
        const Clock::time_point end = wallStart + std::chrono::seconds(kNormalPlaySeconds);
        while (Clock::now() < end && rig.Manager().IsPlaying()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const int64_t clockEnd = SyncTimer::GetTime();
        const double wall = Seconds(Clock::now() - wallStart);
        const bool sound = rig.SoundPlaying();
        const std::vector<Presentation> logs[2] = {rig.Take(0), rig.Take(1)};
        rig.Manager().Stop();
        for (const auto& [name, value] : NormalSpeedCounters(logs, groupStartMs, clockEnd)) {
            state.counters[name] = value;
        }
        state.counters["clock_ms_per_s"] = static_cast<double>(clockEnd - clockStart) / wall;
        state.counters["sound"] = sound ? 1 : 0;
        state.SetLabel(sound ? "sound on SDL's default device" : "clock only: no sound output");
    }
}
BENCHMARK(BM_PacingNormalSpeed)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two channels at the fastest speed (5x) for 10 s of wall time; the clock is
// sampled every 2 ms from this thread. clock_ms_per_s: play clock per wall
// second (goal about 5000); clock_stall_max_ms: the longest wall interval in
// which the clock did not move; fps_ch0 / fps_ch1: pictures presented per wall
// second (goal >= 10); dropped_ch0 / dropped_ch1: frames passed over.
void BM_PacingFastestSpeed(benchmark::State& state) {
    PacingRig rig;
    if (!rig.Ready()) {
        state.SkipWithError("the play manager could not be set up");
        return;
    }
    for (auto _ : state) {
        const std::optional<PacingRig::Started> started = rig.Start(kFastestSpeedIndex);
        if (!started) {
            state.SkipWithError("play failed");
            break;
        }
        const auto [groupStartMs, wallStart, clockStart] = *started;
        const Clock::time_point end = wallStart + std::chrono::seconds(kFastPlaySeconds);
        int64_t lastClock = clockStart;
        Clock::time_point lastMove = wallStart;
        Clock::duration stall{};
        Clock::time_point now = wallStart;
        while (now < end && rig.Manager().IsPlaying()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            now = Clock::now();
            const int64_t clock = SyncTimer::GetTime();
            if (clock != lastClock) {
                stall = std::max(stall, now - lastMove);
                lastClock = clock;
                lastMove = now;
            }
        }
        stall = std::max(stall, now - lastMove);
        const int64_t clockEnd = SyncTimer::GetTime();
        const double wall = Seconds(Clock::now() - wallStart);
        const std::array<std::vector<Presentation>, 2> logs{rig.Take(0), rig.Take(1)};
        rig.Manager().Stop();

        state.counters["clock_ms_per_s"] = static_cast<double>(clockEnd - clockStart) / wall;
        state.counters["clock_stall_max_ms"] = Seconds(stall) * 1000.0;
        for (int channel = 0; channel < 2; ++channel) {
            const std::vector<Presentation>& log = logs[static_cast<size_t>(channel)];
            const std::string suffix = channel == 0 ? "_ch0" : "_ch1";
            state.counters["fps" + suffix] = static_cast<double>(log.size()) / wall;
            state.counters["dropped" + suffix] = static_cast<double>(FramesDropped(log));
        }
    }
}
BENCHMARK(BM_PacingFastestSpeed)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
