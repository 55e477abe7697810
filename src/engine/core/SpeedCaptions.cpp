/*
 * Holds the speed captions, indexed by speed code, and picks the one to draw on the picture.
 */
#include "core/SpeedCaptions.h"

const char* const SpeedCaptionTable[kSpeedCaptionCount] = {"X0", "X1",   "X2",   "X3",   "X4",
                                                           "X5", "X1/2", "X1/3", "X1/4", "X1/5"};

const char* DrawnSpeedCaption(int32_t speedCode) {
    return speedCode >= 2 && speedCode < kSpeedCaptionCount ? SpeedCaptionTable[speedCode] : nullptr;
}
