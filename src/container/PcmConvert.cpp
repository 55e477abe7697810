/*
 * Converts between PCM samples and blocks of 4-bit IMA ADPCM, in both directions and with mono
 * output; of stereo input only the left channel is used. ConvertPcm checks kind, block align and
 * room first, then brings the input to a mono form and hands it to Encode or Decode. Both work
 * through the same table of code steps, so the encoder's predictor follows what a decoder will
 * compute. Only whole blocks are converted, and samples or bytes left over at the end are dropped.
 * ConvertPcmResultSize gives the room a caller needs.
 */
#include "PcmConvert.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

// The standard IMA step sizes. Encoder and decoder must use identical values, or the predictor
// drifts further from the sound with each code.
constexpr int kStepTable[89] = {
    7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
    31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
    130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
    544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
    2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
    9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// Bit 3 of a code is only the sign, so both halves are equal. Codes with a small magnitude shrink
// the step slowly, large ones widen it quickly.
constexpr int kIndexAdjust[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

constexpr int kMaxStepIndex = 88;
// The WAVE header's block align is 16 bits wide; larger blocks are no IMA ADPCM of ours.
constexpr int kMaxBlockAlign = 0xFFFF;

// The predictor stays within the signed 16-bit range and the index within 0..88, which the table
// look-ups rely on.
struct ImaState {
    int predictor = 0;
    int index = 0;
};

// What a code does at a step index: the difference it adds to the predictor and
// the step index it leads to.
struct CodeStep {
    int32_t difference;
    int32_t nextIndex;
};
using CodeSteps = std::array<std::array<CodeStep, 16>, kMaxStepIndex + 1>;

// A code's low three bits add the step, its half and its quarter to a fixed eighth. At index 0 the
// step is 7, so code 7 gives 0 + 1 + 3 + 7 = 11 and leads to index 8; code 15 gives -11 and the
// same index. Each part is shifted separately, so its rounding is part of the format.
constexpr CodeSteps MakeCodeSteps() {
    CodeSteps steps{};
    for (int index = 0; index <= kMaxStepIndex; ++index) {
        const int step = kStepTable[index];
        for (int code = 0; code < 16; ++code) {
            int difference = step >> 3;
            if ((code & 1) != 0) {
                difference += step >> 2;
            }
            if ((code & 2) != 0) {
                difference += step >> 1;
            }
            if ((code & 4) != 0) {
                difference += step;
            }
            if ((code & 8) != 0) {
                difference = -difference;
            }
            steps[index][code] = {difference, std::clamp(index + kIndexAdjust[code], 0, kMaxStepIndex)};
        }
    }
    return steps;
}

// Worked out once: a nibble is then one look-up and one clamp, which the copy
// export pays for every sample of the sound it converts.
constexpr CodeSteps kCodeSteps = MakeCodeSteps();

int16_t DecodeCode(ImaState& state, int code) {
    const CodeStep& step = kCodeSteps[state.index][code];
    state.predictor = std::clamp(state.predictor + step.difference, -32768, 32767);
    state.index = step.nextIndex;
    return static_cast<int16_t>(state.predictor);
}

// Picks the code by taking step, half step and quarter step off the difference in turn. With
// predictor 0 and index 0 (step 7), sample 10 sets bit 4 and leaves 3, sets bit 2 and leaves 0, so
// the code is 6.
int EncodeSample(ImaState& state, int sample) {
    int difference = sample - state.predictor;
    int code = 0;
    if (difference < 0) {
        code = 8;
        difference = -difference;
    }
    const int step = kStepTable[state.index];
    if (difference >= step) {
        code |= 4;
        difference -= step;
    }
    if (difference >= step / 2) {
        code |= 2;
        difference -= step / 2;
    }
    if (difference >= step / 4) {
        code |= 1;
    }
    // Moves the state by the decoded value, not the true sample, so rounding errors do not add up.
    // In the example above the predictor becomes 10 and the index 6.
    DecodeCode(state, code);
    return code;
}

void PutLe16(uint8_t* out, uint32_t value) {
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

void PutLe32(uint8_t* out, uint32_t value) {
    PutLe16(out, value);
    PutLe16(out + 2, value >> 16);
}

int16_t GetLe16(const uint8_t* in) {
    return static_cast<int16_t>(static_cast<uint16_t>(in[0] | (in[1] << 8)));
}

bool IsEncodeKind(int kind) {
    return kind == PcmToIma || kind == StereoPcmToIma;
}

bool IsDecodeKind(int kind) {
    return kind == ImaToPcm || kind == StereoImaToPcm;
}

bool BlockAlignFits(int kind, int blockAlign) {
    // Four bytes are the block header alone, which holds one sample. Encode subtracts 4 from the
    // block align as an unsigned number and would wrap below that.
    if (blockAlign < 4 || blockAlign > kMaxBlockAlign) {
        return false;
    }
    // A stereo block is a 4-byte header per channel, then 4-byte groups taking turns.
    return kind != StereoImaToPcm || (blockAlign >= 8 && blockAlign % 8 == 0);
}

// The mono view of the input: block align and count after the left channel is taken.
struct MonoShape {
    int blockAlign;
    size_t count;
};

// Stereo PCM halves only the count, since the block align describes the mono output. Stereo ADPCM
// halves both, because there the block align describes the input.
MonoShape MonoShapeOf(int kind, size_t count, int blockAlign) {
    if (kind == StereoPcmToIma || kind == StereoImaToPcm) {
        return {kind == StereoImaToPcm ? blockAlign / 2 : blockAlign, count / 2};
    }
    return {blockAlign, count};
}

// The count means samples when encoding (both channels together for stereo) and bytes when
// decoding. With 256-byte blocks of 505 samples, 1500 mono samples make 2 blocks or 512 bytes;
// decoding those 512 bytes gives 1010 samples, 2020 bytes at 16 bits.
size_t ResultBytes(int kind, size_t count, int blockAlign, bool sixteenBit) {
    const MonoShape mono = MonoShapeOf(kind, count, blockAlign);
    const size_t samplesPerBlock = static_cast<size_t>(ImaSamplesPerBlock(mono.blockAlign));
    if (IsEncodeKind(kind)) {
        return mono.count / samplesPerBlock * static_cast<size_t>(mono.blockAlign);
    }
    const size_t blocks = mono.count / static_cast<size_t>(mono.blockAlign);
    return blocks * samplesPerBlock * (sixteenBit ? 2 : 1);
}

// Signed 16-bit mono samples of the PCM source (left channel for stereo).
std::vector<int16_t> SignedMonoSamples(const uint8_t* source, size_t count, bool stereo, bool sixteenBit,
                                       bool unsignedSamples) {
    const size_t stride = stereo ? 2 : 1;
    std::vector<int16_t> samples(count / stride);
    for (size_t i = 0; i < samples.size(); ++i) {
        const size_t at = i * stride;
        int value = 0;
        if (sixteenBit) {
            value = GetLe16(source + 2 * at);
            if (unsignedSamples) {
                // Moves the zero level from 32768 to 0: a stored 0 becomes -32768, a stored 32768
                // becomes 0.
                value = static_cast<int16_t>(static_cast<uint16_t>(value + 32768));
            }
        } else if (unsignedSamples) {
            // Silence is 128 here, and the result spans -32768 (from 0) to 32512 (from 255).
            value = (source[at] - 128) * 256;
        } else {
            value = static_cast<int8_t>(source[at]) * 256;
        }
        samples[i] = static_cast<int16_t>(value);
    }
    return samples;
}

void WriteWaveHeader(uint8_t* out, size_t dataBytes, int blockAlign, uint32_t sampleRate) {
    const auto samplesPerBlock = static_cast<uint32_t>(ImaSamplesPerBlock(blockAlign));
    // The product is taken in 64 bits because it can exceed 32. At 8000 Hz, 256-byte blocks give
    // 2048000 / 505 = 4055.
    const auto bytesPerSecond =
        static_cast<uint32_t>(static_cast<uint64_t>(blockAlign) * sampleRate / samplesPerBlock);
    std::memcpy(out, "RIFF", 4);
    // The header takes 48 bytes, and the RIFF size leaves out its own first 8.
    PutLe32(out + 4, static_cast<uint32_t>(40 + dataBytes));
    std::memcpy(out + 8, "WAVEfmt ", 8);
    PutLe32(out + 16, 20);
    PutLe16(out + 20, 0x11);
    PutLe16(out + 22, 1);
    PutLe32(out + 24, sampleRate);
    PutLe32(out + 28, bytesPerSecond);
    PutLe16(out + 32, static_cast<uint32_t>(blockAlign));
    PutLe16(out + 34, 4);
    PutLe16(out + 36, 2);
    PutLe16(out + 38, samplesPerBlock);
    std::memcpy(out + 40, "data", 4);
    PutLe32(out + 44, static_cast<uint32_t>(dataBytes));
}

void Encode(const std::vector<int16_t>& samples, int blockAlign, uint8_t* out) {
    const auto samplesPerBlock = static_cast<size_t>(ImaSamplesPerBlock(blockAlign));
    const size_t blocks = samples.size() / samplesPerBlock;
    ImaState state; // the step index carries over from block to block
    for (size_t block = 0; block < blocks; ++block) {
        const int16_t* in = samples.data() + block * samplesPerBlock;
        uint8_t* header = out + block * static_cast<size_t>(blockAlign);
        // The first sample goes into the header uncoded, which clears any error of the previous
        // block. Predictor and index are stored before the block's first code, so each block can
        // be decoded by itself.
        state.predictor = in[0];
        PutLe16(header, static_cast<uint16_t>(in[0]));
        header[2] = static_cast<uint8_t>(state.index);
        header[3] = 0;
        for (size_t byte = 0; byte < static_cast<size_t>(blockAlign) - 4; ++byte) {
            // The earlier sample belongs in the low nibble, and it must be encoded first because
            // both calls advance the same state.
            const int low = EncodeSample(state, in[1 + 2 * byte]);
            const int high = EncodeSample(state, in[2 + 2 * byte]);
            header[4 + byte] = static_cast<uint8_t>(low | (high << 4));
        }
    }
}

void PutSample(uint8_t*& out, int16_t sample, bool sixteenBit, bool unsignedSamples) {
    // The shift to 0..65535 serves the unsigned forms: sample 0 becomes 32768, or 128 at 8 bits.
    // Signed 8-bit output keeps the high byte of the sample.
    const int biased = sample + 32768;
    if (sixteenBit) {
        PutLe16(out, static_cast<uint32_t>(unsignedSamples ? biased : static_cast<uint16_t>(sample)));
        out += 2;
    } else {
        *out++ = static_cast<uint8_t>(unsignedSamples ? biased / 256 : (static_cast<uint16_t>(sample) >> 8));
    }
}

void Decode(const uint8_t* in, size_t blocks, int blockAlign, bool sixteenBit, bool unsignedSamples,
            uint8_t* out) {
    for (size_t block = 0; block < blocks; ++block) {
        const uint8_t* header = in + block * static_cast<size_t>(blockAlign);
        ImaState state;
        state.predictor = GetLe16(header);
        // Reads the index together with the byte behind it as one signed number. The clamp keeps a
        // damaged header from indexing outside the step table.
        state.index = std::clamp<int>(GetLe16(header + 2), 0, kMaxStepIndex);
        PutSample(out, static_cast<int16_t>(state.predictor), sixteenBit, unsignedSamples);
        for (size_t byte = 4; byte < static_cast<size_t>(blockAlign); ++byte) {
            PutSample(out, DecodeCode(state, header[byte] & 0x0F), sixteenBit, unsignedSamples);
            PutSample(out, DecodeCode(state, header[byte] >> 4), sixteenBit, unsignedSamples);
        }
    }
}

// What follows the first "data" chunk header; an empty range if there is no such header.
void CutToWaveData(const uint8_t*& in, size_t& count) {
    // Goes byte by byte and needs room for the code and its size field. In a file with the header
    // from WriteWaveHeader the code is found at 40, so the sound starts at 48.
    for (size_t at = 0; at + 8 <= count; ++at) {
        if (std::memcmp(in + at, "data", 4) == 0) {
            in += at + 8;
            count -= at + 8;
            return;
        }
    }
    count = 0;
}

// The left channel of stereo blocks: every other 4-byte group, in blocks of half the size.
std::vector<uint8_t> LeftChannelBlocks(const uint8_t* in, size_t count) {
    // Bytes 0 to 3 are the left header, 4 to 7 the right one, 8 to 11 left codes again. The block
    // align is a multiple of 8, so the pattern holds across block borders.
    std::vector<uint8_t> left(count / 8 * 4);
    for (size_t group = 0; group < left.size() / 4; ++group) {
        std::memcpy(left.data() + 4 * group, in + 8 * group, 4);
    }
    return left;
}

} // namespace

// Gives 0 for an unknown kind or an unfit block align. When decoding a WAVE file the count still
// includes its header, so the size can be larger than what ConvertPcm then writes.
size_t ConvertPcmResultSize(int kind, size_t count, int blockAlign, bool sixteenBit, bool waveFile) {
    if ((!IsEncodeKind(kind) && !IsDecodeKind(kind)) || !BlockAlignFits(kind, blockAlign)) {
        return 0;
    }
    const size_t bytes = ResultBytes(kind, count, blockAlign, sixteenBit);
    return waveFile && IsEncodeKind(kind) ? bytes + kImaWaveHeaderBytes : bytes;
}

// Returns the bytes of converted sound, without the WAVE header it may have written before them.
// An unknown kind or input shorter than one block gives 0, an unfit block align or too little room
// -1; in these cases the destination is left untouched.
int64_t ConvertPcm(const void* source, void* destination, size_t destinationBytes, int kind, size_t count,
                   int blockAlign, bool sixteenBit, bool unsignedSamples, bool waveFile,
                   uint32_t sampleRate) {
    if (!IsEncodeKind(kind) && !IsDecodeKind(kind)) {
        return 0;
    }
    if (!BlockAlignFits(kind, blockAlign)) {
        return -1;
    }
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);

    if (IsEncodeKind(kind)) {
        const MonoShape mono = MonoShapeOf(kind, count, blockAlign);
        const size_t bytes = ResultBytes(kind, count, blockAlign, sixteenBit);
        if (bytes == 0) {
            return 0;
        }
        const size_t header = waveFile ? kImaWaveHeaderBytes : 0;
        if (destinationBytes < header + bytes) {
            return -1;
        }
        const std::vector<int16_t> samples =
            SignedMonoSamples(in, count, kind == StereoPcmToIma, sixteenBit, unsignedSamples);
        if (waveFile) {
            WriteWaveHeader(out, bytes, mono.blockAlign, sampleRate);
        }
        Encode(samples, mono.blockAlign, out + header);
        return static_cast<int64_t>(bytes);
    }

    if (waveFile && sixteenBit) {
        CutToWaveData(in, count);
    }
    // Must follow the cut, as the channel split counts its groups from the first block. The vector
    // lives until the end of the function because Decode reads from it.
    std::vector<uint8_t> left;
    if (kind == StereoImaToPcm) {
        left = LeftChannelBlocks(in, count);
        in = left.data();
    }
    // Here count and block align still describe the stereo input, though the data is already mono;
    // this call halves them to match.
    const MonoShape mono = MonoShapeOf(kind, count, blockAlign);
    const size_t bytes = ResultBytes(kind, count, blockAlign, sixteenBit);
    if (bytes == 0) {
        return 0;
    }
    if (destinationBytes < bytes) {
        return -1;
    }
    Decode(in, mono.count / static_cast<size_t>(mono.blockAlign), mono.blockAlign, sixteenBit,
           unsignedSamples, out);
    return static_cast<int64_t>(bytes);
}
