#pragma once

#include <cstdint>

// Video format ids, taken from the stream's handler code or, when that is zero,
// from its bits per pixel.
enum VideoFormatId : uint32_t {
    kVideoFormatNone = 0,
    kVideoFormatRgb555 = 3, // 15-bit RGB, little-endian
    kVideoFormatBgr24 = 7,
    kVideoFormatMjpeg = 16,
    kVideoFormatJpeg = 17, // never derived by the reader; the writer accepts it
    kVideoFormatH264 = 19,
};

// Audio format ids. The recorder's IMA ADPCM mono sound reports kAudioFormat8Mono;
// its consumers tell ADPCM from the stream's wave format.
enum AudioFormatId : uint32_t {
    kAudioFormatNone = 0,
    kAudioFormat8Mono = 1,
    kAudioFormat8Stereo = 2,
    kAudioFormat16Mono = 3,
    kAudioFormat16Stereo = 4,
    kAudioFormat16MonoBigEndian = 5,
    kAudioFormat16StereoBigEndian = 6,
    kAudioFormatMp3 = 7,
};

struct VideoFormat {
    uint32_t formatId;
    uint32_t width;
    uint32_t height;
    uint32_t bytesPerLine; // 0 for compressed formats
};
static_assert(sizeof(VideoFormat) == 16);

struct AudioFormat {
    uint32_t formatId;
    uint32_t sampleRate;
};
static_assert(sizeof(AudioFormat) == 8);
