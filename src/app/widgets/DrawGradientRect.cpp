#include "DrawGradientRect.h"

#include <QPainter>
#include <cstdlib>

namespace {

// The component `pos` pixels from the far edge: the second colour's, moved
// toward the first colour's by the share pos / extent of their difference.
int Component(int first, int second, int pos, int extent) {
    const int moved = std::abs(first - second) * pos / extent;
    return (first > second ? second + moved : second - moved) & 0xFF;
}

QColor ColourAt(const QColor& first, const QColor& second, int pos, int extent) {
    return QColor(Component(first.red(), second.red(), pos, extent),
                  Component(first.green(), second.green(), pos, extent),
                  Component(first.blue(), second.blue(), pos, extent));
}

} // namespace

void DrawGradientRect(QPainter& painter, const QRect& rect, const QColor& first, const QColor& second,
                      bool horizontal) {
    const int extent = horizontal ? rect.width() : rect.height();
    if (extent <= 0) {
        return;
    }
    const int step = std::max(extent / 255, 1);
    if (horizontal) {
        if (rect.width() < step) {
            return;
        }
        for (int remainder = rect.width() - step; remainder >= 0; remainder -= step) {
            const int pos = rect.width() - remainder;
            painter.fillRect(QRect(rect.left() + remainder, rect.top(), step, rect.height()),
                             ColourAt(first, second, pos, extent));
            if (remainder < step) {
                break;
            }
        }
        return;
    }
    for (int remainder = rect.height() - step;; remainder -= step) {
        const int pos = rect.height() - remainder;
        painter.fillRect(QRect(rect.left(), rect.top() + remainder, rect.width(), step),
                         ColourAt(first, second, pos, extent));
        if (remainder <= 0) {
            break;
        }
    }
}
