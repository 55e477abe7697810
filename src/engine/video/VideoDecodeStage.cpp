/*
 * Turns a compressed frame into a picture with two decoders: a full-size one opened by Open and a
 * half-size one opened by DecodeWith on first need. Decode checks a half-size result against the
 * last full size and, on a mismatch, decodes the same frame again at full size, which also renews
 * that size.
 */
#include "video/VideoDecodeStage.h"

#include <climits>

VideoDecodeStage::OpenResult VideoDecodeStage::Open(AVCodecID codecId) {
    m_decoder.Close();
    m_open = false;
    m_reducedDecoder.Close();
    m_reducedOpen = false;
    m_fullPicture = QSize();
    m_codecId = codecId;
    AVCodecContext* context = m_decoder.Init(codecId);
    if (context == nullptr) {
        return OpenResult::kNoDecoder;
    }
    context->width = 0;
    context->height = 0;
    if (m_decoder.Open() != 0) {
        return OpenResult::kOpenFailed;
    }
    m_open = true;
    return OpenResult::kOpened;
}

bool VideoDecodeStage::Decode(const _frame_t& frame, bool reduced, DecodedPicture* decoded) {
    AVFrame* picture = DecodeWith(frame, reduced);
    // Halves round up: 1280 x 720 must give 640 x 360. Before the first full picture the stored
    // size is -1 x -1, whose half is 0 x 0, so no usable picture matches it.
    const bool halfOfFull = reduced && picture != nullptr &&
                            picture->width == (m_fullPicture.width() + 1) / 2 &&
                            picture->height == (m_fullPicture.height() + 1) / 2;
    if (reduced && !halfOfFull) {
        picture = DecodeWith(frame, false); // the stream's picture size changed
    }
    if (picture == nullptr || picture->width < 1 || picture->height < 1) {
        return false;
    }
    if (!halfOfFull) {
        m_fullPicture = QSize(picture->width, picture->height);
    }
    decoded->picture = picture;
    decoded->full = m_fullPicture;
    decoded->halfSize = halfOfFull;
    return true;
}

AVFrame* VideoDecodeStage::DecodeWith(const _frame_t& frame, bool reduced) {
    if (reduced && !m_reducedOpen) {
        AVCodecContext* context = m_reducedDecoder.Init(m_codecId);
        if (context != nullptr) {
            // The reduction has to be set before the codec opens.
            context->lowres = 1;
            m_reducedOpen = m_reducedDecoder.Open() == 0;
        }
    }
    FFDecoder& decoder = reduced && m_reducedOpen ? m_reducedDecoder : m_decoder;
    AVPacket* packet = decoder.GetPacket();
    if (packet == nullptr || frame.data == nullptr || frame.fsize == 0 || frame.fsize > INT_MAX) {
        return nullptr;
    }
    packet->data = frame.data;
    packet->size = static_cast<int>(frame.fsize);
    AVFrame* picture = decoder.DecodeVideo(packet);
    // The packet only borrows the frame's bytes, so no pointer to them stays behind.
    packet->data = nullptr;
    packet->size = 0;
    return picture;
}
