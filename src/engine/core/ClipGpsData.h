#pragma once

#include "core/GpsValEntry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class KVAVICodecInstance;

// Decimal degrees of an NMEA position: whole = degrees * 100 + whole minutes,
// fraction = the minutes' fraction digits (digits of them). Positive for 'N' and
// 'E', negative for any other hemisphere byte.
double NmeaToDegrees(uint16_t whole, uint16_t fraction, uint8_t digits, uint8_t hemisphere);
// km/h of a speed in knots given as whole part and fraction digits.
double KnotsToKmh(uint16_t whole, uint16_t fraction, uint8_t digits);

// One sample per whole 32-byte GpsRecord in `size` bytes (a partial record at the
// end is ignored). Status 'A' (NMEA, knots), 'C' (NMEA, km/h) and 'B' (decimal
// degrees, km/h, no hemispheres) give fixes; 'V' and any other status give a sample
// without fix at the record's frame index that repeats the previous sample's
// position, speed and heading (zero before the first fix).
std::vector<_GpsValEntry> DecodeGpsRecords(const uint8_t* data, size_t size);

// The clip's GPS track through its metadata interface: the track is replaced by the
// clip's samples (emptied when it has none). 0, or -1 without an interface (the
// track is then left as it is).
int32_t LoadGpsTrack(KVAVICodecInstance* metadata, std::vector<_GpsValEntry>& track);

// Opens the clip of a file-list index in the channel player's info codec (null when
// it cannot), and closes it again.
using InfoCodecOpen = std::function<KVAVICodecInstance*(int32_t index)>;
using InfoCodecClose = std::function<void(KVAVICodecInstance*)>;

// The samples of `count` consecutive clips of a channel player's file list from
// `first` on, one clip after the other; each clip's samples keep their own frame
// indexes. Clips that cannot be opened are skipped; the info codec is closed at the
// end. Empty for a count below 1.
std::vector<_GpsValEntry> CollectGpsSamples(int32_t first, int32_t count, const InfoCodecOpen& open,
                                            const InfoCodecClose& close);
