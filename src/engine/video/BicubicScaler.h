#pragma once

extern "C" {
#include <libavutil/pixfmt.h>
}

struct SwsContext;

// A bicubic scaler and pixel-format converter. Full-range (JPEG) YUV pictures
// are handed to libswscale as their plain formats with the range set, as it
// asks for. Null when libswscale cannot convert between the formats.
SwsContext* MakeBicubicScaler(int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat,
                              int destinationWidth, int destinationHeight, AVPixelFormat destinationFormat);
