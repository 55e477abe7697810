/*
 * Checks the MJPEG decoder and encoder wrappers against the ffmpeg tool, against each other and
 * under wrong use. Pictures come from ffmpeg's test pattern or from a frame painted here, go
 * through JPEG, and are compared plane by plane with a tightly packed reference by their PSNR. A
 * codec needs Init, then its context settings, then Open, and the two opening helpers keep to that
 * order. Frames painted here are freed by the test, while decoded frames are left to the decoder.
 */
#include "ffmpeg/FFCodec.h"

#include "CodecTestSupport.h"
#include "ffmpeg/FFLog.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace {

namespace fs = std::filesystem;

// Size in samples of the picture itself, without the padding at the end of a frame's lines.
struct PlaneSize {
    int width;
    int height;
};

// Planes 1 and 2 hold chroma and are scaled down, rounding up: 321x241 in 4:2:0 gives 161x121,
// while 322x239 in 4:2:2 halves the width alone and gives 161x239.
PlaneSize PlaneDimensions(AVPixelFormat format, int plane, int width, int height) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    if (plane == 1 || plane == 2) {
        return {AV_CEIL_RSHIFT(width, desc->log2_chroma_w), AV_CEIL_RSHIFT(height, desc->log2_chroma_h)};
    }
    return {width, height};
}

