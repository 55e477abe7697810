// The recorder data codecs over a fuzzed card clip (its recording head and its three
// data blocks), and the IMA ADPCM decoder over fuzzed sound chunks.
#include "AviFormat.h"
#include "ExportSound.h"
#include "FuzzInput.h"
#include "PcmConvert.h"
#include "recorder/CardClipData.h"

#include <algorithm>
#include <vector>

namespace {

constexpr uint64_t kClipBytes = 0x8000000;
// The blocks lie 0x8000 apart and the last one ends exactly at kClipBytes. The seed writer uses
// the same offsets in the same order, so change both together.
constexpr uint64_t kBlockOffsets[3] = {0x7FE8000, 0x7FF0000, 0x7FF8000}; // image data, G-sensor, GPS

void DecodeSound(const std::vector<uint8_t>& sound) {
    std::vector<uint8_t> pcm;
    DecodeSoundChunk(sound.data(), static_cast<uint32_t>(sound.size()), pcm);
    // The trailer reader gets no size, so a chunk under six bytes is passed as null.
    SoundChunkTrailer(sound.size() >= 6 ? sound.data() : nullptr);
    for (int kind : {ImaToPcm, StereoImaToPcm}) {
        const size_t room = ConvertPcmResultSize(kind, sound.size(), kImaBlockBytes, true, false);
        // One buffer serves both flag combinations, with 16 bytes beyond the size computed for the
        // first.
        std::vector<uint8_t> out(room + 16);
        ConvertPcm(sound.data(), out.data(), out.size(), kind, sound.size(), kImaBlockBytes, true, false,
                   false, 0);
        ConvertPcm(sound.data(), out.data(), out.size(), kind, sound.size(), kImaBlockBytes, false, true,
                   false, 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzPieces input(data, size);
    std::vector<PieceFileIO::Piece> pieces;
    // The input order is head, image data, G-sensor, GPS. An empty piece still takes its place and
    // leaves that block all zero.
    pieces.push_back({0, input.Next()});
    for (uint64_t offset : kBlockOffsets) {
        pieces.push_back({offset, input.Next()});
    }
    PieceFileIO clip(kClipBytes, std::move(pieces));

    for (char kind : {kCardGps, kCardGSensor, kCardIq}) {
        uint8_t* buffer = nullptr;
        const uint32_t first = ReadCardDataBlock(clip, 0, &buffer, 0, kind, 0);
        // The second call gets the buffer and the result of the first, so it runs with a buffer
        // already in use. One delete[] after both frees what they leave.
        ReadCardDataBlock(clip, 0, &buffer, first, kind, 37);
        delete[] buffer;
    }
    uint8_t header[16] = {};
    ReadCardGSensorHeader(clip, header);
    ReadCardIqHeader(clip, 0, header);
    uint8_t block[136] = {};
    ReadCardClipInfoBlock(clip, block);
    ClipInfoHeader info{};
    BuildCardClipInfoHeader(clip, info);

    // Sound chunks of the recorder hold at most 32 blocks.
    std::vector<uint8_t> sound = input.Rest();
    sound.resize(std::min<size_t>(sound.size(), 32 * kImaBlockBytes));
    DecodeSound(sound);
    return 0;
}
