/*
 * Takes recorded frames one at a time through decoding, captions, scaling and presenting, and
 * keeps the last one for repaints. RenderFrame drives the whole path under the renderer lock: it
 * copies the frame, takes one set of settings, has ProcMJPEGVop2 decode and OutputPicture scale,
 * then lets the port draw before the picture is presented. The scaler is costly state kept between
 * frames, and OutputPicture rebuilds it when the picture, the view's size or, for 1280 x 720, the
 * aspect mode changes.
 */
#include "video/CVideoCtx.h"

#include "DebugLog.h"
#include "video/PresentRules.h"
#include "video/VideoScalerRules.h"
#include "video/VideoView.h"

#include <QPainter>
#include <algorithm>

CVideoCtx::CVideoCtx(VideoOutputPort* port)
    : m_port(port), m_settings(port != nullptr ? port->CurrentVideoSettings() : VideoSettings{}) {}

CVideoCtx::~CVideoCtx() = default;

bool CVideoCtx::Init(VideoView* view) {
    std::lock_guard<std::recursive_mutex> guard(m_renderLock);
    bool ready = true;
    if (!IsCreated() || !m_frameSurface.Exists()) {
        ready = CreateDirectDraw(view);
    }
    if (!m_decodeStage.IsOpen() && !Init_FFM_Codec(AV_CODEC_ID_MJPEG)) {
        ready = false;
    }
    // Zero matches no real picture size, so the next picture clears the output before it is shown.
    m_surfaceWidth = 0;
    m_surfaceHeight = 0;
    return ready;
}

bool CVideoCtx::CreateDirectDraw(VideoView* view) {
    Release();
    m_frameSurface.Release();
    // A new surface needs a new scaler.
    m_scaler.Free();
    m_view = view;
    if (!Create(view)) {
        DebugPrint("CVideoCtx: can't create DirectDraw Object...\n");
        return false;
    }
    QSize screen = view->ScreenSize();
    if (screen.width() < 1 || screen.height() < 1) {
        // A view that reports no usable screen size still gets a surface, 1280 x 720 in that case.
        screen = QSize(kDefaultWidth, kDefaultHeight);
    }
    if (!m_frameSurface.Create(this, screen.width(), screen.height())) {
        return false;
    }
    m_frameSurface.Fill(0);
    return true;
}

bool CVideoCtx::Init_FFM_Codec(AVCodecID codecId) {
    // The scaler was built for the old decoder's pictures. It goes even when opening fails, so the
    // next decoded picture has to build a new one.
    m_scaler.Free();
    switch (m_decodeStage.Open(codecId)) {
    case VideoDecodeStage::OpenResult::kNoDecoder:
        DebugPrint("CVideoCtx::Init_FFM_Codec avcodec_find_decoder() Failed...\n");
        return false;
    case VideoDecodeStage::OpenResult::kOpenFailed:
        DebugPrint("CVideoCtx::Init_FFM_Codec avcodec_open() Failed...\n");
        return false;
    case VideoDecodeStage::OpenResult::kOpened:
        break;
    }
    m_surfaceWidth = 0;
    m_surfaceHeight = 0;
    return true;
}

void CVideoCtx::SetSettings(const VideoSettings& settings) {
    // Settings have a lock of their own, so a caller changing them does not wait for a frame being
    // rendered.
    std::lock_guard<std::mutex> guard(m_settingsLock);
    m_settings = settings;
}

VideoSettings CVideoCtx::Settings() const {
    std::lock_guard<std::mutex> guard(m_settingsLock);
    return m_settings;
}

void CVideoCtx::KeepLastFrame(const _frame_t& frame) {
    // The frame's bytes live in the channel's ring, which the player overwrites
    // while a repaint may still decode them: keep a copy.
    m_lastFrame = frame;
    // The struct copy above still points at the caller's bytes, so the pointer is moved to the own
    // copy. A frame without bytes ends with size 0, which Repaint takes as having nothing to show.
    if (frame.data != nullptr && frame.fsize > 0) {
        m_lastFrameBytes.assign(frame.data, frame.data + frame.fsize);
        m_lastFrame.data = m_lastFrameBytes.data();
    } else {
        m_lastFrameBytes.clear();
        m_lastFrame.data = nullptr;
        m_lastFrame.fsize = 0;
    }
}

