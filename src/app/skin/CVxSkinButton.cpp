#include "CVxSkinButton.h"

#include <QPainter>

CVxSkinButton::CVxSkinButton(int id, QWidget* parent) : QAbstractButton(parent), m_id(id) {
    setObjectName(QString::number(id));
}

void CVxSkinButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), isDown() ? QColor(40, 40, 44) : QColor(60, 60, 66));
    painter.setPen(isEnabled() ? Qt::white : Qt::gray);
    painter.drawText(rect(), Qt::AlignCenter, text());
}
