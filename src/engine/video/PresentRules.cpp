/*
 * Works out which part of the frame surface is shown and where on the screen it goes.
 * PlacePresentation starts with the whole view as destination and then shrinks, shifts or widens
 * it: by frame size code in a window, by aspect mode on a full-screen view. The Fit helpers change
 * the rectangle in place through margins, and a negative margin makes it larger than the view.
 * Nothing is kept between calls.
 */
#include "video/PresentRules.h"

#include "video/PictureEdges.h"

namespace {

// Wider than the picture: keep the ratio when lower, else centre; then centre
// vertically when higher. Narrower: the ratio when not higher, else centre vertically.
void FitCodeOneLike(PictureEdges& d, int32_t pictureWidth, int32_t centreWidth, int32_t pictureHeight,
                    int32_t a, int32_t b) {
    if (d.W() > pictureWidth) {
        if (d.H() < pictureHeight) {
            d.ApplyMarginX(a, b);
        } else {
            // The width centred on can differ from the one tested: code 1 tests 640 but centres
            // 630, so an 800-wide view gets margins of 400 - 315 = 85.
            d.CentreWide(centreWidth);
        }
        if (d.H() > pictureHeight) {
            d.CentreHigh(pictureHeight);
        }
    } else if (d.H() <= pictureHeight) {
        // The margin may be negative here. A 600 x 470 view at 4:3 gives (600 - 4 * 156) / 2 =
        // -12, and the destination grows to 624 wide, past both sides of the view.
        d.ApplyMarginX(a, b);
    } else {
        d.CentreHigh(pictureHeight);
    }
}

void FitDvdLike(PictureEdges& d, int32_t pictureHeight, int32_t a, int32_t b, bool marginsAllowed) {
    if (d.W() > 720) {
        if (d.H() < pictureHeight) {
            d.ApplyMarginX(a, b);
        } else {
            d.CentreWide(720);
        }
        if (d.H() > pictureHeight) {
            d.CentreHigh(pictureHeight);
        }
    } else if (d.H() > pictureHeight) {
        d.CentreHigh(pictureHeight);
    } else if (marginsAllowed) {
        // Unlike the plain margin, this one never widens. A 600 x 480 view at 3:2 has a horizontal
        // margin of -60, so the vertical one of 40 is used and 600 x 400 remains.
        d.ApplyPositiveMargin(a, b);
    }
}

void FitHalfHeight(PictureEdges& d, int32_t pictureHeight, int32_t a, int32_t b, int32_t displayMode) {
    if (d.W() > 720) {
        // The margin is applied whatever its sign: at 3:2 an 800 x 600 view becomes 900 wide. The
        // picture height serves only as the limit in the branch below.
        d.ApplyMarginX(a, b);
    } else if (d.H() <= pictureHeight && OneChannelAlone(displayMode)) {
        d.ApplyPositiveMargin(a, b);
    }
}

void FitWindowed(PictureEdges& d, uint8_t code, int32_t displayMode) {
    switch (code) {
    case 1:
        FitCodeOneLike(d, 640, 630, 480, 4, 3);
        break;
    case 2:
        d.ApplyPositiveMargin(16, 9);
        break;
    case 4:
        FitDvdLike(d, 480, 3, 2, OneChannelAlone(displayMode));
        break;
    case 5:
        FitDvdLike(d, 576, 5, 4, true);
        break;
    case 6:
        FitCodeOneLike(d, 640, 640, 390, 16, 9);
        break;
    case 7:
        FitCodeOneLike(d, 640, 640, 360, 16, 9);
        break;
    case 8:
        FitHalfHeight(d, 240, 3, 2, displayMode);
        break;
    case 9:
        FitHalfHeight(d, 288, 5, 4, displayMode);
        break;
    // Codes 0 and 3 have no windowed rule, so the picture fills the view whatever its ratio.
    default:
        break;
    }
}

// One to one: the picture's own size in the middle of the screen.
void FitOneToOne(PictureEdges& d, const PictureEdges& source, uint8_t code, const QSize& screen) {
    // The source starts at 0, 0, so right and bottom are its width and height. These margins stand
    // unless fromView finds the view large enough for the picture and replaces both.
    int32_t mh = (screen.width() - source.right) / 2;
    int32_t mv = (screen.height() - source.bottom) / 2;
    auto fromView = [&](int32_t width, int32_t height) {
        if (d.W() >= width && d.H() >= height) {
            mh = (d.W() - width) / 2;
            mv = (d.H() - height) / 2;
        }
    };
    int32_t inset = 0;
    switch (code) {
    case 1:
    case 3:
        break;
    case 2:
        fromView(1280, 720);
        // A 1916 x 1076 view has margins of 318 and 178; less 2 each, they leave 1284 x 724.
        inset = 2; // the destination stays 4 pixels wider and higher
        break;
    case 4:
    case 8:
        fromView(720, 480);
        break;
    case 5:
    case 9:
        fromView(720, 576);
        break;
    default:
        return;
    }
    if (mh > 0) {
        d.Narrow(mh - inset);
    }
    if (mv > 0) {
        d.Lower(mv - inset);
    }
}

// Keep ratio: margins of the picture's aspect on the screen.
void FitKeepRatio(PictureEdges& d, uint8_t code, const QSize& screen) {
    int32_t a = 0;
    int32_t b = 0;
    switch (code) {
    case 1:
    case 4:
    case 8:
        a = 4;
        b = 3;
        break;
    case 2:
        a = 16;
        b = 9;
        break;
    case 3:
        a = 8;
        b = 3;
        break;
    case 5:
    case 9:
        a = 5;
        b = 4;
        break;
    default:
        return;
    }
    const int32_t cx = screen.width();
    const int32_t cy = screen.height();
    // On a 1920 x 1080 screen 4:3 gives mh = (1920 - 4 * 360) / 2 = 240 and a negative mv, so bars
    // at the sides. 8:3 gives mh = -480 and mv = 180, so bars above and below.
    const int32_t mh = (cx - a * (cy / b)) / 2;
    const int32_t mv = (cy - b * (cx / a)) / 2;
    // Truncated divisions can leave both margins positive near the exact ratio: 1027 x 770 at 4:3
    // gives 1 and 1. Codes 4 and 8 then apply both, the others only the horizontal one.
    if (code == 4 || code == 8) {
        if (mh > 0) {
            d.Narrow(mh);
        }
        if (mv > 0) {
            d.Lower(mv);
        }
    } else if (mh > 0) {
        d.Narrow(mh);
    } else if (mv > 0) {
        d.Lower(mv);
    }
}

} // namespace

