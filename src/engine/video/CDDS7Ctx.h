#pragma once

#include <QImage>
#include <cstdint>
#include <optional>

class CDDraw7Ctx;

// One frame surface: a 32-bit RGB picture in memory that the video output scales
// into, paints on with a QPainter and hands to the presentation. Used by one
// thread at a time, reads included: a fill is carried out on first use.
class CDDS7Ctx {
public:
    CDDS7Ctx() = default;
    CDDS7Ctx(const CDDS7Ctx&) = delete;
    CDDS7Ctx& operator=(const CDDS7Ctx&) = delete;

    // Releases the held surface and makes a new, black one of the device. False when
    // the device is not created or the surface cannot be made.
    bool Create(CDDraw7Ctx* device, int32_t width, int32_t height);
    void Release();
    bool Exists() const { return !m_surface.isNull(); }
    // The surface's rectangle (empty without one); its pixels stay untouched.
    QRect Rect() const { return m_surface.rect(); }
    // Bits per pixel (32), 0 without a surface; its pixels stay untouched.
    int32_t Depth() const { return m_surface.depth(); }

    // The surface memory (rows of 0xFFRRGGBB words) and its line length in bytes:
    // the bits per pixel (32), or -1 with both outputs 0 without a surface.
    // The memory stays valid until the surface is released or re-created.
    int32_t Lock(uint8_t** bits, int32_t* pitch);
    // Fills the whole surface with the colour 0x00RRGGBB.
    void Fill(uint32_t rgb);

    // The surface for painting (the device context of the surface).
    QImage& Image();
    const QImage& Image() const;

private:
    // A surface has the screen's size, and while pictures go straight to the view
    // its pixels are never used: filling it only when they are keeps its pages
    // out of memory.
    void ApplyPendingFill() const;

    mutable QImage m_surface;
    mutable std::optional<QRgb> m_pendingFill;
};
