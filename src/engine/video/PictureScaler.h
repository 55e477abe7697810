#pragma once

#include <QImage>
#include <QSize>
#include <cstdint>

extern "C" {
#include <libavutil/frame.h>
}

struct SwsContext;

// The scaler of decoded pictures into a 32-bit RGB target (0xFFRRGGBB words, the
// frame surface's own layout), kept from picture to picture until it is freed.
class PictureScaler {
public:
    PictureScaler() = default;
    ~PictureScaler() { Free(); }
    PictureScaler(const PictureScaler&) = delete;
    PictureScaler& operator=(const PictureScaler&) = delete;

    // A bicubic scaler from pictures of this one's size and format to width x
    // height; false, with none kept, when libswscale cannot make it.
    bool Build(const AVFrame& picture, int32_t width, int32_t height);
    void Free();
    bool Ready() const { return m_context != nullptr; }
    // What the scaler makes of a picture; empty without a scaler.
    QSize ScaledSize() const { return m_scaledSize; }

    // The whole picture, scaled, into the target's top-left corner.
    void Scale(const AVFrame& picture, QImage& target);

private:
    SwsContext* m_context = nullptr;
    QSize m_scaledSize;
};
