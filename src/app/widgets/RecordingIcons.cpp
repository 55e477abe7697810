#include "RecordingIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QPixmap Canvas() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void DrawFilm(QPainter& painter) {
    painter.setPen(QPen(QColor(90, 150, 220), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawRoundedRect(QRectF(2.5, 4.5, 11, 7), 1.5, 1.5);
    painter.drawLine(QPointF(6, 4.5), QPointF(6, 11.5));
}

void DrawLock(QPainter& painter, const QColor& color) {
    painter.setPen(QPen(color, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawArc(QRectF(5, 2.5, 6, 7), 0, 180 * 16);
    painter.setBrush(color);
    painter.drawRoundedRect(QRectF(3.5, 7, 9, 6.5), 1.5, 1.5);
}

void DrawWarning(QPainter& painter) {
    QPainterPath triangle;
    triangle.moveTo(8, 2);
    triangle.lineTo(14.5, 14);
    triangle.lineTo(1.5, 14);
    triangle.closeSubpath();
    painter.setPen(QPen(QColor(230, 120, 40), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(triangle);
    painter.drawLine(QPointF(8, 6.5), QPointF(8, 10));
    painter.drawPoint(QPointF(8, 12));
}

} // namespace

QIcon RecordingIcon(int index) {
    QPixmap pixmap = Canvas();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    case 1:
    case 5:
        DrawLock(painter, QColor(220, 60, 60));
        break;
    case 2:
        DrawWarning(painter);
        break;
    case 3:
        DrawLock(painter, QColor(220, 150, 40));
        break;
    case 4:
        DrawLock(painter, QColor(200, 80, 160));
        break;
    default:
        DrawFilm(painter);
        break;
    }
    painter.end();
    return QIcon(pixmap);
}
