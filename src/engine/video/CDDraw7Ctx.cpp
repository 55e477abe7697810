/*
 * Composes the picture of a whole view from a frame surface and hands it to the view. BeginPresent
 * takes the lock, places the frame and makes the view's picture writable; EndPresent copies the
 * frame in where needed, shows the result and unlocks. The lock travels inside the Presentation,
 * so other locking methods wait until it ends or is destroyed. Two pictures take turns, because
 * the view may still share the one shown last.
 */
#include "video/CDDraw7Ctx.h"

#include "DebugLog.h"
#include "video/CDDS7Ctx.h"
#include "video/PresentRules.h"
#include "video/VideoView.h"

#include <QPainter>
#include <QRegion>
#include <QTransform>
#include <utility>

bool CDDraw7Ctx::Create(VideoView* view) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_view = view;
    m_viewRect = QRect();
    m_output = QImage();
    m_spare = QImage();
    m_lastFrameSizeCode = 0;
    m_lastDisplayMode = 0;
    m_lastAspectMode = 0;
    return m_view != nullptr;
}

void CDDraw7Ctx::Release() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_view = nullptr;
    m_viewRect = QRect();
    m_output = QImage();
    m_spare = QImage();
}

bool CDDraw7Ctx::IsCreated() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_view != nullptr;
}

VideoView* CDDraw7Ctx::View() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_view;
}

QImage CDDraw7Ctx::CreateSurface(int32_t width, int32_t height) {
    // IsCreated takes and frees m_lock itself. The mutex is not recursive, so this method must not
    // be called with the lock held, for instance between BeginPresent and EndPresent.
    if (!IsCreated()) {
        DebugPrint("DirectDraw: invalid object\n");
        return {};
    }
    if (width <= 0 || height <= 0) {
        DebugPrint("DirectDraw: invalid parameters\n");
        return {};
    }
    QImage surface(width, height, QImage::Format_RGB32);
    if (surface.isNull()) {
        DebugPrint("DirectDraw: not enough system memory\n");
        return {};
    }
    DebugPrint("DirectDraw: create surface ok\n");
    return surface;
}

// The caller must hold m_lock. A picture of the right size is kept with its content; a change of
// view size drops it for a black one, and an empty view leaves none.
bool CDDraw7Ctx::PrepareOutput(const QRect& viewRect) {
    m_viewRect = viewRect;
    if (viewRect.width() <= 0 || viewRect.height() <= 0) {
        m_output = QImage();
        return false;
    }
    if (m_output.size() != viewRect.size()) {
        m_output = QImage(viewRect.size(), QImage::Format_RGB32);
        if (m_output.isNull()) {
            return false;
        }
        m_output.fill(0xFF000000u);
    }
    return true;
}

void CDDraw7Ctx::Present(CDDS7Ctx* surface, uint8_t aspectMode, QRect* source, uint8_t frameSizeCode,
                         uint32_t displayMode) {
    if (surface == nullptr) {
        return;
    }
    // No direct drawing: the frame is on the surface already.
    Presentation presentation =
        BeginPresent(*surface, QSize(), aspectMode, source, frameSizeCode, displayMode);
    EndPresent(presentation);
}

