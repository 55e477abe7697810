#pragma once

#include "AviFormat.h"

#include <cstdint>

// Chunk kinds and times that the parts of the container reader share.
namespace avi_read {

inline bool IsVideoId(uint32_t id) {
    return id == kIdVideoDb || id == kIdVideoDc;
}

inline bool IsDataId(uint32_t id) {
    return IsVideoId(id) || id == kIdAudioWb;
}

// frames x microseconds per frame x factor / divisor, saturated: a damaged header must
// not overflow the times.
inline int64_t FrameTime(int64_t frames, uint32_t microSecPerFrame, int64_t factor, int64_t divisor) {
    int64_t product = 0;
    if (__builtin_mul_overflow(frames, int64_t{microSecPerFrame}, &product) ||
        __builtin_mul_overflow(product, factor, &product)) {
        return frames < 0 ? INT64_MIN : INT64_MAX;
    }
    return product / divisor;
}

} // namespace avi_read
