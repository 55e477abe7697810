#include "AVIDec.h"
#include "BenchInputs.h"
#include "DiskFileIO.h"
#include "MemoryFileIO.h"
#include "RecordingSynth.h"

#include <benchmark/benchmark.h>

// One minute of a recorder file at 30 frames per second, read whole: pictures and sound.
static void BM_ReadRecording(benchmark::State& state) {
    RecordingSynthOptions options;
    options.frameCount = 1800;
    options.withIndex = state.range(0) != 0;
    const std::vector<uint8_t> bytes = BuildRecording(options);
    for (auto _ : state) {
        MemoryFileIO file(bytes);
        AVIDec reader(&file);
        reader.Open("bench", true);
        VideoFrame* frame = nullptr;
        while (reader.ReadVideoFrame(&frame, 0) != nullptr) {
        }
        FreeVideoFrame(frame);
        AudioFrame* audio = nullptr;
        while (reader.ReadAudioFrame(&audio) != nullptr) {
        }
        FreeAudioFrame(audio);
        reader.Close();
    }
    state.SetItemsProcessed(state.iterations() * options.frameCount);
}
BENCHMARK(BM_ReadRecording)->Arg(1)->Arg(0);

// A channel's minute read whole from its file on disk (in the page cache after
// the first round), as MB/s of the file: bench/run_benchmarks.sh sets it beside
// ffprobe -count_packets and ffmpeg -c copy on the same file.
static void BM_ReadRecordingFile(benchmark::State& state) {
    const std::filesystem::path path = BenchRecording(static_cast<int>(state.range(0)));
    std::error_code error;
    const auto bytes = static_cast<int64_t>(std::filesystem::file_size(path, error));
    if (path.empty() || error) {
        state.SkipWithError("the recording could not be made");
        return;
    }
    int64_t frames = 0;
    for (auto _ : state) {
        DiskFileIO file;
        AVIDec reader(&file);
        if (reader.Open(path.string(), true) != 0) {
            state.SkipWithError("the recording could not be opened");
            break;
        }
        VideoFrame* frame = nullptr;
        while (reader.ReadVideoFrame(&frame, 0) != nullptr) {
            ++frames;
        }
        FreeVideoFrame(frame);
        AudioFrame* audio = nullptr;
        while (reader.ReadAudioFrame(&audio) != nullptr) {
        }
        FreeAudioFrame(audio);
        reader.Close();
    }
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["MBps"] = benchmark::Counter(static_cast<double>(state.iterations() * bytes) / 1e6,
                                                benchmark::Counter::kIsRate);
    state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ReadRecordingFile)
    ->ArgName("channel")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Seeking to frames spread over the minute.
static void BM_SeekVideo(benchmark::State& state) {
    RecordingSynthOptions options;
    options.frameCount = 1800;
    MemoryFileIO file(BuildRecording(options));
    AVIDec reader(&file);
    reader.Open("bench", true);
    uint32_t target = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(reader.SeekVideo(target));
        target = (target + 337) % options.frameCount;
    }
    reader.Close();
}
BENCHMARK(BM_SeekVideo);
