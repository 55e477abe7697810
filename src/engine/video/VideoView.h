#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

// A channel's view as the video output sees it. The video panel of the user
// interface implements it: the geometry comes from values it keeps up to date on
// the GUI thread, and ShowPicture swaps the picture in under a lock and asks for
// a repaint. All three are called from engine threads (the play threads).
class VideoView {
public:
    virtual ~VideoView() = default;
    // Client area of the view, in screen coordinates.
    virtual QRect ClientRectOnScreen() const = 0;
    // The size of the screen that shows the view.
    virtual QSize ScreenSize() const = 0;
    // The finished picture of the whole client area, to be shown as it is.
    virtual void ShowPicture(const QImage& picture) = 0;
};
