// How well the play manager keeps two 1280 x 720 channels on time on the real
// clock: at normal speed with the master's sound on SDL's default device (run
// with SDL_AUDIODRIVER=dummy, which takes the sound in real time), and at the
// fastest speed. Every presented picture is noted with the play clock after it
// was shown; a frame's own time on the clock is the group start plus its time
// in the clip.
#include "BenchInputs.h"
#include "ChannelVideoOutput.h"
#include "DSoundOut.h"
#include "PlayCtrlManager.h"
#include "SyncTimer.h"
#include "TimeValues.h"
#include "TwoChannelPlayback.h"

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
#include <set>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kFrameRate = 30;
constexpr uint32_t kClipFrames = 1800;
constexpr int kNormalPlaySeconds = 20;
constexpr int kFastPlaySeconds = 10;
constexpr int32_t kFastestSpeedIndex = kSpeedIndexCount - 1;

// The frame's time in its clip, as the container reader computes it.
int64_t FrameTimeInClip(uint32_t index) {
    constexpr int64_t kMicroSecPerFrame = 1'000'000 / kFrameRate;
    return int64_t{index} * kMicroSecPerFrame / 1000;
}

// One group of both channels' 1280 x 720 minute with sound and GPS.
std::filesystem::path PacingGroupFolder() {
    RecordingSynthOptions second = BenchMinuteOptions(1);
    const RecordingSynthOptions first = BenchMinuteOptions(0);
    second.width = first.width;
    second.height = first.height;
    return BenchGroupFolder("pacing-group", 1, {first, second});
}

struct Presentation {
    uint32_t index = 0;
    int64_t clockMs = 0;   // the play clock right after the picture was shown
    int64_t peerIndex = 0; // the frame the other channel showed then, -1 for none
};

// The channel's real output, noting each presented picture.
class PresentationRecorder : public ChannelVideoOutput {
public:
    PresentationRecorder(CVideoCtx& context, const PresentationRecorder* peer)
        : m_output(context), m_peer(peer) {
        m_log.reserve(kClipFrames);
    }

    void RenderFrame(const _frame_t& frame) override {
        m_output.RenderFrame(frame);
        const int64_t clock = SyncTimer::GetTime();
        const int64_t peer = m_peer != nullptr ? m_peer->ShownIndex() : -1;
        m_shownIndex.store(frame.index);
        std::lock_guard lock(m_lock);
        m_log.push_back({frame.index, clock, peer});
    }
    void ForgetLastFrame() override { m_output.ForgetLastFrame(); }
    void ClearSurface() override { m_output.ClearSurface(); }

    int64_t ShownIndex() const { return m_shownIndex.load(); }
    // The log so far; the next one starts empty, with nothing shown.
    std::vector<Presentation> Take() {
        std::vector<Presentation> log;
        log.reserve(kClipFrames);
        std::lock_guard lock(m_lock);
        log.swap(m_log);
        m_shownIndex.store(-1);
        return log;
    }

private:
    CVideoCtxOutput m_output;
    const PresentationRecorder* const m_peer;
    std::atomic<int64_t> m_shownIndex{-1};
    std::mutex m_lock;
    std::vector<Presentation> m_log;
};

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

// Nearest rank; 0 for none.
int64_t Percentile(std::vector<int64_t> values, double fraction) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    auto rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    rank = std::clamp<size_t>(rank, 1, values.size());
    return values[rank - 1];
}

// Frames of the clip whose time has come by `elapsedMs` of play.
uint32_t FramesDue(int64_t elapsedMs) {
    uint32_t count = 0;
    while (count < kClipFrames && FrameTimeInClip(count) <= elapsedMs) {
        ++count;
    }
    return count;
}

// Frames of the clip between the first and the last presented one that were never presented.
uint32_t FramesDropped(const std::vector<Presentation>& log) {
    std::set<uint32_t> shown;
    for (const Presentation& p : log) {
        shown.insert(p.index);
    }
    if (shown.empty()) {
        return 0;
    }
    const uint32_t span = *shown.rbegin() - *shown.begin() + 1;
    return span - static_cast<uint32_t>(shown.size());
}

// Lateness (clock at presentation minus the frame's time on the clock), without
// the first presentation, which waits for the start.
std::vector<int64_t> Lateness(const std::vector<Presentation>& log, int64_t groupStartMs) {
    std::vector<int64_t> late;
    for (size_t n = 1; n < log.size(); ++n) {
        late.push_back(log[n].clockMs - (groupStartMs + FrameTimeInClip(log[n].index)));
    }
    return late;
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
        const std::array<std::vector<Presentation>, 2> logs{rig.Take(0), rig.Take(1)};
        rig.Manager().Stop();

        for (int channel = 0; channel < 2; ++channel) {
            const std::vector<Presentation>& log = logs[static_cast<size_t>(channel)];
            const std::vector<int64_t> late = Lateness(log, groupStartMs);
            const std::string suffix = channel == 0 ? "_ch0" : "_ch1";
            state.counters["late_max_ms" + suffix] =
                static_cast<double>(late.empty() ? 0 : *std::max_element(late.begin(), late.end()));
            state.counters["late_p99_ms" + suffix] = static_cast<double>(Percentile(late, 0.99));
            state.counters["presented" + suffix] = static_cast<double>(log.size());
            state.counters["due" + suffix] = static_cast<double>(FramesDue(clockEnd - groupStartMs));
            state.counters["dropped" + suffix] = static_cast<double>(FramesDropped(log));
        }
        int64_t gapMs = 0;
        int64_t gapFrames = 0;
        for (const Presentation& p : logs[1]) {
            if (p.peerIndex >= 0) {
                const auto peer = static_cast<uint32_t>(p.peerIndex);
                gapMs = std::max(gapMs, std::abs(FrameTimeInClip(p.index) - FrameTimeInClip(peer)));
                gapFrames = std::max(gapFrames, std::abs(int64_t{p.index} - p.peerIndex));
            }
        }
        state.counters["channel_gap_max_ms"] = static_cast<double>(gapMs);
        state.counters["channel_gap_max_frames"] = static_cast<double>(gapFrames);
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
