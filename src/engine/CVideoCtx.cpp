/*
 * Decodes compressed video frames and shows them in a view, with captions, on-screen data and GPS
 * messages along the way. RenderFrame keeps a copy of the frame, then ProcMJPEGVop2 decodes it,
 * picks or rebuilds the scaler and scales the picture into the presentation's own image or the
 * frame surface; the engine paints over that before EndPresent. Repaint sends the kept copy down
 * the same path. Frame copy, decoders, scaler and remembered sizes are shared between these steps,
 * so rendering runs under m_renderLock, which is recursive because Repaint calls RenderFrame while
 * holding it. The JPEG writers at the end use none of this state.
 */
#include "CVideoCtx.h"

#include "BicubicScaler.h"
#include "COverlayController.h"
#include "DebugLog.h"
#include "EngineMessages.h"
#include "JpegExifWriter.h"
#include "KVCtrl.h"
#include "PresentRules.h"
#include "SnapshotNames.h"
#include "SpeedCaptions.h"
#include "StandardHuffmanTables.h"
#include "VideoScalerRules.h"
#include "VideoView.h"

#include <QPainter>
#include <climits>
#include <cstdio>

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

constexpr PixelColor kCaptionColour{255, 128, 128}; // white, in (Y, U, V)
constexpr PixelColor kOutlineColour{0, 128, 128};   // black

// Start of image and a JFIF 1.01 segment (no density units, 1 x 1, no thumbnail).
constexpr uint8_t kJfifHead[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',
                                 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00};

// Pictures of this size get the date burnt in by DrawCaptions, and BurnsCaptions therefore keeps
// them at full-size decoding.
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

void BurnCaption(const PlanarFrame& planes, int32_t width, int32_t height, const std::string& text, int32_t x,
                 int32_t y, bool rotated, bool mirrored, int32_t fontPreset) {
    COverlayController* overlay = nullptr;
    if (!Overlay_Create(&overlay)) {
        return;
    }
    // The frame is set before the caption. Whether chroma rows are halved is not told here but
    // travels in planes.chromaRows.
    Overlay_SetFrame(overlay, width, height, 16, kOverlayYUV422);
    Overlay_SetCaption(overlay, text, kCaptionColour, x, y, true, kOutlineColour, rotated);
    Overlay_SetMirrored(overlay, mirrored);
    Overlay_RenderPlanar(overlay, planes, fontPreset);
}

// Writes the parts in order; on a failed write or close the file's message goes
// to standard error and the result is false.
bool WriteJpegFile(const char* writer, const std::filesystem::path& path,
                   std::initializer_list<std::pair<const uint8_t*, size_t>> parts) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "%s - Error creating file %s\n", writer, path.c_str());
        return false;
    }
    bool written = true;
    for (const auto& [bytes, size] : parts) {
        if (std::fwrite(bytes, 1, size, file) != size) {
            written = false;
            break;
        }
    }
    // Buffered bytes may reach the disk only on closing, so a full disk can show up here after
    // every fwrite succeeded. The file is closed after a failed write too, and what was written of
    // it stays on disk.
    if (std::fclose(file) != 0) {
        written = false;
    }
    if (!written) {
        std::fprintf(stderr, "%s - Error writing to file %s\n", writer, path.c_str());
    }
    return written;
}

} // namespace

CVideoCtx::CVideoCtx(KVCtrl* engine) : m_engine(engine) {}

CVideoCtx::~CVideoCtx() {
    FreeScaler();
}

// Keeps a surface and decoder that already exist, so repeated calls are cheap. The decoder is
// tried even when the surface failed; the result is true only if both are ready.
bool CVideoCtx::Init(VideoView* view) {
    std::lock_guard<std::recursive_mutex> guard(m_renderLock);
    bool ready = true;
    if (!IsCreated() || !m_frameSurface.Exists()) {
        ready = CreateDirectDraw(view);
    }
    if (!m_decoderOpen && !Init_FFM_Codec(AV_CODEC_ID_MJPEG)) {
        ready = false;
    }
    // With both sizes at 0 the next picture differs in width and height, which makes ProcMJPEGVop2
    // clear the view before showing it.
    m_surfaceWidth = 0;
    m_surfaceHeight = 0;
    return ready;
}