int CVideoCtx::RenderFrame(const _frame_t* frame) {
    std::lock_guard<std::recursive_mutex> guard(m_renderLock);
    if (frame == nullptr) {
        return 1;
    }
    // The frame type is used directly as the codec id, so a change of type reopens the decoder. If
    // that fails, the frame still reports its GPS state below and 1 is returned.
    if (frame->ftype != static_cast<int32_t>(m_decodeStage.CodecId())) {
        Init_FFM_Codec(static_cast<AVCodecID>(frame->ftype));
    }
    // Repaint passes m_lastFrame itself. Copying it again would assign the byte vector from its
    // own contents, which std::vector does not allow.
    if (frame != &m_lastFrame) {
        KeepLastFrame(*frame);
    }
    // One copy for the whole frame: a change made by another thread while it renders takes effect
    // with the next one.
    m_frameSettings = Settings();
    if (!m_decodeStage.IsOpen()) {
        // With a decoder open, ProcMJPEGVop2 posts the state instead, so it goes out once per
        // rendered frame either way.
        PostGpsState(m_lastFrame);
        return 1;
    }
    int32_t width = 0;
    int32_t height = 0;
    Presentation presentation;
    // The presentation is begun after the last point where this can fail, so the early return has
    // nothing to end.
    if (!ProcMJPEGVop2(m_lastFrame, &width, &height, &presentation)) {
        return 1;
    }
    if (m_port != nullptr) {
        QImage* target = presentation.Direct();
        // The port draws on the same image the scaler wrote to. The painter lives in this block so
        // that it has finished with the image before EndPresent shows it.
        QPainter painter(target != nullptr ? target : &m_frameSurface.Image());
        if (painter.isActive()) {
            DrawnPicture drawn;
            drawn.channel = m_channel >= 0 ? m_channel : PictureChannel(width, height);
            drawn.frame = &m_lastFrame;
            drawn.width = width;
            drawn.height = height;
            drawn.scaled = m_scaler.ScaledSize();
            // Reading and clearing in one step hands each request over once. If the painter could
            // not start, the request stays for the next frame.
            drawn.snapshotRequest = m_snapshotRequest.exchange(0);
            m_port->PictureDrawn(drawn, painter);
        }
    }
    EndPresent(presentation);
    return 0;
}

void CVideoCtx::Repaint() {
    std::unique_lock<std::recursive_mutex> guard(m_renderLock, std::try_to_lock);
    // The size is read once the lock is held, since the play thread may be replacing the last
    // frame.
    if (!guard.owns_lock() || m_lastFrame.fsize == 0) {
        return;
    }
    RenderFrame(&m_lastFrame);
}

void CVideoCtx::ForgetLastFrame() {
    std::lock_guard<std::recursive_mutex> guard(m_renderLock);
    // Size 0 is what Repaint tests. Unlike Repaint, this waits for a frame being rendered, so that
    // frame cannot stay behind as the last one.
    m_lastFrame.fsize = 0;
    m_lastFrame.data = nullptr;
    m_lastFrameBytes.clear();
}

uint8_t CVideoCtx::GetFrameSizeCode() const {
    std::lock_guard<std::recursive_mutex> guard(m_renderLock);
    return m_frameSizeCode;
}

void CVideoCtx::PostGpsState(const _frame_t& frame) {
    if (m_port == nullptr) {
        return;
    }
    // A fix replaces the kept state, while a lost fix clears just the valid flag and leaves the
    // last position in place. Other codes post nothing.
    switch (frame.gps) {
    case kGpsClear:
        DebugPrint("ProcMJPEGVop2: GPSClear(%f,%f)\n", frame.latitude, frame.longitude);
        m_port->GpsCleared();
        break;
    case kGpsFix:
        m_gps.frameIndex = frame.index;
        m_gps.valid = 1;
        m_gps.latitude = frame.latitude;
        m_gps.longitude = frame.longitude;
        m_gps.speed = frame.gpsSpeed;
        m_gps.heading = frame.heading;
        m_port->GpsShown(m_gps);
        break;
    case kGpsNoFix:
        m_gps.valid = 0;
        m_port->GpsShown(m_gps);
        break;
    default:
        break;
    }
}

bool CVideoCtx::ProcMJPEGVop2(const _frame_t& frame, int32_t* width, int32_t* height,
                              Presentation* presentation) {
    // Posted before the decode, so a frame whose picture cannot be decoded still updates the
    // position.
    PostGpsState(frame);
    DecodedPicture decoded;
    if (!m_decodeStage.Decode(frame, ReducedDecodeFits(frame), &decoded)) {
        return false;
    }
    return OutputPicture(decoded, frame, width, height, presentation);
}

bool CVideoCtx::ReducedDecodeFits(const _frame_t& frame) const {
    // Works from the output size of the scaler built for an earlier picture, so without a ready
    // scaler the decode is full size. For a 1280 x 720 picture, an output of 640 x 360 fits, while
    // one 641 wide does not.
    const QSize full = m_decodeStage.FullPictureSize();
    const QSize scaled = m_scaler.ScaledSize();
    if (!m_scaler.Ready() || full.isEmpty() || scaled.isEmpty() || m_snapshotRequest.load() != 0) {
        return false;
    }
    return scaled.width() * 2 <= full.width() && scaled.height() * 2 <= full.height() &&
           !CaptionsBurnOn(m_frameSettings, frame, full.width(), full.height());
}

