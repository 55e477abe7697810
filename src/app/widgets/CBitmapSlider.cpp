#include "CBitmapSlider.h"

#include <QBitmap>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

const QColor CBitmapSlider::kTransparentColor(255, 0, 255);

namespace {

QPixmap Keyed(const QPixmap& pixmap, bool transparent) {
    if (!transparent || pixmap.isNull()) {
        return pixmap;
    }
    QPixmap keyed = pixmap;
    keyed.setMask(pixmap.createMaskFromColor(CBitmapSlider::kTransparentColor, Qt::MaskInColor));
    return keyed;
}

const QColor kAccent(0x3d, 0x9b, 0xe9);

} // namespace

CBitmapSlider::CBitmapSlider(int id, QWidget* parent) : QSlider(Qt::Horizontal, parent), m_id(id) {
    setObjectName(QString::number(id));
    setFocusPolicy(Qt::StrongFocus);
}

void CBitmapSlider::SetBitmapChannel(const QPixmap& channel, const QPixmap& active, bool transparent) {
    m_channel = Keyed(channel, transparent);
    m_channelActive = Keyed(active, transparent);
    update();
}

void CBitmapSlider::SetBitmapThumb(const QPixmap& thumb, const QPixmap& active, bool transparent) {
    m_thumb = Keyed(thumb, transparent);
    m_thumbActive = Keyed(active, transparent);
    update();
}

QSize CBitmapSlider::ThumbSize() const {
    if (!m_thumb.isNull()) {
        return m_thumb.size();
    }
    return QSize(std::min(height(), 12), height());
}

int CBitmapSlider::ThumbCenterX(int position) const {
    const int thumb = ThumbSize().width();
    const int span = std::max(width() - thumb, 0);
    const int range = maximum() - minimum();
    const int offset =
        range > 0 ? static_cast<int>(static_cast<int64_t>(position - minimum()) * span / range) : 0;
    return thumb / 2 + offset;
}

int CBitmapSlider::PositionAt(int x) const {
    const int thumb = ThumbSize().width();
    const int span = width() - thumb;
    if (span <= 0) {
        return minimum();
    }
    const int range = maximum() - minimum();
    const int clamped = std::clamp(x - thumb / 2, 0, span);
    return minimum() + static_cast<int>((static_cast<int64_t>(clamped) * range + span / 2) / span);
}

void CBitmapSlider::MoveTo(int position) {
    setValue(std::clamp(position, minimum(), maximum()));
}

void CBitmapSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int thumbX = ThumbCenterX(value());
    if (!m_channel.isNull()) {
        const int top = (height() - m_channel.height()) / 2;
        painter.drawPixmap(QRect(0, top, width(), m_channel.height()), m_channel);
        if (!m_channelActive.isNull()) {
            // The part of the channel left of the thumb, cut from the active bitmap.
            const int activeWidth = std::clamp(thumbX, 0, width());
            const qreal sx = static_cast<qreal>(m_channelActive.width()) / std::max(width(), 1);
            painter.drawPixmap(QRectF(0, top, activeWidth, m_channelActive.height()), m_channelActive,
                               QRectF(0, 0, activeWidth * sx, m_channelActive.height()));
        }
    }
    const QPixmap& thumb = (m_dragging && !m_thumbActive.isNull()) ? m_thumbActive : m_thumb;
    if (!thumb.isNull()) {
        painter.drawPixmap(thumbX - thumb.width() / 2, (height() - thumb.height()) / 2, thumb);
    }
    if (m_drawFocus && hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

void CBitmapSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const int x = static_cast<int>(event->position().x());
    const int thumbX = ThumbCenterX(value());
    const int half = ThumbSize().width() / 2;
    // Grabbing the thumb keeps its place under the pointer; a click in the
    // channel jumps the thumb there.
    m_grabOffset = (x >= thumbX - half && x <= thumbX + half) ? x - thumbX : 0;
    m_dragging = true;
    setSliderDown(true);
    MoveTo(PositionAt(x - m_grabOffset));
    emit moving(m_id, value());
    update();
}

void CBitmapSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!m_dragging) {
        return;
    }
    const int position = PositionAt(static_cast<int>(event->position().x()) - m_grabOffset);
    if (position != value()) {
        MoveTo(position);
        emit moving(m_id, value());
    }
}

void CBitmapSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_dragging || event->button() != Qt::LeftButton) {
        return;
    }
    m_dragging = false;
    setSliderDown(false);
    update();
    emit moved(m_id, value());
}

void CBitmapSlider::keyPressEvent(QKeyEvent* event) {
    int position = value();
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        position -= singleStep();
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        position += singleStep();
        break;
    case Qt::Key_PageUp:
        position -= pageStep();
        break;
    case Qt::Key_PageDown:
        position += pageStep();
        break;
    case Qt::Key_Home:
        position = minimum();
        break;
    case Qt::Key_End:
        position = maximum();
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    MoveTo(position);
    emit moved(m_id, value());
}

void CBitmapSlider::wheelEvent(QWheelEvent* event) {
    // The wheel does not move the position: only deliberate moves seek.
    event->ignore();
}

QPixmap PlainSliderChannel(const QSize& size, bool active) {
    QPixmap pixmap(size);
    pixmap.fill(QColor(0x1c, 0x1c, 0x20));
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const int groove = std::max(size.height() / 3, 2);
    const QRect rect(0, (size.height() - groove) / 2, size.width(), groove);
    painter.fillRect(rect, active ? kAccent : QColor(0x55, 0x55, 0x5c));
    return pixmap;
}

QPixmap PlainSliderThumb(const QSize& size, bool active) {
    QPixmap pixmap(size);
    pixmap.fill(CBitmapSlider::kTransparentColor);
    QPainter painter(&pixmap);
    painter.setPen(QPen(QColor(0x20, 0x20, 0x24), 1));
    painter.setBrush(active ? kAccent.lighter(130) : QColor(0xe0, 0xe0, 0xe6));
    painter.drawRoundedRect(QRect(QPoint(0, 0), size).adjusted(1, 1, -2, -2), 3, 3);
    return pixmap;
}
