#pragma once

#include <cstdint>
#include <vector>

// One sound chunk of a recording made ready for an export: the recorder's IMA
// ADPCM (256-byte blocks of 505 samples) as 16-bit mono PCM, and the chunk's
// "USR1" user-data trailer.

// Decodes every whole block of the chunk into `pcm`; false (pcm empty) when the
// chunk holds no whole block or does not decode.
bool DecodeSoundChunk(const uint8_t* adpcm, uint32_t size, std::vector<uint8_t>& pcm);

// The trailer that follows the chunk's data ("USR1", u16 length, bytes), whole,
// when it is one with a length of at most 498; else no bytes. `behind` is the
// reader's copy of the bytes after the chunk.
std::vector<uint8_t> SoundChunkTrailer(const uint8_t* behind);

// Bytes of 16-bit PCM for one second at `sampleRate` (silence in place of a
// chunk that cannot be decoded).
inline uint32_t PcmBytesPerSecond(uint32_t sampleRate) {
    return 2 * sampleRate;
}
