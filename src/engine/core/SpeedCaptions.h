#pragma once

#include <cstdint>

// The caption of each speed code (0 to 9) that the engine copies into the video
// frames: "X0", "X1" (normal speed), "X2" ... "X5", "X1/2" ... "X1/5".
inline constexpr int32_t kSpeedCaptionCount = 10;
extern const char* const SpeedCaptionTable[kSpeedCaptionCount];

// The caption drawn on the picture at a speed code: codes 2 to 9 only, null for
// normal speed (1), 0 and any code outside the table.
const char* DrawnSpeedCaption(int32_t speedCode);
