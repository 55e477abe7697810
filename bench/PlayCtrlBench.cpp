// How many frames per second one channel's reader and pacing loop hand on, with
// decoding stubbed out (frames come from memory) and the play clock run faster
// than real time, for two channels playing together as in the program.
#include "AcceleratedTimeSource.h"
#include "MemoryDecoder.h"
#include "core/EngineTimeSource.h"
#include "core/PlayCtrl.h"
#include "core/SyncTimer.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

class CountingPlayer : public PlayCtrl {
public:
    explicit CountingPlayer(const std::map<std::string, MemoryClip>* catalogue) {
        for (auto& decoder : m_decoders) {
            decoder = std::make_unique<MemoryDecoder>(catalogue);
        }
        MediaDecoderInstance* ring[kRingSlots] = {m_decoders[0].get(), m_decoders[1].get(),
                                                  m_decoders[2].get()};
        SetDecoders(ring);
    }
    ~CountingPlayer() override { CloseDecoders(); }

    std::atomic<int64_t> shown{0};
    std::atomic<bool> ended{false};

protected:
    int32_t OnVideoFrame(VideoFrame* /*frame*/) override {
        shown.fetch_add(1);
        return 0;
    }
    int32_t OnAudioFrame(AudioFrame* /*frame*/, int64_t* latency) override {
        // A sound output that always has the chunk's own time queued: no drift.
        const int64_t now = SyncTimer::GetTime();
        const int64_t start = m_soundEnd > now ? m_soundEnd : now;
        *latency = start - now;
        m_soundEnd = start + 1000;
        return 0;
    }
    int32_t OnEvent(int32_t event, void* /*parameter*/) override {
        if (event == EV_AUDIO_STOP) {
            m_soundEnd = 0;
        } else if (event == EV_PLAY_END) {
            ended.store(true);
        }
        return 0;
    }

private:
    std::unique_ptr<MemoryDecoder> m_decoders[kRingSlots];
    int64_t m_soundEnd = 0;
};

constexpr int kClips = 4;
constexpr uint32_t kFramesPerClip = 250; // ten seconds at 25 frames per second

// Arguments: real microseconds per engine millisecond (the clock's acceleration),
// and the speed index.
void BM_ReaderAndPacingPerChannel(benchmark::State& state) {
    AcceleratedTimeSource time(state.range(0));
    const auto speed = static_cast<int32_t>(state.range(1));
    std::map<std::string, MemoryClip> catalogue;
    constexpr int64_t kStart = 1'700'000'000;
    std::vector<std::unique_ptr<CountingPlayer>> players;
    for (int channel = 0; channel < 2; ++channel) {
        std::vector<ListFileInfo> list;
        for (int clip = 0; clip < kClips; ++clip) {
            const std::string path = "ch" + std::to_string(channel) + "-" + std::to_string(clip);
            catalogue[path] = MemoryClip{kFramesPerClip, 25, 40'000, kFramesPerClip / 25, 4'040};
            ListFileInfo entry;
            entry.path = path;
            entry.start = kStart + clip * 10;
            entry.end = entry.start + 10;
            entry.group = 1;
            entry.listIndex = static_cast<uint32_t>(clip);
            list.push_back(entry);
        }
        auto player = std::make_unique<CountingPlayer>(&catalogue);
        player->SetList(list);
        player->SetGroup(1);
        player->SetAudioEnabled(channel == 0);
        players.push_back(std::move(player));
    }
    int64_t shown = 0;
    int64_t offered = 0;
    for (auto _ : state) {
        state.PauseTiming();
        SyncTimer::Reset(kStart * 1000);
        SyncTimer::SetSpeed(speed);
        SyncTimer::SetPending(2);
        SyncTimer::ResetStartEvent();
        for (auto& player : players) {
            player->SeekList(0);
            player->SetSpeed(speed);
            player->shown.store(0);
            player->ended.store(false);
            player->Play(true);
        }
        while (SyncTimer::GetPending() > 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        state.ResumeTiming();
        SyncTimer::Start();
        SyncTimer::SetStartEvent();
        for (auto& player : players) {
            while (!player->ended.load()) {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
        state.PauseTiming();
        for (auto& player : players) {
            player->StopThreads();
            shown += player->shown.load();
            offered += kClips * kFramesPerClip;
        }
        state.ResumeTiming();
    }
    state.counters["frames_per_s_per_channel"] =
        benchmark::Counter(static_cast<double>(shown) / 2.0, benchmark::Counter::kIsRate);
    state.counters["shown_share"] =
        offered > 0 ? static_cast<double>(shown) / static_cast<double>(offered) : 0;
}

} // namespace

// 1000 us per engine ms is real time; 10 runs the clock a hundred times faster.
BENCHMARK(BM_ReaderAndPacingPerChannel)
    ->Args({100, 4})
    ->Args({1, 4})
    ->Args({10, 4})
    ->Args({2, 4})
    ->Args({10, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
