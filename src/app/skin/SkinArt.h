#pragma once

#include <QImage>
#include <QSize>

// The program's artwork by bitmap id: the skin buttons' state strips, the
// window background, the compass, the slider parts and the small pictures. The
// built-in art is drawn from SVG at the size of its role; a bitmap file of the
// same role in the skin folder replaces it when it loads and has that size.

// One image of a strip: normal, hover, pressed or checked, disabled.
enum class SkinState { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };
inline constexpr int kSkinStateCount = 4;

// Size of one state image of a strip id (45 × 24 for the command buttons …);
// an empty size for an id that is no strip.
QSize SkinStateSize(int bitmapId);
// The file name in the skin folder that may replace a strip or picture; empty
// for ids that come from the built-in art only.
const char* SkinFileName(int bitmapId);

// The whole strip of four state images, in device pixels at `scale`
// (device pixel ratio set). A null image for an unknown id.
QImage LoadSkinStrip(int bitmapId, qreal scale = 1.0);
// One state image cut from a strip made by LoadSkinStrip.
QImage SkinStripCell(const QImage& strip, SkinState state);

// The window background ("bg.bmp" in the skin folder replaces it, any size).
inline constexpr int kBackgroundBitmapId = 148;
QImage LoadSkinBackground(qreal scale = 1.0);

// Single pictures: compass (247 none, 248 + i for sector i, clockwise from
// north), slider channels and thumbs, GPS indicators. A null image for an
// unknown id.
QImage LoadSkinPicture(int bitmapId, qreal scale = 1.0);
QSize SkinPictureSize(int bitmapId);

// The volume icon and the program icon.
inline constexpr int kVolumeIconId = 191;
inline constexpr int kProgramIconId = 133;
QImage LoadSkinIcon(int iconId, qreal scale = 1.0);
