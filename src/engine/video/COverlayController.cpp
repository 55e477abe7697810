/*
 * Renders a caption as a one-bit mask and blends it into planar or packed video frames. Format,
 * media type, text, colours and position are set first; Prepare then makes the mask, and
 * DrawPlanar or DrawPacked checks the time window, clips the caption and passes its pixels to the
 * format's writer. Masks are cached per thread, while the drawing of new ones is serialised over
 * all threads. The Overlay_ functions wrap this as a handle for a single frame: create, set the
 * frame, set the caption, render, and the render call deletes the handle.
 */
#include "video/COverlayController.h"

#include "DebugLog.h"
#include "video/CCaptionFont.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

namespace {

struct FontPreset {
    int32_t height;
    int32_t width;
    int32_t weight;
};

// The heights are positive, so CCaptionFont takes them as cell heights, and the widths are average
// character widths reached by stretching. Unlisted presets, among them the 0 used for packed
// frames, get the default.
FontPreset PresetFor(int32_t preset) {
    switch (preset) {
    case 1:
        return {20, 18, 600};
    case 2:
        return {70, 30, 600};
    case 3:
        return {18, 18, 600};
    case 4:
        return {35, 20, 600};
    default:
        return {16, 14, 500};
    }
}

// The cast gives null both when there is no application object and when it is a plain
// QCoreApplication, which has no font support.
bool HaveGuiApplication() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// A rendered caption mask. The same few captions ("X2", the recording time)
// come with every frame, and drawing their glyphs costs more than blending
// them in: each thread keeps the last few it rendered.
struct CaptionMask {
    std::string text;
    int32_t preset = 0;
    bool rotated = false;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowLength = 0;
    std::vector<uint8_t> bits;
};

// Four slots overwritten in turn, so the fifth mask kept replaces the first. A slot with empty
// bits is unused. The colour is not part of the key, as a mask holds only the shape. A pointer
// from Find is good only until a Keep reuses its slot.
class CaptionMaskCache {
public:
    const CaptionMask* Find(const std::string& text, int32_t preset, bool rotated) const {
        for (const CaptionMask& mask : m_masks) {
            if (!mask.bits.empty() && mask.preset == preset && mask.rotated == rotated && mask.text == text) {
                return &mask;
            }
        }
        return nullptr;
    }
    void Keep(CaptionMask mask) {
        m_masks[m_next] = std::move(mask);
        m_next = (m_next + 1) % m_masks.size();
    }

private:
    std::array<CaptionMask, 4> m_masks;
    size_t m_next = 0;
};

thread_local CaptionMaskCache t_captionMasks;

} // namespace

void COverlayController::SetFormat(int32_t format) {
    if (format != m_pixelFormat) {
        // The old writer goes first, so a format missing from the table leaves none, and Prepare
        // then refuses to draw.
        m_pixelWriter.reset();
        m_pixelFormat = format;
        CreatePixelWriter();
    }
}

namespace {

template <typename Writer> std::unique_ptr<CBasePixel> MakeWriter() {
    return std::make_unique<Writer>();
}

struct PixelWriterKind {
    int32_t format;
    std::unique_ptr<CBasePixel> (*make)();
    uint8_t bytesPerPixel;
};

constexpr PixelWriterKind kPixelWriterKinds[] = {
    {kOverlayRGB8, &MakeWriter<CPixelRGB8>, 1},     {kOverlayRGB555, &MakeWriter<CPixelRGB555>, 2},
    {kOverlayRGB565, &MakeWriter<CPixelRGB565>, 2}, {kOverlayRGB24, &MakeWriter<CPixelRGB24>, 3},
    {kOverlayRGB32, &MakeWriter<CPixelRGB32>, 4},   {kOverlayYUV422, &MakeWriter<CPixelYUV422>, 2},
};

} // namespace

void COverlayController::CreatePixelWriter() {
    for (const PixelWriterKind& kind : kPixelWriterKinds) {
        if (kind.format == m_pixelFormat) {
            m_pixelWriter = kind.make();
            m_pixelWriter->SetBytesPerPixel(kind.bytesPerPixel);
            // Hands on a colour that was set before the writer existed.
            m_pixelWriter->SetForeColor(m_color);
            return;
        }
    }
}

