/*
 * Looks texts up in the compiled-in table by language and id, falls back to English, and fills in
 * a single placeholder.
 */
#include "LangString.h"

#include "AppServices.h"
#include "StringTable.h"

#include <algorithm>
#include <tuple>

std::string LoadLangStringIn(uint16_t langId, uint32_t stringId) {
    const StringTableEntry* begin = kStringTable;
    const StringTableEntry* end = kStringTable + kStringTableSize;
    const auto key = std::make_tuple(langId, stringId);
    // Binary search, which relies on the table's order by language, then id. It gives the first
    // entry not below the key, which may belong to another id or language, hence the exact check
    // afterwards.
    const StringTableEntry* found =
        std::lower_bound(begin, end, key, [](const StringTableEntry& entry, auto k) {
            return std::make_tuple(entry.langId, entry.stringId) < k;
        });
    if (found == end || found->langId != langId || found->stringId != stringId) {
        return {};
    }
    return found->text;
}

std::string LoadLangString(uint32_t stringId) {
    const uint16_t langId = TheApp().m_wLangId.load();
    std::string text = LoadLangStringIn(langId, stringId);
    // An entry with an empty text counts as missing too.
    if (text.empty() && langId != CKVPLAYApp::kEnglish) {
        text = LoadLangStringIn(CKVPLAYApp::kEnglish, stringId);
    }
    return text;
}

std::string LoadLangStringWith(uint32_t stringId, const std::string& value) {
    std::string text = LoadLangString(stringId);
    // "%d" is looked for only when there is no "%s"; the first match alone is replaced, and both
    // are two characters long.
    size_t at = text.find("%s");
    if (at == std::string::npos) {
        at = text.find("%d");
    }
    if (at != std::string::npos) {
        text.replace(at, 2, value);
    }
    return text;
}
