#include "CVxSkinDialog.h"

#include "SkinArt.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWindow>

CVxSkinDialog::CVxSkinDialog(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {}

CVxSkinDialog::~CVxSkinDialog() = default;

int CVxSkinDialog::DoModal() {
    QEventLoop loop;
    m_loop = &loop;
    m_result = 0;
    show();
    loop.exec();
    m_loop = nullptr;
    return m_result;
}

void CVxSkinDialog::EndDialog(int result) {
    m_result = result;
    hide();
    if (m_loop != nullptr) {
        m_loop->quit();
    }
}

bool CVxSkinDialog::SetSkin(int bitmapId) {
    (void)bitmapId; // one background role: the skin folder's bg.bmp or the built-in art
    m_bmBackground = LoadSkinBackground(devicePixelRatioF());
    const qreal scale = m_bmBackground.devicePixelRatio();
    m_cxBackground = static_cast<int>(m_bmBackground.width() / scale);
    m_cyBackground = static_cast<int>(m_bmBackground.height() / scale);
    m_skinCanvas = QImage();
    UpdateRegion();
    update();
    return true;
}

void CVxSkinDialog::SetRoundCorners(int cx, int cy) {
    m_cxCorner = cx;
    m_cyCorner = cy;
}

void CVxSkinDialog::DrawBackground(QPainter&) {}

void CVxSkinDialog::paintEvent(QPaintEvent* event) {
    if (m_bmBackground.isNull()) {
        return;
    }
    // Children that are not opaque (labels, the slider) ask for the ground behind
    // them many times a second: the skin is composed once per size.
    const QSize pixels = size() * devicePixelRatioF();
    if (m_skinCanvas.size() != pixels) {
        ComposeSkin();
    }
    QPainter painter(this);
    const QRect area = event->rect();
    const qreal scale = m_skinCanvas.devicePixelRatio();
    painter.drawImage(
        area, m_skinCanvas,
        QRectF(area.x() * scale, area.y() * scale, area.width() * scale, area.height() * scale));
    DrawBackground(painter);
}

void CVxSkinDialog::ComposeSkin() {
    // Corners at their own size, edges stretched from a tenth of the picture;
    // the centre takes the ground colour of the picture's middle.
    const int W = width();
    const int H = height();
    const int w = m_cxBackground;
    const int h = m_cyBackground;
    const int hw = w / 2;
    const int hh = h / 2;
    const qreal scale = m_bmBackground.devicePixelRatio();
    auto source = [scale](int x, int y, int sw, int sh) {
        return QRectF(x * scale, y * scale, sw * scale, sh * scale);
    };
    m_skinCanvas = QImage(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    m_skinCanvas.setDevicePixelRatio(devicePixelRatioF());
    m_skinCanvas.fill(m_bmBackground.pixelColor(m_bmBackground.width() / 2, m_bmBackground.height() / 2));
    QPainter memory(&m_skinCanvas);
    struct Piece {
        QRect target;
        QRectF from;
    };
    const Piece pieces[] = {
        {{0, 0, hw, hh}, source(0, 0, hw, hh)},
        {{W - hw - 1, 0, hw, hh}, source(hw, 0, hw, hh)},
        {{0, H - hh - 1, hw, hh}, source(0, hh, hw, hh)},
        {{W - hw - 1, H - hh - 1, hw, hh}, source(hw, hh, hw, hh)},
        {{hw, H - hh - 1, W - w, hh}, source(hw, hh, w / 10, hh)},
        {{hw, 0, W - w, hh}, source(hw, 0, w / 10, hh)},
        {{0, hh, hw, H - h}, source(0, hh, hw, h / 10)},
        {{W - hw - 1, hh, hw, H - h}, source(hw, hh, hw, h / 10)},
    };
    for (const Piece& piece : pieces) {
        // A window smaller than the picture leaves no room for an edge.
        if (piece.target.width() > 0 && piece.target.height() > 0) {
            memory.drawImage(piece.target, m_bmBackground, piece.from);
        }
    }
}

void CVxSkinDialog::UpdateRegion() {
    if (m_bmBackground.isNull()) {
        return;
    }
    if (m_cxCorner <= 0 || m_cyCorner <= 0) {
        clearMask();
        return;
    }
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_cxCorner / 2.0, m_cyCorner / 2.0);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void CVxSkinDialog::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    UpdateRegion();
    update();
}

bool CVxSkinDialog::IsWindowGrip(const QPoint& at) const {
    // Statics are part of the window's body; any other child is a control, and a
    // press it passes on (a disabled one does) never grips the window.
    const QWidget* child = childAt(at);
    return child == nullptr || qobject_cast<const QLabel*>(child) != nullptr;
}

void CVxSkinDialog::mousePressEvent(QMouseEvent* event) {
    if (m_bDragByClient && event->button() == Qt::LeftButton && IsWindowGrip(event->position().toPoint())) {
        // The window system moves the window where it can (Wayland allows no
        // positioning by the program); elsewhere the window follows the pointer.
        if (QWindow* shown = windowHandle(); shown != nullptr && shown->startSystemMove()) {
            m_dragging = false;
        } else {
            m_dragging = true;
            m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
        }
    }
    QWidget::mousePressEvent(event);
}

void CVxSkinDialog::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - m_dragOffset);
    }
    QWidget::mouseMoveEvent(event);
}

void CVxSkinDialog::mouseReleaseEvent(QMouseEvent* event) {
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void CVxSkinDialog::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click on the body does nothing.
    event->accept();
}

void CVxSkinDialog::closeEvent(QCloseEvent* event) {
    // Closing by the window system ends the dialog like its cancel command.
    event->ignore();
    EndDialog(0);
}