// PSNR of one plane of a decoded frame against a tightly packed reference plane.
double PlanePsnr(const AVFrame* frame, int plane, const uint8_t* reference) {
    const PlaneSize size =
        PlaneDimensions(static_cast<AVPixelFormat>(frame->format), plane, frame->width, frame->height);
    double squares = 0;
    for (int y = 0; y < size.height; ++y) {
        // The two sides step differently: the frame by its linesize, which may include padding,
        // the reference by the bare plane width.
        const uint8_t* row = frame->data[plane] + static_cast<ptrdiff_t>(y) * frame->linesize[plane];
        for (int x = 0; x < size.width; ++x) {
            const double d =
                row[x] -
                reference[static_cast<size_t>(y) * static_cast<size_t>(size.width) + static_cast<size_t>(x)];
            squares += d * d;
        }
    }
    const double mse = squares / (static_cast<double>(size.width) * size.height);
    // Equal planes would mean dividing by zero, so 99 dB stands in for a perfect match. A mean
    // square error of about 65 gives 10 * log10(65025 / 65) = 30 dB.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Planes of a raw picture as ffmpeg's rawvideo muxer writes them: one after another, no padding.
std::array<const uint8_t*, 3> PackedPlanes(const std::vector<uint8_t>& raw, AVPixelFormat format, int width,
                                           int height) {
    // The pointers lead into the given bytes, which must outlive them. For 320x240 in 4:2:0 the
    // planes start at 0, 76800 and 76800 + 160 * 120 = 96000.
    std::array<const uint8_t*, 3> planes{};
    size_t offset = 0;
    for (int p = 0; p < 3; ++p) {
        planes[static_cast<size_t>(p)] = raw.data() + offset;
        const PlaneSize size = PlaneDimensions(format, p, width, height);
        offset += static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
    }
    return planes;
}

// The decoder's own packet is pointed at the caller's bytes without a copy, so they must stay in
// place while it decodes. Null means no picture.
AVFrame* DecodeBytes(FFDecoder& decoder, std::vector<uint8_t>& bytes) {
    AVPacket* packet = decoder.GetPacket();
    packet->data = bytes.data();
    packet->size = static_cast<int>(bytes.size());
    return decoder.DecodeVideo(packet);
}

// Returns void because ASSERT macros need it. A failure is recorded, but the calling test carries
// on.
void OpenMjpegDecoder(FFDecoder& decoder) {
    AVCodecContext* context = decoder.Init(AV_CODEC_ID_MJPEG);
    ASSERT_NE(context, nullptr);
    // No size is given in advance; the decoder takes it from the JPEG header, so one setup serves
    // pictures of different sizes.
    context->width = 0;
    context->height = 0;
    ASSERT_EQ(decoder.Open(), 0);
}

// The encoder settings of the field-frame snapshot.
void OpenMjpegEncoder(FFEncoder& encoder, int width, int height, AVPixelFormat format) {
    AVCodecContext* context = encoder.Init(AV_CODEC_ID_MJPEG);
    ASSERT_NE(context, nullptr);
    context->flags |= AV_CODEC_FLAG_QSCALE;
    context->codec_type = AVMEDIA_TYPE_VIDEO;
    context->bit_rate = 0;
    // Equal limits leave the encoder a single quantiser step, the finest, which keeps the loss
    // small enough for the 35 dB check.
    context->qmin = 1;
    context->qmax = 1;
    context->bits_per_coded_sample = 24;
    // Size and format must be known before Open, and the pictures encoded later have to match
    // them.
    context->width = width;
    context->height = height;
    context->pix_fmt = format;
    context->gop_size = 12;
    context->time_base = AVRational{33333, 1000000};
    context->global_quality = 32767;
    ASSERT_EQ(encoder.Open(), 0);
}

struct PatternCase {
    int width;
    int height;
    AVPixelFormat format;
};

// Gives names such as 320x240_yuvj420p. They serve as file names and as test names, where
// GoogleTest allows letters, digits and underscores.
std::string CaseName(const PatternCase& c) {
    return std::to_string(c.width) + "x" + std::to_string(c.height) + "_" + av_get_pix_fmt_name(c.format);
}

std::string ParamName(const testing::TestParamInfo<PatternCase>& param) {
    return CaseName(param.param);
}

class DecodeFfmpegPattern : public testing::TestWithParam<PatternCase> {};

TEST_P(DecodeFfmpegPattern, GivesThePatternBackWithinJpegError) {
    const PatternCase& c = GetParam();
    ASSERT_TRUE(OutsideToolAvailable("ffmpeg")) << "ffmpeg is missing (scripts/install-deps.sh)";
    const ScratchFolder dir("ffcodec");
    const std::string name = CaseName(c);
    const fs::path jpg = dir / (name + ".jpg");
    const fs::path raw = dir / (name + ".yuv");
    const std::string format = av_get_pix_fmt_name(c.format);
    // The same pattern in the same pixel format is written twice, compressed and raw, so what
    // differs after decoding is the JPEG loss.
    ASSERT_TRUE(MakeTestPattern(c.width, c.height, format, "-c:v mjpeg -q:v 2 " + ShellQuoted(jpg)));
    ASSERT_TRUE(MakeTestPattern(c.width, c.height, format, "-f rawvideo " + ShellQuoted(raw)));
    std::vector<uint8_t> bytes = ReadWholeFile(jpg);
    const std::vector<uint8_t> reference = ReadWholeFile(raw);
    // Confirms that the raw file has no padding, as PackedPlanes assumes. With a shorter file the
    // comparison would read past its end.
    ASSERT_EQ(reference.size(),
              static_cast<size_t>(av_image_get_buffer_size(c.format, c.width, c.height, 1)));

    FFCodec codec;
    OpenMjpegDecoder(codec.decoder);
    const AVFrame* frame = DecodeBytes(codec.decoder, bytes);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, c.width);
    EXPECT_EQ(frame->height, c.height);
    // Fatal, unlike the size checks, because the format decides how large the compared planes are.
    ASSERT_EQ(frame->format, c.format);
    const auto planes = PackedPlanes(reference, c.format, c.width, c.height);
    for (int p = 0; p < 3; ++p) {
        // 30 dB allows a typical error of about 8 levels out of 255.
        EXPECT_GT(PlanePsnr(frame, p, planes[static_cast<size_t>(p)]), 30.0) << "plane " << p;
    }
}

