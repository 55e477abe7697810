#pragma once

#include "AviFormat.h"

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

// The sound rate of a recording's stream format when it is one the recorder writes
// (whole 505-sample blocks a second, at most 32 of them); any other rate is damage
// and `fallback` stands in for it.
uint32_t RecorderSoundRate(const WaveFormat* wave, uint32_t fallback);

// Keeps one clip's sound in step with its pictures in an export file. The recorder
// writes a sound chunk of a whole second behind each second of pictures, also behind
// a last second that holds fewer pictures; that chunk is cut to the pictures it goes
// with, so that the next clip's sound starts with the next clip's first picture.
class ClipSoundInStep {
public:
    // index: the clip's index entries, in which the last sound entry is the one cut.
    ClipSoundInStep(const std::vector<AviIndexEntry>& index, uint32_t frameRate, uint32_t sampleRate);

    // How many of the `pcmBytes` decoded from the sound chunk of index entry `entry`
    // are written, `pictures` of the clip's pictures being written before it.
    uint32_t BytesToWrite(uint32_t entry, uint32_t pcmBytes, uint32_t pictures);

private:
    uint32_t m_lastSoundEntry = UINT32_MAX;
    uint32_t m_frameRate;
    uint32_t m_sampleRate;
    uint64_t m_bytesWritten = 0;
};
