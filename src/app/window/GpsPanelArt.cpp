#include "GpsPanelArt.h"

#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int kWidth = 36;
constexpr int kHeight = 24;
const QColor kActive(0xFF, 0x80, 0x00);
const QColor kInactive(0x60, 0x60, 0x60);
const QColor kArrow(0xE0, 0xE0, 0xE0);

QPixmap Blank() {
    QPixmap pixmap(kWidth, kHeight);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

QPixmap SatellitePixmap(bool active) {
    QPixmap pixmap = Blank();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(active ? kActive : kInactive, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.translate(kWidth / 2.0, kHeight / 2.0);
    painter.rotate(-35);
    painter.drawRect(QRectF(-3, -3, 6, 6));
    painter.drawRect(QRectF(-12, -2.5, 7, 5));
    painter.drawRect(QRectF(5, -2.5, 7, 5));
    painter.drawLine(QPointF(0, 3), QPointF(0, 7));
    painter.drawArc(QRectF(-4, 6, 8, 6), 200 * 16, 140 * 16);
    return pixmap;
}

QPixmap CompassPixmap(std::optional<int> direction) {
    QPixmap pixmap = Blank();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(kWidth / 2.0, kHeight / 2.0);
    QPainterPath arrow;
    arrow.moveTo(0, -10);
    arrow.lineTo(7, 9);
    arrow.lineTo(0, 5);
    arrow.lineTo(-7, 9);
    arrow.closeSubpath();
    painter.setPen(QPen(kArrow, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (direction) {
        painter.rotate(45.0 * *direction);
        painter.setBrush(kActive);
    } else {
        painter.setBrush(Qt::NoBrush);
    }
    painter.drawPath(arrow);
    return pixmap;
}
