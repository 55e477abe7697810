#pragma once

#include <cstdint>
#include <string>

// The UTF-8 text that a string-table id has in the language the interface
// currently uses. A text that this language lacks comes from the English
// table; an id that no table has gives the empty string.
std::string LoadLangString(uint32_t stringId);

// The text of an id in exactly one language; empty when that table lacks it.
std::string LoadLangStringIn(uint16_t langId, uint32_t stringId);

// The text of an id with its one conversion ("%s" or "%d") replaced by `value`;
// the text as it stands when it has none.
std::string LoadLangStringWith(uint32_t stringId, const std::string& value);
