/*
 * Prepares recorded sound for an export: it decodes ADPCM blocks to PCM, copies out a chunk's
 * user-data trailer, checks the stated sample rate, and trims a clip's last chunk to its pictures.
 * Only ClipSoundInStep keeps state, a running byte count, so it needs one object per clip and a
 * call for each chunk in order.
 */
#include "ExportSound.h"

#include "AviFormat.h"
#include "PcmConvert.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kMostBlocksPerSecond = 32;

} // namespace

bool DecodeSoundChunk(const uint8_t* adpcm, uint32_t size, std::vector<uint8_t>& pcm) {
    pcm.clear();
    // Bytes after the last whole block are ignored: 600 bytes hold 2 blocks and decode to 2 * 505
    // * 2 = 2020 bytes.
    const size_t blocks = adpcm != nullptr ? size / kImaBlockBytes : 0;
    if (blocks == 0) {
        return false;
    }
    pcm.resize(blocks * kImaSamplesPerBlock * 2);
    const int64_t produced = ConvertPcm(adpcm, pcm.data(), pcm.size(), ImaToPcm, blocks * kImaBlockBytes,
                                        kImaBlockBytes, true, false, false, 0);
    if (produced != static_cast<int64_t>(pcm.size())) {
        pcm.clear();
        return false;
    }
    return true;
}

std::vector<uint8_t> SoundChunkTrailer(const uint8_t* behind) {
    if (behind == nullptr) {
        return {};
    }
    UserDataTrailerHeader trailer{};
    std::memcpy(&trailer, behind, sizeof trailer);
    // The length is checked before it is used, since it decides how many bytes are copied from
    // behind the chunk.
    if (trailer.magic != kIdUserData || trailer.length > kMaxUserDataLength) {
        return {};
    }
    const size_t whole = sizeof trailer + trailer.length;
    return std::vector<uint8_t>(behind, behind + whole);
}

uint32_t RecorderSoundRate(const WaveFormat* wave, uint32_t fallback) {
    if (wave == nullptr) {
        return fallback;
    }
    const uint32_t rate = wave->samplesPerSec;
    const bool wholeBlocks = rate % kImaSamplesPerBlock == 0;
    const uint32_t blocks = rate / kImaSamplesPerBlock;
    // Rate 8080 is 16 whole blocks and is kept; 8000 leaves a remainder of 425 and gives the
    // fallback, as does any rate above 32 * 505 = 16160.
    return wholeBlocks && blocks >= 1 && blocks <= kMostBlocksPerSecond ? rate : fallback;
}

ClipSoundInStep::ClipSoundInStep(const std::vector<AviIndexEntry>& index, uint32_t frameRate,
                                 uint32_t sampleRate)
    : m_frameRate(frameRate), m_sampleRate(sampleRate) {
    // Searched from the end to find the last sound entry. Without one, m_lastSoundEntry stays
    // UINT32_MAX and nothing is cut.
    for (size_t i = index.size(); i-- > 0;) {
        if (index[i].id == kIdAudioWb) {
            m_lastSoundEntry = static_cast<uint32_t>(i);
            break;
        }
    }
}

uint32_t ClipSoundInStep::BytesToWrite(uint32_t entry, uint32_t pcmBytes, uint32_t pictures) {
    uint32_t bytes = pcmBytes;
    if (entry == m_lastSoundEntry && m_frameRate != 0) {
        // The sound due for all pictures so far, less what was written. At 30 frames and 8080
        // samples a second, 45 pictures need 24240 bytes; with 16160 written, 8080 of the last
        // chunk remain. Multiplying before dividing keeps part seconds, and doubling last keeps
        // the count even, so no sample is split.
        const uint64_t picturesBytes = 2 * (uint64_t{pictures} * m_sampleRate / m_frameRate);
        const uint64_t left = picturesBytes > m_bytesWritten ? picturesBytes - m_bytesWritten : 0;
        bytes = static_cast<uint32_t>(std::min<uint64_t>(bytes, left));
    }
    m_bytesWritten += bytes;
    return bytes;
}