// The odd sizes make chroma planes round up and leave the JPEG blocks at the right and lower edges
// partly filled.
INSTANTIATE_TEST_SUITE_P(Sizes, DecodeFfmpegPattern,
                         testing::Values(PatternCase{320, 240, AV_PIX_FMT_YUVJ420P},
                                         PatternCase{321, 241, AV_PIX_FMT_YUVJ420P},
                                         PatternCase{322, 239, AV_PIX_FMT_YUVJ422P},
                                         PatternCase{720, 240, AV_PIX_FMT_YUVJ422P}),
                         ParamName);

// A picture with gradients and hard edges, in a frame whose lines are padded
// beyond its width, as libavcodec's own buffers are.
AVFrame* MakePattern(int width, int height, AVPixelFormat format) {
    AVFrame* frame = av_frame_alloc();
    frame->width = width;
    frame->height = height;
    frame->format = format;
    // The buffer's layout follows from the width, height and format set above, so they must come
    // first. On failure the frame is freed and null returned; otherwise the caller frees it.
    if (av_frame_get_buffer(frame, 64) < 0) {
        av_frame_free(&frame);
        return nullptr;
    }
    for (int p = 0; p < 3; ++p) {
        const PlaneSize size = PlaneDimensions(format, p, width, height);
        for (int y = 0; y < size.height; ++y) {
            uint8_t* row = frame->data[p] + static_cast<ptrdiff_t>(y) * frame->linesize[p];
            for (int x = 0; x < size.width; ++x) {
                // A checkerboard of 16x16 squares, whose borders give the hard edges.
                const bool block = ((x / 16) + (y / 16)) % 2 == 0;
                // The values stay within a byte: luma runs from 40 to 200. The remainder keeps its
                // sign, so chroma runs from 128 - 59 to 128 + 59.
                const int value =
                    p == 0 ? (block ? 40 + x % 160 : 200 - y % 150) : 128 + (p == 1 ? 1 : -1) * (x - y) % 60;
                row[x] = static_cast<uint8_t>(value);
            }
        }
    }
    return frame;
}

// Drops the line padding, so the result has the layout PackedPlanes expects.
std::vector<uint8_t> PackPlanes(const AVFrame* frame) {
    std::vector<uint8_t> packed(static_cast<size_t>(
        av_image_get_buffer_size(static_cast<AVPixelFormat>(frame->format), frame->width, frame->height, 1)));
    av_image_copy_to_buffer(packed.data(), static_cast<int>(packed.size()), frame->data, frame->linesize,
                            static_cast<AVPixelFormat>(frame->format), frame->width, frame->height, 1);
    return packed;
}

class RoundTrip : public testing::TestWithParam<PatternCase> {};

TEST_P(RoundTrip, EncodedPictureDecodesCloseToTheOriginal) {
    const PatternCase& c = GetParam();
    AVFrame* picture = MakePattern(c.width, c.height, c.format);
    ASSERT_NE(picture, nullptr);
    // Makes sure the lines really are padded; otherwise an encoder that ignored linesize would
    // pass unnoticed.
    ASSERT_GT(picture->linesize[0], c.width);
    // Taken now because the picture is freed before the comparison.
    const std::vector<uint8_t> original = PackPlanes(picture);

    FFCodec codec;
    OpenMjpegDecoder(codec.decoder);
    OpenMjpegEncoder(codec.encoder, c.width, c.height, c.format);
    // Three bytes per pixel is more than the raw picture needs, which is two in 4:2:2.
    std::vector<uint8_t> coded(static_cast<size_t>(c.width) * static_cast<size_t>(c.height) * 3);
    const int size = codec.encoder.Encode(picture, coded.data(), coded.size() - 8);
    av_frame_free(&picture);
    ASSERT_GT(size, 0);
    // Cut to the coded length, since DecodeBytes passes the vector's whole size on as the packet
    // size.
    coded.resize(static_cast<size_t>(size));
    // FF D8 is the marker that starts a JPEG picture.
    EXPECT_EQ(coded[0], 0xFF);
    EXPECT_EQ(coded[1], 0xD8);

    const AVFrame* decoded = DecodeBytes(codec.decoder, coded);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->width, c.width);
    EXPECT_EQ(decoded->height, c.height);
    ASSERT_EQ(decoded->format, c.format);
    const auto planes = PackedPlanes(original, c.format, c.width, c.height);
    for (int p = 0; p < 3; ++p) {
        EXPECT_GT(PlanePsnr(decoded, p, planes[static_cast<size_t>(p)]), 35.0) << "plane " << p;
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, RoundTrip,
                         testing::Values(PatternCase{720, 480, AV_PIX_FMT_YUVJ422P},
                                         PatternCase{323, 97, AV_PIX_FMT_YUVJ422P},
                                         PatternCase{161, 121, AV_PIX_FMT_YUVJ420P}),
                         ParamName);