// Returns whether the rows are stored bottom-up, which is not a sign of success. A positive height
// means bottom-up, a negative one top-down.
bool COverlayController::SetMediaType(const OverlayMediaType& mediaType) {
    m_frameWidth = mediaType.width;
    m_frameHeight = mediaType.height < 0 ? -mediaType.height : mediaType.height;
    m_bitsPerPixel = mediaType.bitCount;
    if (mediaType.averageTimePerFrame > 0) {
        // The frame time is in units of 100 ns: 400000 gives 25 frames per second.
        m_frameRate = 10000000.0 / static_cast<double>(mediaType.averageTimePerFrame);
        UpdateFrameWindow();
    }
    if (m_bitsPerPixel != 0 && m_bitsPerPixel % 8 == 0) {
        // Rows are padded to a multiple of four bytes: 101 pixels of 24 bits take 303 bytes and a
        // row length of 304. Depths that are not whole bytes take the width itself as row length.
        m_frameRowLength = ((m_bitsPerPixel / 8) * m_frameWidth + 3) & ~3;
    } else {
        m_frameRowLength = m_frameWidth;
    }
    m_bottomUp = mediaType.height > 0;
    return m_bottomUp;
}

void COverlayController::SetText(const std::string& utf8Text, bool rotate, bool outline) {
    m_text = utf8Text;
    m_rotate = rotate;
    m_outline = outline;
}

void COverlayController::SetColor(const PixelColor& color) {
    m_color = color;
    if (m_pixelWriter) {
        m_pixelWriter->SetForeColor(color);
    }
}

void COverlayController::SetBackColor(const PixelColor& color) {
    m_color = color;
    if (m_pixelWriter) {
        m_pixelWriter->SetBackColor(color);
    }
}

void COverlayController::SetPosition(int32_t x, int32_t y) {
    m_x = x;
    m_y = y;
}

void COverlayController::SetFrameRate(double framesPerSecond) {
    m_frameRate = framesPerSecond;
    UpdateFrameWindow();
}

void COverlayController::SetTimeWindow(double start, double end) {
    m_startTime = start;
    m_endTime = end;
    UpdateFrameWindow();
}

// Turns the seconds into frame numbers, both ends included: 2 to 5 s at 25 frames per second gives
// frames 50 to 125. An end of 0 or less becomes -1, no end. Has to run again whenever the times or
// the rate change.
void COverlayController::UpdateFrameWindow() {
    m_firstVisibleFrame = static_cast<int32_t>(m_startTime * m_frameRate);
    m_lastVisibleFrame = m_endTime > 0.0 ? static_cast<int32_t>(m_frameRate * m_endTime) : -1;
}

// Hidden frames are counted here, drawn ones by AdvanceFrame after blending, so that neither kind
// is counted twice.
bool COverlayController::IsFrameVisible() {
    if (m_frameCounter < m_firstVisibleFrame ||
        (m_lastVisibleFrame != -1 && m_frameCounter > m_lastVisibleFrame)) {
        ++m_frameCounter;
        return false;
    }
    return true;
}

bool COverlayController::AdvanceFrame() {
    ++m_frameCounter;
    return true;
}

bool COverlayController::Prepare(int32_t preset) {
    m_active = m_pixelWriter != nullptr;
    if (!m_active) {
        return false;
    }
    m_active = RenderCaptionBitmap(preset);
    if (m_active && m_mirrored) {
        // Only possible once the caption's width is known. In a 640 pixel frame, a 100 pixel
        // caption at 10 moves to 530. The position itself is overwritten, so a second Prepare
        // without a new SetPosition would move it back.
        m_x = m_frameWidth - m_x - m_textWidth;
    }
    return m_active;
}

