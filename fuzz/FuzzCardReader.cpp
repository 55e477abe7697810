// The card reader over a card image in the recorder's layout whose boot sectors,
// clip table and first clip the fuzzer rewrites: the card is loaded, its clip list
// read, and each listed clip opened and read with its recorder data.
#include "CardImage.h"
#include "CardLayout.h"
#include "FuzzInput.h"
#include "QDiskSystem.h"
#include "RecordingSynth.h"
#include "recorder/KVCardAVICodec.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

struct BaseCard {
    std::filesystem::path path;
    std::vector<uint64_t> regions; // where the fuzzer's patches go
};

// A card with two synthesised clips, made once per process.
const BaseCard& Card() {
    static const BaseCard card = [] {
        BaseCard made;
        made.path = FuzzScratchPath("-card.img");
        CardImageOptions options;
        options.clipCount = 4;
        for (uint32_t n = 1; n <= 2; ++n) {
            CardClipSynthOptions content;
            content.main.frameCount = 20;
            content.main.frameRate = 10;
            content.main.gps = {SynthGpsFix(0, 35.5, 139.75, 40, 90), SynthGpsNoFix(10)};
            content.main.gsensor = {{0, 1, 2, 3}};
            CardImageClip clip;
            clip.number = n;
            clip.writer = SynthCardClipWriter(content);
            options.clips.push_back(std::move(clip));
        }
        card::KvfsLayout layout{};
        std::string error;
        if (!WriteCardImage(made.path, options, &layout, &error)) {
            std::fprintf(stderr, "card image: %s\n", error.c_str());
            std::abort();
        }
        made.regions = {0, 2048, card::kPartition2Offset, layout.RootClusterAddress(),
                        CardImageClipAddress(layout, 1)};
        return made;
    }();
    return card;
}

// Each patch: region (u8), offset in it (u16), length (u8), the bytes.
struct Patch {
    uint64_t offset;
    std::vector<uint8_t> bytes;
};

std::vector<Patch> PatchesOf(const uint8_t* data, size_t size, const std::vector<uint64_t>& regions) {
    std::vector<Patch> patches;
    size_t at = 0;
    while (at + 4 <= size && patches.size() < 64) {
        const uint64_t base = regions[data[at] % regions.size()];
        const uint64_t offset = base + (size_t{data[at + 1]} | size_t{data[at + 2]} << 8);
        const size_t length = std::min<size_t>(data[at + 3], size - at - 4);
        patches.push_back({offset, std::vector<uint8_t>(data + at + 4, data + at + 4 + length)});
        at += 4 + length;
    }
    return patches;
}

void ReadCard(const std::string& path) {
    QDiskSystem reader;
    if (reader.Init(path) != 0) {
        return;
    }
    std::vector<std::string> names;
    for (const DirFileEntry& entry : reader.GetFileEntries()) {
        names.emplace_back(entry.name, entry.name + sizeof entry.name);
    }
    for (const std::string& name : names) {
        KVCardAVICodec clip(&reader);
        if (clip.AVIDec::Open(name, true) != 0) {
            continue;
        }
        VideoFrame* video = nullptr;
        for (int i = 0; i < 100 && clip.ReadVideoFrame(&video, 0) != nullptr; ++i) {
        }
        FreeVideoFrame(video);
        ReadRecorderData(clip);
        clip.AVIDec::Close();
    }
    reader.CloseAll();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const BaseCard& card = Card();
    const std::vector<Patch> patches = PatchesOf(data, size, card.regions);
    std::vector<Patch> originals;
    for (const Patch& patch : patches) {
        originals.push_back({patch.offset, ReadImage(card.path, patch.offset, patch.bytes.size())});
        PatchImage(card.path, patch.offset, patch.bytes);
    }
    ReadCard(card.path.string());
    for (size_t i = originals.size(); i-- > 0;) {
        PatchImage(card.path, originals[i].offset, originals[i].bytes);
    }
    return 0;
}
