/*
 * Decodes compressed packets into pictures with libavcodec and makes cropped views of them. Init,
 * Open and DecodeVideo are called in that order; Close drops the codec, and Init can then start
 * again. The decoder owns the frames it returns: a decoded one holds until the next picture
 * arrives or Close runs.
 */
#include "ffmpeg/FFDecoder.h"

#include "ffmpeg/FFContext.h"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

FFDecoder::FFDecoder() : m_picture(av_frame_alloc()), m_packet(av_packet_alloc()) {}

FFDecoder::~FFDecoder() {
    Close();
    av_frame_free(&m_picture);
    av_packet_free(&m_packet);
}

// The returned context stays the decoder's own; settings that must precede opening go in between
// Init and Open.
AVCodecContext* FFDecoder::Init(AVCodecID codecId) {
    Close();
    m_codec = avcodec_find_decoder(codecId);
    m_context = AllocCodecContext(m_codec);
    return m_context;
}

int FFDecoder::Open() {
    if (m_codec == nullptr || m_context == nullptr || m_picture == nullptr || m_packet == nullptr) {
        return -1;
    }
    if (avcodec_open2(m_context, m_codec, nullptr) < 0) {
        return -1;
    }
    m_opened = true;
    if (m_frame == nullptr) {
        m_frame = av_frame_alloc();
    }
    return m_frame != nullptr ? 0 : -1;
}

AVFrame* FFDecoder::DecodeVideo(AVPacket* packet) {
    // An empty packet would put the decoder into draining mode for good.
    if (!m_opened || m_frame == nullptr || packet == nullptr || packet->data == nullptr ||
        packet->size <= 0) {
        return nullptr;
    }
    if (avcodec_send_packet(m_context, packet) < 0) {
        return nullptr;
    }
    // Intra-only codecs give their picture at once; keep the latest one should
    // a packet hold more than one.
    bool gotPicture = false;
    AVFrame* next = av_frame_alloc();
    if (next == nullptr) {
        return nullptr;
    }
    // m_frame is replaced only when a new picture has arrived, so a packet without one leaves the
    // earlier picture intact.
    while (avcodec_receive_frame(m_context, next) == 0) {
        av_frame_unref(m_frame);
        av_frame_move_ref(m_frame, next);
        gotPicture = true;
    }
    av_frame_free(&next);
    return gotPicture ? m_frame : nullptr;
}

// Copies no pixels: the view points into the source's planes without holding a reference, so the
// source must outlive it. The next Crop or Close resets the view.
AVFrame* FFDecoder::Crop(const AVFrame* source, int top, int left) {
    if (source == nullptr || m_picture == nullptr || top < 0 || left < 0 || top >= source->height ||
        left >= source->width) {
        return nullptr;
    }
    const AVPixelFormat format = (m_context != nullptr && m_context->pix_fmt != AV_PIX_FMT_NONE)
                                     ? m_context->pix_fmt
                                     : static_cast<AVPixelFormat>(source->format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    // In these formats a pixel cannot be reached by a plain byte step within a plane.
    if (desc == nullptr ||
        (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL)) != 0) {
        return nullptr;
    }
    int steps[4] = {};
    av_image_fill_max_pixsteps(steps, nullptr, desc);
    const int planes = av_pix_fmt_count_planes(format);
    if (planes <= 0) {
        return nullptr;
    }

    av_frame_unref(m_picture);
    for (int p = 0; p < planes; ++p) {
        if (source->data[p] == nullptr) {
            av_frame_unref(m_picture);
            return nullptr;
        }
        const bool chroma = p == 1 || p == 2;
        // Chroma planes may be smaller: with 4:2:0, top 8 and left 16 become chroma row 4 and
        // column 8.
        const int row = chroma ? (top >> desc->log2_chroma_h) : top;
        const int column = chroma ? (left >> desc->log2_chroma_w) : left;
        m_picture->data[p] = source->data[p] + static_cast<ptrdiff_t>(row) * source->linesize[p] +
                             static_cast<ptrdiff_t>(column) * steps[p];
        m_picture->linesize[p] = source->linesize[p];
    }
    m_picture->format = format;
    m_picture->width = source->width - left;
    m_picture->height = source->height - top;
    return m_picture;
}

void FFDecoder::Close() {
    if (m_context != nullptr) {
        m_opened = false;
        avcodec_free_context(&m_context);
    }
    m_codec = nullptr;
    // av_frame_free also nulls the pointer, so Close may be repeated and Open allocates a new
    // frame.
    av_frame_free(&m_frame);
    if (m_picture != nullptr) {
        av_frame_unref(m_picture);
    }
}
