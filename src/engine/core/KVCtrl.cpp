/*
 * Keeps the state that the user interface and the play threads share, and passes changes on in
 * both directions. A display setter stores its value, then hands a full set of settings to the
 * video outputs made so far; outputs made later fetch the current set themselves. In return the
 * outputs report GPS samples and drawn pictures, which become messages to the notify window,
 * stored sizes and text on the picture. The view windows have to be known before the channels are
 * created, and a change of source stops play first.
 */
#include "core/KVCtrl.h"

#include "DebugLog.h"
#include "core/EngineMessages.h"
#include "core/TimeValues.h"
#include "sound/DSoundOut.h"
#include "video/CVideoCtx.h"

#include <algorithm>
#include <new>

namespace {

constexpr int64_t kStopSettleMs = 100;
constexpr size_t kDeviceTextLimit = 259;
constexpr int32_t kDisplayRectRightInset = 5;

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The reverse search's base() is one past the last character that is not blank. For blank or empty
// text, first is the end and last the beginning, so the comparison fails and the result is empty.
std::string Trimmed(const std::string& text) {
    const auto first = std::find_if_not(text.begin(), text.end(), IsBlank);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), IsBlank).base();
    return first < last ? std::string(first, last) : std::string();
}

} // namespace

KVCtrl::KVCtrl() {
    OpenDebugLog();
}

// Defined here because the header only declares CVideoCtx, and destroying the unique_ptr members
// needs the complete type.
KVCtrl::~KVCtrl() = default;

void KVCtrl::SetNotifyWindow(WindowHandle window) {
    m_notifyWindow.store(window);
}

WindowHandle KVCtrl::GetNotifyWindow() const {
    return m_notifyWindow.load();
}

bool KVCtrl::PostToUI(uint32_t message, intptr_t lParam, std::any payload) {
    // Loaded once, so the null test and the call use the same window even if another thread
    // changes the notify window in between.
    WindowHandle window = m_notifyWindow.load();
    if (window == nullptr) {
        return false;
    }
    return window->post(WindowMessage{message, Identity(), lParam, std::move(payload)});
}

intptr_t KVCtrl::SendToUI(uint32_t message, intptr_t lParam, std::any payload) {
    WindowHandle window = m_notifyWindow.load();
    if (window == nullptr) {
        return 0;
    }
    return window->send(WindowMessage{message, Identity(), lParam, std::move(payload)});
}

// CreateChannels hands a view to an output only when it makes that output, so a view set
// afterwards does not reach an existing one.
void KVCtrl::SetViewWindows(VideoView* channel0, VideoView* channel1) {
    m_viewWindows[0] = channel0;
    m_viewWindows[1] = channel1;
}

VideoView* KVCtrl::GetViewWindow(int channel) const {
    return ValidChannel(channel) ? m_viewWindows[channel] : nullptr;
}

bool KVCtrl::CreateChannels() {
    for (int channel = 0; channel < kChannelCount; ++channel) {
        if (m_videoBuffers[channel] == nullptr) {
            // The nothrow form turns a failed allocation of the object into null, which is
            // reported as false instead of an exception.
            std::unique_ptr<CVBuffer2> video(new (std::nothrow) CVBuffer2);
            if (video == nullptr) {
                return false;
            }
            video->SetMaxFrameCount(kVideoBufferCapacity);
            const bool allocated = video->Init(CVBuffer2::kBlockSize, CVBuffer2::kMaxFrameSize, true);
            m_videoBuffers[channel] = std::move(video);
            if (!allocated) {
                return false;
            }
        }
        if (m_audioBuffers[channel] == nullptr) {
            std::unique_ptr<CABuffer2> audio(new (std::nothrow) CABuffer2);
            if (audio == nullptr) {
                return false;
            }
            const bool allocated = audio->Init(CABuffer2::kBlockSize, CABuffer2::kMaxFrameSize, true);
            m_audioBuffers[channel] = std::move(audio);
            if (!allocated) {
                return false;
            }
        }
        if (m_videoContexts[channel] == nullptr) {
            // It starts with the current settings.
            m_videoContexts[channel].reset(new (std::nothrow) CVideoCtx(this));
            if (m_videoContexts[channel] == nullptr) {
                return false;
            }
            // Two channels of one picture size still turn apart.
            m_videoContexts[channel]->SetChannel(channel);
            // Without a view or decoder the output stays and shows nothing.
            m_videoContexts[channel]->Init(m_viewWindows[channel]);
        }
    }
    return true;
}