bool CVideoCtx::CreateDirectDraw(VideoView* view) {
    Release();
    m_frameSurface.Release();
    // A new surface needs a new scaler.
    FreeScaler();
    // Kept before anything can fail: ProcMJPEGVop2 calls this method again with m_view for as long
    // as the frame surface is missing.
    m_view = view;
    if (!Create(view)) {
        DebugPrint("CVideoCtx: can't create DirectDraw Object...\n");
        return false;
    }
    QSize screen = view->ScreenSize();
    // The surface takes the screen's size, not the window's, so resizing the window needs a new
    // scaler but no new surface. A view that reports no screen gets the default size.
    if (screen.width() < 1 || screen.height() < 1) {
        screen = QSize(kDefaultWidth, kDefaultHeight);
    }
    if (!m_frameSurface.Create(this, screen.width(), screen.height())) {
        return false;
    }
    m_frameSurface.Fill(0);
    return true;
}

// Closes both decoders and opens only the full-size one; DecodeFrame opens the reduced one when it
// is first wanted. Forgetting m_fullPicture forces the next decode to full size, which is where
// the true picture size comes from.
bool CVideoCtx::Init_FFM_Codec(AVCodecID codecId) {
    FreeScaler();
    m_decoder.Close();
    m_decoderOpen = false;
    m_reducedDecoder.Close();
    m_reducedOpen = false;
    m_fullPicture = QSize();
    // Set before the decoder is tried: if opening fails, later frames of the same type do not try
    // again, and RenderFrame only passes on their GPS state.
    m_codecId = codecId;
    AVCodecContext* context = m_decoder.Init(codecId);
    if (context == nullptr) {
        DebugPrint("CVideoCtx::Init_FFM_Codec avcodec_find_decoder() Failed...\n");
        return false;
    }
    // The size is left to the stream; the pictures that come out tell it.
    context->width = 0;
    context->height = 0;
    if (m_decoder.Open() != 0) {
        DebugPrint("CVideoCtx::Init_FFM_Codec avcodec_open() Failed...\n");
        return false;
    }
    m_decoderOpen = true;
    m_surfaceWidth = 0;
    m_surfaceHeight = 0;
    return true;
}

// sws_freeContext accepts null, so this may be called at any time. A null m_scaler also rules out
// scaler reuse and half-size decoding for the next frame.
void CVideoCtx::FreeScaler() {
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
    m_scaledSize = QSize();
}

void CVideoCtx::KeepLastFrame(const _frame_t& frame) {
    // The frame's bytes live in the channel's ring, which the player overwrites
    // while a repaint may still decode them: keep a copy.
    m_lastFrame = frame;
    if (frame.data != nullptr && frame.fsize > 0) {
        m_lastFrameBytes.assign(frame.data, frame.data + frame.fsize);
        // The struct copy still points into the ring; from here on it points to the bytes kept
        // here.
        m_lastFrame.data = m_lastFrameBytes.data();
    } else {
        m_lastFrameBytes.clear();
        m_lastFrame.data = nullptr;
        m_lastFrame.fsize = 0;
    }
}

// Returns 0 when the frame went through to EndPresent and 1 otherwise. A frame type other than the
// current codec's switches the decoder first.
int CVideoCtx::RenderFrame(const _frame_t* frame) {
    std::lock_guard<std::recursive_mutex> guard(m_renderLock);
    if (frame == nullptr) {
        return 1;
    }
    if (frame->ftype != static_cast<int32_t>(m_codecId)) {
        Init_FFM_Codec(static_cast<AVCodecID>(frame->ftype));
    }
    // Repaint passes m_lastFrame itself; copying it would assign m_lastFrameBytes from its own
    // storage, which a vector does not allow.
    if (frame != &m_lastFrame) {
        KeepLastFrame(*frame);
    }
    // Without a decoder the position still reaches the UI. Otherwise ProcMJPEGVop2 posts it, so it
    // goes out once per pass.
    if (!m_decoderOpen) {
        PostGpsState(m_lastFrame);
        return 1;
    }
    int32_t width = 0;
    int32_t height = 0;
    Presentation presentation;
    if (!ProcMJPEGVop2(m_lastFrame, &width, &height, &presentation)) {
        return 1;
    }
    if (m_engine != nullptr) {
        QImage* target = presentation.Direct();
        // Paints on the same image ProcMJPEGVop2 scaled into. The painter ends with this block,
        // before EndPresent uses the image.
        QPainter painter(target != nullptr ? target : &m_frameSurface.Image());
        if (painter.isActive()) {
            // Taking and zeroing the request in one step serves it once. If the painter is not
            // active it stays set, and ReducedDecodeFits then asks for a full-size picture for the
            // next frame.
            const int32_t request = m_snapshotRequest.exchange(0);
            m_engine->DrawOSD(m_channel >= 0 ? m_channel : PictureChannel(width, height), painter,
                              m_lastFrame, m_engine->GetSpeedCode(), width, height, request);
        }
    }
    EndPresent(presentation);
    return 0;
}

