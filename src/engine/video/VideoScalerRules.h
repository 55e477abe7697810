#pragma once

#include <QRect>
#include <QSize>
#include <cstdint>

// Where the video output scales a decoded picture to, before the presentation
// puts it in the view: the scaled picture sits in the top-left corner of the frame
// surface, `output` pixels large; `window` is the rectangle handed to the
// presentation as the source (only its size is used there).
struct ScalerPlan {
    QRect window;
    QSize output;
};

struct ScalerRequest {
    QRect window;            // client area of the view, in screen coordinates
    QSize screen;            // the screen's size
    QSize picture;           // the decoded picture's size
    int32_t displayMode = 0; // 0 shows both channels, 1 or 2 a single one
    bool fullScreen = false;
};

// Narrows the window to the picture's aspect (by picture size and display mode),
// then takes the window's size limited by the picture's: the scaler never
// enlarges. In a full-screen view on a screen smaller than the picture the
// output is limited by the screen.
ScalerPlan PlanScaler(const ScalerRequest& request);

// The window rectangle of a full-screen view whose scaler is kept: the picture's
// size when the screen holds it, else the largest 16:9 area the screen leaves.
QRect FullScreenWindow(const QSize& picture, const QSize& screen);

// The channel whose settings (rotate flag) apply to a picture: 1280 x 720 is the
// main camera's (0), every other size the sub camera's (1).
int PictureChannel(int32_t width, int32_t height);