CVideoCtx* KVCtrl::GetVideoContext(int channel) const {
    return ValidChannel(channel) ? m_videoContexts[channel].get() : nullptr;
}

void KVCtrl::RefreshViews() {
    // Outputs are null until CreateChannels has made them, so the display setters can be called
    // before that.
    for (const auto& video : m_videoContexts) {
        if (video != nullptr) {
            video->Repaint();
        }
    }
}

CVBuffer2* KVCtrl::GetVideoBuffer(int channel) const {
    return ValidChannel(channel) ? m_videoBuffers[channel].get() : nullptr;
}

CABuffer2* KVCtrl::GetAudioBuffer(int channel) const {
    return ValidChannel(channel) ? m_audioBuffers[channel].get() : nullptr;
}

void KVCtrl::Stop() {
    // The state changes before the sleep, so the play threads can see it during the pause. The
    // caller is blocked for that time.
    m_playState.store(kPlayStopped);
    EngineSleep(kStopSettleMs);
}

void KVCtrl::SetPlayState(int32_t state) {
    m_playState.store(state);
}

int32_t KVCtrl::GetPlayState() const {
    return m_playState.load();
}

bool KVCtrl::SetSourcePath(const std::string& path) {
    // The path fields are plain members without a lock, so the play state goes to stopped before
    // they change.
    Stop();
    m_sourcePath = Trimmed(path);
    const size_t separator = m_sourcePath.find("://");
    if (separator == std::string::npos) {
        m_rawCardSource = false;
        m_deviceText.clear();
        return false;
    }
    m_rawCardSource = m_sourcePath.compare(0, separator, kRawCardScheme) == 0;
    m_deviceText = m_sourcePath.substr(separator + 3, kDeviceTextLimit);
    return m_rawCardSource;
}

void KVCtrl::SetSpeedCode(int32_t code) {
    m_speedCode.store(code);
}

int32_t KVCtrl::GetSpeedCode() const {
    return m_speedCode.load();
}

VideoSettings KVCtrl::CurrentVideoSettings() const {
    VideoSettings settings;
    settings.displayMode = m_displayMode.load();
    settings.aspectMode = m_aspectMode.load();
    for (int channel = 0; channel < kChannelCount; ++channel) {
        settings.rotate[static_cast<size_t>(channel)] = m_rotate[channel].load();
    }
    settings.largeViews = m_displaySize.load() != 0;
    // The caption is on only while the pause request is 0; any other value turns it off.
    settings.speedCaption = m_pauseRequest.load() == 0;
    return settings;
}

void KVCtrl::HandVideoSettings() {
    // The lock covers both reading the settings and handing them out. With the reading outside it,
    // a thread holding an older set could deliver it after a newer one. Callers store their new
    // value before they come here.
    std::lock_guard<std::mutex> guard(m_settingsHandOff);
    const VideoSettings settings = CurrentVideoSettings();
    for (const auto& video : m_videoContexts) {
        if (video != nullptr) {
            video->SetSettings(settings);
        }
    }
}

void KVCtrl::GpsShown(const _GpsValEntry& gps) {
    // The sample is copied into the payload, so the message does not depend on the caller's object
    // after this returns.
    PostToUI(WM_PLAYER_GPS, 0, gps);
}

void KVCtrl::GpsCleared() {
    PostToUI(WM_PLAYER_GPS_CLEAR, 0);
}

