#include "CColorCStatic.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

CColorCStatic::CColorCStatic(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Painted in the GUI thread after an engine thread swapped the picture in.
    connect(this, &CColorCStatic::pictureArrived, this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

void CColorCStatic::SetBackgroundColor(const QColor& color) {
    m_background = color;
    update();
}

QRect CColorCStatic::ClientRectOnScreen() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_clientOnScreen;
}

QSize CColorCStatic::ScreenSize() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_screenSize;
}

void CColorCStatic::ShowPicture(const QImage& picture) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_picture = picture;
    }
    emit pictureArrived();
}

QImage CColorCStatic::CurrentPicture() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_picture;
}

void CColorCStatic::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QImage picture = CurrentPicture();
    if (picture.isNull()) {
        painter.fillRect(rect(), m_background);
        return;
    }
    painter.fillRect(rect(), Qt::black);
    painter.drawImage(QPoint(0, 0), picture);
}

void CColorCStatic::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    RefreshGeometry();
}

void CColorCStatic::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    RefreshGeometry();
}

void CColorCStatic::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    RefreshGeometry();
}

void CColorCStatic::mouseDoubleClickEvent(QMouseEvent* event) {
    QWidget::mouseDoubleClickEvent(event);
    emit doubleClicked(m_index);
}

void CColorCStatic::RefreshGeometry() {
    const QRect onScreen(mapToGlobal(QPoint(0, 0)), size());
    const QScreen* shown = screen();
    const QSize screenSize = shown != nullptr ? shown->geometry().size() : QSize();
    std::lock_guard<std::mutex> guard(m_lock);
    m_clientOnScreen = onScreen;
    m_screenSize = screenSize;
}
