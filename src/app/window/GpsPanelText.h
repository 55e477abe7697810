#pragma once

#include "core/GpsValEntry.h"

#include <optional>
#include <string>

// The texts and compass direction of the GPS panel for one GPS point, the same
// in every locale ('.' decimals).
enum class SpeedUnit { Kmh = 0, Mph = 1 };

// "-" without a fix or at exactly 0; else the magnitude with four decimals and
// the hemisphere letter, e.g. "139.4094 E      " or "73.5000 W      ".
std::string LongitudeText(const _GpsValEntry& point);
std::string LatitudeText(const _GpsValEntry& point);
// "-" without a fix; "62.1      " for 100 km/h in mph; none when the value
// reaches 1000 (the panel keeps its previous text).
std::optional<std::string> SpeedText(const _GpsValEntry& point, SpeedUnit unit);
// The direction picture 0..7 (north, then clockwise) of a heading in degrees;
// none for a negative or NaN heading (the arrow stays as it is).
std::optional<int> CompassIndex(double heading);
// The compass shows from this speed (km/h) on.
inline constexpr double kCompassMinSpeed = 10.0;
