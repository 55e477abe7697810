#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

// A context for the codec that was looked up; null (and the codec forgotten)
// when there is no codec or no memory for its context.
inline AVCodecContext* AllocCodecContext(const AVCodec*& codec) {
    AVCodecContext* context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    if (context == nullptr) {
        codec = nullptr;
    }
    return context;
}
