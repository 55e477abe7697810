#pragma once

#include "core/FrameDescriptor.h"
#include "core/GpsValEntry.h"
#include "video/CDDS7Ctx.h"
#include "video/CDDraw7Ctx.h"
#include "video/CaptionBurner.h"
#include "video/PictureScaler.h"
#include "video/VideoDecodeStage.h"
#include "video/VideoOutputPort.h"
#include "video/VideoSettings.h"

#include <QRect>
#include <QSize>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
}

class VideoView;

// The video output of one camera channel. For every frame handed to it, on the
// channel's play thread: reports the frame's GPS state to its port, decodes the
// picture (VideoDecodeStage) and hands it to the output side, which burns the
// speed (and on 720 x 240 / 288 fields the date) caption into it (CaptionBurner.h),
// scales it into the frame surface (PictureScaler), lets the port take a
// requested snapshot and draw its own text, and presents the surface in the view.
// It shows every picture with the display settings last handed to it; the speed
// caption comes from the frame.
// Where the surface would be shown one to one, the picture is scaled and drawn
// straight into the view's picture instead, which saves a copy of every frame.
// It keeps the last frame (with a copy of its bytes) so that a repaint shows it
// again with the current settings.
//
// RenderFrame and Repaint are serialised by the renderer lock; a repaint gives
// way to a frame being rendered.
class CVideoCtx : public CDDraw7Ctx {
public:
    // The screen size used before a view reports one.
    static constexpr int32_t kDefaultWidth = 1280;
    static constexpr int32_t kDefaultHeight = 720;

    // Starts with the port's current settings; without a port, with the defaults
    // and reporting nothing.
    explicit CVideoCtx(VideoOutputPort* port);
    ~CVideoCtx() override;
    CVideoCtx(const CVideoCtx&) = delete;
    CVideoCtx& operator=(const CVideoCtx&) = delete;

    // Makes the frame surface for the view and opens the MJPEG decoder when none
    // is open. False without a view or when the decoder cannot be made.
    bool Init(VideoView* view);

    // 0 when the frame was shown, 1 when not (no decoder, no picture, no view).
    int RenderFrame(const _frame_t* frame);
    // Shows the last frame again; does nothing while a frame is being rendered
    // or when there is no last frame.
    void Repaint();
    // The next repaint shows nothing new (a clip was opened or closed).
    void ForgetLastFrame();

    // The engine channel this output shows: its orientation applies to every
    // picture. Without one (-1) the picture's size tells the channel.
    void SetChannel(int channel) { m_channel = channel; }

    // The display settings of the next picture; any thread.
    void SetSettings(const VideoSettings& settings);
    VideoSettings Settings() const;

    // The snapshot request code handed to the port with the next rendered frame.
    void SetSnapshotRequest(int32_t code) { m_snapshotRequest.store(code); }
    int32_t GetSnapshotRequest() const { return m_snapshotRequest.load(); }

    // The frame size code of the last rendered picture (0 before the first).
    uint8_t GetFrameSizeCode() const;

    // A JPEG file of one recorded MJPEG frame: a JFIF head with the standard
    // Huffman tables (which recorded frames lack), then the frame's segments.
    static bool SaveJPEG(const uint8_t* frame, size_t size, const std::filesystem::path& path);
    // A JPEG file of a complete JPEG picture, written as it is.
    static bool SaveJPEG2(const uint8_t* jpeg, size_t size, const std::filesystem::path& path);

private:
    bool CreateDirectDraw(VideoView* view);
    // Drops the scaler and opens the decoder of the codec.
    bool Init_FFM_Codec(AVCodecID codecId);
    // One frame: the GPS step, the decode and the hand-off of its picture to
    // the output; false when nothing can be shown.
    bool ProcMJPEGVop2(const _frame_t& frame, int32_t* width, int32_t* height, Presentation* presentation);
    // A decoded picture into the frame surface, or straight into the view's
    // picture when the presentation (begun here) allows; false when nothing can
    // be shown.
    bool OutputPicture(DecodedPicture& decoded, const _frame_t& frame, int32_t* width, int32_t* height,
                       Presentation* presentation);
    void PostGpsState(const _frame_t& frame);
    // Plans the scaler for a picture of `full` size; `picture` is what the decoder
    // made of it (smaller when decoded at reduced size).
    bool Init_FFM_Buf(const AVFrame& picture, QSize full, bool fullScreen);
    // The view takes at most half the picture each way, no caption is burned and
    // no snapshot waits: a half-size decode loses nothing that is shown.
    bool ReducedDecodeFits(const _frame_t& frame) const;
    void KeepLastFrame(const _frame_t& frame);

    VideoOutputPort* m_port;
    int m_channel = -1;
    mutable std::mutex m_settingsLock;
    VideoSettings m_settings;      // as handed in, under the settings lock
    VideoSettings m_frameSettings; // those of the frame being rendered, under the renderer lock
    // Re-entrant: a repaint renders the last frame under the lock it took.
    mutable std::recursive_mutex m_renderLock;

    int32_t m_surfaceWidth = kDefaultWidth;
    int32_t m_surfaceHeight = kDefaultHeight;
    CDDS7Ctx m_frameSurface;
    uint8_t m_frameSizeCode = 0;
    VideoView* m_view = nullptr;

    VideoDecodeStage m_decodeStage;
    PictureScaler m_scaler;

    _frame_t m_lastFrame;
    std::vector<uint8_t> m_lastFrameBytes;

    QRect m_windowRect;
    QRect m_previousWindowRect;
    QRect m_scalerWindowRect; // the window as adjusted when the scaler was built
    QSize m_previousPicture;
    QSize m_previousDecoded; // the decoded picture the scaler was built for
    int32_t m_previousFormat = AV_PIX_FMT_NONE;
    uint8_t m_lastAspectMode = 1;

    std::atomic<int32_t> m_snapshotRequest{0};
    // The shown GPS state; each WM_PLAYER_GPS carries a copy.
    _GpsValEntry m_gps;
};
