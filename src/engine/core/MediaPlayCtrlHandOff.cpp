// Channel player: the frames and events that the player base hands over, and
// what of them reaches the outputs and the main window.
#include "RecorderRecords.h"
#include "core/CBuffer2.h"
#include "core/ClipGpsData.h"
#include "core/EngineMessages.h"
#include "core/KVCtrl.h"
#include "core/MediaPlayCtrl.h"
#include "core/TimeValues.h"
#include "sound/DSoundOut.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace {

// Seconds of a frame time, the rest above half a second rounding up.
int64_t WallClockSeconds(int64_t clipStart, int64_t timeMs) {
    // Exactly half a second rounds down: 1500 ms gives clipStart + 1, while 1501 ms gives
    // clipStart + 2.
    return clipStart + timeMs / 1000 + (timeMs % 1000 > 500 ? 1 : 0);
}

// Any format other than H.264 is labelled MJPEG, an unknown one included.
int32_t VideoCodecOf(uint32_t formatId) {
    return formatId == kVideoFormatH264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_MJPEG;
}

// An unchecked cast: the event code alone decides the type, and the caller must rule out null
// before it dereferences the result. The value may be a local of the raising function, as in
// PlayCtrl::RaiseValue, so it must be read before OnEvent returns.
template <typename T> const T* ParameterAs(const void* parameter) {
    return static_cast<const T*>(parameter);
}

} // namespace

void MediaPlayCtrl::Post(uint32_t message, intptr_t lParam) {
    if (m_engine != nullptr) {
        m_engine->PostToUI(message, lParam);
    }
}

void MediaPlayCtrl::ClearSnapshotNotice() {
    if (m_engine != nullptr) {
        m_engine->ClearSaveMessage();
    }
}

void MediaPlayCtrl::StopSound() {
    if (m_soundOut != nullptr) {
        m_soundOut->Stop();
    }
}

int32_t MediaPlayCtrl::OnVideoFrame(VideoFrame* frame) {
    if (frame == nullptr) {
        return 0;
    }
    _frame_t& out = m_videoFrame;
    out.ftype = VideoCodecOf(frame->formatId);
    bool pictureReady = false;
    // A null pointer with a non-zero size is not passed on. The else branch empties the frame
    // instead, because m_videoFrame is reused and would still point at the picture before.
    if (m_videoBuffer != nullptr && (frame->data != nullptr || frame->size == 0)) {
        pictureReady = m_videoBuffer->WriteFrame(frame->data, frame->size, out);
    } else {
        out.data = nullptr;
        out.fsize = 0;
    }

    uint8_t slot = 0;
    // The marks are put in by OnAudioFrame and come out here against the video time. One call per
    // video frame means at most one message per frame.
    if (const EventMarkTable::Mark* mark = m_marks.TakeDue(frame->time, &slot)) {
        if (m_engine != nullptr) {
            m_engine->PostToUI(WM_PLAYER_EVENTMARK, slot, mark->userData);
        }
    }

    // Video carries wall-clock seconds, unlike OnAudioFrame, which passes the frame's own time on
    // unchanged.
    out.time = WallClockSeconds(m_clipStart, frame->time);
    out.index = frame->index;
    if (m_engine != nullptr) {
        out.speed = m_engine->GetSpeedCode();
    }
    // Reset for each frame, since ApplyGpsSample returns without touching this field while the
    // next sample is still ahead.
    out.gps = kGpsNoNewSample;
    if (IsMaster()) {
        ApplyGpsSample(frame->index, out, true);
    }

    if (m_videoOutput != nullptr) {
        if (pictureReady) {
            m_videoOutput->RenderFrame(out);
        }
        // The position is posted even when no picture could be buffered, so the main window keeps
        // following the clip.
        if (IsMaster()) {
            Post(WM_PLAYER_POSITION, static_cast<intptr_t>(frame->index));
        }
    }
    m_lastFrameIndex = frame->index;
    return 0;
}

// Applies at most one sample per call. With samples at frames 0, 30 and 60, frame 0 applies the
// first and moves the cursor on, frames 1 to 29 return early, and frame 30 applies the second.
void MediaPlayCtrl::ApplyGpsSample(uint32_t frame, _frame_t& out, bool advance) {
    if (m_gpsTrack.empty()) {
        out.gps = kGpsNoFix;
        out.holdsFix = false;
        return;
    }
    // The cursor stays inside the track: LoadGPSTrack and OnSeekDone set it to 0, and each
    // increment first checks that a next sample exists.
    const _GpsValEntry& sample = m_gpsTrack[m_gpsCursor];
    if (frame < sample.frameIndex) {
        return;
    }
    if (sample.valid != 0) {
        out.gps = kGpsFix;
        out.latitude = sample.latitude;
        out.longitude = sample.longitude;
        out.gpsSpeed = sample.speed;
        out.heading = sample.heading;
    } else {
        out.gps = kGpsNoFix;
    }
    // The last sample has no successor, so it is applied again on each later frame until more than
    // kGpsHoldFrames have passed. The subtraction cannot wrap, because earlier frames have already
    // returned.
    if (m_gpsCursor + 1 < m_gpsTrack.size()) {
        if (advance) {
            ++m_gpsCursor;
        }
    } else if (frame - sample.frameIndex > kGpsHoldFrames) {
        out.gps = kGpsNoFix;
    }
    out.holdsFix = out.gps == kGpsFix;
}

