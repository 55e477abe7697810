#pragma once

#include <QRect>
#include <QSize>
#include <cstdint>

// The code of a decoded picture size: 640 x 480 is 1, 1280 x 720 is 2,
// 1280 x 480 is 3, 720 x 480 is 4, 720 x 576 is 5, 640 x 390 is 6, 640 x 360 is 7,
// 720 x 240 is 8, 720 x 288 is 9, any other size 0.
uint8_t FrameSizeCode(int32_t width, int32_t height);

// A view counts as full-screen when its client area falls short of the screen by 4 pixels each way.
bool IsFullScreenView(const QRect& view, const QSize& screen);

struct PresentRequest {
    QRect view;   // client area in screen coordinates
    QSize screen; // the screen's size
    QRect source; // the video output's window rectangle; only its size is used
    uint8_t frameSizeCode = 0;
    uint8_t aspectMode = 0;  // 1 unscaled, 2 keeping the ratio, 3 stretched (full screen only)
    int32_t displayMode = 0; // 0 shows both channels, 1 or 2 a single one
};

struct PresentPlacement {
    QRect destination; // screen coordinates; may reach outside the view, which then crops it
    QRect source;      // on the frame surface, from its top-left corner
    bool fullScreen = false;
};

// Where the frame surface goes in the view: the aspect and centring rules of
// each picture size, then in full-screen views those of the aspect mode.
PresentPlacement PlacePresentation(const PresentRequest& request);

// Mirror mode 1 turns the picture by 180 degrees, 2 mirrors it left to right.
struct MirrorAxes {
    bool horizontal = false;
    bool vertical = false;
};
MirrorAxes MirrorAxesFor(uint32_t mirrorMode);
