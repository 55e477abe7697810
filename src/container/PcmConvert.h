#pragma once

#include <cstddef>
#include <cstdint>

// Conversion between PCM and the recorder's mono IMA ADPCM, in whole blocks.
//
// An IMA ADPCM block of A bytes (A >= 4) holds an i16 first sample, the step index
// (byte 2; byte 3 is 0) and A - 4 data bytes of two 4-bit codes each, low nibble
// first: 2A - 7 samples. The recorder uses A = 256 (505 samples).

enum PcmConvertKind : int {
    PcmToIma = 0, // one-channel PCM samples (count) into IMA ADPCM blocks
    StereoPcmToIma =
        1,        // interleaved stereo PCM, count = samples of the two channels; only the left one is kept
    ImaToPcm = 2, // mono IMA ADPCM blocks, count = bytes -> PCM samples
    StereoImaToPcm = 3, // stereo IMA ADPCM blocks, count = bytes; left channel kept
};

constexpr int kImaBlockBytes = 256;
constexpr int kImaSamplesPerBlock = 505;
// Size of the WAVE header that encoding with the WAVE flag puts in front of the blocks.
constexpr size_t kImaWaveHeaderBytes = 48;

constexpr int ImaSamplesPerBlock(int blockAlign) {
    return 2 * blockAlign - 7;
}

// Bytes ConvertPcm produces for these arguments, including the WAVE header when
// encoding with the WAVE flag; 0 for an unknown kind or an unusable block align.
// When decoding with the WAVE flag this is an upper bound.
size_t ConvertPcmResultSize(int kind, size_t count, int blockAlign, bool sixteenBit, bool waveFile);

// Converts count samples (kinds 0, 1) or bytes (kinds 2, 3) from source into
// destination, which holds destinationBytes. Only whole blocks are converted; the
// rest of the input is ignored. sixteenBit and unsignedSamples describe the PCM side
// (source of kinds 0 and 1, result of kinds 2 and 3); 8-bit signed results are the
// high bytes of the samples. waveFile: encoding puts a WAVE header (of sampleRate) in
// front of the blocks, decoding to 16 bits starts behind the input's first "data"
// chunk header. The source is never changed.
//
// Returns the bytes produced (without the WAVE header); 0 for an unknown kind or when
// there is no whole block (the destination then stays untouched); -1 when the block
// align does not fit the kind or the destination is too small (nothing written).
int64_t ConvertPcm(const void* source, void* destination, size_t destinationBytes, int kind, size_t count,
                   int blockAlign, bool sixteenBit, bool unsignedSamples, bool waveFile, uint32_t sampleRate);
