#pragma once

#include <QRect>

// Where the docked map and graph panes go: the graph under the video as wide as
// it, the map beside it at the top. In view-size mode 0 nothing is docked.
struct PaneLayoutInput {
    QRect view; // the video area in the main window
    int viewMode = 1;
    int graphHeight = 54;
    int mapSide = 280;
};

struct PaneRects {
    QRect map;
    QRect graph;
};

PaneRects DockedPaneRects(const PaneLayoutInput& input);
// Panes float whatever they want while the view-size mode is 0.
bool PaneFloats(int viewMode, bool wantsFloating);
