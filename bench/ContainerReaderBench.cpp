#include "AVIDec.h"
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
