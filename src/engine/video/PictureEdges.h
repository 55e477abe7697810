#pragma once

#include <QRect>
#include <cstdint>

// The margin arithmetic that the presentation and the scaler rules share.

// A rectangle by its edges, right and bottom exclusive, so that the margin
// arithmetic reads as it is meant: W = right - left, integer divisions truncate.
struct PictureEdges {
    int32_t left, top, right, bottom;

    static PictureEdges From(const QRect& rect) {
        return {rect.x(), rect.y(), rect.x() + rect.width(), rect.y() + rect.height()};
    }
    QRect ToRect() const { return QRect(left, top, right - left, bottom - top); }
    int32_t W() const { return right - left; }
    int32_t H() const { return bottom - top; }

    void Narrow(int32_t m) {
        left += m;
        right -= m;
    }
    void Lower(int32_t v) {
        top += v;
        bottom -= v;
    }
    // Horizontal and vertical margins of the aspect a:b.
    int32_t MarginX(int32_t a, int32_t b) const { return (W() - a * (H() / b)) / 2; }
    int32_t MarginY(int32_t a, int32_t b) const { return (H() - b * (W() / a)) / 2; }
    void ApplyMarginX(int32_t a, int32_t b) { Narrow(MarginX(a, b)); }
    // The horizontal margin when positive, else the vertical one when positive.
    void ApplyPositiveMargin(int32_t a, int32_t b) {
        const int32_t m = MarginX(a, b);
        if (m > 0) {
            Narrow(m);
            return;
        }
        const int32_t v = MarginY(a, b);
        if (v > 0) {
            Lower(v);
        }
    }
    void CentreWide(int32_t n) { Narrow(W() / 2 - n / 2); }
    void CentreHigh(int32_t n) { Lower(H() / 2 - n / 2); }
};

// Display modes 1 and 2 show one channel alone.
inline bool OneChannelAlone(int32_t displayMode) {
    return displayMode == 1 || displayMode == 2;
}
