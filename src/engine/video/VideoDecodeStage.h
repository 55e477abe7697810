#pragma once

#include "core/FrameDescriptor.h"
#include "ffmpeg/FFDecoder.h"

#include <QSize>

// One frame's picture as the decode stage hands it to the video output.
struct DecodedPicture {
    // The decoder's picture: valid until the stage decodes again or reopens.
    AVFrame* picture = nullptr;
    // The size of the picture the frame holds. A picture decoded at half size
    // stands for it: every size the output shows or reports is this one.
    QSize full;
    bool halfSize = false;
};

// The decoding side of a channel's video output: the decoder of the frames'
// codec, and the same codec opened for half-size pictures (the reduction is
// fixed when a decoder opens), which serves a view that shows no more.
class VideoDecodeStage {
public:
    enum class OpenResult { kOpened, kNoDecoder, kOpenFailed };

    // Closes both decoders and forgets the picture size, then opens the
    // decoder of the codec. The codec id is kept even when that fails, so that
    // later frames of the same codec do not try again.
    OpenResult Open(AVCodecID codecId);
    bool IsOpen() const { return m_open; }
    AVCodecID CodecId() const { return m_codecId; }
    // The size of the last picture decoded at full size; empty before the first.
    QSize FullPictureSize() const { return m_fullPicture; }

    // Decodes one frame, at half size when `reduced` and the stream's pictures
    // still have the last full size; false when no picture came out.
    bool Decode(const _frame_t& frame, bool reduced, DecodedPicture* decoded);

private:
    // The picture of one decode, at half size when `reduced`; null when nothing decoded.
    AVFrame* DecodeWith(const _frame_t& frame, bool reduced);

    FFDecoder m_decoder;
    FFDecoder m_reducedDecoder; // opened when first needed
    bool m_open = false;
    bool m_reducedOpen = false;
    AVCodecID m_codecId = AV_CODEC_ID_NONE;
    QSize m_fullPicture;
};
