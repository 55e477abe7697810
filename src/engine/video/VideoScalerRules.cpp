/*
 * Works out how large a decoded picture is scaled for its view. PlanScaler first lets FitToPicture
 * narrow the window to an aspect chosen by exact picture size, then caps the result at the
 * picture's own size, and last adapts it to a full-screen view on a screen smaller than the
 * picture. Sizes not listed keep the whole window.
 */
#include "video/VideoScalerRules.h"

#include "video/PictureEdges.h"

#include <algorithm>

namespace {

void FitToPicture(PictureEdges& e, const ScalerRequest& r) {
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
    PictureEdges e = PictureEdges::From(w);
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
            // Dividing first keeps whole 16-pixel steps: a screen 1024 wide gives 9 * 64 - 4 = 572
            // high and 1020 wide.
            sh = 9 * (cx / 16) - 4;
            e = PictureEdges{0, 0, sw, sh};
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
    // Only the screen's width counts here: 1366 / 16 is 85, so the area is 1358 wide and 765 - 8 =
    // 757 high.
    return QRect(0, 0, cx - 8, 9 * (cx / 16) - 8);
}

int PictureChannel(int32_t width, int32_t height) {
    return width == 1280 && height == 720 ? 0 : 1;
}
