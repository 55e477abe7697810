#pragma once

#include <cstdint>
#include <string>

// The time burned into re-encoded export frames: the recording start (six
// DateBytes) plus the whole seconds of `frame` at `frameRate`, in local time as
// "%Y/%m/%d  %H:%M:%S". Empty when the start cannot be converted or the rate is 0.
std::string ExportCaptionText(const uint8_t* startDateBytes, uint32_t frame, uint32_t frameRate);
