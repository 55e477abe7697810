#include "CTextProgressCtrl.h"

#include <QPainter>
#include <QPixmap>

CTextProgressCtrl::CTextProgressCtrl(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CTextProgressCtrl::SetRange(int lower, int upper) {
    m_nMin = lower;
    m_nMax = upper;
}

int CTextProgressCtrl::SetPos(int position) {
    const int old = m_nPos;
    m_nPos = position;
    if (m_nMin >= m_nMax) {
        update();
        return old;
    }
    const int barWidth = static_cast<int>(width() * Fraction());
    // A change smaller than a pixel costs no paint.
    if (barWidth != m_nBarWidth) {
        m_nBarWidth = barWidth;
        repaint();
    }
    return old;
}

int CTextProgressCtrl::SetStep(int step) {
    m_nStep = step;
    return m_nStep;
}

void CTextProgressCtrl::SetShowText(bool show) {
    if (show != m_bShowText) {
        m_bShowText = show;
        update();
    }
}

void CTextProgressCtrl::SetWindowText(const QString& text) {
    if (text == m_strText) {
        return;
    }
    m_strText = text;
    update();
}

double CTextProgressCtrl::Fraction() const {
    return static_cast<double>(m_nPos - m_nMin) / static_cast<double>(m_nMax - m_nMin);
}

QString CTextProgressCtrl::ShownText() const {
    if (!m_strText.isEmpty()) {
        return m_strText;
    }
    if (m_nMin >= m_nMax) {
        return QString();
    }
    return QStringLiteral("%1%").arg(static_cast<int>(Fraction() * 100.0));
}

void CTextProgressCtrl::paintEvent(QPaintEvent* /*event*/) {
    if (m_nMin >= m_nMax) {
        return;
    }
    // Drawn off screen first so that the bar does not flicker.
    QPixmap canvas(size());
    QPainter painter(&canvas);
    const QRect client = rect();
    QRect bar = client;
    bar.setRight(client.left() + static_cast<int>(client.width() * Fraction()) - 1);
    QRect rest = client;
    rest.setLeft(bar.right() + 1);
    painter.fillRect(bar, m_crBar);
    painter.fillRect(rest, m_crBg);
    if (m_bShowText) {
        const QString text = ShownText();
        painter.setFont(font());
        painter.setClipRect(bar);
        painter.setPen(m_crTextOnBar);
        painter.drawText(client, Qt::AlignCenter | Qt::TextSingleLine, text);
        painter.setClipRect(rest);
        painter.setPen(m_crTextOnBg);
        painter.drawText(client, Qt::AlignCenter | Qt::TextSingleLine, text);
    }
    painter.end();
    QPainter(this).drawPixmap(0, 0, canvas);
}

void CTextProgressCtrl::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_nBarWidth = -1;
}
