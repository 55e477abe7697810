#include "video/CDDS7Ctx.h"

#include "video/CDDraw7Ctx.h"

bool CDDS7Ctx::Create(CDDraw7Ctx* device, int32_t width, int32_t height) {
    Release();
    if (device == nullptr) {
        return false;
    }
    m_surface = device->CreateSurface(width, height);
    return Exists();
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
        m_surface.fill(0xFF000000u | (rgb & 0x00FFFFFFu));
    }
}
