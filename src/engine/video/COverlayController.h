#pragma once

#include "video/CBasePixel.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Frame formats of the title overlay.
enum OverlayPixelFormat : int32_t {
    kOverlayRGB8 = 1,
    kOverlayRGB555 = 2,
    kOverlayRGB565 = 3,
    kOverlayRGB24 = 4,
    kOverlayRGB32 = 5,
    kOverlayYUV422 = 6,
};

// Vertical chroma layout of a planar YUV picture with two pixels to a chroma
// sample: one chroma line per luma line (4:2:2) or per two (4:2:0).
enum class ChromaRows { kEveryRow, kEverySecondRow };

// A planar YUV picture as the decoder lays it out: plane 0 is Y, 1 is U, 2 is V;
// each plane holds at least its line size times its number of lines bytes
// (height lines for Y, and for U and V height or (height + 1) / 2 lines).
struct PlanarFrame {
    uint8_t* planes[3] = {nullptr, nullptr, nullptr};
    int32_t lineSizes[3] = {0, 0, 0};
    ChromaRows chromaRows = ChromaRows::kEveryRow;
};

// The frame description of a packed or planar frame (a VIDEOINFOHEADER's share):
// with a positive height the frame is stored bottom row first.
struct OverlayMediaType {
    int32_t width = 0;
    int32_t height = 0;
    uint16_t bitCount = 0;
    int64_t averageTimePerFrame = 0; // 100 ns units; 0 = unknown
};

// Burns one line of text into a frame: glyph pixels get the caption colour and,
// with the outline on, background pixels touching a glyph the outline colour.
// One thread uses a controller from creation to destruction.
class COverlayController {
public:
    COverlayController() = default;
    COverlayController(const COverlayController&) = delete;
    COverlayController& operator=(const COverlayController&) = delete;

    // Frame description. A format outside 1 to 6 makes no pixel writer.
    void SetFormat(int32_t format);
    // Returns the bottom-up flag (height > 0).
    bool SetMediaType(const OverlayMediaType& mediaType);

    void SetText(const std::string& utf8Text, bool rotate, bool outline);
    // For a picture the presentation mirrors left to right: the caption is drawn
    // mirrored, at the place mirrored about the frame's middle, so that it reads
    // the right way round where the upright one would be.
    void SetMirrored(bool mirrored) { m_mirrored = mirrored; }
    void SetColor(const PixelColor& color);
    void SetBackColor(const PixelColor& color);
    void SetPosition(int32_t x, int32_t y);
    // Packed frames only: false inverts the glyph pixels in place of the colour.
    void SetDrawMode(bool useColor) { m_useColor = useColor; }
    void SetFrameRate(double framesPerSecond);
    // In seconds; an end at or below 0 leaves the caption on for good.
    void SetTimeWindow(double start, double end);

    // Renders the caption with a font preset (0 to 4) into the mask. False
    // without a pixel writer, without text, or when the text cannot be rendered.
    bool Prepare(int32_t preset);
    // Blend the caption into a frame when prepared and inside the frame window.
    // A caption that starts outside the frame draws nothing.
    bool DrawPlanar(const PlanarFrame& frame);
    // frameBytes must be the frame's row length times its height.
    bool DrawPacked(uint8_t* frame, size_t frameBytes);
    void Reset();

    int32_t TextWidth() const { return m_textWidth; }
    int32_t TextHeight() const { return m_textHeight; }

private:
    void CreatePixelWriter();
    void UpdateFrameWindow();
    bool IsFrameVisible();
    bool AdvanceFrame();
    bool BlendPlanar(const PlanarFrame& frame);
    bool BlendPacked(uint8_t* frame, size_t frameBytes);
    bool RenderCaptionBitmap(int32_t preset);
    // True for a mask pixel that is background, in the caption's own columns.
    // Inline: the blend asks it up to nine times for every caption pixel.
    bool IsBackground(int32_t column, int32_t row, int32_t columns) const {
        const int32_t k = m_rotate || m_mirrored ? columns - 1 - column : column;
        const uint8_t byte = m_mask[static_cast<size_t>(m_textHeight - 1 - row) * m_maskRowLength + k / 8];
        return ((byte >> (7 - k % 8)) & 1) != 0;
    }
    bool CaptionStartsInFrame() const;
    // Visits the caption's first `columns` x `rows` pixels row by row: for each
    // glyph pixel back(column, row) on each background neighbour first (when
    // outlined), then fore(column, row). Writes of neighbouring pixels share
    // chroma samples, so this order is part of the result.
    template <typename Back, typename Fore>
    void ForEachCaptionPixel(int32_t columns, int32_t rows, Back back, Fore fore);

    std::unique_ptr<CBasePixel> m_pixelWriter;
    bool m_active = false;
    bool m_useColor = true;
    int32_t m_frameCounter = 0;
    double m_startTime = 0.0;
    double m_endTime = -1.0;
    int32_t m_firstVisibleFrame = 0;
    int32_t m_lastVisibleFrame = -1;
    std::string m_text;
    // One bit a pixel, 0 under a glyph, rows bottom-up, each row a multiple of 4 bytes.
    std::vector<uint8_t> m_mask;
    // The mask unpacked for the blend, a byte a pixel with a border (kept for reuse).
    std::vector<uint8_t> m_blendMap;
    PixelColor m_color{0, 128, 0};
    int32_t m_textWidth = 0;
    int32_t m_textHeight = 0;
    int32_t m_x = 0;
    int32_t m_y = 0;
    int32_t m_maskRowLength = 0;
    bool m_rotate = false;
    bool m_mirrored = false;
    bool m_outline = false;
    int32_t m_pixelFormat = 0;
    int32_t m_frameWidth = 0;
    int32_t m_frameHeight = 0;
    int32_t m_frameRowLength = 0;
    uint16_t m_bitsPerPixel = 0;
    bool m_bottomUp = true;
    double m_frameRate = 25.0;
};

// The C-style interface the engine uses: one controller per caption, destroyed
// by the render call. A null handle does nothing.
bool Overlay_Create(COverlayController** handle);
// Returns the bottom-up flag.
bool Overlay_SetFrame(COverlayController* handle, int32_t width, int32_t height, uint16_t bitsPerPixel,
                      int32_t pixelFormat);
void Overlay_SetCaption(COverlayController* handle, const std::string& utf8Text, const PixelColor& color,
                        int32_t x, int32_t y, bool outline, const PixelColor& outlineColor, bool rotate);
// The caption mirrored left to right (see COverlayController::SetMirrored).
void Overlay_SetMirrored(COverlayController* handle, bool mirrored);
// Prepare with the font preset, draw, destroy the controller. True when drawn.
bool Overlay_RenderPlanar(COverlayController* handle, const PlanarFrame& frame, int32_t fontPreset);
bool Overlay_RenderPacked(COverlayController* handle, uint8_t* frame, size_t frameBytes);

// Turns the rows upside down, in place.
void FlipImageRows(uint8_t* bytes, size_t rowLength, size_t rowCount);
