#pragma once

#include <QPixmap>
#include <QSlider>

// A horizontal slider drawn from bitmaps: the channel (its part left of the
// thumb in the active bitmap) and the thumb (the active bitmap while it is
// dragged). A bitmap marked transparent has its magenta pixels keyed out.
//
// The user moves it with the mouse or the keyboard; it stores the new position
// first and then reports: `moving` while the thumb is dragged, `moved` when the
// mouse button is released or a key moved the thumb.
class CBitmapSlider : public QSlider {
    Q_OBJECT
public:
    // The colour keyed out of transparent bitmaps.
    static const QColor kTransparentColor;

    CBitmapSlider(int id, QWidget* parent = nullptr);
    int Id() const { return m_id; }

    void SetBitmapChannel(const QPixmap& channel, const QPixmap& active, bool transparent);
    void SetBitmapThumb(const QPixmap& thumb, const QPixmap& active, bool transparent);
    void DrawFocusRect(bool draw) { m_drawFocus = draw; }
    bool IsDragging() const { return m_dragging; }
    // The x of the thumb's centre for a position, in the slider's pixels.
    int ThumbCenterX(int position) const;

signals:
    void moving(int id, int position);
    void moved(int id, int position);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    QSize ThumbSize() const;
    int PositionAt(int x) const;
    void MoveTo(int position);

    int m_id;
    QPixmap m_channel;
    QPixmap m_channelActive;
    QPixmap m_thumb;
    QPixmap m_thumbActive;
    bool m_drawFocus = false;
    bool m_dragging = false;
    int m_grabOffset = 0;
};

// Simple artwork for a slider until the skin gives its bitmaps: a channel of
// the given size (the active one in the accent colour) and a rounded thumb.
QPixmap PlainSliderChannel(const QSize& size, bool active);
QPixmap PlainSliderThumb(const QSize& size, bool active);
