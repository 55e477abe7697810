/*
 * Reads a clip's user data through a codec made for the one call, chosen by source type and gone
 * when the call returns.
 */
#include "core/ClipUserData.h"

#include "recorder/KVAVICodec.h"
#include "recorder/KVCardAVICodec.h"

namespace {

// Both codec classes are handled alike; the qualified calls pick AVIDec's own Open and Close, even
// if Codec has functions of the same names.
template <typename Codec>
int32_t LoadWith(Codec& codec, const std::string& path, uint32_t** index, uint32_t* indexBytes,
                 uint8_t** data, uint32_t* dataBytes) {
    if (codec.AVIDec::Open(path, true) != 0) {
        return -1;
    }
    const int32_t result = codec.LoadUserDataBlocks(index, indexBytes, data, dataBytes);
    // Closed whether or not the load succeeded, so the result is kept first.
    codec.AVIDec::Close();
    return result;
}

} // namespace

int32_t LoadClipUserData(const std::vector<KVFileInfo>& files, int32_t listIndex, int32_t sourceType,
                         uint32_t** index, uint32_t* indexBytes, uint8_t** data, uint32_t* dataBytes) {
    if (listIndex < 0 || static_cast<size_t>(listIndex) >= files.size()) {
        return -1;
    }
    const std::string& path = files[static_cast<size_t>(listIndex)].path;
    if (sourceType == 1) {
        KVAVICodec codec;
        return LoadWith(codec, path, index, indexBytes, data, dataBytes);
    }
    if (sourceType == 2) {
        KVCardAVICodec codec;
        return LoadWith(codec, path, index, indexBytes, data, dataBytes);
    }
    return -1;
}
