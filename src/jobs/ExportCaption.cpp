/*
 * Turns a recording's start date and a frame number into the time text of that frame.
 */
#include "ExportCaption.h"

#include "core/TimeValues.h"

#include <ctime>

std::string ExportCaptionText(const uint8_t* startDateBytes, uint32_t frame, uint32_t frameRate) {
    if (startDateBytes == nullptr || frameRate == 0) {
        return {};
    }
    const int64_t start = DateBytesToTime(DateBytes::From(startDateBytes));
    std::tm fields{};
    // The integer division drops part seconds: frame 75 at rate 30 adds 2 seconds.
    if (start < 0 || !LocalTimeOf(start + frame / frameRate, fields)) {
        return {};
    }
    char text[64];
    const size_t length = std::strftime(text, sizeof text, "%Y/%m/%d  %H:%M:%S", &fields);
    return std::string(text, length);
}
