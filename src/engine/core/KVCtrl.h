#pragma once

#include "MessageTarget.h"
#include "core/CBuffer2.h"
#include "core/FrameDescriptor.h"
#include "video/SnapshotNames.h"
#include "video/VideoOutputPort.h"
#include "video/VideoSettings.h"

#include <any>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CVideoCtx;
class QColor;
class QPainter;
class VideoView;

// The left, top, right and bottom edges of a rectangle, in pixels.
struct DisplayRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

// The engine object behind the player interface: it owns each channel's frame
// buffers and video output, keeps the display settings and hands them to the
// outputs as they change, keeps the source path, and is the one way the engine
// reaches the user interface (PostToUI / SendToUI, wParam = Identity()). As the
// outputs' port it hears of the GPS they show and the pictures they draw.
//
// Threads: each setting is one word. The user-interface thread writes them (the
// play threads write the canvas and scaler sizes), the play threads read them, all
// without a lock. PostToUI may be called from any engine thread.
class KVCtrl : public VideoOutputPort {
public:
    static constexpr int kChannelCount = 2;

    enum PlayState : int32_t { kPlayNone = -1, kPlayStopped = 0, kPlayPlaying = 1, kPlayPaused = 2 };
    // Display mode: both channels, channel 1 alone (labelled CH1), channel 0 alone (CH2).
    enum DisplayMode : int32_t { kDisplayBoth = 0, kDisplayChannel1 = 1, kDisplayChannel0 = 2 };
    // Picture orientation per channel.
    enum Rotate : int32_t {
        kRotateNone = VideoSettings::kRotateNone,
        kRotate180 = VideoSettings::kRotate180,
        kRotateMirror = VideoSettings::kRotateMirror
    };
    // Aspect mode: one to one, keep the picture's ratio, stretch to the view.
    enum AspectMode : int32_t { kAspectOneToOne = 1, kAspectKeepRatio = 2, kAspectStretch = 3 };

    static constexpr int32_t kNormalSpeedCode = 1;
    static constexpr int32_t kVideoBufferCapacity = 3600;
    // The path scheme of a raw memory card source, as in "car2://3".
    static constexpr const char* kRawCardScheme = "car2";

    // Opens the engine log when no engine object has done so yet.
    KVCtrl();
    ~KVCtrl() override;
    KVCtrl(const KVCtrl&) = delete;
    KVCtrl& operator=(const KVCtrl&) = delete;

    // The value every message of this engine object carries as wParam.
    uintptr_t Identity() const { return reinterpret_cast<uintptr_t>(this); }

    // The window that receives every engine message; null loses them quietly.
    void SetNotifyWindow(WindowHandle window);
    WindowHandle GetNotifyWindow() const;
    // Posts (returns at once) or sends (blocks until handled) to the notify
    // window. False / 0 when there is no notify window or it refused.
    bool PostToUI(uint32_t message, intptr_t lParam, std::any payload = {});
    intptr_t SendToUI(uint32_t message, intptr_t lParam, std::any payload = {});

    // The two video views; set before the channels are created.
    void SetViewWindows(VideoView* channel0, VideoView* channel1);
    VideoView* GetViewWindow(int channel) const;

    // Makes each channel's frame buffers and video output that do not exist yet
    // (the video output for the channel's view window). False as soon as one
    // cannot be allocated (those made so far stay).
    bool CreateChannels();
    // Null before CreateChannels or for a channel other than 0 and 1.
    CVBuffer2* GetVideoBuffer(int channel) const;
    CABuffer2* GetAudioBuffer(int channel) const;
    CVideoCtx* GetVideoContext(int channel) const;
    // Shows each channel's last frame again with the current settings.
    void RefreshViews();

    // Play state stopped, then a 100 ms pause for the engine's threads to settle.
    void Stop();
    void SetPlayState(int32_t state);
    int32_t GetPlayState() const;

    // Stops the engine (as Stop), keeps the path without surrounding blanks and
    // parses it. True when its scheme is the raw card's ("car2://").
    bool SetSourcePath(const std::string& path);
    const std::string& GetSourcePath() const { return m_sourcePath; }
    bool IsRawCardSource() const { return m_rawCardSource; }
    // The text after "://" (at most 259 bytes); empty without a scheme.
    const std::string& GetDeviceText() const { return m_deviceText; }

    // The speed code of the current speed, copied into every video frame.
    void SetSpeedCode(int32_t code);
    int32_t GetSpeedCode() const;

    // Each display setting below goes to both video outputs at once.
    //
    // Both repaint the views.
    void SetDisplayMode(int32_t mode);
    int32_t GetDisplayMode() const;
    // 0 small views, 1 large.
    void SetDisplaySize(int32_t size);
    int32_t GetDisplaySize() const;
    // Ignored for a channel other than 0 and 1.
    void SetChannelRotate(int channel, int32_t orientation);
    int32_t GetChannelRotate(int channel) const;
    void SetAspectMode(int32_t mode);
    int32_t GetAspectMode() const;

