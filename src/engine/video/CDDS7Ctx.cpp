/*
 * Holds one picture together with a fill that waits until the pixels are needed. Create and Fill
 * only note a colour. Image and Lock carry it out before they hand out the pixels, and a later
 * Fill replaces one still waiting.
 */
#include "video/CDDS7Ctx.h"

#include "video/CDDraw7Ctx.h"

bool CDDS7Ctx::Create(CDDraw7Ctx* device, int32_t width, int32_t height) {
    Release();
    if (device == nullptr) {
        return false;
    }
    m_surface = device->CreateSurface(width, height);
    if (Exists()) {
        m_pendingFill = 0xFF000000u;
    }
    return Exists();
}

void CDDS7Ctx::Release() {
    m_surface = QImage();
    m_pendingFill.reset();
}

QImage& CDDS7Ctx::Image() {
    ApplyPendingFill();
    return m_surface;
}

// Even this const access may write the pixels, through the mutable members.
const QImage& CDDS7Ctx::Image() const {
    ApplyPendingFill();
    return m_surface;
}

void CDDS7Ctx::ApplyPendingFill() const {
    if (m_pendingFill.has_value()) {
        m_surface.fill(*m_pendingFill);
        m_pendingFill.reset();
    }
}

int32_t CDDS7Ctx::Lock(uint8_t** bits, int32_t* pitch) {
    if (m_surface.isNull()) {
        if (bits != nullptr) {
            *bits = nullptr;
        }
        if (pitch != nullptr) {
            *pitch = 0;
        }
        return -1;
    }
    ApplyPendingFill();
    if (bits != nullptr) {
        *bits = m_surface.bits();
    }
    if (pitch != nullptr) {
        *pitch = static_cast<int32_t>(m_surface.bytesPerLine());
    }
    return m_surface.depth();
}

void CDDS7Ctx::Fill(uint32_t rgb) {
    if (!m_surface.isNull()) {
        // The top byte is forced to opaque: 0x00123456 becomes 0xFF123456.
        m_pendingFill = 0xFF000000u | (rgb & 0x00FFFFFFu);
    }
}