// Fills m_mask and its sizes from the cache or by drawing the text. In the mask a cleared bit is
// glyph and a set bit background, the leftmost pixel is the top bit of its byte, and the bottom
// row comes first unless the caption is rotated.
bool COverlayController::RenderCaptionBitmap(int32_t preset) {
    if (m_text.empty()) {
        return false;
    }
    if (!HaveGuiApplication()) {
        DebugPrint("COverlayController::Prepare no GUI application for the caption font\n");
        return false;
    }
    // Looked up before the lock is taken, so a repeated caption never waits for another thread's
    // drawing.
    if (const CaptionMask* kept = t_captionMasks.Find(m_text, preset, m_rotate)) {
        m_textWidth = kept->width;
        m_textHeight = kept->height;
        m_maskRowLength = kept->rowLength;
        m_mask = kept->bits;
        return true;
    }
    // Qt's fonts and text shaping keep state that all threads share: one caption is
    // drawn at a time (each thread keeps its masks, so this is rare).
    static std::mutex drawing;
    const std::lock_guard lock(drawing);
    const FontPreset sizes = PresetFor(preset);
    CCaptionFont font;
    CaptionLogFont logFont;
    logFont.height = sizes.height;
    logFont.width = sizes.width;
    logFont.weight = sizes.weight;
    if (!font.Create(logFont)) {
        return false;
    }

    const QString text = QString::fromStdString(m_text);
    const double scale = font.HorizontalScale();
    // Measured at the font's natural width, then stretched just as the painter stretches the
    // glyphs, so that bitmap and text agree.
    const double advance = QFontMetricsF(font.Font()).horizontalAdvance(text) * scale;
    const int32_t width = static_cast<int32_t>(std::ceil(advance));
    const int32_t height = font.CellHeight();
    if (width < 1 || height < 1) {
        return false;
    }

    QImage bitmap(width, height, QImage::Format_Grayscale8);
    if (bitmap.isNull()) {
        return false;
    }
    bitmap.fill(Qt::white);
    {
        QPainter painter(&bitmap);
        // Without smoothing the pixels come out black or white, which suits the one-bit mask made
        // from them below.
        painter.setRenderHint(QPainter::Antialiasing, false);
        font.SelectInto(&painter);
        QPainterPath path;
        // addText takes the baseline, not the top; placing it one ascent down puts the top of the
        // cell at row 0.
        path.addText(QPointF(0.0, font.Ascent()), font.Font(), text);
        // Stretches only horizontally. The text starts at x = 0 and therefore stays at the left
        // edge, and the baseline does not move.
        painter.scale(scale, 1.0);
        painter.fillPath(path, Qt::black);
        // Needed inside this block: the painter dies at its end while the font lives on, and the
        // font's destructor would otherwise reach for a painter that is gone.
        font.Release();
    }

    m_textWidth = width;
    m_textHeight = height;
    // One bit per pixel, rounded up to whole groups of four bytes: a width of 32 takes 4 bytes, 33
    // takes 8.
    m_maskRowLength = ((width + 31) >> 3) & ~3;
    std::vector<uint8_t> mask;
    try {
        // Starts as all background, the padding bits included; the loop below clears the glyph
        // bits.
        mask.assign(static_cast<size_t>(m_maskRowLength) * static_cast<size_t>(height), 0xFF);
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (int32_t row = 0; row < height; ++row) {
        const uchar* line = bitmap.constScanLine(row);
        uint8_t* maskRow = mask.data() + static_cast<size_t>(height - 1 - row) * m_maskRowLength;
        for (int32_t column = 0; column < width; ++column) {
            if (line[column] < 128) {
                // Column 10 is in byte 1, bit 0x80 >> 2 = 0x20.
                maskRow[column / 8] = static_cast<uint8_t>(maskRow[column / 8] & ~(0x80u >> (column % 8)));
            }
        }
    }
    m_mask = std::move(mask);
    if (m_rotate) {
        // Reverses the order of the rows and leaves each row as it is. The flipped mask is the one
        // cached, which is why `rotated` belongs to the key and a cache hit needs no flip.
        FlipImageRows(m_mask.data(), static_cast<size_t>(m_maskRowLength), static_cast<size_t>(height));
    }
    t_captionMasks.Keep({m_text, preset, m_rotate, width, height, m_maskRowLength, m_mask});
    return true;
}

// Only the top-left corner has to lie in the frame; the blend methods cut off what runs past the
// right or bottom edge. They also rely on the position not being negative.
bool COverlayController::CaptionStartsInFrame() const {
    return m_x >= 0 && m_y >= 0 && m_x < m_frameWidth && m_y < m_frameHeight && m_textWidth >= 1 &&
           m_textHeight >= 1;
}

bool COverlayController::DrawPlanar(const PlanarFrame& frame) {
    if (!m_active) {
        return false;
    }
    if (!IsFrameVisible()) {
        return false;
    }
    if (!BlendPlanar(frame)) {
        return false;
    }
    return AdvanceFrame();
}

bool COverlayController::DrawPacked(uint8_t* frame, size_t frameBytes) {
    if (!m_active) {
        return false;
    }
    if (!IsFrameVisible()) {
        return false;
    }
    if (!BlendPacked(frame, frameBytes)) {
        return false;
    }
    return AdvanceFrame();
}

// After this the draw methods refuse to work until Prepare succeeds again, and the time window
// counts from frame 0.
void COverlayController::Reset() {
    m_active = false;
    m_frameCounter = 0;
}

// Classifies all visited pixels first, then calls `fore` once for each glyph pixel, which matters
// for inverting: a second call would restore the old value. With an outline, `back` goes to the
// background pixels among the eight neighbours, so never to a glyph pixel, but possibly several
// times to the same one.
template <typename Back, typename Fore>
void COverlayController::ForEachCaptionPixel(int32_t columns, int32_t rows, Back back, Fore fore) {
    // Outside the visited area, background, glyph; the border of outside pixels
    // spares the neighbour loop its bounds checks.
    enum : uint8_t { kOutside, kBackground, kGlyph };
    // One extra cell on each side: 10 columns give a stride of 12, pixel (0, 0) is at index 13 and
    // the neighbour (-1, -1) at index 0.
    const int32_t stride = columns + 2;
    m_blendMap.assign(static_cast<size_t>(stride) * static_cast<size_t>(rows + 2), kOutside);
    auto at = [&](int32_t column, int32_t row) -> uint8_t& {
        return m_blendMap[static_cast<size_t>(row + 1) * static_cast<size_t>(stride) +
                          static_cast<size_t>(column + 1)];
    };
    for (int32_t row = 0; row < rows; ++row) {
        for (int32_t column = 0; column < columns; ++column) {
            at(column, row) = IsBackground(column, row, columns) ? kBackground : kGlyph;
        }
    }
    for (int32_t row = 0; row < rows; ++row) {
        for (int32_t column = 0; column < columns; ++column) {
            if (at(column, row) != kGlyph) {
                continue;
            }
            if (m_outline) {
                for (int32_t dr = -1; dr <= 1; ++dr) {
                    for (int32_t dc = -1; dc <= 1; ++dc) {
                        if (at(column + dc, row + dr) == kBackground) {
                            back(column + dc, row + dr);
                        }
                    }
                }
            }
            fore(column, row);
        }
    }
}

bool COverlayController::BlendPlanar(const PlanarFrame& frame) {
    if (!CaptionStartsInFrame()) {
        return false;
    }
    // Rounded up, so that the last column of an odd width has a chroma sample too: 5 pixels need
    // 3.
    const int32_t chromaWidth = (m_frameWidth + 1) / 2;
    // The line size checks also turn away negative line sizes, that is, planes stored bottom-up.
    if (frame.planes[0] == nullptr || frame.planes[1] == nullptr || frame.planes[2] == nullptr ||
        frame.lineSizes[0] < m_frameWidth || frame.lineSizes[1] < chromaWidth ||
        frame.lineSizes[2] < chromaWidth) {
        return false;
    }
    // With chroma on every second row, two frame rows share a line: rows 6 and 7 both use chroma
    // row 3.
    const int32_t chromaShift = frame.chromaRows == ChromaRows::kEverySecondRow ? 1 : 0;
    // Clips to the frame: a 100 pixel caption at 600 in a 640 pixel frame is drawn 40 columns
    // wide.
    const int32_t columns = std::min(m_frameWidth - m_x, m_textWidth);
    const int32_t rows = std::min(m_frameHeight - m_y, m_textHeight);
    auto line = [&](int plane, int32_t captionRow) {
        const int32_t frameRow = m_y + captionRow;
        const int32_t planeRow = plane == 0 ? frameRow : frameRow >> chromaShift;
        return frame.planes[plane] + static_cast<ptrdiff_t>(frame.lineSizes[plane]) * planeRow;
    };

    ForEachCaptionPixel(
        columns, rows,
        [&](int32_t c, int32_t r) {
            m_pixelWriter->WritePlanarBack(line(0, r), line(1, r), line(2, r), c, m_x);
        },
        [&](int32_t c, int32_t r) {
            m_pixelWriter->WritePlanarFore(line(0, r), line(1, r), line(2, r), c, m_x);
        });
    return true;
}

bool COverlayController::BlendPacked(uint8_t* frame, size_t frameBytes) {
    if (!CaptionStartsInFrame() || frame == nullptr) {
        return false;
    }
    const int32_t bytesPerPixel = m_pixelWriter->BytesPerPixel();
    // The writer's pixel size and the media type are set separately, so they have to agree before
    // any address is computed from them, and the buffer must hold all rows at the padded length.
    if (m_bitsPerPixel != bytesPerPixel * 8 || m_frameRowLength < bytesPerPixel * m_frameWidth ||
        frameBytes < static_cast<size_t>(m_frameRowLength) * static_cast<size_t>(m_frameHeight)) {
        return false;
    }
    const int32_t columns = std::min(m_frameWidth - m_x, m_textWidth);
    const int32_t rows = std::min(m_frameHeight - m_y, m_textHeight);
    auto rowStart = [&](int32_t captionRow) {
        const int32_t frameRow = m_y + captionRow;
        // In a bottom-up frame the top row is last in memory: row 0 of 480 is memory row 479. The
        // address returned is already that of the caption's left column.
        const int32_t memoryRow = m_bottomUp ? m_frameHeight - 1 - frameRow : frameRow;
        return frame + static_cast<ptrdiff_t>(m_frameRowLength) * memoryRow + (m_bitsPerPixel * m_x) / 8;
    };

    ForEachCaptionPixel(
        columns, rows,
        [&](int32_t c, int32_t r) {
            m_pixelWriter->WritePackedBack(m_pixelWriter->PixelAddress(rowStart(r), c, m_x));
        },
        [&](int32_t c, int32_t r) {
            uint8_t* pixel = m_pixelWriter->PixelAddress(rowStart(r), c, m_x);
            if (m_useColor) {
                m_pixelWriter->WritePackedFore(pixel);
            } else {
                // Without a colour the glyph is the complement of the picture beneath it.
                m_pixelWriter->InvertPixel(pixel);
            }
        });
    return true;
}

// The caller owns the new object until one of the render functions deletes it.
bool Overlay_Create(COverlayController** handle) {
    if (handle == nullptr) {
        return false;
    }
    *handle = new (std::nothrow) COverlayController();
    return *handle != nullptr;
}

// The result is the bottom-up flag of SetMediaType, so false can mean a top-down frame as well as
// a null handle.
bool Overlay_SetFrame(COverlayController* handle, int32_t width, int32_t height, uint16_t bitsPerPixel,
                      int32_t pixelFormat) {
    if (handle == nullptr) {
        return false;
    }
    handle->SetFormat(pixelFormat);
    OverlayMediaType mediaType;
    mediaType.width = width;
    mediaType.height = height;
    mediaType.bitCount = bitsPerPixel;
    return handle->SetMediaType(mediaType);
}

// Call it after Overlay_SetFrame: the outline colour goes only to a pixel writer that already
// exists.
void Overlay_SetCaption(COverlayController* handle, const std::string& utf8Text, const PixelColor& color,
                        int32_t x, int32_t y, bool outline, const PixelColor& outlineColor, bool rotate) {
    if (handle == nullptr) {
        return;
    }
    handle->SetText(utf8Text, rotate, outline);
    handle->SetColor(color);
    handle->SetPosition(x, y);
    if (outline) {
        handle->SetBackColor(outlineColor);
    }
}

void Overlay_SetMirrored(COverlayController* handle, bool mirrored) {
    if (handle != nullptr) {
        handle->SetMirrored(mirrored);
    }
}

// Uses up the handle whether or not something was drawn, so the caller must not touch it
// afterwards. The result of Prepare need not be checked here, because DrawPlanar returns false
// when it failed.
bool Overlay_RenderPlanar(COverlayController* handle, const PlanarFrame& frame, int32_t fontPreset) {
    if (handle == nullptr) {
        return false;
    }
    handle->Prepare(fontPreset);
    const bool drawn = handle->DrawPlanar(frame);
    handle->Reset();
    delete handle;
    return drawn;
}

// Deletes the handle just as the planar variant does, and leaves the font at the default preset.
bool Overlay_RenderPacked(COverlayController* handle, uint8_t* frame, size_t frameBytes) {
    if (handle == nullptr) {
        return false;
    }
    handle->Prepare(0);
    const bool drawn = handle->DrawPacked(frame, frameBytes);
    handle->Reset();
    delete handle;
    return drawn;
}

void FlipImageRows(uint8_t* bytes, size_t rowLength, size_t rowCount) {
    // With fewer than two rows there is nothing to swap, and for zero rows rowCount - 1 would wrap
    // round to a huge index.
    if (bytes == nullptr || rowCount < 2) {
        return;
    }
    std::vector<uint8_t> swap(rowLength);
    // The two ends move towards each other, so the middle row of an odd count stays: of three rows
    // only 0 and 2 change places.
    for (size_t top = 0, bottom = rowCount - 1; top < bottom; ++top, --bottom) {
        uint8_t* a = bytes + top * rowLength;
        uint8_t* b = bytes + bottom * rowLength;
        std::memcpy(swap.data(), a, rowLength);
        std::memcpy(a, b, rowLength);
        std::memcpy(b, swap.data(), rowLength);
    }
}
