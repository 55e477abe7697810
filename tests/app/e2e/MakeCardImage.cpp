// Writes a card image in the recorder's layout with one group of two clips,
// each with a main- and a sub-camera recording of 640 x 480 at 10 frames a
// second, for the test that drives the built program.
//
// Usage: tbk_make_card_image IMAGE

#include "CardImage.h"
#include "RecordingSynth.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s IMAGE\n", argv[0]);
        return 2;
    }
    constexpr uint32_t kFrames = 100;
    constexpr uint32_t kRate = 10;
    constexpr uint32_t kSubRecordingOffset = 0x4000000;
    CardImageOptions options;
    options.clipCount = 4;
    for (uint32_t number = 1; number <= 2; ++number) {
        const int seconds = static_cast<int>(number - 1) * 10;
        const auto recording = [seconds](uint8_t channel) {
            RecordingSynthOptions synth = SynthGroupClip(channel, seconds, kFrames, kRate);
            synth.width = 640;
            synth.height = 480;
            return synth;
        };
        CardClipSynthOptions content{recording(0), recording(1)};
        // The sub camera's recording follows the main one's in the same card file.
        content.main.camera = kCameraMainWithSub;
        content.main.subRecordingOffset = kSubRecordingOffset;
        CardImageClip clip;
        clip.number = number;
        clip.writer = SynthCardClipWriter(content);
        options.clips.push_back(clip);
    }
    std::string error;
    if (!WriteCardImage(argv[1], options, nullptr, &error)) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}