TEST(FFEncoder, PictureThatDoesNotFitTheBufferIsAnError) {
    AVFrame* picture = MakePattern(64, 64, AV_PIX_FMT_YUVJ422P);
    ASSERT_NE(picture, nullptr);
    FFEncoder encoder;
    EXPECT_LT(encoder.Encode(picture, nullptr, 0), 0) << "not opened";
    OpenMjpegEncoder(encoder, 64, 64, AV_PIX_FMT_YUVJ422P);
    // 100 bytes can't hold even the JPEG header with its tables, so encoding has to fail whatever
    // the picture.
    std::array<uint8_t, 100> small{};
    EXPECT_LT(encoder.Encode(picture, small.data(), small.size()), 0);
    std::vector<uint8_t> enough(64 * 64 * 3);
    // The same encoder is used again, so the failed call must not leave it stuck.
    EXPECT_GT(encoder.Encode(picture, enough.data(), enough.size()), 0) << "encoder still usable";
    av_frame_free(&picture);
}

TEST(FFDecoder, UnknownCodecAllocatesNothingAndDoesNotOpen) {
    FFDecoder decoder;
    // No codec has this id, so Init finds nothing to set up, and Open must then report -1 rather
    // than go on without a context.
    EXPECT_EQ(decoder.Init(static_cast<AVCodecID>(0x7FFF)), nullptr);
    EXPECT_EQ(decoder.Open(), -1);
    FFEncoder encoder;
    EXPECT_EQ(encoder.Init(AV_CODEC_ID_NONE), nullptr);
    EXPECT_EQ(encoder.Open(), -1);
}

TEST(FFDecoder, NeverOpenedCodecIsDestroyedSafely) {
    // The real check comes at the end of the scope, where one codec is destroyed without Init and
    // the other between Init and Open.
    FFCodec unused;
    FFCodec initialised;
    EXPECT_NE(initialised.decoder.Init(AV_CODEC_ID_MJPEG), nullptr);
    EXPECT_NE(initialised.encoder.Init(AV_CODEC_ID_MJPEG), nullptr);
}

