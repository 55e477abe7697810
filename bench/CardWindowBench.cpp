#include "BenchInputs.h"
#include "CardImage.h"
#include "CardStatus.h"
#include "QDiskSystem.h"

#include <benchmark/benchmark.h>

// Reads a card clip as the container reader does: an 8-byte chunk header, then
// a payload, over and over. The sector cache serves the headers.
static void BM_CardWindowChunkWalk(benchmark::State& state) {
    ScratchFile image("bench-card-window");
    CardImageOptions options;
    options.clipCount = 1;
    if (!WriteCardImage(image.path(), options)) {
        state.SkipWithError("card image");
        return;
    }
    QDiskSystem reader;
    QDiskFileIO clip(&reader);
    if (reader.Init(image.string()) != kCardOk || !clip.Open("PICT0001", "rb")) {
        state.SkipWithError("card reader");
        return;
    }
    const auto payload = static_cast<size_t>(state.range(0));
    std::vector<uint8_t> header(8);
    std::vector<uint8_t> data(payload);
    constexpr int64_t kSpan = 16 << 20;
    int64_t position = 0;
    for (auto _ : state) {
        if (position + 8 + static_cast<int64_t>(payload) > kSpan) {
            position = 0;
        }
        clip.Seek(position, SeekOrigin::Begin);
        benchmark::DoNotOptimize(clip.Read(header.data(), header.size()));
        benchmark::DoNotOptimize(clip.Read(data.data(), data.size()));
        position += 8 + static_cast<int64_t>(payload);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(8 + payload));
}
BENCHMARK(BM_CardWindowChunkWalk)->Arg(16)->Arg(4000)->Arg(60000);

// Opening a card image of 256 clips and listing its entries, as the program does
// when a card comes in: MBR, boot sectors, layout check, clip table and lock map.
static void BM_OpenCardAndList(benchmark::State& state) {
    const std::filesystem::path image = BenchCardImage();
    if (image.empty()) {
        state.SkipWithError("card image");
        return;
    }
    size_t listed = 0;
    for (auto _ : state) {
        QDiskSystem reader;
        if (reader.Init(image.string()) != kCardOk) {
            state.SkipWithError("card reader");
            break;
        }
        for (const DirFileEntry& entry : reader.GetFileEntries()) {
            benchmark::DoNotOptimize(entry.name[0]);
            ++listed;
        }
        state.PauseTiming(); // closing ends the watch thread: not part of opening
        reader.CloseAll();
        state.ResumeTiming();
    }
    state.counters["entries"] = static_cast<double>(listed) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_OpenCardAndList)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();
