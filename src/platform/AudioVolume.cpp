/*
 * Scales PCM samples by a decibel attenuation, reading and writing 16-bit samples bytewise so that
 * neither alignment nor the machine's byte order matters. Full volume and silence are handled
 * first, without arithmetic on samples.
 */
#include "AudioVolume.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kSilentVolume = -10000;

int16_t LoadSample16(const uint8_t* bytes) {
    return static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)));
}

void StoreSample16(uint8_t* bytes, int32_t sample) {
    // Clamped first, because narrowing a value beyond 16 bits would wrap loud samples to the
    // opposite sign.
    const auto value = static_cast<uint16_t>(static_cast<int16_t>(std::clamp(sample, -32768, 32767)));
    bytes[0] = static_cast<uint8_t>(value & 0xFF);
    bytes[1] = static_cast<uint8_t>(value >> 8);
}

} // namespace

uint8_t SilenceByte(uint16_t bitsPerSample) {
    return bitsPerSample == 8 ? 0x80 : 0x00;
}

void CopyWithVolume(uint8_t* destination, const uint8_t* source, uint32_t bytes, uint16_t bitsPerSample,
                    int32_t hundredthsOfDb) {
    if (hundredthsOfDb >= 0) {
        std::memcpy(destination, source, bytes);
        return;
    }
    if (hundredthsOfDb <= kSilentVolume) {
        std::memset(destination, SilenceByte(bitsPerSample), bytes);
        return;
    }
    // Amplitude ratio: -600 gives 10^-0.3, about 0.501.
    const double gain = std::pow(10.0, static_cast<double>(hundredthsOfDb) / 2000.0);
    if (bitsPerSample == 8) {
        for (uint32_t i = 0; i < bytes; ++i) {
            // Scaled around the midpoint: at -600, byte 228 is 100 above it and becomes 50 + 128 =
            // 178.
            const double centred = static_cast<double>(source[i]) - 128.0;
            destination[i] = static_cast<uint8_t>(std::clamp(std::lround(centred * gain) + 128, 0L, 255L));
        }
        return;
    }
    const uint32_t whole = bytes & ~1u;
    for (uint32_t i = 0; i < whole; i += 2) {
        StoreSample16(destination + i, static_cast<int32_t>(std::lround(
                                           static_cast<double>(LoadSample16(source + i)) * gain)));
    }
    // Half a sample cannot be scaled, so an odd last byte is copied.
    if (whole != bytes) {
        destination[whole] = source[whole];
    }
}
