#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The text of a KML 2.2 track file: one placemark with one line string. Every
// line ends with CR LF; numbers always use a decimal point.

// The position of a 32-byte GPS record in signed decimal degrees: NMEA fixes
// ('A', 'C') with their hemispheres, decimal fixes ('B') as they are. False for
// records without a position ('V' and anything else).
bool KmlTrackPoint(const uint8_t* record, double& latitude, double& longitude);

// Degrees and minutes of an NMEA field (v = degrees * 100 + minutes, minute
// fraction f with n digits), negated unless the hemisphere is 'N' or 'E'.
double KmlNmeaDegrees(uint16_t whole, uint16_t fraction, uint8_t digits, uint8_t hemisphere);

// Six decimals, whatever the locale.
std::string KmlNumber(double value);
// Text for an element: markup characters escaped, control characters dropped,
// bytes that are not UTF-8 read as Latin-1.
std::string KmlEscape(const std::string& text);

std::string KmlDocumentHead(const std::string& placemarkName);
// "longitude,latitude,30".
std::string KmlPointLine(double latitude, double longitude);
std::string KmlDocumentTail();
