#include "CVxSkinButton.h"

#include "LangString.h"

#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <qdrawutil.h>

CVxSkinButton::CVxSkinButton(int id, QWidget* parent) : QAbstractButton(parent), m_id(id) {
    setObjectName(QString::number(id));
    setMouseTracking(true);
    setFocusPolicy(Qt::TabFocus);
    m_crText = palette().color(QPalette::ButtonText);
}

void CVxSkinButton::SetSkin(int bitmapId, int drawMode, int border, int margin, bool mask) {
    m_skinId = bitmapId;
    m_loadedScale = devicePixelRatioF();
    m_strip = LoadSkinStrip(bitmapId, m_loadedScale);
    m_nDrawMode = std::clamp(drawMode, 0, 2);
    m_bBorder = border != 0;
    m_nMargin = std::max(margin, 0);
    m_bMask = mask;
    const qreal scale = m_strip.isNull() ? 1.0 : m_strip.devicePixelRatio();
    const int stripWidth = static_cast<int>(m_strip.width() / scale);
    m_cxState = stripWidth / (mask ? kSkinStateCount + 1 : kSkinStateCount);
    m_cyState = static_cast<int>(m_strip.height() / scale);
    resize(m_cxState, m_cyState);
    update();
}

QSize CVxSkinButton::GetSkinSize() const {
    const qreal scale = m_strip.isNull() ? 1.0 : m_strip.devicePixelRatio();
    return QSize(static_cast<int>(m_strip.width() / scale) / kSkinStateCount, m_cyState);
}

void CVxSkinButton::SetButtonStyle(Style style) {
    m_nStyle = style;
    setCheckable(style != PushButton);
    setAutoExclusive(style == RadioButton);
}

QColor CVxSkinButton::SetTextColor(const QColor& colour) {
    const QColor old = m_crText;
    m_crText = colour;
    update();
    return old;
}

void CVxSkinButton::SetSelected(bool selected) {
    m_bSelected = selected;
    m_bMouseOver = selected;
    update();
}

void CVxSkinButton::SetToolTipText(const QString& text) {
    m_toolTipId = 0;
    setToolTip(text);
}

void CVxSkinButton::SetToolTipText(int stringId) {
    m_toolTipId = stringId;
    setToolTip(QString::fromStdString(LoadLangString(static_cast<uint32_t>(stringId))));
}

SkinState CVxSkinButton::ShownState() const {
    if (!isEnabled()) {
        return SkinState::Disabled;
    }
    if (isDown() || isChecked()) {
        return SkinState::Pressed;
    }
    return m_bMouseOver ? SkinState::Hover : SkinState::Normal;
}

const QImage& CVxSkinButton::StripForScale(qreal scale) {
    // The built-in art is drawn again for a screen of another scale.
    if (m_skinId != 0 && !qFuzzyCompare(m_loadedScale, scale)) {
        m_strip = LoadSkinStrip(m_skinId, scale);
        m_loadedScale = scale;
    }
    return m_strip;
}

QImage CVxSkinButton::StateImage(SkinState state, qreal scale) {
    const QImage& strip = StripForScale(scale);
    const qreal stripScale = strip.devicePixelRatio();
    const int cellWidth = static_cast<int>(m_cxState * stripScale);
    QImage image = strip.copy(cellWidth * static_cast<int>(state), 0, cellWidth, strip.height())
                       .convertToFormat(QImage::Format_ARGB32);
    const int maskLeft = cellWidth * kSkinStateCount;
    if (m_bMask && maskLeft + cellWidth <= strip.width()) {
        // White in the mask lets the background through.
        const QImage mask =
            strip.copy(maskLeft, 0, cellWidth, strip.height()).convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            const auto* maskLine = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (qGray(maskLine[x]) > 127) {
                    line[x] = qRgba(0, 0, 0, 0);
                }
            }
        }
    }
    image.setDevicePixelRatio(stripScale);
    return image;
}

void CVxSkinButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect area = rect();
    const SkinState state = ShownState();
    if (!m_strip.isNull()) {
        const QImage image = StateImage(state, devicePixelRatioF());
        // Draw mode 0 copies one to one; the others fit the image to the state size.
        if (m_nDrawMode != 0) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
        }
        painter.drawImage(QRect(0, 0, m_cxState, m_cyState), image);
    }
    if (m_bBorder) {
        qDrawShadePanel(&painter, area, palette(), state == SkinState::Pressed, 1);
    }
    QRect textArea = area.adjusted(m_nMargin + 2, 0, -(m_nMargin + 2), 0);
    if (state == SkinState::Pressed) {
        textArea.translate(2, 1);
    }
    if (hasFocus() && m_nMargin > 0) {
        painter.setPen(QPen(m_crText, 1, Qt::DotLine));
        painter.drawRect(area.adjusted(m_nMargin, m_nMargin, -m_nMargin - 1, -m_nMargin - 1));
    }
    if (text().isEmpty()) {
        return;
    }
    if (state == SkinState::Disabled) {
        painter.setPen(palette().color(QPalette::Light));
        painter.drawText(textArea, Qt::AlignCenter | Qt::TextSingleLine, text());
        painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
        painter.drawText(textArea.translated(-1, -1), Qt::AlignCenter | Qt::TextSingleLine, text());
        return;
    }
    painter.setPen(m_crText);
    painter.drawText(textArea, Qt::AlignCenter | Qt::TextSingleLine, text());
}

void CVxSkinButton::RepaintIfChanged(bool before) {
    if (before != m_bMouseOver) {
        update();
    }
}

void CVxSkinButton::enterEvent(QEnterEvent* event) {
    const bool before = m_bMouseOver;
    if (!m_bNoHover) {
        m_bMouseOver = true;
    }
    RepaintIfChanged(before);
    QAbstractButton::enterEvent(event);
}

void CVxSkinButton::leaveEvent(QEvent* event) {
    const bool before = m_bMouseOver;
    if (!m_bNoHover && !m_bSelected) {
        m_bMouseOver = false;
    }
    RepaintIfChanged(before);
    QAbstractButton::leaveEvent(event);
}

void CVxSkinButton::mousePressEvent(QMouseEvent* event) {
    const bool before = m_bMouseOver;
    if (event->button() == Qt::LeftButton && !m_bNoHover && !m_bSelected) {
        m_bMouseOver = false;
    }
    RepaintIfChanged(before);
    QAbstractButton::mousePressEvent(event);
}

void CVxSkinButton::mouseMoveEvent(QMouseEvent* event) {
    // Once released, the next move over the button brings the hover image back.
    if (!isDown() && !(event->buttons() & Qt::LeftButton) && !m_bMouseOver && !m_bNoHover &&
        rect().contains(event->position().toPoint())) {
        m_bMouseOver = true;
        update();
    }
    QAbstractButton::mouseMoveEvent(event);
}

void CVxSkinButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange && m_toolTipId != 0) {
        SetToolTipText(m_toolTipId);
    }
    QAbstractButton::changeEvent(event);
}
