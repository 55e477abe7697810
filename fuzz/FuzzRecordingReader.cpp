// The recording reader over a fuzzed recording file: headers, index, every frame and
// sound chunk, seeks, chunks by number, and the recorder data behind the RIFF chunk.
#include "FuzzInput.h"
#include "recorder/KVAVICodec.h"

#include <cstdlib>

namespace {

// Each loop ends at the first null result or after 4000 rounds, which bounds the time spent on one
// input. The same frame pointer goes into every round and is freed once afterwards.
void ReadEverything(KVAVICodec& reader) {
    VideoFrame* video = nullptr;
    // Every seventh call, at i = 6, 13, 20 and so on, passes 2 instead of 0.
    for (int i = 0; i < 4000 && reader.ReadVideoFrame(&video, i % 7 == 6 ? 2 : 0) != nullptr; ++i) {
    }
    FreeVideoFrame(video);
    AudioFrame* audio = nullptr;
    for (int i = 0; i < 4000 && reader.ReadAudioFrame(&audio) != nullptr; ++i) {
    }
    FreeAudioFrame(audio);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path path = FuzzScratchPath("-reader.avi");
    if (!WriteFuzzFile(path, data, size)) {
        return 0;
    }
    KVAVICodec reader;
    if (reader.AVIDec::Open(path.string(), true) != 0) {
        return 0;
    }
    ReadEverything(reader);
    const uint32_t frames = reader.GetFrameCount();
    reader.SeekVideo(frames / 2);
    // Reads again from the middle, so the reader also runs from a position reached by a seek.
    ReadEverything(reader);
    // Without the test, a count of zero would wrap to the largest uint32_t.
    reader.SeekVideo(frames > 0 ? frames - 1 : 0);
    AviChunk* chunk = nullptr;
    for (int i = 0; i < 4000 && reader.ReadNextChunk(&chunk) != nullptr; ++i) {
    }
    const AviContext* context = reader.GetAviContext();
    for (uint32_t i = 0; context != nullptr && i < context->IndexCount() && i < 4000; ++i) {
        reader.ReadChunkDataByIndex(&chunk, i);
    }
    // Both chunk loops share this one chunk, so it is freed only after the second.
    reader.FreeChunk(chunk);

    ReadRecorderData(reader);
    uint32_t* index = nullptr;
    uint8_t* userData = nullptr;
    uint32_t indexBytes = 0;
    uint32_t dataBytes = 0;
    // The two arrays are this function's to delete when the load succeeds.
    if (reader.LoadUserDataBlocks(&index, &indexBytes, &userData, &dataBytes) >= 0) {
        delete[] index;
        delete[] userData;
    }
    reader.AVIDec::Close();
    return 0;
}
