#pragma once

#include <cstddef>
#include <cstdint>

// The compiled-in string tables, generated from resources/strings/<LANGID>.txt
// and sorted by language, then id.
struct StringTableEntry {
    uint16_t langId;
    uint32_t stringId;
    const char* text;
};

extern const StringTableEntry kStringTable[];
extern const size_t kStringTableSize;
