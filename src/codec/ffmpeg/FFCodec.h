#pragma once

#include "ffmpeg/FFDecoder.h"
#include "ffmpeg/FFEncoder.h"

// A decoder and an encoder for turning a recorded frame into a new JPEG picture
// (field-frame snapshots, AVI export). The members are destroyed in reverse order,
// so the encoder is closed before the decoder.
struct FFCodec {
    FFDecoder decoder;
    FFEncoder encoder;
};
