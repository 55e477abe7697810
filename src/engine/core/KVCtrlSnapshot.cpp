// The engine object's snapshots and its text on the picture.

#include "DebugLog.h"
#include "core/KVCtrl.h"
#include "jpeg/JpegExifWriter.h"
#include "video/CCaptionFont.h"
#include "video/CVideoCtx.h"
#include "video/FieldSnapshot.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QTransform>
#include <cmath>

namespace {

// Counted in DrawOSD calls, not in time. The counter is raised before it is compared, so calls 1
// to 60 keep the message and call 61 draws it a last time and takes it down.
constexpr int kMessageFrames = 60;
constexpr const char* kSavedText = "file save ok";
constexpr int32_t kScreenDotsPerInch = 96;

// Half the height of the 480 and 576 line pictures: OnSnapShoting has such a frame encoded anew by
// EncodeFieldSnapshot instead of writing its bytes as they are.
bool IsFieldPicture(int32_t width, int32_t height) {
    return width == 720 && (height == 240 || height == 288);
}

// A frame without a new sample carries the position shown last, unless a sample
// without a fix came after that position.
bool CarriesGps(const _frame_t& frame) {
    return frame.gps == kGpsFix || (frame.gps == kGpsNoNewSample && frame.holdsFix);
}

// The coordinates are copied even when hasFix is false, so they mean something only together with
// that flag.
SnapshotGps GpsOfFrame(const _frame_t& frame) {
    SnapshotGps gps;
    gps.hasFix = CarriesGps(frame);
    gps.latitude = frame.latitude;
    gps.longitude = frame.longitude;
    gps.speed = frame.gpsSpeed;
    return gps;
}

// The message font: Arial at 28 points on wide pictures, else 19.6, as a screen
// font with an average character width of 5.
bool MakeMessageFont(CCaptionFont& font, int32_t width) {
    const double points = width >= 1024 ? 28.0 : 19.6;
    CaptionLogFont logFont;
    // 28 points give 28 * 96 / 72 = 37.3, so -37; 19.6 points give 26.1, so -26. As in a Windows
    // LOGFONT, a negative height asks for the character height rather than the cell height.
    logFont.height = -static_cast<int32_t>(std::lround(points * kScreenDotsPerInch / 72.0));
    logFont.width = 5;
    logFont.weight = 400;
    logFont.faceName = "Arial";
    return font.Create(logFont);
}

} // namespace

// Only stores the naming data and marks the video contexts; the file is written when DrawOSD is
// called with a request code. So 1 means that the request was taken, not that a picture was saved,
// and a later request replaces the stored path.
int KVCtrl::RequestSnapshot(int32_t namingMode, int32_t value2, int32_t value3, const std::string& path) {
    if (path.empty()) {
        return 0;
    }
    {
        // Released before the Repaint calls below: DrawOSD and OnSnapShoting take the same
        // non-recursive mutex, so a repaint that drew at once on this thread would otherwise lock
        // up.
        std::lock_guard<std::mutex> guard(m_snapshotLock);
        m_snapshotNamingMode = namingMode;
        m_snapshotValues[0] = value2;
        m_snapshotValues[1] = value3;
        m_snapshotPath = path;
    }
    const int32_t mode = GetDisplayMode();
    if (CVideoCtx* video = m_videoContexts[0].get()) {
        // The code tells a lone channel from one of two. OnSnapShoting passes it to
        // SnapshotFilePath, which can thus tell the two pictures of one request apart.
        if (mode == kDisplayChannel0) {
            video->SetSnapshotRequest(kSnapshotOnlyChannel);
        } else if (mode == kDisplayBoth) {
            video->SetSnapshotRequest(kSnapshotChannel0);
        }
        video->Repaint();
    }
    if (CVideoCtx* video = m_videoContexts[1].get()) {
        if (mode == kDisplayChannel1) {
            video->SetSnapshotRequest(kSnapshotOnlyChannel);
        } else if (mode == kDisplayBoth) {
            video->SetSnapshotRequest(kSnapshotChannel1);
        }
        video->Repaint();
    }
    return 1;
}

// One context that still holds a request code is enough, so with both channels displayed this
// stays true until both codes are gone.
bool KVCtrl::SnapshotPending() const {
    for (const auto& video : m_videoContexts) {
        if (video != nullptr && video->GetSnapshotRequest() != kSnapshotNone) {
            return true;
        }
    }
    return false;
}

// Handles a snapshot request first, then draws the saved message. Returns true only on the call
// that ends the message, false on all others.
bool KVCtrl::DrawOSD(int channel, QPainter& dc, const _frame_t& frame, int32_t /*speedCode*/, int32_t width,
                     int32_t height, int32_t requestCode) {
    dc.setBackgroundMode(Qt::TransparentMode);
    if (requestCode != kSnapshotNone) {
        std::string name;
        // Called before the lock is taken, because OnSnapShoting locks m_snapshotLock itself.
        const bool saved = OnSnapShoting(channel, frame, name, width, height, requestCode) == 1;
        std::lock_guard<std::mutex> guard(m_snapshotLock);
        // Naming mode 0 saves silently, and a failed save also takes down a message still showing
        // from an earlier one.
        m_messageShown = saved && m_snapshotNamingMode != 0;
        if (saved) {
            m_savedFileName = name;
        } else {
            m_snapshotFailures.fetch_add(1);
        }
    }

    std::lock_guard<std::mutex> guard(m_snapshotLock);
    if (!m_messageShown) {
        return false;
    }
    CCaptionFont font;
    if (MakeMessageFont(font, width)) {
        QFont stretched = font.Font();
        // QFont takes its stretch in percent and accepts 1 to 4000, so a scale of 0.85 becomes 85
        // and extremes are clamped.
        stretched.setStretch(
            std::clamp(static_cast<int>(std::lround(font.HorizontalScale() * 100.0)), 1, 4000));
        const QFont previous = dc.font();
        dc.setFont(stretched);
        const QColor green(0, 255, 0);
        const int32_t rotate = GetChannelRotate(channel);
        DrawOutlinedText(dc, 20, 20, ShortenedSnapshotName(m_savedFileName), green, 1, 0, rotate);
        // The second line clears the first at either font size: 20 + 37 = 57 is above 60, and 20 +
        // 26 = 46 is above 48.
        DrawOutlinedText(dc, 20, width >= 1024 ? 60 : 48, kSavedText, green, 1, 0, rotate);
        dc.setFont(previous);
    }
    // Counts even when the font could not be made, so the message state still runs out.
    if (++m_messageFrameCount > kMessageFrames) {
        m_messageFrameCount = 0;
        m_messageShown = false;
        return true;
    }
    return false;
}