bool CVideoCtx::OutputPicture(DecodedPicture& decoded, const _frame_t& frame, int32_t* width, int32_t* height,
                              Presentation* presentation) {
    AVFrame& picture = *decoded.picture;
    const int32_t pw = decoded.full.width();
    const int32_t ph = decoded.full.height();
    const QSize decodedSize(picture.width, picture.height);
    const int channel = m_channel >= 0 ? m_channel : PictureChannel(pw, ph);
    bool rebuild = false;
    SetMirrorMode(static_cast<uint32_t>(m_frameSettings.RotateOf(channel)));
    const uint8_t aspect = static_cast<uint8_t>(m_frameSettings.aspectMode & 0xFF);
    // Only 1280 x 720 pictures follow the aspect mode here; for them a change forces a new scaler
    // although no size has changed.
    if (pw == 1280 && ph == 720 && aspect != m_lastAspectMode) {
        m_lastAspectMode = aspect;
        rebuild = true;
    }

    if (pw != m_surfaceWidth && ph != m_surfaceHeight) {
        ClearOutput();
    }
    if (m_view == nullptr) {
        return false;
    }
    if (!m_frameSurface.Exists() && !CreateDirectDraw(m_view)) {
        return false;
    }
    m_windowRect = m_view->ClientRectOnScreen();
    const QSize screen = m_view->ScreenSize();
    const bool fullScreen = IsFullScreenView(m_windowRect, screen);

    const QSize pictureSize(pw, ph);
    // Just the window's size is compared, so moving the view keeps the scaler. The decoded size is
    // checked apart from the picture size, because a switch between half-size and full decoding
    // changes the scaler's input while the picture size stays the same.
    const bool reuse = m_scaler.Ready() && m_windowRect.size() == m_previousWindowRect.size() &&
                       pictureSize == m_previousPicture && decodedSize == m_previousDecoded &&
                       picture.format == m_previousFormat && !rebuild;
    if (reuse) {
        // The view may have moved, so its current corner is joined with the size planned when the
        // scaler was built.
        m_windowRect = fullScreen ? FullScreenWindow(pictureSize, screen)
                                  : QRect(m_windowRect.topLeft(), m_scalerWindowRect.size());
    } else {
        DebugPrint("if (!Init_FFM_Buf())\n");
        // The new output may cover less of the surface, and old pixels would stay visible around
        // it.
        m_frameSurface.Fill(0);
        m_previousPicture = pictureSize;
        m_previousDecoded = decodedSize;
        // Stored before the full-screen case replaces the rectangle, because the next frame
        // compares it with the view's own size.
        m_previousWindowRect = m_windowRect;
        m_previousFormat = picture.format;
        if (fullScreen) {
            m_windowRect = QRect(0, 0, pw, ph);
        }
        if (!Init_FFM_Buf(picture, pictureSize, fullScreen)) {
            return false;
        }
    }
    m_surfaceWidth = pw;
    m_surfaceHeight = ph;

    m_frameSizeCode = ::FrameSizeCode(pw, ph);
    *presentation = BeginPresent(m_frameSurface, m_scaler.ScaledSize(), aspect, &m_windowRect,
                                 m_frameSizeCode, static_cast<uint32_t>(m_frameSettings.displayMode));
    QImage* direct = presentation->Direct();
    QImage& target = direct != nullptr ? *direct : m_frameSurface.Image();
    if (target.depth() == 32) {
        if (!decoded.halfSize) { // a caption asked for meanwhile waits for a full-size picture
            // The captions go into the decoded picture before scaling, so they shrink or grow with
            // it.
            BurnCaptions(picture, frame, channel, m_frameSettings);
        }
        m_scaler.Scale(picture, target);
    }
    *width = pw;
    *height = ph;
    return true;
}

bool CVideoCtx::Init_FFM_Buf(const AVFrame& picture, QSize full, bool fullScreen) {
    ScalerRequest request;
    request.window = m_windowRect;
    request.screen = m_view->ScreenSize();
    request.picture = full;
    request.displayMode = m_frameSettings.displayMode;
    request.fullScreen = fullScreen;
    const ScalerPlan plan = PlanScaler(request);
    m_windowRect = plan.window;
    m_scalerWindowRect = plan.window;

    // The surface has the screen's size; never scale past its edges.
    const QRect surface = m_frameSurface.Rect();
    // Each side is limited on its own: a planned 1600 x 900 on a 1280 x 720 surface becomes 1280 x
    // 720.
    const int32_t sw = std::min(plan.output.width(), surface.width());
    const int32_t sh = std::min(plan.output.height(), surface.height());
    m_scaler.Free();
    DebugPrint("sws_getContext sws_width = %d, sws_height = %d\n", sw, sh);
    if (sw <= 0 || sh <= 0 || m_frameSurface.Depth() != 32 || !m_scaler.Build(picture, sw, sh)) {
        DebugPrint("CVideoCtx: Cannot init context!\n");
        // The sizes were already stored as if the build had worked. An empty one matches no
        // picture, so the next frame tries again.
        m_previousPicture = QSize();
        return false;
    }
    return true;
}
