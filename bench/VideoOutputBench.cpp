#include "AVIDec.h"
#include "BenchInputs.h"
#include "DiskFileIO.h"
#include "FrameObjects.h"
#include "HeadlessGuiApp.h"
#include "core/KVCtrl.h"
#include "video/CVideoCtx.h"
#include "video/VideoView.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <memory>
#include <sys/resource.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

// A channel's video output (decode, speed caption, scale, present) on the
// benchmark minutes of both channels (BenchInputs.h); bench/run_benchmarks.sh
// sets the figures beside ffmpeg on the same files.

namespace {

class BenchView : public VideoView {
public:
    explicit BenchView(QSize size) : m_client(QPoint(0, 0), size) {}
    QRect ClientRectOnScreen() const override { return m_client; }
    QSize ScreenSize() const override { return QSize(1920, 1080); }
    void ShowPicture(const QImage& picture) override { m_last = picture; }

private:
    QRect m_client;
    QImage m_last;
};

QSize PictureSize(int channel) {
    const RecordingSynthOptions options = BenchMinuteOptions(channel);
    return QSize(static_cast<int>(options.width), static_cast<int>(options.height));
}

// The reader of a channel's minute on disk.
struct ChannelReader {
    DiskFileIO file;
    AVIDec reader{&file};
    VideoFrame* frame = nullptr;

    ~ChannelReader() {
        FreeVideoFrame(frame);
        reader.Close();
    }
    bool Open(int channel) {
        const std::filesystem::path path = BenchRecording(channel);
        return !path.empty() && reader.Open(path.string(), true) == 0;
    }
    // The next picture as the outputs take it; false at the end.
    bool Next(_frame_t& out) {
        if (reader.ReadVideoFrame(&frame, 0) == nullptr) {
            return false;
        }
        out.data = frame->data;
        out.fsize = frame->size;
        out.ftype = AV_CODEC_ID_MJPEG;
        return true;
    }
};

std::vector<std::vector<uint8_t>> MinuteFrames(int channel) {
    std::vector<std::vector<uint8_t>> frames;
    ChannelReader source;
    _frame_t frame;
    if (source.Open(channel)) {
        while (source.Next(frame)) {
            frames.emplace_back(frame.data, frame.data + frame.fsize);
        }
    }
    return frames;
}

// The best repetition, as the peer's figure is the best of its runs.
double BestRepetition(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

// Pictures from memory, so the figure is the output's own.
void RenderMinute(benchmark::State& state, int channel, int32_t speedCode, QSize viewSize) {
    EnsureGuiApplication();
    const std::vector<std::vector<uint8_t>> frames = MinuteFrames(channel);
    if (frames.size() != kBenchMinuteFrames) {
        state.SkipWithError("the benchmark minute could not be made");
        return;
    }
    KVCtrl engine;
    BenchView view(viewSize);
    CVideoCtx video(&engine);
    if (!video.Init(&view)) {
        state.SkipWithError("the video output could not be made");
        return;
    }
    size_t next = 0;
    int64_t shown = 0;
    for (auto _ : state) {
        _frame_t frame;
        frame.data = const_cast<uint8_t*>(frames[next].data());
        frame.fsize = static_cast<uint32_t>(frames[next].size());
        frame.ftype = AV_CODEC_ID_MJPEG;
        frame.speed = speedCode;
        frame.index = static_cast<uint32_t>(next);
        shown += video.RenderFrame(&frame) == 0 ? 1 : 0;
        next = (next + 1) % frames.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] = benchmark::Counter(static_cast<double>(shown), benchmark::Counter::kIsRate);
}

// With the speed caption "X2" burned into every picture (speed 2), and at normal
// speed (no caption), into a view of the picture's size.
void BM_VideoOutput(benchmark::State& state) {
    const int channel = static_cast<int>(state.range(0));
    RenderMinute(state, channel, static_cast<int32_t>(state.range(1)), PictureSize(channel));
}
BENCHMARK(BM_VideoOutput)
    ->ArgNames({"channel", "speed"})
    ->Args({0, 2})
    ->Args({1, 2})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", BestRepetition)
    ->UseRealTime();

// The 1280x720 channel at normal speed into a 640x360 view, which the output
// decodes at half size.
void BM_VideoOutputSmallView(benchmark::State& state) {
    RenderMinute(state, static_cast<int>(state.range(0)), 1, QSize(640, 360));
}
BENCHMARK(BM_VideoOutputSmallView)
    ->ArgName("channel")
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("min", BestRepetition)
    ->UseRealTime();

// A seek shown: the clip opened from disk, the reader moved to a frame in the
// middle of the minute and that frame decoded, scaled and presented, as
// milliseconds to the first presented frame. The output exists already (it
// lives as long as the channel does).
void BM_SeekToFirstFrame(benchmark::State& state) {
    EnsureGuiApplication();
    const int channel = static_cast<int>(state.range(0));
    KVCtrl engine;
    BenchView view(PictureSize(channel));
    CVideoCtx video(&engine);
    if (BenchRecording(channel).empty() || !video.Init(&view)) {
        state.SkipWithError("the benchmark minute or the video output could not be made");
        return;
    }
    uint32_t target = kBenchMinuteFrames / 2;
    for (auto _ : state) {
        ChannelReader source;
        _frame_t frame;
        if (!source.Open(channel) || source.reader.SeekVideo(target) < 0 || !source.Next(frame) ||
            video.RenderFrame(&frame) != 0) {
            state.SkipWithError("seek failed");
            break;
        }
        target = (target + 337) % kBenchMinuteFrames;
    }
}
BENCHMARK(BM_SeekToFirstFrame)
    ->ArgName("channel")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Both channels' minute read from disk and shown through their video outputs,
// frame by frame in step, once; maxrss_MB is the process's peak resident memory
// after it (run alone: bench/run_benchmarks.sh filters for it).
void BM_TwoChannelMinute(benchmark::State& state) {
    EnsureGuiApplication();
    KVCtrl engine;
    std::array<std::unique_ptr<BenchView>, 2> views;
    std::array<std::unique_ptr<CVideoCtx>, 2> outputs;
    for (int channel = 0; channel < 2; ++channel) {
        views[static_cast<size_t>(channel)] = std::make_unique<BenchView>(PictureSize(channel));
        outputs[static_cast<size_t>(channel)] = std::make_unique<CVideoCtx>(&engine);
        if (BenchRecording(channel).empty() ||
            !outputs[static_cast<size_t>(channel)]->Init(views[static_cast<size_t>(channel)].get())) {
            state.SkipWithError("the benchmark minutes or the video outputs could not be made");
            return;
        }
    }
    int64_t shown = 0;
    for (auto _ : state) {
        std::array<ChannelReader, 2> sources;
        if (!sources[0].Open(0) || !sources[1].Open(1)) {
            state.SkipWithError("the benchmark minutes could not be opened");
            break;
        }
        bool more = true;
        while (more) {
            more = false;
            for (size_t channel = 0; channel < 2; ++channel) {
                _frame_t frame;
                if (sources[channel].Next(frame)) {
                    shown += outputs[channel]->RenderFrame(&frame) == 0 ? 1 : 0;
                    more = true;
                }
            }
        }
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["frames"] = static_cast<double>(shown) / static_cast<double>(state.iterations());
    state.counters["maxrss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_TwoChannelMinute)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
