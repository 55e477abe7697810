/*
 * Turns the byte counts and times of a speed test into KiB per second and into one line of text.
 */
#include "SpeedTestFigures.h"

#include "LangString.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace {

// For example, 10485760 bytes in 4000000 microseconds are 10240 KiB in 4 s, so 2560.
double KiBPerSecond(uint64_t bytes, int64_t microseconds) {
    const double seconds = static_cast<double>(std::max<int64_t>(microseconds, 1)) / 1e6;
    return static_cast<double>(bytes) / 1024.0 / seconds;
}

// Cuts off the fraction and caps large values, since converting a double beyond int's range is
// undefined.
int ShownFigure(double value) {
    return value >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(value);
}

} // namespace

SpeedTestFigures ComputeSpeedTestFigures(uint64_t readBytes, int64_t readMicroseconds, uint64_t writtenBytes,
                                         int64_t writeMicroseconds) {
    return {KiBPerSecond(readBytes, readMicroseconds), KiBPerSecond(writtenBytes, writeMicroseconds)};
}

std::string FormatSpeedTestMessage(const SpeedTestFigures& figures) {
    const std::string readText = LoadLangString(132);
    const std::string writeText = LoadLangString(133);
    char text[256];
    std::snprintf(text, sizeof text, "%s%d kB/sec  %s%d kB/sec", readText.c_str(),
                  ShownFigure(figures.readKiBPerSecond), writeText.c_str(),
                  ShownFigure(figures.writeKiBPerSecond));
    return text;
}
