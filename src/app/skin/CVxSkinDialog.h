#pragma once

#include <QImage>
#include <QWidget>

class QEventLoop;
class QPainter;

// The base of the program's skinned windows: a frameless window painted from
// one background picture in nine parts, with rounded corners, moved by dragging
// its body, and able to run modally like a dialog.
class CVxSkinDialog : public QWidget {
    Q_OBJECT
public:
    explicit CVxSkinDialog(QWidget* parent = nullptr);
    ~CVxSkinDialog() override;

    // Shows the window and runs until EndDialog; returns its result.
    int DoModal();
    void EndDialog(int result);
    bool IsModalRunning() const { return m_loop != nullptr; }

    // Loads the background ("bg.bmp" of the skin folder, else the built-in art).
    bool SetSkin(int bitmapId);
    bool HasSkin() const { return !m_bmBackground.isNull(); }
    // Size of the ellipse that rounds the corners; applied at the next resize.
    void SetRoundCorners(int cx, int cy);
    void EnableDrag(bool enable) { m_bDragByClient = enable; }
    QSize BackgroundSize() const { return QSize(m_cxBackground, m_cyBackground); }

protected:
    // A subclass draws its own parts on the skin picture here, before it is shown.
    virtual void DrawBackground(QPainter& painter);

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void UpdateRegion();
    void ComposeSkin();
    // A left press at this point of the body moves the window.
    bool IsWindowGrip(const QPoint& at) const;

    QEventLoop* m_loop = nullptr;
    int m_result = 0;
    bool m_dragging = false;
    QPoint m_dragOffset;
    bool m_bDragByClient = true;

    QImage m_bmBackground;
    // The skin at the window's size (DrawBackground goes over it at every paint).
    QImage m_skinCanvas;
    int m_cxBackground = 0;
    int m_cyBackground = 0;
    int m_cxCorner = 0;
    int m_cyCorner = 0;
};
