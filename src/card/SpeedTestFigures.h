#pragma once

#include <cstdint>
#include <string>

// Figures of the card speed test, both in KiB per second (the message says "kB/sec").
// Elapsed times below one microsecond count as one, so no run divides by zero.
struct SpeedTestFigures {
    double readKiBPerSecond = 0;
    double writeKiBPerSecond = 0;
};

SpeedTestFigures ComputeSpeedTestFigures(uint64_t readBytes, int64_t readMicroseconds, uint64_t writtenBytes,
                                         int64_t writeMicroseconds);

// "Read speed :2560 kB/sec  Write speed :12800 kB/sec" in the interface language.
std::string FormatSpeedTestMessage(const SpeedTestFigures& figures);
