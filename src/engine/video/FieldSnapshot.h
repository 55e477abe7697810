#pragma once

#include "core/FrameDescriptor.h"

#include <cstdint>
#include <vector>

// The snapshot picture of a half-height field frame (720 x 240 or 720 x 288):
// decoded, captioned with its date and time, doubled in height and encoded
// again as a full-range 4:2:2 JPEG of 720 x 2h. Empty on failure, with the
// reason in the engine log.
std::vector<uint8_t> EncodeFieldSnapshot(const _frame_t& frame);