void CVideoCtx::Repaint() {
    // Does not wait: if another thread holds the lock, the repaint is dropped rather than blocking
    // the caller. Otherwise the whole path runs again, GPS message included.
    std::unique_lock<std::recursive_mutex> guard(m_renderLock, std::try_to_lock);
    if (!guard.owns_lock() || m_lastFrame.fsize == 0) {
        return;
    }
    RenderFrame(&m_lastFrame);
}

void CVideoCtx::ForgetLastFrame() {
    std::lock_guard<std::recursive_mutex> guard(m_renderLock);
    // A size of 0 is what Repaint checks, so nothing is redrawn until RenderFrame gets a new
    // frame.
    m_lastFrame.fsize = 0;
    m_lastFrame.data = nullptr;
    m_lastFrameBytes.clear();
}

uint8_t CVideoCtx::GetFrameSizeCode() const {
    std::lock_guard<std::recursive_mutex> guard(m_renderLock);
    return m_frameSizeCode;
}

void CVideoCtx::PostGpsState(const _frame_t& frame) {
    if (m_engine == nullptr) {
        return;
    }
    // m_gps lives on between frames: without a fix only its valid flag drops, and the position,
    // speed and heading of the last fix are sent along. Other values of gps post nothing.
    switch (frame.gps) {
    case kGpsClear:
        DebugPrint("ProcMJPEGVop2: GPSClear(%f,%f)\n", frame.latitude, frame.longitude);
        m_engine->PostToUI(WM_PLAYER_GPS_CLEAR, 0);
        break;
    case kGpsFix:
        m_gps.frameIndex = frame.index;
        m_gps.valid = 1;
        m_gps.latitude = frame.latitude;
        m_gps.longitude = frame.longitude;
        m_gps.speed = frame.gpsSpeed;
        m_gps.heading = frame.heading;
        m_engine->PostToUI(WM_PLAYER_GPS, 0, m_gps);
        break;
    case kGpsNoFix:
        m_gps.valid = 0;
        m_engine->PostToUI(WM_PLAYER_GPS, 0, m_gps);
        break;
    default:
        break;
    }
}

