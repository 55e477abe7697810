#pragma once

#include <cstdint>

// Copies PCM samples, attenuated by hundredths of a decibel (0 = unchanged,
// -10000 or below = silence). 16-bit samples are signed little-endian, 8-bit
// samples unsigned around 128, as in WAVE PCM.
void CopyWithVolume(uint8_t* destination, const uint8_t* source, uint32_t bytes, uint16_t bitsPerSample,
                    int32_t hundredthsOfDb);

// The byte value of silence for PCM of this sample width.
uint8_t SilenceByte(uint16_t bitsPerSample);
