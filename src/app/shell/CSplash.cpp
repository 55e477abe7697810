#include "CSplash.h"

#include <QBitmap>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

CSplash::CSplash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setCursor(Qt::WaitCursor);
}

bool CSplash::SetBitmap(const QPixmap& picture) {
    m_picture = picture;
    resize(picture.size());
    return true;
}

void CSplash::SetTransparentColor(const QColor& color) {
    m_transparent = color;
    if (isVisible()) {
        MakeTransparent();
    }
}

void CSplash::MakeTransparent() {
    if (m_transparent != QColor(Qt::black) && !m_picture.isNull()) {
        setMask(m_picture.createMaskFromColor(m_transparent, Qt::MaskInColor));
    }
}

bool CSplash::ShowSplash() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->geometry();
        move(area.x() + (area.width() - width()) / 2, area.y() + (area.height() - height()) / 2);
    }
    MakeTransparent();
    show();
    return true;
}

void CSplash::Reshow() {
    CloseSplash();
    ShowSplash();
}

bool CSplash::CloseSplash() {
    if (!isVisible()) {
        return false;
    }
    hide();
    return true;
}

void CSplash::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}
