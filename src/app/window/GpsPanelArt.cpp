#include "GpsPanelArt.h"

#include <QPainter>

namespace {

constexpr int kWidth = 36;
constexpr int kHeight = 24;
const QColor kActive(0xFF, 0x80, 0x00);
const QColor kInactive(0x60, 0x60, 0x60);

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
