// Writes a folder of one recording group for driving the built program by hand
// or by script: three play-list entries of ten seconds each, a main- and a
// sub-camera recording of 640 x 480 at 10 frames a second, every entry with a
// GPS track of its own (each further east) and acceleration with two impacts
// above the recording limit of 1.0 G.
//
// Usage: tbk_make_recording_folder FOLDER

#include "RecordingSynth.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr uint32_t kFrames = 100;
constexpr uint32_t kRate = 10;
constexpr int kEntries = 3;

// The sensor setting record: recording limits of 1.0 G on every axis.
std::vector<uint8_t> SettingRecord() {
    std::vector<uint8_t> record(80, ' ');
    const std::string text = "   GX0512 GY0512 GZ0512 GP1";
    std::memcpy(record.data(), text.data(), text.size());
    return record;
}

RecordingSynthOptions EntryClip(uint8_t channel, int entry) {
    RecordingSynthOptions clip = SynthGroupClip(channel, entry * 10, kFrames, kRate);
    clip.width = 640;
    clip.height = 480;
    clip.gps.clear();
    for (uint16_t frame = 0; frame < kFrames; frame += 10) {
        const double step = frame / 10.0;
        clip.gps.push_back(SynthGpsFix(frame, 35.68 + 0.001 * step, 139.70 + 0.02 * entry + 0.002 * step,
                                       30 + 4 * step, 60, 'C'));
    }
    clip.gsensorXyz = {0, 0, 0};
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        const bool impact = frame == 25 || frame == 70;
        const auto x = static_cast<int16_t>(impact ? 1000 : 40 + static_cast<int>(frame % 20));
        clip.gsensor.push_back({static_cast<uint16_t>(frame), x, -20, 30});
    }
    clip.userData = {{0, SettingRecord()}};
    return clip;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    for (int entry = 0; entry < kEntries; ++entry) {
        for (uint8_t channel : {uint8_t{0}, uint8_t{1}}) {
            const std::string name = std::string(channel == 0 ? "m" : "s") + std::to_string(entry) + ".avi";
            if (!WriteRecording(folder / name, EntryClip(channel, entry))) {
                std::fprintf(stderr, "%s: not written\n", (folder / name).c_str());
                return 1;
            }
        }
    }
    return 0;
}
