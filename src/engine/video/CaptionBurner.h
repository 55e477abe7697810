#pragma once

#include "core/FrameDescriptor.h"
#include "video/COverlayController.h"
#include "video/VideoSettings.h"

#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/frame.h>
}

// The planes of a planar 4:2:2 or 4:2:0 picture, made writable for captions (a
// decoder's picture is copied first); false for other layouts.
bool WritableCaptionPlanes(AVFrame& picture, PlanarFrame* planes);
// One caption, white with a black outline, into the planes of a picture of
// width x height; `rotated` turns it, `mirrored` mirrors it.
void BurnCaption(const PlanarFrame& planes, int32_t width, int32_t height, const std::string& text, int32_t x,
                 int32_t y, bool rotated, bool mirrored, int32_t fontPreset);

// The captions burned into a decoded picture before it is scaled: the speed
// caption of the frame's speed code at any speed but normal (unless the settings
// switch it off), and on 720 x 240 / 288 fields the frame's date and time.
//
// Whether BurnCaptions draws anything on a picture of this size.
bool CaptionsBurnOn(const VideoSettings& settings, const _frame_t& frame, int32_t width, int32_t height);
// Draws the captions into the picture's planes; `channel` is the one whose
// orientation turns or mirrors them. Pictures in a layout the caption writer
// does not know are left as they are.
void BurnCaptions(AVFrame& picture, const _frame_t& frame, int channel, const VideoSettings& settings);
