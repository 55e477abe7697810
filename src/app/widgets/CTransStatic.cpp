#include "CTransStatic.h"

#include <QBitmap>

const QColor CTransStatic::kTransparentColor(255, 0, 0);

CTransStatic::CTransStatic(QWidget* parent) : QLabel(parent) {
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    SetTextColor(m_crText);
}

void CTransStatic::SetTextColor(const QColor& color) {
    m_crText = color;
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, color);
    setPalette(colours);
}

void CTransStatic::SetBitmap(const QPixmap& bitmap) {
    QPixmap keyed = bitmap;
    if (!bitmap.isNull()) {
        keyed.setMask(bitmap.createMaskFromColor(kTransparentColor, Qt::MaskInColor));
    }
    setPixmap(keyed);
}
