#pragma once

#include <cstdint>
#include <string>

// The recorder's settings sector: password digest, device options, time zone.

// The seven option values in the toolbox's order (four list choices, three sliders).
void ApplyDeviceOptions(uint8_t* sector, const uint8_t options[7]);

// Stores the time zone; false when the sector already held exactly this value.
bool ApplyTimeZone(uint8_t* sector, int8_t hours);

// Bytes 0-31 all zero: no password.
bool CardHasPassword(const uint8_t* sector);

// The stored digest equals the password's (UTF-8 text, one byte per character).
bool CardPasswordMatches(const uint8_t* sector, const std::string& password);

// Stores the password's digest, or 32 zero bytes for an empty password; false when
// the password cannot be digested (a character above U+00FF).
bool StoreCardPassword(uint8_t* sector, const std::string& password);
