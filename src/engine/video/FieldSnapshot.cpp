/*
 * Turns one compressed field into a full-height JPEG: decode, caption, stretch to twice the
 * height, encode. The order matters, because the decoded height sizes the encoder, and the caption
 * is drawn before the stretch so that its letters are doubled along with the picture. The codec
 * object lives for one call, while the two frames allocated here are freed by hand on each way
 * out. A failed step leaves the result empty, except for the caption, without which the snapshot
 * still goes on.
 */
#include "video/FieldSnapshot.h"

#include "DebugLog.h"
#include "ffmpeg/FFCodec.h"
#include "video/BicubicScaler.h"
#include "video/CaptionBurner.h"
#include "video/SnapshotNames.h"

#include <climits>

extern "C" {
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace {

constexpr int32_t kFieldWidth = 720;
constexpr AVPixelFormat kSnapshotFormat = AV_PIX_FMT_YUVJ422P;

bool OpenDecoder(FFCodec& codec) {
    AVCodecContext* decoder = codec.decoder.Init(AV_CODEC_ID_MJPEG);
    if (decoder == nullptr) {
        DebugPrint("KVCtrl::OnSnapShoting Init FFDecoder Failed \n");
        return false;
    }
    // No size is given in advance; the decoder takes it from the picture's own header, and
    // EncodeFieldSnapshot checks it after decoding.
    decoder->width = 0;
    decoder->height = 0;
    if (codec.decoder.Open() != 0) {
        DebugPrint("KVCtrl::OnSnapShoting Open FFDecoder Failed \n");
        return false;
    }
    return true;
}

// The encoder of the doubled picture.
bool OpenEncoder(FFCodec& codec, int32_t height) {
    AVCodecContext* encoder = codec.encoder.Init(AV_CODEC_ID_MJPEG);
    if (encoder == nullptr) {
        DebugPrint("KVCtrl::OnSnapShoting Init FFEncoder Failed \n");
        return false;
    }
    encoder->flags |= AV_CODEC_FLAG_QSCALE;
    encoder->codec_type = AVMEDIA_TYPE_VIDEO;
    encoder->bit_rate = 0;
    // With equal limits the quantiser has no range to vary in, so the size of the output cannot
    // push the quality down.
    encoder->qmin = 1;
    encoder->qmax = 1;
    encoder->bits_per_coded_sample = 24;
    encoder->width = kFieldWidth;
    // Fields of 240 and 288 lines become pictures of 480 and 576. Size and pixel format here must
    // agree with the doubled frame that is handed to Encode.
    encoder->height = 2 * height;
    encoder->pix_fmt = kSnapshotFormat;
    encoder->gop_size = 12;
    encoder->time_base = AVRational{33333, 1000000};
    encoder->global_quality = 32767;
    if (codec.encoder.Open() != 0) {
        DebugPrint("KVCtrl::OnSnapShoting Open FFEncoder Failed \n");
        return false;
    }
    return true;
}

// The date caption of the field, where the recorder's own overlay would put it.
void CaptionField(AVFrame& field, int64_t time) {
    const std::string caption = LocalTimeText(time, "%Y/%m/%d %H:%M:%S");
    PlanarFrame planes;
    if (caption.empty() || !WritableCaptionPlanes(field, &planes)) {
        return;
    }
    // The x of 430 equals the pw / 2 + 70 that BurnCaptions works out for a 720-wide field, so
    // both put the date in the same place.
    BurnCaption(planes, field.width, field.height, caption, 430, field.height - 17, false, false, 0);
}

} // namespace

std::vector<uint8_t> EncodeFieldSnapshot(const _frame_t& frame) {
    std::vector<uint8_t> jpeg;
    // The upper limit is there because the packet's size is an int: a larger fsize would not
    // survive the cast below.
    if (frame.data == nullptr || frame.fsize == 0 || frame.fsize > INT_MAX) {
        DebugPrint("KVCtrl::OnSnapShoting - ffcodec.DecodeVideo failed \n");
        return jpeg;
    }
    FFCodec codec;
    AVPacket* packet = codec.decoder.GetPacket();
    if (packet == nullptr) {
        DebugPrint("KVCtrl::OnSnapShoting Init FFDecoder Failed \n");
        return jpeg;
    }
    // The packet only borrows the caller's bytes. It is emptied again right after decoding, so
    // that it does not go on pointing at memory it does not own.
    packet->data = frame.data;
    packet->size = static_cast<int>(frame.fsize);
    // The decoder comes first: the field's height sets the encoder's picture size.
    if (!OpenDecoder(codec)) {
        return jpeg;
    }
    AVFrame* field = codec.decoder.DecodeVideo(packet);
    packet->data = nullptr;
    packet->size = 0;
    if (field == nullptr || field->width != kFieldWidth || (field->height != 240 && field->height != 288)) {
        DebugPrint("KVCtrl::OnSnapShoting - ffcodec.DecodeVideo failed \n");
        return jpeg;
    }
    const int32_t height = field->height;
    // The clone shares the decoder's picture data but is a frame of its own. CaptionField can
    // therefore give it a private copy to draw on while the decoder's frame stays as it was.
    AVFrame* keep = av_frame_clone(field);
    if (keep == nullptr || !OpenEncoder(codec, height)) {
        // av_frame_free accepts a null frame, so a failed clone and a failed encoder can share
        // this exit.
        av_frame_free(&keep);
        return jpeg;
    }
    CaptionField(*keep, frame.time);

    AVFrame* doubled = av_frame_alloc();
    if (doubled == nullptr) {
        av_frame_free(&keep);
        DebugPrint("CVideoCtx: buffer malloc failed!\n");
        return jpeg;
    }
    // av_frame_get_buffer works out the planes from format, width and height, so these are set
    // before it is called.
    doubled->format = kSnapshotFormat;
    doubled->width = kFieldWidth;
    doubled->height = 2 * height;
    // Stays null when either the buffer or the scaler cannot be had; the encoding is then skipped
    // and the empty vector returned.
    SwsContext* scaler = nullptr;
    if (av_frame_get_buffer(doubled, 0) == 0) {
        scaler = MakeBicubicScaler(kFieldWidth, height, static_cast<AVPixelFormat>(keep->format), kFieldWidth,
                                   2 * height, kSnapshotFormat);
    } else {
        DebugPrint("CVideoCtx: buffer malloc failed!\n");
    }
    if (scaler != nullptr) {
        sws_scale(scaler, keep->data, keep->linesize, 0, height, doubled->data, doubled->linesize);
        sws_freeContext(scaler);
        // Room for three bytes per pixel of the doubled picture: 720 x 480 x 3 = 1,036,800 bytes
        // for a 240-line field. The encoder is told of 8 bytes fewer, and the vector is then cut
        // to what was written.
        jpeg.resize(static_cast<size_t>(kFieldWidth) * 2 * static_cast<size_t>(height) * 3);
        const int written = codec.encoder.Encode(doubled, jpeg.data(), jpeg.size() - 8);
        if (written < 0) {
            DebugPrint("KVCtrl::OnSnapShoting - ffcodec.EncodeVideo failed \n");
            jpeg.clear();
        } else {
            jpeg.resize(static_cast<size_t>(written));
        }
    }
    av_frame_free(&doubled);
    av_frame_free(&keep);
    return jpeg;
}
