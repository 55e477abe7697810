#include "CardImage.h"
#include "CardStatus.h"
#include "GroupExport.h"
#include "OutsideTool.h"
#include "QDiskSystem.h"
#include "RecordingSynth.h"

#include <benchmark/benchmark.h>
#include <filesystem>

namespace {

constexpr uint32_t kClips = 2;
constexpr uint32_t kFramesPerClip = 60;

class BenchPlayList : public CardJobPlayList {
public:
    uint32_t EntryCount() const override { return kClips; }
    bool GetClip(uint32_t entry, int channel, CardJobClip& clip) const override {
        char name[16];
        std::snprintf(name, sizeof name, "PICT%04u", entry + 1);
        clip.path = name;
        clip.frameRate = 30;
        return channel == 0 && entry < kClips;
    }
    void SetFrameCount(uint32_t, int, uint32_t) override {}
    bool HasFirstPlayer() const override { return true; }
    bool ReadGpsRecords(uint32_t, std::vector<uint8_t>&) override { return false; }
};

// Exports two 720 x 240 card clips: copied into the own container (argument 1)
// or re-encoded to full-height AVI (argument 0). Items are video frames.
void BM_GroupExport(benchmark::State& state) {
    const bool ownContainer = state.range(0) == 1;
    ScratchFile image("bench-group-export");
    CardImageOptions options;
    options.clipCount = kClips;
    CardClipSynthOptions content;
    content.main.width = 720;
    content.main.height = 240;
    content.main.frameCount = kFramesPerClip;
    content.main.audioBlocksPerChunk = 32;
    for (uint32_t n = 1; n <= kClips; ++n) {
        CardImageClip clip;
        clip.number = n;
        clip.writer = [content](const CardImageFile& file, uint64_t address) {
            for (const SynthPiece& piece : BuildCardClipPieces(content)) {
                if (!file.WriteAt(address + piece.offset, piece.bytes.data(), piece.bytes.size())) {
                    return false;
                }
            }
            return true;
        };
        options.clips.push_back(std::move(clip));
    }
    QDiskSystem reader;
    if (!WriteCardImage(image.path(), options) || reader.Init(image.string()) != kCardOk) {
        state.SkipWithError("card image");
        return;
    }
    for (DirFileEntry& entry : reader.GetFileEntries()) {
        entry.windowSize = static_cast<uint32_t>(kCardClipSize);
    }
    const std::filesystem::path folder = UniqueTempPath("bench-group-export");
    std::filesystem::create_directories(folder);
    GroupJobRecord record{};
    record.clipCount = kClips;
    const std::string base = (folder / "F").string();
    for (size_t i = 0; i < base.size() && i + 1 < 254; ++i) {
        record.outputPath[i] = static_cast<char16_t>(base[i]);
    }
    BenchPlayList playList;
    for (auto _ : state) {
        GroupExportSetup setup;
        setup.playList = &playList;
        setup.cardReader = &reader;
        setup.ownContainer = ownContainer;
        GroupExport exporter(setup);
        if (!exporter.Run(&record, 1)) {
            state.SkipWithError("export failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kClips * kFramesPerClip);
    reader.CloseAll();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_GroupExport)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace
