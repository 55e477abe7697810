#pragma once

#include <cstdint>
#include <string>

// The text of a string-table id in the application's current interface
// language, as UTF-8. A text that this language lacks comes from the English
// table; an id that no table has gives the empty string.
std::string LoadLangString(uint32_t stringId);

// The text of an id in exactly one language; empty when that table lacks it.
std::string LoadLangStringIn(uint16_t langId, uint32_t stringId);
