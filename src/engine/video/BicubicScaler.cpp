/*
 * Builds a libswscale context for bicubic scaling and then corrects its colour ranges. Full-range
 * formats are first swapped for their plain twins, which loses the range, so it is put back
 * through the colour-space details. The caller owns the context and frees it with sws_freeContext.
 */
#include "video/BicubicScaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

// The plain format of a full-range one, and whether it was full-range.
AVPixelFormat PlainFormat(AVPixelFormat format, int* fullRange) {
    *fullRange = 1;
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        return AV_PIX_FMT_YUV411P;
    default:
        *fullRange = 0;
        return format;
    }
}

} // namespace

SwsContext* MakeBicubicScaler(int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat,
                              int destinationWidth, int destinationHeight, AVPixelFormat destinationFormat) {
    int sourceFull = 0;
    int destinationFull = 0;
    const AVPixelFormat from = PlainFormat(sourceFormat, &sourceFull);
    const AVPixelFormat to = PlainFormat(destinationFormat, &destinationFull);
    SwsContext* scaler = sws_getContext(sourceWidth, sourceHeight, from, destinationWidth, destinationHeight,
                                        to, SWS_BICUBIC, nullptr, nullptr, nullptr);
    // With no full-range side there is nothing to correct, and the context keeps libswscale's own
    // ranges.
    if (scaler == nullptr || (sourceFull == 0 && destinationFull == 0)) {
        return scaler;
    }
    int* sourceTable = nullptr;
    int* destinationTable = nullptr;
    int sourceRange = 0;
    int destinationRange = 0;
    int brightness = 0;
    int contrast = 0;
    int saturation = 0;
    // The setter takes all the details at once, so the current ones are read first and only the
    // ranges are replaced. From YUVJ420P to RGB24, the source range becomes 1 and the destination
    // keeps what was read.
    if (sws_getColorspaceDetails(scaler, &sourceTable, &sourceRange, &destinationTable, &destinationRange,
                                 &brightness, &contrast, &saturation) >= 0) {
        sws_setColorspaceDetails(scaler, sourceTable, sourceFull != 0 ? 1 : sourceRange, destinationTable,
                                 destinationFull != 0 ? 1 : destinationRange, brightness, contrast,
                                 saturation);
    }
    return scaler;
}
