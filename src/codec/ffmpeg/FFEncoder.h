#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
}

// One video encoder of libavcodec. The caller sets its parameters on the context
// that Init returns before Open and then encodes pictures of its own into its own
// buffer. One thread at a time.
class FFEncoder {
public:
    FFEncoder() = default;
    ~FFEncoder();
    FFEncoder(const FFEncoder&) = delete;
    FFEncoder& operator=(const FFEncoder&) = delete;

    // As FFDecoder::Init, with the encoder of the id.
    AVCodecContext* Init(AVCodecID codecId);
    // 0, or -1 without a codec or when the context cannot be opened.
    int Open();
    // Encodes one picture into buffer: the number of bytes written, or a negative
    // AVERROR (AVERROR(ENOSPC) when the coded picture does not fit in size bytes).
    int Encode(const AVFrame* picture, uint8_t* buffer, size_t size);
    void Close();

private:
    const AVCodec* m_codec = nullptr;
    AVCodecContext* m_context = nullptr;
    AVPacket* m_packet = nullptr;
    bool m_opened = false;
};
