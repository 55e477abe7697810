#pragma once

#include "RecorderRecords.h"

#include <array>
#include <cstdint>
#include <ctime>

// The recorder time as a count of seconds from 1970-01-01 00:00 UTC, taking its fields as this
// machine's local time; fields out of range are carried over the way mktime does.
// -1 when the C library refuses them.
int64_t DateBytesToTime(const DateBytes& date);

// Local calendar fields of a time value. False (and all bytes 0) when the time
// cannot be converted or its year lies outside 2000-2255, which six bytes cannot hold.
bool TimeToDateBytes(int64_t time, DateBytes& date);

// mktime and localtime of the C library, on 64-bit times; LocalTimeOf gives false
// for a time it cannot convert.
int64_t MakeTime(std::tm& fields);
bool LocalTimeOf(int64_t time, std::tm& fields);

// Monotonic engine ticks (see EngineTimeSource.h).
int64_t GetTickCountMs();
int64_t GetTickCountNs();
// Sleeps through the engine's time source, so that tests can step it.
void EngineSleep(int64_t ms);

// Speed index 0..8; 4 is normal, below is slower, above faster.
constexpr int32_t kSpeedIndexCount = 9;
constexpr int32_t kNormalSpeedIndex = 4;
constexpr bool IsValidSpeedIndex(int32_t index) {
    return index >= 0 && index < kSpeedIndexCount;
}

// Play time per wall time. A third is the decimal 0.33, as the recorder's
// software always had it.
inline constexpr std::array<double, kSpeedIndexCount> SpeedFactorTable = {0.2, 0.25, 0.33, 0.5, 1.0,
                                                                          2.0, 3.0,  4.0,  5.0};
// Wall time per play time.
inline constexpr std::array<double, kSpeedIndexCount> SpeedIntervalTable = {5.0, 4.0,  3.0,  2.0, 1.0,
                                                                            0.5, 0.33, 0.25, 0.2};