int32_t MediaPlayCtrl::OnAudioFrame(AudioFrame* frame, int64_t* latency) {
    if (frame == nullptr) {
        return 0;
    }
    // Marks are stored before the checks on the sound, so a chunk without playable data still
    // delivers its mark. The length is capped at kAudioUserDataRoom.
    if (frame->userDataLength > 0 && frame->userData != nullptr) {
        m_marks.Add(frame->time, frame->userData, std::min(frame->userDataLength, kAudioUserDataRoom));
    }
    if (frame->data == nullptr) {
        return 0; // not normal speed: the mark travels, the sound does not
    }
    if (frame->formatId == kAudioFormatNone) {
        return -1;
    }
    _frame_t& out = m_audioFrame;
    out.ftype = ft_imaadpcm;
    out.time = frame->time;
    if (m_engine != nullptr) {
        out.speed = m_engine->GetSpeedCode();
    }
    // Sound that cannot be buffered, or has no output, counts as taken, so it is not offered
    // again. The caller's latency is then left as it was.
    if (m_audioBuffer == nullptr || !m_audioBuffer->WriteFrame(frame->data, frame->size, out)) {
        return 0;
    }
    if (m_soundOut == nullptr) {
        return 0;
    }
    uint32_t queuedMs = 0;
    const int32_t result = m_soundOut->Process(&out, &queuedMs);
    if (latency != nullptr) {
        *latency = queuedMs;
    }
    return result;
}

// Header and clip start are cleared first, so every failure leaves an empty header and a start of
// 0, and frame times then count from zero.
int32_t MediaPlayCtrl::ReadInfoHeader() {
    m_infoHeader.clear();
    m_clipStart = 0;
    if (m_metadata == nullptr) {
        return -1;
    }
    uint32_t size = 0;
    uint8_t* header = m_metadata->GetInfoHeader(&size);
    if (header == nullptr) {
        return -1;
    }
    // The size must match exactly before the start field is read at its offset. The block goes
    // back through FreeData on both paths, which is why the date is taken from the copy.
    if (size != sizeof(ClipInfoHeader)) {
        m_metadata->FreeData(header);
        return -1;
    }
    m_infoHeader.assign(header, header + size);
    m_metadata->FreeData(header);
    m_clipStart = DateBytesToTime(DateBytes::From(m_infoHeader.data() + offsetof(ClipInfoHeader, start)));
    return 0;
}

int32_t MediaPlayCtrl::LoadGPSTrack() {
    if (m_engine == nullptr) {
        return -1;
    }
    LoadGpsTrack(m_metadata, m_gpsTrack);
    // The cursor must restart with each track: an old one could lie past the end of a shorter
    // track.
    m_gpsCursor = 0;
    return 0;
}

int32_t MediaPlayCtrl::LoadGSensorBlock() {
    if (m_engine == nullptr) {
        return -1;
    }
    // Cleared before loading and posted whatever the result, so a failed load does not send the
    // previous clip's data again.
    m_gsensor.Clear();
    const int32_t result = LoadGSensorData(m_metadata, m_gsensor);
    PostGSensorData(m_engine, m_gsensor);
    return result;
}

void MediaPlayCtrl::OnClipOpened(const MediaDecoderInstance* decoder) {
    // Must come before the GPS, g-sensor and header loads below, which all read m_metadata.
    KVAVICodecInstance* metadata =
        m_sourceType == kSourceCard ? m_cardPool.MetadataOf(decoder) : m_filePool.MetadataOf(decoder);
    if (metadata != nullptr) {
        m_metadata = metadata;
    }
    if (m_videoOutput != nullptr) {
        m_videoOutput->ForgetLastFrame();
        ClearSnapshotNotice();
    }
    if (IsMaster()) {
        const WaveFormat* wave = decoder != nullptr ? decoder->GetWaveFormat() : nullptr;
        if (m_soundOut != nullptr && wave != nullptr && wave->formatTag != 0) {
            // The tag fills the low 16 bits and the channel count the high 16: tag 17 with 2
            // channels gives 0x00020011.
            m_soundOut->SetFormat(static_cast<uint32_t>(wave->formatTag) |
                                      (static_cast<uint32_t>(wave->channels) << 16),
                                  wave->samplesPerSec, wave->bitsPerSample);
        }
        LoadGPSTrack();
        LoadGSensorBlock();
    }
    ReadInfoHeader();
    m_lastFrameIndex = 0;
    m_videoFrame.holdsFix = false; // the fix of the clip before is no position of this one
    // Marks are matched by frame time, so those left from the clip before would come due in this
    // one.
    m_marks.Clear();
}

