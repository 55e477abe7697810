#include "CLabelHyperLink.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

CLabelHyperLink::CLabelHyperLink(QWidget* parent)
    : QLabel(parent), m_crLinkBk(palette().color(QPalette::Button)) {
    setMouseTracking(true);
    setAutoFillBackground(true);
    ApplyColours();
}

void CLabelHyperLink::ApplyColours() {
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, m_crLink);
    colours.setColor(QPalette::Window, m_crLinkBk);
    setPalette(colours);
    update();
}

void CLabelHyperLink::SetLinkColor(const QColor& color) {
    m_crLink = color;
    ApplyColours();
}

void CLabelHyperLink::SetLinkBkColor(const QColor& color) {
    m_crLinkBk = color;
    ApplyColours();
}

void CLabelHyperLink::SetHoverColor(const QColor& color) {
    m_crHover = color;
    if (m_crHover == QColor(Qt::black)) {
        EndHover();
    }
    update();
}

void CLabelHyperLink::EndHover() {
    if (m_bHover) {
        m_bHover = false;
        unsetCursor();
        update();
    }
}

void CLabelHyperLink::mouseMoveEvent(QMouseEvent* event) {
    if (m_crHover != QColor(Qt::black)) {
        const bool inside = rect().contains(event->position().toPoint());
        if (m_bHover && !inside) {
            EndHover();
        } else if (!m_bHover && inside) {
            m_bHover = true;
            setCursor(Qt::PointingHandCursor);
            update();
        }
    }
    QLabel::mouseMoveEvent(event);
}

void CLabelHyperLink::leaveEvent(QEvent* event) {
    EndHover();
    QLabel::leaveEvent(event);
}

void CLabelHyperLink::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked(QDesktopServices::openUrl(QUrl(m_strURL)));
    }
}
