/*
 * Keeps one libswscale context and the size it scales to. Build must have succeeded before Scale
 * is called, and the target must hold at least ScaledSize.
 */
#include "video/PictureScaler.h"

#include "video/BicubicScaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

bool PictureScaler::Build(const AVFrame& picture, int32_t width, int32_t height) {
    Free();
    m_context = MakeBicubicScaler(picture.width, picture.height, static_cast<AVPixelFormat>(picture.format),
                                  width, height, AV_PIX_FMT_RGB32);
    if (m_context == nullptr) {
        return false;
    }
    m_scaledSize = QSize(width, height);
    return true;
}

void PictureScaler::Free() {
    // sws_freeContext accepts null, so Free may run repeatedly or before any Build.
    sws_freeContext(m_context);
    m_context = nullptr;
    m_scaledSize = QSize();
}

void PictureScaler::Scale(const AVFrame& picture, QImage& target) {
    // RGB32 is a packed format, so only the first plane and stride are used.
    uint8_t* const destination[4] = {target.bits(), nullptr, nullptr, nullptr};
    const int destinationStride[4] = {static_cast<int>(target.bytesPerLine()), 0, 0, 0};
    sws_scale(m_context, picture.data, picture.linesize, 0, picture.height, destination, destinationStride);
}
