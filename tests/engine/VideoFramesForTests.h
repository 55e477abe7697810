#pragma once

#include "SynthClipFrames.h"
#include "core/FrameDescriptor.h"

#include <QImage>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

// A descriptor of one recorded MJPEG frame, as a channel player hands it on.
inline _frame_t VideoDescriptor(std::vector<uint8_t>& bytes, uint32_t index = 0) {
    _frame_t frame;
    frame.data = bytes.data();
    frame.fsize = static_cast<uint32_t>(bytes.size());
    frame.ftype = AV_CODEC_ID_MJPEG;
    frame.speed = 1;
    frame.time = 1716000000;
    frame.index = index;
    return frame;
}

// FFmpeg's own decode of a JPEG picture, scaled (bicubic) to width x height as
// 32-bit RGB; a null image when it cannot be decoded.
inline QImage ReferencePicture(const std::vector<uint8_t>& jpeg, int width, int height) {
    QImage out;
    av_log_set_level(AV_LOG_ERROR); // FFmpeg's own scaler warns of the full-range formats
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* picture = av_frame_alloc();
    if (context != nullptr && packet != nullptr && picture != nullptr &&
        avcodec_open2(context, codec, nullptr) == 0) {
        packet->data = const_cast<uint8_t*>(jpeg.data());
        packet->size = static_cast<int>(jpeg.size());
        if (avcodec_send_packet(context, packet) == 0 && avcodec_receive_frame(context, picture) == 0) {
            SwsContext* scaler =
                sws_getContext(picture->width, picture->height, static_cast<AVPixelFormat>(picture->format),
                               width, height, AV_PIX_FMT_RGB32, SWS_BICUBIC, nullptr, nullptr, nullptr);
            if (scaler != nullptr) {
                out = QImage(width, height, QImage::Format_RGB32);
                uint8_t* const planes[4] = {out.bits(), nullptr, nullptr, nullptr};
                const int strides[4] = {static_cast<int>(out.bytesPerLine()), 0, 0, 0};
                sws_scale(scaler, picture->data, picture->linesize, 0, picture->height, planes, strides);
                sws_freeContext(scaler);
            }
        }
        packet->data = nullptr;
        packet->size = 0;
    }
    av_frame_free(&picture);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return out;
}