// Leaves the scaled picture in the presentation for RenderFrame to finish. Width and height
// receive the full picture's size, and only on success.
bool CVideoCtx::ProcMJPEGVop2(const _frame_t& frame, int32_t* width, int32_t* height,
                              Presentation* presentation) {
    PostGpsState(frame);

    // A picture decoded at half size stands for the full one: every size the
    // captions, the snapshot and the engine see is the full picture's.
    const bool reduced = ReducedDecodeFits();
    AVFrame* picture = DecodeFrame(frame, reduced);
    // Half sizes round up: a full 1280 x 720 must come back as 640 x 360, and an odd height of 405
    // as 203. Anything else means m_fullPicture no longer fits, and the frame is decoded again at
    // full size.
    const bool halfOfFull = reduced && picture != nullptr &&
                            picture->width == (m_fullPicture.width() + 1) / 2 &&
                            picture->height == (m_fullPicture.height() + 1) / 2;
    if (reduced && !halfOfFull) {
        picture = DecodeFrame(frame, false); // the stream's picture size changed
    }
    if (picture == nullptr || picture->width < 1 || picture->height < 1) {
        return false;
    }
    // Only a full-size decode may set this; a half-size picture would otherwise pass for the full
    // one and be halved again.
    if (!halfOfFull) {
        m_fullPicture = QSize(picture->width, picture->height);
    }
    const int32_t pw = m_fullPicture.width();
    const int32_t ph = m_fullPicture.height();
    const QSize decoded(picture->width, picture->height);
    const int channel = m_channel >= 0 ? m_channel : PictureChannel(pw, ph);
    bool rebuild = false;
    if (m_engine != nullptr) {
        SetMirrorMode(static_cast<uint32_t>(m_engine->GetChannelRotate(channel)));
        const uint8_t aspect = static_cast<uint8_t>(m_engine->GetAspectMode() & 0xFF);
        // The scaler comparison below does not look at the aspect mode, so a change for 1280 x 720
        // pictures has to force the rebuild.
        if (pw == 1280 && ph == 720 && aspect != m_lastAspectMode) {
            m_lastAspectMode = aspect;
            rebuild = true;
        }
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
    // Compares the window's size but not its position, so moving the window keeps the scaler. The
    // decoded size and format count because the scaler is bound to its source: going from a 1280 x
    // 720 decode to a 640 x 360 one rebuilds it, although the full picture is unchanged.
    const bool reuse = m_scaler != nullptr && m_windowRect.size() == m_previousWindowRect.size() &&
                       pictureSize == m_previousPicture && decoded == m_previousDecoded &&
                       picture->format == m_previousFormat && !rebuild;
    if (reuse) {
        // m_windowRect was just read from the view again, so the planned size is put back at the
        // window's present position.
        m_windowRect = fullScreen ? FullScreenWindow(pictureSize, screen)
                                  : QRect(m_windowRect.topLeft(), m_scalerWindowRect.size());
    } else {
        DebugPrint("if (!Init_FFM_Buf())\n");
        m_frameSurface.Fill(0);
        // Remembered before the window is changed below, so that the next frame is compared with
        // what the view reported, not with the planned window.
        m_previousPicture = pictureSize;
        m_previousDecoded = decoded;
        m_previousWindowRect = m_windowRect;
        m_previousFormat = picture->format;
        if (fullScreen) {
            m_windowRect = QRect(0, 0, pw, ph);
        }
        if (!Init_FFM_Buf(*picture, pictureSize, fullScreen)) {
            return false;
        }
    }
    m_surfaceWidth = pw;
    m_surfaceHeight = ph;
    if (m_engine != nullptr) {
        m_engine->SetCanvasSize(static_cast<uint32_t>(pw), static_cast<uint32_t>(ph));
    }

    m_frameSizeCode = ::FrameSizeCode(pw, ph);
    const uint8_t aspect = m_engine != nullptr ? static_cast<uint8_t>(m_engine->GetAspectMode() & 0xFF) : 1;
    const uint32_t displayMode = m_engine != nullptr ? static_cast<uint32_t>(m_engine->GetDisplayMode()) : 0;
    *presentation =
        BeginPresent(m_frameSurface, m_scaledSize, aspect, &m_windowRect, m_frameSizeCode, displayMode);
    // When the presentation offers its own image the picture is scaled straight into it; otherwise
    // it goes into the frame surface. RenderFrame makes the same choice for the painter.
    QImage* direct = presentation->Direct();
    QImage& target = direct != nullptr ? *direct : m_frameSurface.Image();
    // The scaler writes 32-bit RGB words, so a target of another depth gets no picture. Captions
    // come before scaling, as they are drawn into the decoded planes in full-picture coordinates.
    if (target.depth() == 32) {
        if (!halfOfFull) { // a caption asked for meanwhile waits for a full-size picture
            DrawCaptions(*picture, frame, channel);
        }
        uint8_t* const destination[4] = {target.bits(), nullptr, nullptr, nullptr};
        const int destinationStride[4] = {static_cast<int>(target.bytesPerLine()), 0, 0, 0};
        sws_scale(m_scaler, picture->data, picture->linesize, 0, picture->height, destination,
                  destinationStride);
    }
    *width = pw;
    *height = ph;
    return true;
}

// Decodes with the half-size decoder if wanted and available, else with the full one; the caller
// tells from the picture's size which it got. Null for an empty frame, one too large for the
// packet's int size, or a failed decode.
AVFrame* CVideoCtx::DecodeFrame(const _frame_t& frame, bool reduced) {
    if (reduced && !m_reducedOpen) {
        AVCodecContext* context = m_reducedDecoder.Init(m_codecId);
        if (context != nullptr) {
            // Halves each side while decoding. It has to be set before the decoder is opened.
            context->lowres = 1;
            m_reducedOpen = m_reducedDecoder.Open() == 0;
        }
    }
    FFDecoder& decoder = reduced && m_reducedOpen ? m_reducedDecoder : m_decoder;
    AVPacket* packet = decoder.GetPacket();
    if (packet == nullptr || frame.data == nullptr || frame.fsize == 0 || frame.fsize > INT_MAX) {
        return nullptr;
    }
    packet->data = frame.data;
    packet->size = static_cast<int>(frame.fsize);
    AVFrame* picture = decoder.DecodeVideo(packet);
    // The packet only borrowed the frame's bytes. It must not keep pointing at m_lastFrameBytes,
    // which the next frame overwrites or reallocates.
    packet->data = nullptr;
    packet->size = 0;
    return picture;
}

// Judges by the last scaler and full size, so the first frame after a reset is decoded in full. A
// 1280 x 720 picture shown at 640 x 360 qualifies (640 * 2 <= 1280); at 642 x 361 it does not, as
// half the pixels would have to be enlarged. A pending snapshot or caption needs the full picture.
bool CVideoCtx::ReducedDecodeFits() const {
    if (m_scaler == nullptr || m_fullPicture.isEmpty() || m_scaledSize.isEmpty() ||
        m_snapshotRequest.load() != 0) {
        return false;
    }
    return m_scaledSize.width() * 2 <= m_fullPicture.width() &&
           m_scaledSize.height() * 2 <= m_fullPicture.height() &&
           !BurnsCaptions(m_fullPicture.width(), m_fullPicture.height());
}

// What DrawCaptions draws on a picture of this size.
bool CVideoCtx::BurnsCaptions(int32_t width, int32_t height) const {
    if (m_engine == nullptr) {
        return false;
    }
    // Has to stay in step with DrawCaptions: a caption drawn there but not counted here would be
    // missing whenever the picture is decoded at half size.
    return IsFieldPicture(width, height) ||
           (DrawnSpeedCaption(m_engine->GetSpeedCode()) != nullptr && m_engine->GetPauseRequest() == 0);
}

// The plan is made from the full size, while the scaler reads the picture as decoded. A half-size
// decode thus gets the same window and output as the full one.
bool CVideoCtx::Init_FFM_Buf(const AVFrame& picture, QSize full, bool fullScreen) {
    ScalerRequest request;
    request.window = m_windowRect;
    request.screen = m_view->ScreenSize();
    request.picture = full;
    request.displayMode = m_engine != nullptr ? m_engine->GetDisplayMode() : 0;
    request.fullScreen = fullScreen;
    const ScalerPlan plan = PlanScaler(request);
    m_windowRect = plan.window;
    m_scalerWindowRect = plan.window;

    // The surface has the screen's size; never scale past its edges.
    const QRect surface = m_frameSurface.Rect();
    const int32_t sw = std::min(plan.output.width(), surface.width());
    const int32_t sh = std::min(plan.output.height(), surface.height());
    // Also empties m_scaledSize, so it must come before the new scaler and its size are set.
    FreeScaler();
    if (m_engine != nullptr) {
        m_engine->SetScalerSize(static_cast<uint32_t>(std::max(sw, 0)),
                                static_cast<uint32_t>(std::max(sh, 0)));
    }
    DebugPrint("sws_getContext sws_width = %d, sws_height = %d\n", sw, sh);
    if (sw > 0 && sh > 0 && m_frameSurface.Depth() == 32) {
        // 0xFFRRGGBB words, the surface's own layout.
        m_scaler = MakeBicubicScaler(picture.width, picture.height,
                                     static_cast<AVPixelFormat>(picture.format), sw, sh, AV_PIX_FMT_RGB32);
        m_scaledSize = QSize(sw, sh);
    }
    if (m_scaler == nullptr) {
        DebugPrint("CVideoCtx: Cannot init context!\n");
        // Makes the next frame differ from the remembered one, so the scaler is tried again.
        m_previousPicture = QSize();
        return false;
    }
    return true;
}

// Collects the captions first and touches the picture only if there are any. Called for full-size
// pictures only, so the picture's own size gives the positions.
void CVideoCtx::DrawCaptions(AVFrame& picture, const _frame_t& frame, int channel) {
    ChromaRows rows = ChromaRows::kEveryRow;
    if (m_engine == nullptr || !ChromaLayout(picture.format, &rows)) {
        return;
    }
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
    const int32_t orientation = m_engine->GetChannelRotate(channel);
    const bool rotated = orientation == KVCtrl::kRotate180;
    const bool mirrored = orientation == KVCtrl::kRotateMirror;
    if (IsFieldPicture(pw, ph)) {
        std::string date = LocalTimeText(frame.time, "%Y/%m/%d  %H:%M:%S");
        if (!date.empty()) {
            // For 720 x 240 this puts the date at x 430, y 223.
            captions.push_back({std::move(date), pw / 2 + 70, ph - 17, false, false, 0});
        }
    }
    const char* speed = DrawnSpeedCaption(m_engine->GetSpeedCode());
    if (speed != nullptr && m_engine->GetPauseRequest() == 0) {
        if (IsStandardDefinition(pw, ph)) {
            const bool fullHeight = ph == 480 || ph == 576;
            // On a turned channel the caption goes to the lower left, which the 180 degree turn
            // brings to the upper right. For 720 x 480 that is (45, 435) instead of (620, 10), for
            // 720 x 240 (50, 211). Full-height pictures take preset 4, field pictures 3 or 1 by
            // the display size.
            const int32_t x = rotated ? (fullHeight ? 45 : 50) : pw - 100;
            const int32_t y = rotated ? (fullHeight ? ph - 45 : ph - 29) : 10;
            const int32_t preset = ph > 479 ? 4 : (m_engine->GetDisplaySize() != 0 ? 3 : 1);
            captions.push_back({speed, x, y, rotated, mirrored, preset});
        } else {
            captions.push_back(
                {speed, rotated ? 67 : pw - 150, rotated ? ph - 120 : 50, rotated, mirrored, 2});
        }
    }
    // The decoder keeps a reference to its picture: captions go into a copy,
    // made only when there is one to draw.
    if (captions.empty() || av_frame_make_writable(&picture) != 0) {
        return;
    }
    // Filled only now, because making the frame writable may have replaced its data pointers.
    PlanarFrame planes;
    for (int i = 0; i < 3; ++i) {
        planes.planes[i] = picture.data[i];
        planes.lineSizes[i] = picture.linesize[i];
    }
    planes.chromaRows = rows;
    for (const Caption& c : captions) {
        BurnCaption(planes, pw, ph, c.text, c.x, c.y, c.rotated, c.mirrored, c.fontPreset);
    }
}

// Builds a standalone file from a Motion JPEG frame: a fresh head, the Huffman tables such frames
// commonly leave out, then the frame from the body offset on. With 1000 bytes and a body at 20,
// the last 980 are written.
bool CVideoCtx::SaveJPEG(const uint8_t* frame, size_t size, const std::filesystem::path& path) {
    // Drop the frame's own head (start of image, JFIF and comment segments).
    const int64_t body = JpegBodyOffset(frame, size);
    // Checked before the file is opened, since opening empties an existing one. An offset at or
    // past the end leaves no picture data to write.
    if (body < 0 || static_cast<size_t>(body) >= size) {
        std::fprintf(stderr, "SaveJPEG - Error writing to file %s\n", path.c_str());
        return false;
    }
    const auto& tables = StandardDhtSegment();
    return WriteJpegFile("SaveJPEG", path,
                         {{kJfifHead, sizeof kJfifHead},
                          {tables.data(), tables.size()},
                          {frame + body, size - static_cast<size_t>(body)}});
}

// Writes an already complete JPEG unchanged, adding neither head nor tables. Empty input fails
// before an existing file is touched.
bool CVideoCtx::SaveJPEG2(const uint8_t* jpeg, size_t size, const std::filesystem::path& path) {
    if (jpeg == nullptr || size == 0) {
        std::fprintf(stderr, "SaveJPEG2 - Error writing to file %s\n", path.c_str());
        return false;
    }
    return WriteJpegFile("SaveJPEG2", path, {{jpeg, size}});
}
