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