void KVCtrl::PictureDrawn(const DrawnPicture& picture, QPainter& painter) {
    SetCanvasSize(static_cast<uint32_t>(picture.width), static_cast<uint32_t>(picture.height));
    // A negative size is raised to 0 before the cast, which would otherwise turn -1 into
    // 4294967295.
    SetScalerSize(static_cast<uint32_t>(std::max(picture.scaled.width(), 0)),
                  static_cast<uint32_t>(std::max(picture.scaled.height(), 0)));
    DrawOSD(picture.channel, painter, *picture.frame, picture.frame->speed, picture.width, picture.height,
            picture.snapshotRequest);
}

void KVCtrl::SetDisplayMode(int32_t mode) {
    m_displayMode.store(mode);
    // The settings go out before the repaint, so the last frame is drawn again with the new mode.
    HandVideoSettings();
    RefreshViews();
}

int32_t KVCtrl::GetDisplayMode() const {
    return m_displayMode.load();
}

void KVCtrl::SetDisplaySize(int32_t size) {
    m_displaySize.store(size);
    HandVideoSettings();
    RefreshViews();
}

int32_t KVCtrl::GetDisplaySize() const {
    return m_displaySize.load();
}

void KVCtrl::SetChannelRotate(int channel, int32_t orientation) {
    if (ValidChannel(channel)) {
        m_rotate[channel].store(orientation);
        // Unlike the display mode and size, this hands the setting over without asking for a
        // repaint here; the aspect mode does the same.
        HandVideoSettings();
    }
}

int32_t KVCtrl::GetChannelRotate(int channel) const {
    return ValidChannel(channel) ? m_rotate[channel].load() : kRotateNone;
}

void KVCtrl::SetAspectMode(int32_t mode) {
    m_aspectMode.store(mode);
    HandVideoSettings();
}

int32_t KVCtrl::GetAspectMode() const {
    return m_aspectMode.load();
}

bool KVCtrl::SetVolume(int channel, int32_t attenuation) {
    if (!ValidChannel(channel)) {
        return false;
    }
    // The volume is kept per channel, but both channels set the same sound output, so the latest
    // call decides what is heard. The value stays stored even when the output returns false.
    m_volume[channel].store(attenuation);
    return TheSoundOut().SetVolume(attenuation);
}

int32_t KVCtrl::GetVolume(int channel) const {
    return ValidChannel(channel) ? m_volume[channel].load() : 0;
}

void KVCtrl::SetPauseRequest(int32_t request) {
    m_pauseRequest.store(request);
    // The request reaches the outputs as the speedCaption setting, so it has to be stored before
    // the hand-over.
    HandVideoSettings();
}

int32_t KVCtrl::GetPauseRequest() const {
    return m_pauseRequest.load();
}

void KVCtrl::SetCanvasSize(uint32_t width, uint32_t height) {
    m_canvasWidth.store(width);
    m_canvasHeight.store(height);
}

void KVCtrl::SetScalerSize(uint32_t width, uint32_t height) {
    m_scalerWidth.store(width);
    m_scalerHeight.store(height);
}

uint32_t KVCtrl::GetScalerWidth() const {
    return m_scalerWidth.load();
}

uint32_t KVCtrl::GetScalerHeight() const {
    return m_scalerHeight.load();
}

DisplayRect KVCtrl::GetDisplayRect() const {
    // Subtracting in 64 bits lets a narrow canvas go below zero instead of wrapping: a width of 3
    // gives -2, which is clamped to 0, and 1920 gives 1915. The height is unsigned and nothing is
    // taken from it, so it needs only the upper limit.
    const int64_t right = static_cast<int64_t>(m_canvasWidth.load()) - kDisplayRectRightInset;
    const int64_t bottom = std::min<int64_t>(m_canvasHeight.load(), INT32_MAX);
    return DisplayRect{0, 0, static_cast<int32_t>(std::clamp<int64_t>(right, 0, INT32_MAX)),
                       static_cast<int32_t>(bottom)};
}
