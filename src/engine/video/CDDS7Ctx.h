#pragma once

#include <QImage>
#include <cstdint>

class CDDraw7Ctx;

// One frame surface: a 32-bit RGB picture in memory that the video output scales
// into, paints on with a QPainter and hands to the presentation.
class CDDS7Ctx {
public:
    CDDS7Ctx() = default;
    CDDS7Ctx(const CDDS7Ctx&) = delete;
    CDDS7Ctx& operator=(const CDDS7Ctx&) = delete;

    // Releases the held surface and makes a new one of the device. False when the
    // device is not created or the surface cannot be made.
    bool Create(CDDraw7Ctx* device, int32_t width, int32_t height);
    void Release() { m_surface = QImage(); }
    bool Exists() const { return !m_surface.isNull(); }

    // The surface memory (rows of 0xFFRRGGBB words) and its line length in bytes:
    // the bits per pixel (32), or -1 with both outputs 0 without a surface.
    // The memory stays valid until the surface is released or re-created.
    int32_t Lock(uint8_t** bits, int32_t* pitch);
    // Fills the whole surface with the colour 0x00RRGGBB.
    void Fill(uint32_t rgb);

    // The surface for painting (the device context of the surface).
    QImage& Image() { return m_surface; }
    const QImage& Image() const { return m_surface; }

private:
    QImage m_surface;
};