CDDraw7Ctx::Presentation CDDraw7Ctx::BeginPresent(const CDDS7Ctx& surface, const QSize& scaled,
                                                  uint8_t aspectMode, QRect* source, uint8_t frameSizeCode,
                                                  uint32_t displayMode) {
    Presentation presentation;
    // Locked before the checks, so a presentation returned as not ready holds the lock too and
    // frees it only when it is destroyed.
    presentation.m_lock = std::unique_lock<std::mutex>(m_lock);
    presentation.m_surface = &surface;
    if (m_view == nullptr || !surface.Exists() || source == nullptr) {
        return presentation;
    }
    PresentRequest request;
    request.view = m_view->ClientRectOnScreen();
    request.screen = m_view->ScreenSize();
    request.source = *source;
    request.frameSizeCode = frameSizeCode;
    request.aspectMode = aspectMode;
    request.displayMode = static_cast<int32_t>(displayMode);
    if (!PrepareOutput(request.view)) {
        return presentation;
    }

    bool clear = false;
    if (frameSizeCode != m_lastFrameSizeCode) {
        m_lastFrameSizeCode = frameSizeCode;
        clear = true;
    }
    if (displayMode != m_lastDisplayMode) {
        m_lastDisplayMode = displayMode;
        clear = true;
    }
    const PresentPlacement placement = PlacePresentation(request);
    // The aspect mode is recorded only in full screen. A change made in a window therefore still
    // differs from the recorded value at the next full-screen presentation and clears the view
    // then.
    if (placement.fullScreen && aspectMode != m_lastAspectMode) {
        m_lastAspectMode = aspectMode;
        clear = true;
    }
    *source = placement.source;

    const QRect scaledRect(QPoint(0, 0), scaled);
    presentation.m_from = placement.source.intersected(surface.Rect());
    // The placement is in screen coordinates, the picture starts at the view's corner: with the
    // view at (100, 50), a destination at (100, 110) becomes (0, 60).
    presentation.m_to = placement.destination.translated(-request.view.topLeft());
    const bool blit = !presentation.m_from.isEmpty() && !presentation.m_to.isEmpty();
    // Has to come before the output's memory is addressed below, since it may swap in the other
    // picture. Without a blit the empty rectangle means that all the old content is kept.
    TakeWritableOutput(blit ? presentation.m_to : QRect(), clear);
    presentation.m_ready = true;

    const MirrorAxes mirror = MirrorAxesFor(m_mirrorMode);
    // Direct drawing needs the whole scaled picture, unscaled, unmirrored and entirely inside the
    // output. An empty `scaled`, as Present passes, rules it out.
    const bool oneToOne = blit && !scaled.isEmpty() && presentation.m_from == scaledRect &&
                          presentation.m_to.size() == scaled && m_output.rect().contains(presentation.m_to) &&
                          !mirror.horizontal && !mirror.vertical;
    if (oneToOne) {
        const QPoint at = presentation.m_to.topLeft();
        uchar* bits = m_output.bits() + static_cast<qsizetype>(at.y()) * m_output.bytesPerLine() +
                      static_cast<qsizetype>(at.x()) * 4;
        // This QImage wraps the output's memory without owning it. It keeps the full line length,
        // so its rows step through the view's picture.
        presentation.m_direct =
            QImage(bits, scaled.width(), scaled.height(), m_output.bytesPerLine(), QImage::Format_RGB32);
    }
    return presentation;
}

void CDDraw7Ctx::EndPresent(Presentation& presentation) {
    if (!presentation.m_ready) {
        return;
    }
    if (presentation.m_direct.isNull() && !presentation.m_from.isEmpty() && !presentation.m_to.isEmpty()) {
        const QRect& to = presentation.m_to;
        QPainter painter(&m_output);
        const MirrorAxes mirror = MirrorAxesFor(m_mirrorMode);
        // Mirror about the destination's centre.
        QTransform transform;
        // right() is the last column inside, hence the + 1. For columns 10 to 13 the shift is 24,
        // so x becomes 24 - x and the edges 10 and 14 change places.
        transform.translate(mirror.horizontal ? to.left() + to.right() + 1 : 0,
                            mirror.vertical ? to.top() + to.bottom() + 1 : 0);
        transform.scale(mirror.horizontal ? -1 : 1, mirror.vertical ? -1 : 1);
        painter.setTransform(transform);
        painter.drawImage(to, presentation.m_surface->Image(), presentation.m_from);
    }
    // The direct picture borrows the view picture's memory: let it go first.
    presentation.m_direct = QImage();
    // Shown while still locked, so that a ClearOutput from another thread comes wholly before or
    // wholly after this picture.
    m_view->ShowPicture(m_output);
    presentation.m_ready = false;
    presentation.m_lock.unlock();
}

void CDDraw7Ctx::TakeWritableOutput(const QRect& painted, bool clear) {
    // The view keeps the last picture until the next one comes; painting into
    // it would copy the whole picture first.
    if (m_output.isDetached() || m_spare.size() != m_output.size() || !m_spare.isDetached()) {
        if (m_spare.size() != m_output.size()) {
            m_spare = QImage(m_output.size(), QImage::Format_RGB32);
        }
        if (clear) {
            m_output.fill(0xFF000000u);
        }
        return;
    }
    if (clear) {
        m_spare.fill(0xFF000000u);
    } else if (!painted.contains(m_output.rect())) {
        QPainter painter(&m_spare);
        // The area inside `painted` keeps old pixels of the spare, so whoever asked for it has to
        // overwrite all of it.
        painter.setClipRegion(QRegion(m_output.rect()).subtracted(QRegion(painted)));
        painter.drawImage(0, 0, m_output);
    }
    std::swap(m_output, m_spare);
}

void CDDraw7Ctx::ClearOutput() {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_view == nullptr || !PrepareOutput(m_view->ClientRectOnScreen())) {
        return;
    }
    m_output.fill(0xFF000000u);
    m_view->ShowPicture(m_output);
}
