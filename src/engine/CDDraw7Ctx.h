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

    // A black 32-bit RGB surface; a null image (with the reason traced) when the
    // device is not created, the size is not positive or memory runs out.
    QImage CreateSurface(int32_t width, int32_t height);

    // Shows the source part of the frame surface in the view. The source is
    // taken from the surface's top-left corner; on return it holds the part
    // that was shown. A change of frame size code, display mode or (full-screen)
    // aspect mode clears the view first.
    void Present(CDDS7Ctx* surface, uint8_t aspectMode, QRect* source, uint8_t frameSizeCode,
                 uint32_t displayMode);
    // Turns the view black. Safe to call from another thread than Present.
    void ClearOutput();

    // 1 turned by 180 degrees, 2 mirrored left to right, other values as is.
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
