#include "ExportSound.h"

#include "AviFormat.h"
#include "PcmConvert.h"

#include <cstring>

bool DecodeSoundChunk(const uint8_t* adpcm, uint32_t size, std::vector<uint8_t>& pcm) {
    pcm.clear();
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
    if (trailer.magic != kIdUserData || trailer.length > kMaxUserDataLength) {
        return {};
    }
    const size_t whole = sizeof trailer + trailer.length;
    return std::vector<uint8_t>(behind, behind + whole);
}
