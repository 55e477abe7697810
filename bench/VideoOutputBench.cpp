#include "CVideoCtx.h"
#include "KVCtrl.h"
#include "SynthClipFrames.h"
#include "VideoView.h"

#include <QGuiApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

// Decode, speed caption, scale and present of a recorded clip through one
// channel's video output, in a view of the picture's size, as frames a second:
// with the speed caption "X2" burned into every picture, and at normal speed
// (no caption).
// With TBK_BENCH_CLIP_DIR set, the clip is also written there as clip-WxH.avi
// (bench/compare_decode.sh runs ffmpeg on it).

namespace {

constexpr uint32_t kClipFrames = 300;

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

void EnsureGuiApplication() {
    static int argc = 1;
    static char name[] = "tbk_videooutput_bench";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static QGuiApplication app(argc, argv);
    }
}

std::filesystem::path ClipPath(uint32_t width, uint32_t height) {
    const char* folder = std::getenv("TBK_BENCH_CLIP_DIR");
    if (folder == nullptr || *folder == '\0') {
        return {};
    }
    return std::filesystem::path(folder) /
           ("clip-" + std::to_string(width) + "x" + std::to_string(height) + ".avi");
}

void BM_VideoOutput(benchmark::State& state) {
    EnsureGuiApplication();
    const auto width = static_cast<uint32_t>(state.range(0));
    const auto height = static_cast<uint32_t>(state.range(1));
    std::vector<std::vector<uint8_t>> frames =
        SynthClipFrames(width, height, kClipFrames, ClipPath(width, height));
    if (frames.size() != kClipFrames) {
        state.SkipWithError("the synthetic clip could not be made");
        return;
    }
    KVCtrl engine;
    engine.SetSpeedCode(static_cast<int32_t>(state.range(2)));
    BenchView view(QSize(static_cast<int>(width), static_cast<int>(height)));
    CVideoCtx video(&engine);
    if (!video.Init(&view)) {
        state.SkipWithError("the video output could not be made");
        return;
    }
    size_t next = 0;
    int64_t shown = 0;
    for (auto _ : state) {
        _frame_t frame;
        frame.data = frames[next].data();
        frame.fsize = static_cast<uint32_t>(frames[next].size());
        frame.ftype = AV_CODEC_ID_MJPEG;
        frame.index = static_cast<uint32_t>(next);
        shown += video.RenderFrame(&frame) == 0 ? 1 : 0;
        next = (next + 1) % frames.size();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["fps"] = benchmark::Counter(static_cast<double>(shown), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_VideoOutput)
    ->ArgNames({"width", "height", "speed"})
    ->Args({640, 480, 2})
    ->Args({1280, 720, 2})
    ->Args({640, 480, 1})
    ->Args({1280, 720, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
