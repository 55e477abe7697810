#pragma once

#include <array>
#include <cstdint>

// A colour given in the order the frame stores its components: (Y, U, V) for YUV frames,
// (R, G, B) for the RGB formats.
using PixelColor = std::array<uint8_t, 3>;

// Writes caption pixels of one frame format, one pixel at a time, with a
// foreground (glyph) and a background (outline) colour.
//
// Planar operations get the first byte of the pixel's line in each plane and
// the pixel's frame column as x + column (x = the caption's left column).
// Packed operations get the pixel's address.
class CBasePixel {
public:
    CBasePixel() = default;
    virtual ~CBasePixel() = default;
    CBasePixel(const CBasePixel&) = delete;
    CBasePixel& operator=(const CBasePixel&) = delete;

    virtual void WritePlanarFore(uint8_t* yRow, uint8_t* uRow, uint8_t* vRow, int32_t column, int32_t x);
    virtual void WritePackedFore(uint8_t* pixel);
    virtual void WritePlanarBack(uint8_t* yRow, uint8_t* uRow, uint8_t* vRow, int32_t column, int32_t x);
    virtual void WritePackedBack(uint8_t* pixel);
    // Complements each of the pixel's bytes.
    virtual void InvertPixel(uint8_t* pixel);
    virtual void UpdateColors();

    void SetForeColor(const PixelColor& color);
    void SetBackColor(const PixelColor& color);
    void SetBytesPerPixel(uint8_t bytes) { m_bytesPerPixel = bytes; }
    uint8_t BytesPerPixel() const { return m_bytesPerPixel; }
    // Remembers x + column as the current column; the address of that pixel in a packed row.
    uint8_t* PixelAddress(uint8_t* row, int32_t column, int32_t x);

protected:
    PixelColor m_foreground{0, 0, 0};
    PixelColor m_background{0, 0, 0};
    uint8_t m_bytesPerPixel = 1;
    int32_t m_currentColumn = 0;
};

// Planar YUV with two pixels to a chroma sample (4:2:2 or 4:2:0): the even pixel
// of a pair writes U, the odd one V. Packed: YUYV.
class CPixelYUV422 : public CBasePixel {
public:
    void WritePlanarFore(uint8_t* yRow, uint8_t* uRow, uint8_t* vRow, int32_t column, int32_t x) override;
    void WritePlanarBack(uint8_t* yRow, uint8_t* uRow, uint8_t* vRow, int32_t column, int32_t x) override;
    void WritePackedFore(uint8_t* pixel) override;

private:
    static void WritePlanar(const PixelColor& color, uint8_t* yRow, uint8_t* uRow, uint8_t* vRow,
                            int32_t column, int32_t x);
};

// Bytes B, G, R, 0.
class CPixelRGB32 : public CBasePixel {
public:
    void WritePackedFore(uint8_t* pixel) override;
};

// Bytes B, G, R; the only RGB writer that draws an outline.
class CPixelRGB24 : public CBasePixel {
public:
    void WritePackedFore(uint8_t* pixel) override;
    void WritePackedBack(uint8_t* pixel) override;
};

// 5-6-5, red in the top bits, stored low byte first.
class CPixelRGB565 : public CBasePixel {
public:
    void WritePackedFore(uint8_t* pixel) override;
    void UpdateColors() override;

private:
    uint16_t m_packedForeground = 0;
};

// 5-5-5 with red in the high bits, low byte first.
class CPixelRGB555 : public CBasePixel {
public:
    void WritePackedFore(uint8_t* pixel) override;
    void UpdateColors() override;

private:
    uint16_t m_packedForeground = 0;
};

// Palette frames: writes the palette index (there is no system palette to
// match the colour against, so the index stays as it is).
class CPixelRGB8 : public CBasePixel {
public:
    void WritePackedFore(uint8_t* pixel) override;

private:
    uint32_t m_paletteIndex = 10;
};
