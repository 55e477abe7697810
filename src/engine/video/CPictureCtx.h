#pragma once

#include <QImage>
#include <QRect>
#include <QSize>
#include <cstddef>
#include <cstdint>
#include <string>

class QIODevice;
class QPaintDevice;
class QPainter;

// Holds one picture (BMP, JPEG, GIF, PNG, ...) and draws it into a painter.
// Sizes are kept in HIMETRIC (hundredths of a millimetre) from the picture's
// own resolution, 96 dots per inch when it carries none.
class CPictureCtx {
public:
    CPictureCtx() = default;
    ~CPictureCtx() { Release(); }
    CPictureCtx(const CPictureCtx&) = delete;
    CPictureCtx& operator=(const CPictureCtx&) = delete;

    void Release();
    bool HasPicture() const { return !m_picture.isNull(); }

    // Each load first releases the held picture; false when nothing could be read.
    bool LoadFromStream(QIODevice& stream);
    bool LoadFromMemory(const uint8_t* bytes, size_t size);
    bool LoadFromPath(const std::string& utf8Path);

    // (0, 0) without a picture.
    QSize SizeInHimetric() const;
    // Device units of the given device, or of the screen (96 dpi without one).
    QSize SizeInPixels(const QPaintDevice* device = nullptr) const;
    int32_t WidthInPixels() const { return SizeInPixels().width(); }
    int32_t HeightInPixels() const { return SizeInPixels().height(); }

    // Draws the picture into the rectangle, upright or turned by 180 degrees; an
    // empty rectangle takes the picture's size at its top-left corner. False
    // without a painter or a picture.
    bool Draw(QPainter* painter, const QRect& rect) const;
    bool DrawTurned(QPainter* painter, const QRect& rect) const;

private:
    bool DrawImage(QPainter* painter, const QRect& rect, bool turned) const;

    QImage m_picture;
};
