#include "PaneLayout.h"

PaneRects DockedPaneRects(const PaneLayoutInput& input) {
    PaneRects rects;
    if (input.viewMode == 0) {
        return rects;
    }
    const QRect& view = input.view;
    rects.graph = QRect(view.left() + 1, view.top() + view.height(), view.width() - 3, input.graphHeight);
    rects.map = QRect(view.left() + view.width(), view.top(), input.mapSide, input.mapSide);
    return rects;
}

bool PaneFloats(int viewMode, bool wantsFloating) {
    return viewMode == 0 || wantsFloating;
}
