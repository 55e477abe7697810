#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
}

// One video decoder of libavcodec. The caller sets its parameters on the context
// that Init returns before Open, points GetPacket() at the bytes of one frame and
// decodes it. One thread at a time.
class FFDecoder {
public:
    FFDecoder();
    ~FFDecoder();
    FFDecoder(const FFDecoder&) = delete;
    FFDecoder& operator=(const FFDecoder&) = delete;

    // Closes a previous set-up, then looks up the decoder (AV_CODEC_ID_MJPEG for
    // recorded frames) and allocates its context. Null, with nothing allocated,
    // when the library has no such decoder.
    AVCodecContext* Init(AVCodecID codecId);
    // 0, or -1 without a codec or when the context cannot be opened.
    int Open();
    // The packet the caller points at the bytes to decode; it does not own them.
    AVPacket* GetPacket() { return m_packet; }
    // The decoded picture, valid until the next call; null for an empty packet,
    // bytes that are not a picture, or a decoder that is not open.
    AVFrame* DecodeVideo(AVPacket* packet);
    // The source picture without its first `top` rows and `left` columns, in the
    // context's pixel format; it shares the source's planes (or a copy of them
    // when they are not reference-counted). Null when the crop is out of range.
    AVFrame* Crop(const AVFrame* source, int top, int left);
    void Close();

private:
    const AVCodec* m_codec = nullptr;
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVFrame* m_picture = nullptr;
    AVPacket* m_packet = nullptr;
    bool m_opened = false;
};
