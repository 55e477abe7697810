/*
 * Draws the date and speed captions into the planes of a decoded picture. BurnCaptions first
 * collects the captions with their places, then asks WritableCaptionPlanes for planes it may
 * change, and passes them to BurnCaption once per caption. CaptionsBurnOn answers beforehand from
 * the same size and speed conditions, so a change to the conditions in one has to be made in the
 * other.
 */
#include "video/CaptionBurner.h"

#include "core/SpeedCaptions.h"
#include "video/COverlayController.h"
#include "video/SnapshotNames.h"

#include <string>
#include <vector>

namespace {

constexpr PixelColor kCaptionColour{255, 128, 128}; // white, in (Y, U, V)
constexpr PixelColor kOutlineColour{0, 128, 128};   // black

bool IsFieldPicture(int32_t width, int32_t height) {
    return width == 720 && (height == 240 || height == 288);
}

bool IsStandardDefinition(int32_t width, int32_t height) {
    return width == 720 && (height == 240 || height == 288 || height == 480 || height == 576);
}

// How the chroma planes of a decoded picture run; false for layouts the caption
// writer does not know (it needs two pixels to a chroma sample).
bool ChromaLayout(int format, ChromaRows* rows) {
    switch (format) {
    case AV_PIX_FMT_YUV422P:
    case AV_PIX_FMT_YUVJ422P:
        *rows = ChromaRows::kEveryRow;
        return true;
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
        *rows = ChromaRows::kEverySecondRow;
        return true;
    default:
        return false;
    }
}

} // namespace

bool WritableCaptionPlanes(AVFrame& picture, PlanarFrame* planes) {
    ChromaRows rows = ChromaRows::kEveryRow;
    // The layout is tested first, so an unknown one is turned down without a copy. Making the
    // frame writable may give it new buffers, which is why the plane pointers are read only after
    // it.
    if (!ChromaLayout(picture.format, &rows) || av_frame_make_writable(&picture) != 0) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        planes->planes[i] = picture.data[i];
        planes->lineSizes[i] = picture.linesize[i];
    }
    planes->chromaRows = rows;
    return true;
}

void BurnCaption(const PlanarFrame& planes, int32_t width, int32_t height, const std::string& text, int32_t x,
                 int32_t y, bool rotated, bool mirrored, int32_t fontPreset) {
    COverlayController* overlay = nullptr;
    if (!Overlay_Create(&overlay)) {
        return;
    }
    Overlay_SetFrame(overlay, width, height, 16, kOverlayYUV422);
    Overlay_SetCaption(overlay, text, kCaptionColour, x, y, true, kOutlineColour, rotated);
    Overlay_SetMirrored(overlay, mirrored);
    Overlay_RenderPlanar(overlay, planes, fontPreset);
}

// This looks at size, speed and settings alone: it is true for a field even if the date text later
// comes out empty or the chroma layout is turned down.
bool CaptionsBurnOn(const VideoSettings& settings, const _frame_t& frame, int32_t width, int32_t height) {
    return IsFieldPicture(width, height) ||
           (DrawnSpeedCaption(frame.speed) != nullptr && settings.speedCaption);
}

void BurnCaptions(AVFrame& picture, const _frame_t& frame, int channel, const VideoSettings& settings) {
    struct Caption {
        std::string text;
        int32_t x, y;
        bool rotated;
        bool mirrored;
        int32_t fontPreset;
    };
    std::vector<Caption> captions;
    const int32_t pw = picture.width;
    const int32_t ph = picture.height;
    // A turned channel's caption is turned likewise, a mirrored one's mirrored: the
    // presentation turns or mirrors both back together.
    const int32_t orientation = settings.RotateOf(channel);
    const bool rotated = orientation == VideoSettings::kRotate180;
    const bool mirrored = orientation == VideoSettings::kRotateMirror;
    if (IsFieldPicture(pw, ph)) {
        std::string date = LocalTimeText(frame.time, "%Y/%m/%d  %H:%M:%S");
        if (!date.empty()) {
            // On a 720 x 240 field this is x = 430, y = 223. The date stays upright and unmirrored
            // whatever the channel's orientation.
            captions.push_back({std::move(date), pw / 2 + 70, ph - 17, false, false, 0});
        }
    }
    const char* speed = DrawnSpeedCaption(frame.speed);
    if (speed != nullptr && settings.speedCaption) {
        if (IsStandardDefinition(pw, ph)) {
            const bool fullHeight = ph == 480 || ph == 576;
            // An upright caption sits at the top right: 620, 10 at this width. A turned one starts
            // from the bottom left: 45, 435 on 720 x 480, and 50, 211 on 720 x 240.
            const int32_t x = rotated ? (fullHeight ? 45 : 50) : pw - 100;
            const int32_t y = rotated ? (fullHeight ? ph - 45 : ph - 29) : 10;
            // Full-height pictures take preset 4 whatever the view size; only fields depend on
            // largeViews.
            const int32_t preset = ph > 479 ? 4 : (settings.largeViews ? 3 : 1);
            captions.push_back({speed, x, y, rotated, mirrored, preset});
        } else {
            // Other sizes share one set of offsets: 1280 x 720 gives 1130, 50 upright and 67, 600
            // turned.
            captions.push_back(
                {speed, rotated ? 67 : pw - 150, rotated ? ph - 120 : 50, rotated, mirrored, 2});
        }
    }
    // The decoder keeps a reference to its picture: captions go into a copy,
    // made only when there is one to draw.
    PlanarFrame planes;
    // All captions of a picture go into the same writable planes, so at most one copy is made
    // here.
    if (captions.empty() || !WritableCaptionPlanes(picture, &planes)) {
        return;
    }
    for (const Caption& c : captions) {
        BurnCaption(planes, pw, ph, c.text, c.x, c.y, c.rotated, c.mirrored, c.fontPreset);
    }
}