// Returns 1 and sets outName once the file is written; on every failure it returns 0 and leaves
// outName alone.
int KVCtrl::OnSnapShoting(int /*channel*/, const _frame_t& frame, std::string& outName, int32_t width,
                          int32_t height, int32_t requestCode) {
    std::string name;
    {
        // Held for the naming only, so that encoding and writing the file do not block a new
        // RequestSnapshot.
        std::lock_guard<std::mutex> guard(m_snapshotLock);
        if (m_snapshotNamingMode != 0) {
            name = m_snapshotNamer.Next(m_snapshotPath, frame.time, GetPauseRequest() == 1);
        } else {
            name = SnapshotFilePath(m_snapshotPath, requestCode);
        }
    }
    if (frame.data == nullptr || frame.fsize == 0) {
        DebugPrint("KVCtrl::OnSnapShoting - no frame for %s\n", name.c_str());
        return 0;
    }

    bool written = false;
    // Tested first because a field picture must be encoded before either writer can take it; the
    // branches after it write the frame's own bytes.
    if (IsFieldPicture(width, height)) {
        const std::vector<uint8_t> jpeg = EncodeFieldSnapshot(frame);
        if (jpeg.empty()) {
            return 0;
        }
        // SaveJpegWithExifGps reports success as 0 while SaveJPEG2 gives true, hence the
        // comparison on one side only.
        written = CarriesGps(frame)
                      ? SaveJpegWithExifGps(jpeg.data(), jpeg.size(), GpsOfFrame(frame), name) == 0
                      : CVideoCtx::SaveJPEG2(jpeg.data(), jpeg.size(), name);
    } else if (CarriesGps(frame)) {
        // Comes before the size test, so a 720x480 frame with a position also goes to the Exif
        // writer.
        written = SaveJpegWithExifGps(frame.data, frame.fsize, GpsOfFrame(frame), name) == 0;
    } else if (width == 720 && (height == 480 || height == 576)) {
        written = CVideoCtx::SaveJPEG2(frame.data, frame.fsize, name);
    } else {
        written = CVideoCtx::SaveJPEG(frame.data, frame.fsize, name);
    }
    if (!written) {
        DebugPrint("KVCtrl::OnSnapShoting - writing %s failed\n", name.c_str());
        return 0;
    }
    outName = name;
    return 1;
}

void KVCtrl::DrawOutlinedText(QPainter& dc, int32_t x, int32_t y, const std::string& utf8Text,
                              const QColor& colour, int32_t distance, int32_t positionMode, int32_t rotate) {
    // The presentation turns or mirrors the picture after this text is drawn;
    // draw it turned or mirrored likewise within the scaled picture.
    const qreal dx = static_cast<qreal>(GetScalerWidth());
    qreal dy = static_cast<qreal>(GetScalerHeight());
    // The shifted height matters only for the 180 degree turn, since mirroring uses no vertical
    // offset. Mode 1 turns 180 into 243; mode 2 turns 240 into 190 and 480 into 400.
    if (positionMode == 1 && dy < 200) {
        dy += 63;
    } else if (positionMode == 2) {
        dy -= dy < 280 ? 50 : 80;
    }
    if (rotate == kRotate180) {
        // Maps (x, y) to (dx - x, dy - y): in a 720x480 picture the point 20,20 lands on 700,460.
        // The call replaces the painter's world transform instead of adding to it, so two texts in
        // a row are not turned twice.
        dc.setWorldTransform(QTransform(-1, 0, 0, -1, dx, dy));
    } else if (rotate == kRotateMirror) {
        dc.setWorldTransform(QTransform(-1, 0, 0, 1, dx, 0));
    }
    const QFontMetricsF metrics(dc.font());
    QPainterPath path;
    // addText places the baseline, so adding the ascent makes y the top of the line.
    path.addText(QPointF(x, y + metrics.ascent()), dc.font(), QString::fromStdString(utf8Text));
    dc.setRenderHint(QPainter::Antialiasing, true);
    // The pen is centred on the glyph edge, so a width of 2 * distance leaves distance pixels
    // outside. The fill must follow, as it covers the inner half of the stroke.
    dc.strokePath(path, QPen(QColor(0, 0, 0), 2.0 * distance, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    dc.fillPath(path, colour);
}

// Resets the counter along with the flag, so that the next message gets its full run of frames.
void KVCtrl::ClearSaveMessage() {
    std::lock_guard<std::mutex> guard(m_snapshotLock);
    m_messageFrameCount = 0;
    m_messageShown = false;
}
