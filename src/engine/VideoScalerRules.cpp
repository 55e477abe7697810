/*
 * Works out where a picture goes in the window and what size it is scaled to. PlanScaler turns the
 * window into edges, FitToPicture trims them by the aspect rule for the picture's exact size, and
 * the scaled size is then capped at the picture's own. In full screen, a picture larger than the
 * screen gets a size taken from the screen instead. Picture sizes without a rule keep the whole
 * window.
 */
#include "VideoScalerRules.h"

#include <algorithm>

namespace {

// Right and bottom exclusive, as the margin arithmetic expects; divisions truncate.
struct Edges {
    int32_t left, top, right, bottom;

    int32_t W() const { return right - left; }
    int32_t H() const { return bottom - top; }
    // H() / b is cut before the multiplication: for 1000 x 500 at 16:9, 500 / 9 = 55, 16 * 55 =
    // 880 and the margin is 60 on each side. A negative result means the area is too narrow for
    // its height.
    int32_t MarginX(int32_t a, int32_t b) const { return (W() - a * (H() / b)) / 2; }
    int32_t MarginY(int32_t a, int32_t b) const { return (H() - b * (W() / a)) / 2; }
    void Narrow(int32_t m) {
        left += m;
        right -= m;
    }
    void ApplyPositiveMargin(int32_t a, int32_t b) {
        const int32_t m = MarginX(a, b);
        // Side margins win; top and bottom are tried only when there are none, so at most one axis
        // shrinks.
        if (m > 0) {
            Narrow(m);
            return;
        }
        const int32_t v = MarginY(a, b);
        if (v > 0) {
            top += v;
            bottom -= v;
        }
    }
};

bool OneChannelAlone(int32_t displayMode) {
    return displayMode == 1 || displayMode == 2;
}

void FitToPicture(Edges& e, const ScalerRequest& r) {
    const int32_t pw = r.picture.width();
    const int32_t ph = r.picture.height();
    const bool alone = OneChannelAlone(r.displayMode);
    if (pw == 640 && ph == 480) {
        e.Narrow(e.MarginX(4, 3)); // whatever its sign: the presentation crops a wider picture
    } else if (pw == 1280 && ph == 720) {
        e.ApplyPositiveMargin(16, 9);
    } else if (pw == 720 && ph == 480) {
        if (alone) {
            e.ApplyPositiveMargin(3, 2);
        }
    } else if (pw == 720 && ph == 576) {
        e.ApplyPositiveMargin(5, 4);
    } else if (pw == 720 && ph == 240) {
        if (!r.fullScreen && alone) {
            e.ApplyPositiveMargin(3, 2);
        }
    } else if (pw == 720 && ph == 288) {
        if (!r.fullScreen && alone) {
            e.ApplyPositiveMargin(5, 4);
        }
    }
}

} // namespace

ScalerPlan PlanScaler(const ScalerRequest& r) {
    const QRect& w = r.window;
    Edges e{w.x(), w.y(), w.x() + w.width(), w.y() + w.height()};
    FitToPicture(e, r);
    const int32_t pw = r.picture.width();
    const int32_t ph = r.picture.height();
    int32_t sw = std::min(e.W(), pw);
    int32_t sh = std::min(e.H(), ph);
    const int32_t cx = r.screen.width();
    const int32_t cy = r.screen.height();
    if (r.fullScreen && (cx < pw || cy < ph)) {
        if (pw == 1280 && ph == 720) {
            sw = cx - 4;
            // A screen 1024 wide gives 1020 x 572 (9 * 64 - 4), placed at the origin wherever the
            // window was.
            sh = 9 * (cx / 16) - 4;
            e = Edges{0, 0, sw, sh};
        } else {
            sw = cx;
            sh = cy;
        }
    }
    return ScalerPlan{QRect(e.left, e.top, e.W(), e.H()), QSize(sw, sh)};
}

QRect FullScreenWindow(const QSize& picture, const QSize& screen) {
    if (picture.width() <= screen.width() && picture.height() <= screen.height()) {
        return QRect(0, 0, picture.width(), picture.height());
    }
    const int32_t cx = screen.width();
    return QRect(0, 0, cx - 8, 9 * (cx / 16) - 8);
}

int PictureChannel(int32_t width, int32_t height) {
    return width == 1280 && height == 720 ? 0 : 1;
}
