#pragma once

#include <QImage>
#include <QRect>
#include <atomic>
#include <cstdint>
#include <mutex>

class CDDS7Ctx;
class VideoView;

// The presentation side of a channel's video output: makes frame surfaces and
// presents them in the channel's view with the aspect, centring and mirroring
// rules (PresentRules.h). It keeps the picture of the whole view, which a blit
// changes only inside its destination and a clear turns black, and hands that
// picture to the view after every change.
class CDDraw7Ctx {
public:
    // A presentation under way, from BeginPresent to EndPresent; it holds the
    // presentation lock. When the frame surface's part would be copied one to
    // one into the view's picture, `direct` is that place of the view's picture:
    // the caller draws the frame there instead of on the surface, which saves
    // the copy.
    class Presentation {
    public:
        bool Ready() const { return m_ready; }
        // Null unless the frame goes straight into the view's picture.
        QImage* Direct() { return m_direct.isNull() ? nullptr : &m_direct; }

    private:
        friend class CDDraw7Ctx;
        std::unique_lock<std::mutex> m_lock;
        const CDDS7Ctx* m_surface = nullptr;
        bool m_ready = false;
        QRect m_from; // on the frame surface
        QRect m_to;   // in the view's picture
        QImage m_direct;
    };

    CDDraw7Ctx() = default;
    virtual ~CDDraw7Ctx() = default;
    CDDraw7Ctx(const CDDraw7Ctx&) = delete;
    CDDraw7Ctx& operator=(const CDDraw7Ctx&) = delete;

    // Starts over for the view: forgets what was shown. False for no view.
    bool Create(VideoView* view);
    // Forgets the view and its picture.
    void Release();
    bool IsCreated() const;
    VideoView* View() const;

    // A 32-bit RGB surface, its pixels not yet set (CDDS7Ctx makes it black); a null
    // image (with the reason traced) when the device is not created, the size is
    // not positive or memory runs out.
    QImage CreateSurface(int32_t width, int32_t height);

    // Shows the source part of the frame surface in the view. The source is
    // taken from the surface's top-left corner; on return it holds the part
    // that was shown. A change of frame size code, display mode or (full-screen)
    // aspect mode clears the view first.
    void Present(CDDS7Ctx* surface, uint8_t aspectMode, QRect* source, uint8_t frameSizeCode,
                 uint32_t displayMode);
    // Present in two steps, for a caller that can draw the frame straight into
    // the view's picture: the placement and clearing first, then (EndPresent) the
    // blit from the surface unless the frame went straight in, and the showing.
    // `scaled` is the size of the picture on the surface, from its top-left corner;
    // the surface must outlive the presentation.
    Presentation BeginPresent(const CDDS7Ctx& surface, const QSize& scaled, uint8_t aspectMode, QRect* source,
                              uint8_t frameSizeCode, uint32_t displayMode);
    void EndPresent(Presentation& presentation);
    // Turns the view black. Safe to call from another thread than Present.
    void ClearOutput();

    // 1 half a turn, 2 flipped left to right, anything else unchanged.
    void SetMirrorMode(uint32_t mode) { m_mirrorMode = mode; }
    uint32_t MirrorMode() const { return m_mirrorMode; }

private:
    // The view's picture at the view's current size (black when new); false without a view.
    bool PrepareOutput(const QRect& viewRect);
    // Makes m_output writable without copying it while the view still holds it:
    // swaps in the spare picture, black when `clear`, else with what lies outside
    // `painted` taken from the shown one.
    void TakeWritableOutput(const QRect& painted, bool clear);

    mutable std::mutex m_lock;
    uint8_t m_lastFrameSizeCode = 0;
    uint32_t m_lastDisplayMode = 0;
    uint32_t m_lastAspectMode = 0;
    std::atomic<uint32_t> m_mirrorMode{0};
    VideoView* m_view = nullptr;
    QRect m_viewRect;
    QImage m_output;
    QImage m_spare; // the picture shown before m_output, once the view lets go of it
};
