/*
 * Turns one picture at a time into coded bytes through libavcodec's send and receive calls. Init
 * picks the encoder, the caller fills in the context, Open starts it, and Encode copies each
 * packet into the caller's buffer. Close also runs at the start of Init, so one object can be set
 * up again.
 */
#include "ffmpeg/FFEncoder.h"

#include "ffmpeg/FFContext.h"

#include <cstring>

FFEncoder::~FFEncoder() {
    Close();
}

AVCodecContext* FFEncoder::Init(AVCodecID codecId) {
    Close();
    m_codec = avcodec_find_encoder(codecId);
    m_context = AllocCodecContext(m_codec);
    return m_context;
}

int FFEncoder::Open() {
    if (m_codec == nullptr || m_context == nullptr) {
        return -1;
    }
    if (avcodec_open2(m_context, m_codec, nullptr) < 0) {
        return -1;
    }
    m_opened = true;
    if (m_packet == nullptr) {
        m_packet = av_packet_alloc();
    }
    return m_packet != nullptr ? 0 : -1;
}

int FFEncoder::Encode(const AVFrame* picture, uint8_t* buffer, size_t size) {
    // A null picture would start draining the encoder.
    if (!m_opened || m_packet == nullptr || picture == nullptr || buffer == nullptr) {
        return AVERROR(EINVAL);
    }
    int result = avcodec_send_frame(m_context, picture);
    if (result < 0) {
        return result;
    }
    // An encoder that holds pictures back gives AVERROR(EAGAIN) here, which the caller receives as
    // a plain negative result.
    result = avcodec_receive_packet(m_context, m_packet);
    if (result < 0) {
        return result;
    }
    const int written = m_packet->size;
    if (written < 0 || static_cast<size_t>(written) > size) {
        av_packet_unref(m_packet);
        return AVERROR(ENOSPC);
    }
    std::memcpy(buffer, m_packet->data, static_cast<size_t>(written));
    av_packet_unref(m_packet);
    return written;
}

void FFEncoder::Close() {
    if (m_context != nullptr) {
        m_opened = false;
        avcodec_free_context(&m_context);
    }
    m_codec = nullptr;
    // av_packet_free accepts null and resets the pointer, so Close can run twice.
    av_packet_free(&m_packet);
}