void MediaPlayCtrl::OnSeekDone(uint32_t frame) {
    // The frame is already the last one handed over, so no position is posted and the sound plays
    // on.
    if (frame == m_lastFrameIndex) {
        return;
    }
    if (!m_gpsTrack.empty()) {
        m_gpsCursor = 0;
        // Stops at the first sample not before the frame, or at the last one. With samples at 0,
        // 30 and 60, a seek to 30 stops at 30 and applies it; a seek to 45 stops at 60, which
        // waits for its frame. The cursor is not advanced, so the picture shown after the seek can
        // apply the same sample.
        while (m_gpsTrack[m_gpsCursor].frameIndex < frame && m_gpsCursor + 1 < m_gpsTrack.size()) {
            ++m_gpsCursor;
        }
        ApplyGpsSample(frame, m_videoFrame, false);
    }
    Post(WM_PLAYER_POSITION, static_cast<intptr_t>(frame));
    StopSound();
}

int32_t MediaPlayCtrl::OnEvent(int32_t event, void* parameter) {
    // The callback sees each event first, on the thread that raised it, before the player has
    // acted on it.
    if (m_callback != nullptr) {
        m_callback(this, event, parameter, static_cast<int32_t>(m_channel), m_callbackContext);
    }
    const bool master = IsMaster();
    switch (event) {
    case EV_CLIP_OPENED:
        OnClipOpened(static_cast<const MediaDecoderInstance*>(parameter));
        break;
    case EV_CLIP_CLOSED:
        if (m_videoOutput != nullptr) {
            ClearSnapshotNotice();
            m_videoOutput->ForgetLastFrame();
        }
        if (master && !m_gsensor.data.empty()) {
            m_gsensor.dataSize = 0;
            PostGSensorCleared(m_engine);
        }
        break;
    case EV_PAUSED:
    case EV_STOPPED:
    case EV_PLAY_END:
        if (master) {
            StopSound();
        }
        m_marks.Clear();
        break;
    case EV_SEEK_DONE:
        if (master && parameter != nullptr) {
            const int32_t reached = *ParameterAs<int32_t>(parameter);
            // A negative value would turn into a huge frame number in the cast.
            if (reached >= 0) {
                OnSeekDone(static_cast<uint32_t>(reached));
            }
        }
        break;
    case EV_FRAME_COUNT:
        if (master && m_engine != nullptr && parameter != nullptr) {
            Post(WM_PLAYER_FRAMECOUNT, *ParameterAs<int32_t>(parameter));
            Post(WM_PLAYER_SENSORTEXT, 0);
            Post(WM_PLAYER_POSITION, 0);
        }
        break;
    case EV_CLIP_END:
        // The raiser gets 1 only on the master with a pause request set. Apart from
        // EV_AUDIO_CHECK, the other events return 0.
        return master && m_engine != nullptr && m_engine->GetPauseRequest() != 0 ? 1 : 0;
    case EV_LIST_INDEX:
        if (master && m_engine != nullptr && parameter != nullptr) {
            Post(WM_PLAYER_INDEX, *ParameterAs<int32_t>(parameter));
        }
        break;
    case EV_AUDIO_STOP:
    case EV_GROUP_END:
        if (master) {
            StopSound();
        }
        break;
    case EV_AUDIO_CHECK:
        if (master && m_soundOut != nullptr) {
            // The position goes back to the raiser, with -1 also stopping the output. Without an
            // output, or on a player that is not the master, the answer is 0.
            const int32_t position = m_soundOut->CheckPosition();
            if (position == -1) {
                m_soundOut->Stop();
            }
            return position;
        }
        break;
    case EV_SPEED_CHANGED:
        if (master && m_soundOut != nullptr && parameter != nullptr &&
            *ParameterAs<int32_t>(parameter) != kNormalSpeedIndex) {
            m_soundOut->Stop();
        }
        break;
    case EV_NO_VIDEO:
        if (m_videoOutput != nullptr) {
            m_videoOutput->ForgetLastFrame();
            m_videoOutput->ClearSurface();
        }
        break;
    default:
        break;
    }
    return 0;
}