    // Stores a channel's volume (attenuation in hundredths of a decibel) and sets
    // it on the program's sound output. False for a channel other than 0 and 1.
    bool SetVolume(int channel, int32_t attenuation);
    int32_t GetVolume(int channel) const;

    // While set the video output draws no speed caption, and snapshots of the
    // same second take the same name.
    void SetPauseRequest(int32_t request);
    int32_t GetPauseRequest() const;

    // Written for every picture a video output draws.
    void SetCanvasSize(uint32_t width, uint32_t height);
    void SetScalerSize(uint32_t width, uint32_t height);
    uint32_t GetScalerWidth() const;
    uint32_t GetScalerHeight() const;
    // (0, 0, canvas width - 5, canvas height), with the right edge kept at 0 or more.
    DisplayRect GetDisplayRect() const;

    // Snapshots and text on the picture.
    //
    // Marks the video output of each channel on screen with a snapshot request
    // and repaints it, so that its next picture (the last one again when paused)
    // is saved. Naming mode 0: `path` is the file path; any other: a folder
    // (with its trailing '/') that gets one file per picture, named by the
    // frame's time. 0 for an empty path (nothing marked), else 1.
    int RequestSnapshot(int32_t namingMode, int32_t value2, int32_t value3, const std::string& path);
    // Called for every picture a video output draws, with its surface
    // painter: saves the frame when a snapshot was asked for and draws the engine's
    // message ("file save ok") for 60 pictures after a folder-mode snapshot.
    // True when a message period ended with this picture.
    bool DrawOSD(int channel, QPainter& dc, const _frame_t& frame, int32_t speedCode, int32_t width,
                 int32_t height, int32_t requestCode);
    // Writes the JPEG file of the frame: 1 saved (its name in outName), 0 failed.
    int OnSnapShoting(int channel, const _frame_t& frame, std::string& outName, int32_t width, int32_t height,
                      int32_t requestCode);
    // Text with a black outline `distance` pixels wide, its top-left corner at
    // (x, y); turned or mirrored like the channel's picture (rotate flag) so
    // that it reads correctly once the picture is presented.
    void DrawOutlinedText(QPainter& dc, int32_t x, int32_t y, const std::string& utf8Text,
                          const QColor& colour, int32_t distance, int32_t positionMode, int32_t rotate);
    // Ends the message period (a clip was opened or closed).
    void ClearSaveMessage();
    // A channel's video output still holds a snapshot request it has not taken.
    bool SnapshotPending() const;
    // Requested snapshots whose file could not be written, since the engine was made.
    uint32_t SnapshotFailures() const { return m_snapshotFailures.load(); }

    // The video outputs' port: the settings they start with, the GPS they show
    // (posted as WM_PLAYER_GPS / WM_PLAYER_GPS_CLEAR), and each drawn picture,
    // whose sizes are kept and on which DrawOSD runs.
    VideoSettings CurrentVideoSettings() const override;
    void GpsShown(const _GpsValEntry& gps) override;
    void GpsCleared() override;
    void PictureDrawn(const DrawnPicture& picture, QPainter& painter) override;

private:
    static bool ValidChannel(int channel) { return channel >= 0 && channel < kChannelCount; }
    // The current settings to each video output.
    void HandVideoSettings();

    std::atomic<WindowHandle> m_notifyWindow{nullptr};
    VideoView* m_viewWindows[kChannelCount] = {nullptr, nullptr};
    std::unique_ptr<CVBuffer2> m_videoBuffers[kChannelCount];
    std::unique_ptr<CABuffer2> m_audioBuffers[kChannelCount];
    std::unique_ptr<CVideoCtx> m_videoContexts[kChannelCount];

    std::atomic<int32_t> m_playState{kPlayNone};
    std::atomic<int32_t> m_speedCode{kNormalSpeedCode};
    std::atomic<int32_t> m_displayMode{kDisplayBoth};
    std::atomic<int32_t> m_displaySize{0};
    std::atomic<int32_t> m_rotate[kChannelCount] = {kRotateNone, kRotateNone};
    std::atomic<int32_t> m_aspectMode{kAspectOneToOne};
    std::atomic<int32_t> m_volume[kChannelCount] = {0, 0};
    std::atomic<uint32_t> m_canvasWidth{0};
    std::atomic<uint32_t> m_canvasHeight{0};
    std::atomic<uint32_t> m_scalerWidth{0};
    std::atomic<uint32_t> m_scalerHeight{0};
    std::atomic<int32_t> m_pauseRequest{0};
    // Keeps the outputs' settings in the order the settings changed.
    std::mutex m_settingsHandOff;

    // Snapshot settings and naming, shared by both channels' play threads.
    mutable std::mutex m_snapshotLock;
    int32_t m_snapshotNamingMode = 0;
    int32_t m_snapshotValues[2] = {0, 0};
    std::string m_snapshotPath;
    SnapshotFolderNamer m_snapshotNamer;
    std::string m_savedFileName;
    int32_t m_messageFrameCount = 0;
    bool m_messageShown = false;
    std::atomic<uint32_t> m_snapshotFailures{0};

    std::string m_sourcePath;
    std::string m_deviceText;
    bool m_rawCardSource = false;
};
