#pragma once

#include <cstdint>

// Frame types of a descriptor. Video frames carry the FFmpeg codec id of their
// coding (AV_CODEC_ID_MJPEG, AV_CODEC_ID_H264); audio frames this one type.
constexpr int32_t ft_imaadpcm = 48;
// Frame types that the descriptor queue of a video buffer takes (card frames).
constexpr int32_t kQueuedVideoFrameTypeA = 16;
constexpr int32_t kQueuedVideoFrameTypeB = 32;

// GPS state of a video frame descriptor.
enum FrameGpsState : int32_t {
    kGpsNoNewSample = 0,
    kGpsFix = 1,
    kGpsNoFix = 2,
    kGpsClear = 3,
};

// One frame handed from a channel player to the outputs. It lives in memory only
// (never stored), so it keeps its natural layout. `data` points into the
// channel's frame buffer and stays valid only until the writer comes round again.
struct _frame_t {
    uint8_t* data = nullptr;
    uint32_t fsize = 0; // 0 = no frame
    int32_t ftype = 0;
    int32_t speed = 0; // the engine's speed code when the frame was handed on; its caption is drawn
    int64_t time = 0;  // video: wall-clock seconds since 1970 (UTC); audio: ms within the clip
    int32_t gps = kGpsNoNewSample;
    // Whether the four GPS values below hold a fix: this frame's sample, or the last
    // one shown when no new sample came with the frame. A sample without a fix ends it.
    bool holdsFix = false;
    uint32_t index = 0;   // video: frame index within the clip
    double latitude = 0;  // degrees, south negative
    double longitude = 0; // degrees, west negative
    double gpsSpeed = 0;  // km/h
    double heading = 0;   // degrees
};
