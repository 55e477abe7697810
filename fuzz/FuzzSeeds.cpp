// Writes the fuzzers' starting inputs, made by the project's recording synthesiser,
// into <folder>/recording, /codecs, /card and /export.
#include "ImaTestSound.h"
#include "RecordingSynth.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A folder that can't be made is not reported by itself; it shows up as the file failing to open,
// which makes the result false.
bool WriteSeed(const fs::path& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
    std::error_code error;
    fs::create_directories(folder, error);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

void AppendPiece(std::vector<uint8_t>& out, const std::vector<uint8_t>& piece) {
    // Writes the form FuzzPieces::Next reads: a 16-bit length, low byte first, then the bytes.
    // 4096 bytes get the prefix 00 10. A longer piece is cut to 65535 bytes so that its length
    // fits the prefix.
    const size_t length = std::min<size_t>(piece.size(), 0xFFFF);
    out.push_back(static_cast<uint8_t>(length));
    out.push_back(static_cast<uint8_t>(length >> 8));
    out.insert(out.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(length));
}

// Small recordings of the kinds the reader meets.
std::vector<std::pair<std::string, std::vector<uint8_t>>> Recordings() {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> made;
    RecordingSynthOptions o;
    o.width = 32;
    o.height = 16;
    o.frameCount = 12;
    o.frameRate = 5;
    o.audioBlocksPerChunk = 1;
    o.gps = {SynthGpsFix(0, 35.5, 139.75, 40, 90), SynthGpsNoFix(5)};
    o.gsensor = {{0, 1, 2, 3}, {4, 5, 6, 7}};
    o.iq = {IqRecord{0, {7}}};
    o.userData = {{0, {'a', 'b', 'c'}}};
    made.emplace_back("indexed.avi", BuildRecording(o));
    made.emplace_back("recorder-form.avi", BuildRecording(o, false));
    // The options object is reused, so each variant must undo its change before the next is built,
    // or the change leaks into the later seeds.
    o.withIndex = false;
    made.emplace_back("unindexed.avi", BuildRecording(o));
    o.withIndex = true;
    o.ownContainerForm = true;
    // The counts per second add up to the frameCount of 12.
    o.framesPerSecond = {6, 4, 2};
    made.emplace_back("own-form.zeb", BuildRecording(o));
    o.ownContainerForm = false;
    o.framesPerSecond.clear();
    o.withAudio = false;
    made.emplace_back("no-sound.avi", BuildRecording(o));
    return made;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    const fs::path root(argv[1]);
    bool written = true;
    for (const auto& [name, bytes] : Recordings()) {
        // WriteSeed stands left of the && so that it still runs after an earlier failure;
        // `written` remembers that failure.
        written = WriteSeed(root / "recording", name, bytes) && written;
        written = WriteSeed(root / "export", name, bytes) && written;
    }

    // Card clips: the recording head and the three data blocks, then a sound chunk.
    CardClipSynthOptions clip;
    clip.main.width = 32;
    clip.main.height = 16;
    clip.main.frameCount = 10;
    clip.main.gps = {SynthGpsFix(0, 35.5, 139.75, 40, 90), SynthGpsFix(5, 35.6, 139.8, 41, 91)};
    clip.main.gsensor = {{0, 1, 2, 3}};
    clip.main.iq = {IqRecord{0, {7}}, IqRecord{3, {8}}};
    std::vector<SynthPiece> pieces = BuildCardClipPieces(clip);
    const uint64_t offsets[4] = {0, 0x7FE8000, 0x7FF0000, 0x7FF8000};
    // Laid out as the codec target takes it apart: four prefixed pieces in the order of its block
    // offsets, then the sound without a prefix, because that target reads it with Rest.
    std::vector<uint8_t> codecs;
    for (uint64_t offset : offsets) {
        // An offset with no piece still appends an empty one. Leaving it out would shift the later
        // blocks into the wrong places.
        std::vector<uint8_t> piece;
        for (const SynthPiece& p : pieces) {
            if (p.offset == offset) {
                piece = p.bytes;
            }
        }
        if (offset == 0 && piece.size() > 4096) {
            piece.resize(4096); // the head is what the readers look at
        }
        AppendPiece(codecs, piece);
    }
    const std::vector<uint8_t> sound = MakeImaAdpcmSecond(1);
    // Copies a fixed 1024 bytes, so the generated sound must be at least that long.
    codecs.insert(codecs.end(), sound.begin(), sound.begin() + 1024);
    written = WriteSeed(root / "codecs", "card-clip", codecs) && written;

    // Card patches: none, a clip-table entry, the first clip's header.
    written = WriteSeed(root / "card", "unchanged", {}) && written;
    written = WriteSeed(root / "card", "table-entry", {3, 0, 0, 4, 'P', 'I', 'C', 'T'}) && written;
    written = WriteSeed(root / "card", "clip-header", {4, 48, 0, 4, 0xFF, 0xFF, 0, 0}) && written;
    written = WriteSeed(root / "card", "boot-sector", {2, 11, 0, 2, 0, 4}) && written;
    // Exit code 1 means at least one seed could not be written, 2 a wrong command line.
    return written ? 0 : 1;
}