uint8_t FrameSizeCode(int32_t width, int32_t height) {
    struct Size {
        int32_t width, height;
        uint8_t code;
    };
    static constexpr Size kSizes[] = {{640, 480, 1}, {1280, 720, 2}, {1280, 480, 3},
                                      {720, 480, 4}, {720, 576, 5},  {640, 390, 6},
                                      {640, 360, 7}, {720, 240, 8},  {720, 288, 9}};
    for (const Size& size : kSizes) {
        if (size.width == width && size.height == height) {
            return size.code;
        }
    }
    return 0;
}

bool IsFullScreenView(const QRect& view, const QSize& screen) {
    // The match is exact: a view as large as the screen itself does not count, while 1916 x 1076
    // on 1920 x 1080 does.
    return view.width() + 4 == screen.width() && view.height() + 4 == screen.height();
}

PresentPlacement PlacePresentation(const PresentRequest& request) {
    PresentPlacement placement;
    placement.fullScreen = IsFullScreenView(request.view, request.screen);
    PictureEdges d = PictureEdges::From(request.view);
    PictureEdges s{0, 0, request.source.width(), request.source.height()};

    if (!placement.fullScreen) {
        FitWindowed(d, request.frameSizeCode, request.displayMode);
    }
    // This tests the destination after the windowed fit. A small one takes a source of its own
    // size, so pixels map one to one. Half-height pictures are capped at their own lines: a 720 x
    // 480 destination with code 8 reads 720 x 240 and is stretched to double height.
    if (d.H() <= 480 && d.W() <= 720) {
        int32_t height = d.H();
        if (request.frameSizeCode == 8 && height > 240) {
            height = 240;
        } else if (request.frameSizeCode == 9 && height > 288) {
            height = 288;
        }
        s = {0, 0, d.W(), height};
    }
    if (placement.fullScreen) {
        // The source is cut to the screen before FitOneToOne derives its margins from it, which
        // keeps those margins from going negative.
        if (s.right > request.screen.width()) {
            s.right = request.screen.width();
        }
        if (s.bottom > request.screen.height()) {
            s.bottom = request.screen.height();
        }
        if (request.aspectMode == 1) {
            FitOneToOne(d, s, request.frameSizeCode, request.screen);
        } else if (request.aspectMode == 2) {
            FitKeepRatio(d, request.frameSizeCode, request.screen);
        }
    }
    placement.destination = d.ToRect();
    placement.source = s.ToRect();
    return placement;
}

MirrorAxes MirrorAxesFor(uint32_t mirrorMode) {
    switch (mirrorMode) {
    case 1:
        // Flipping both axes amounts to a half turn.
        return {true, true};
    case 2:
        return {true, false};
    default:
        return {false, false};
    }
}
