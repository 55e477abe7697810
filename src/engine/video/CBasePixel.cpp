/*
 * Writes single pixels in a foreground or background colour into planar or packed picture rows.
 * The base writers do nothing, so a format class defines just the ones it supports. Setting a
 * colour calls UpdateColors, where the 16-bit formats pack their value once instead of for each
 * pixel. For packed YUV, PixelAddress has to come before the write, as it records the column that
 * decides which chroma byte is stored.
 */
#include "video/CBasePixel.h"

void CBasePixel::WritePlanarFore(uint8_t*, uint8_t*, uint8_t*, int32_t, int32_t) {}
void CBasePixel::WritePackedFore(uint8_t*) {}
void CBasePixel::WritePlanarBack(uint8_t*, uint8_t*, uint8_t*, int32_t, int32_t) {}
void CBasePixel::WritePackedBack(uint8_t*) {}

void CBasePixel::InvertPixel(uint8_t* pixel) {
    // Flips every byte of the pixel, so a second call restores it.
    for (uint8_t i = 0; i < m_bytesPerPixel; ++i) {
        pixel[i] = static_cast<uint8_t>(~pixel[i]);
    }
}

void CBasePixel::UpdateColors() {}

void CBasePixel::SetForeColor(const PixelColor& color) {
    m_foreground = color;
    UpdateColors();
}

void CBasePixel::SetBackColor(const PixelColor& color) {
    m_background = color;
    UpdateColors();
}

// Only column moves the address, so row must already point at x. The sum is kept because chroma
// depends on the column within the whole frame.
uint8_t* CBasePixel::PixelAddress(uint8_t* row, int32_t column, int32_t x) {
    m_currentColumn = x + column;
    return row + static_cast<intptr_t>(m_bytesPerPixel) * column;
}

void CPixelYUV422::WritePlanar(const PixelColor& color, uint8_t* yRow, uint8_t* uRow, uint8_t* vRow,
                               int32_t column, int32_t x) {
    const int32_t frameColumn = x + column;
    yRow[frameColumn] = color[0];
    // Two neighbouring columns share one chroma position, the even one writing U and the odd one
    // V: columns 6 and 7 both use index 3.
    if (frameColumn % 2 == 0) {
        uRow[frameColumn >> 1] = color[1];
    } else {
        vRow[frameColumn >> 1] = color[2];
    }
}

void CPixelYUV422::WritePlanarFore(uint8_t* yRow, uint8_t* uRow, uint8_t* vRow, int32_t column, int32_t x) {
    WritePlanar(m_foreground, yRow, uRow, vRow, column, x);
}

void CPixelYUV422::WritePlanarBack(uint8_t* yRow, uint8_t* uRow, uint8_t* vRow, int32_t column, int32_t x) {
    WritePlanar(m_background, yRow, uRow, vRow, column, x);
}

void CPixelYUV422::WritePackedFore(uint8_t* pixel) {
    pixel[0] = m_foreground[0];
    // Packed pixels alternate Y U and Y V, so the second byte depends on whether the column is
    // even.
    pixel[1] = (m_currentColumn % 2 == 0) ? m_foreground[1] : m_foreground[2];
}

void CPixelRGB32::WritePackedFore(uint8_t* pixel) {
    // The colour holds red first, but the bytes in memory run blue, green, red.
    pixel[0] = m_foreground[2];
    pixel[1] = m_foreground[1];
    pixel[2] = m_foreground[0];
    pixel[3] = 0;
}

void CPixelRGB24::WritePackedFore(uint8_t* pixel) {
    pixel[0] = m_foreground[2];
    pixel[1] = m_foreground[1];
    pixel[2] = m_foreground[0];
}

void CPixelRGB24::WritePackedBack(uint8_t* pixel) {
    pixel[0] = m_background[2];
    pixel[1] = m_background[1];
    pixel[2] = m_background[0];
}

namespace {

// trunc(component / 256 * levels) for a power-of-two number of levels.
unsigned Quantise(uint8_t component, unsigned levels) {
    // For 32 levels, 200 gives 25 and 255 gives 31. The mask keeps the result inside its bit
    // field.
    return (component * levels / 256u) & (levels - 1u);
}

// Stored byte by byte, so the layout does not depend on the machine's byte order.
void StoreLittleEndian(uint8_t* pixel, uint16_t value) {
    pixel[0] = static_cast<uint8_t>(value & 0xFF);
    pixel[1] = static_cast<uint8_t>(value >> 8);
}

} // namespace

void CPixelRGB565::UpdateColors() {
    // Red is moved up 11 bits and green 5. The colour 255, 128, 0 gives 31 x 2048 + 32 x 32 =
    // 64512, or 0xFC00.
    m_packedForeground =
        static_cast<uint16_t>(Quantise(m_foreground[0], 32) * 2048u + Quantise(m_foreground[1], 64) * 32u +
                              Quantise(m_foreground[2], 32));
}

void CPixelRGB565::WritePackedFore(uint8_t* pixel) {
    StoreLittleEndian(pixel, m_packedForeground);
}

void CPixelRGB555::UpdateColors() {
    // Five bits for each component leave the top bit 0, so white is 32767.
    m_packedForeground =
        static_cast<uint16_t>(Quantise(m_foreground[0], 32) * 1024u + Quantise(m_foreground[1], 32) * 32u +
                              Quantise(m_foreground[2], 32));
}

void CPixelRGB555::WritePackedFore(uint8_t* pixel) {
    StoreLittleEndian(pixel, m_packedForeground);
}

void CPixelRGB8::WritePackedFore(uint8_t* pixel) {
    // The stored byte is the palette index; the foreground colour plays no part here.
    pixel[0] = static_cast<uint8_t>(m_paletteIndex);
}