TEST(FFDecoder, EmptyOrBrokenInputGivesNoPictureAndLeavesTheDecoderUsable) {
    FFDecoder decoder;
    // Fetched before Init and filled again after Open, so the packet has to stay valid across
    // both.
    AVPacket* packet = decoder.GetPacket();
    EXPECT_EQ(decoder.DecodeVideo(packet), nullptr) << "not opened";
    OpenMjpegDecoder(decoder);
    // To libavcodec an empty packet means the end of the stream, after which it refuses input
    // until flushed. The good picture at the end shows that the decoder gets past this.
    packet->data = nullptr;
    packet->size = 0;
    EXPECT_EQ(decoder.DecodeVideo(packet), nullptr);
    std::vector<uint8_t> garbage(4096);
    for (size_t i = 0; i < garbage.size(); ++i) {
        // Each byte is 37 more than the one before, modulo 256, so 0xFF is followed by 0x24 and
        // the start marker FF D8 doesn't occur.
        garbage[i] = static_cast<uint8_t>(i * 37 + 11);
    }
    EXPECT_EQ(DecodeBytes(decoder, garbage), nullptr);

    AVFrame* picture = MakePattern(96, 64, AV_PIX_FMT_YUVJ422P);
    ASSERT_NE(picture, nullptr);
    FFEncoder encoder;
    OpenMjpegEncoder(encoder, 96, 64, AV_PIX_FMT_YUVJ422P);
    std::vector<uint8_t> coded(96 * 64 * 3);
    const int size = encoder.Encode(picture, coded.data(), coded.size());
    av_frame_free(&picture);
    ASSERT_GT(size, 0);
    coded.resize(static_cast<size_t>(size));
    // Forty bytes keep the start marker but end before the picture data.
    std::vector<uint8_t> truncated(coded.begin(), coded.begin() + 40);
    EXPECT_EQ(DecodeBytes(decoder, truncated), nullptr);
    // The complete picture must decode with the same decoder after the empty, garbage and
    // truncated input.
    const AVFrame* frame = DecodeBytes(decoder, coded);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 96);
}

TEST(FFDecoder, CropMovesThePlanesByTheSubsampledOffsets) {
    AVFrame* source = MakePattern(64, 48, AV_PIX_FMT_YUVJ420P);
    ASSERT_NE(source, nullptr);
    FFDecoder decoder;
    // Takes 8 rows off the top and 16 columns off the left, so 64x48 becomes 48x40.
    const AVFrame* cropped = decoder.Crop(source, 8, 16);
    ASSERT_NE(cropped, nullptr);
    EXPECT_EQ(cropped->width, 48);
    EXPECT_EQ(cropped->height, 40);
    // The cropped frame points into the source's planes instead of copying them, so the source
    // must stay alive while it is used. In 4:2:0 the chroma planes move by half, 4 rows and 8
    // columns.
    EXPECT_EQ(cropped->data[0], source->data[0] + 8 * source->linesize[0] + 16);
    EXPECT_EQ(cropped->data[1], source->data[1] + 4 * source->linesize[1] + 8);
    EXPECT_EQ(cropped->data[2], source->data[2] + 4 * source->linesize[2] + 8);
    EXPECT_EQ(cropped->linesize[1], source->linesize[1]);
    // Taking off 48 of 48 rows leaves no picture, so the result is null, as it is for a negative
    // offset or a missing source.
    EXPECT_EQ(decoder.Crop(source, 48, 0), nullptr);
    EXPECT_EQ(decoder.Crop(source, 0, -1), nullptr);
    EXPECT_EQ(decoder.Crop(nullptr, 0, 0), nullptr);
    av_frame_free(&source);
}

TEST(FFLog, LevelNames) {
    EXPECT_STREQ(FFLogLevelName(AV_LOG_PANIC), "AV_LOG_PANIC");
    EXPECT_STREQ(FFLogLevelName(AV_LOG_FATAL), "AV_LOG_FATAL");
    EXPECT_STREQ(FFLogLevelName(AV_LOG_ERROR), "AV_LOG_ERROR");
    EXPECT_STREQ(FFLogLevelName(AV_LOG_WARNING), "AV_LOG_WARNING");
    EXPECT_STREQ(FFLogLevelName(AV_LOG_INFO), "AV_LOG_INFO");
    EXPECT_STREQ(FFLogLevelName(AV_LOG_VERBOSE), "AV_LOG_VERBOSE");
    EXPECT_STREQ(FFLogLevelName(AV_LOG_DEBUG), "AV_LOG_DEBUG");
    // 56 lies above AV_LOG_DEBUG, which is 48, and takes the fallback name.
    EXPECT_STREQ(FFLogLevelName(56), "AV_LOG_UNKNOWN");
}

} // namespace
