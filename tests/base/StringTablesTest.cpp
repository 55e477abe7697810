#include "LangString.h"
#include "StringTable.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The thirteen interface languages; each must carry every English text.
const std::set<uint16_t> kLanguages = {1,    10,   1028, 1029, 1031, 1033, 1036,
                                       1041, 1042, 1046, 1049, 1055, 2052};
constexpr uint16_t kEnglish = 1033;

using Table = std::map<uint16_t, std::map<uint32_t, std::string>>;

Table ReadCompiledTable() {
    Table table;
    for (size_t i = 0; i < kStringTableSize; ++i) {
        table[kStringTable[i].langId][kStringTable[i].stringId] = kStringTable[i].text;
    }
    return table;
}

// The printf conversions of a text in order, "%%" left out, so that a
// translation that swaps, drops or retypes an argument is caught.
std::vector<std::string> ConversionSpecifiers(const std::string& text) {
    std::vector<std::string> found;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            continue;
        }
        size_t end = i + 1;
        while (end < text.size() &&
               std::string_view("-+ #0123456789.lh").find(text[end]) != std::string_view::npos) {
            ++end;
        }
        if (end == text.size()) {
            found.push_back(text.substr(i)); // a dangling '%' counts as a specifier of its own
            break;
        }
        if (text[end] != '%') {
            found.push_back(text.substr(i, end - i + 1));
        }
        i = end;
    }
    return found;
}

size_t CountOf(const std::string& text, char c) {
    size_t n = 0;
    for (char x : text) {
        n += x == c;
    }
    return n;
}

} // namespace

TEST(StringTables, SpecifierScannerSeesWidthsAndSkipsPercentSigns) {
    using V = std::vector<std::string>;
    EXPECT_EQ(ConversionSpecifiers("%s%d kB  %02d:%c 100%% %-5.2f"), (V{"%s", "%d", "%02d", "%c", "%-5.2f"}));
    EXPECT_EQ(ConversionSpecifiers("no format"), V{});
    EXPECT_EQ(ConversionSpecifiers("ends with %"), V{"%"});
}

TEST(StringTables, HoldExactlyTheThirteenLanguages) {
    std::set<uint16_t> present;
    for (const auto& [lang, texts] : ReadCompiledTable()) {
        present.insert(lang);
    }
    EXPECT_EQ(present, kLanguages);
}

TEST(StringTables, EveryLanguageHasEveryEnglishTextWithItsSpecifiersAndLines) {
    const Table table = ReadCompiledTable();
    ASSERT_TRUE(table.count(kEnglish));
    const auto& english = table.at(kEnglish);
    ASSERT_FALSE(english.empty());
    for (uint16_t lang : kLanguages) {
        ASSERT_TRUE(table.count(lang)) << "no table for language " << lang;
        const auto& texts = table.at(lang);
        for (const auto& [id, englishText] : english) {
            const auto found = texts.find(id);
            if (found == texts.end()) {
                ADD_FAILURE() << "language " << lang << " lacks string " << id;
                continue;
            }
            const std::string& text = found->second;
            EXPECT_FALSE(text.empty()) << "language " << lang << ", string " << id;
            EXPECT_EQ(ConversionSpecifiers(text), ConversionSpecifiers(englishText))
                << "language " << lang << ", string " << id << ": " << text;
            EXPECT_EQ(CountOf(text, '\n'), CountOf(englishText, '\n'))
                << "language " << lang << ", string " << id;
        }
        for (const auto& [id, text] : texts) {
            EXPECT_TRUE(english.count(id))
                << "language " << lang << " has string " << id << " that English lacks";
        }
    }
}

TEST(StringTables, LookupPerLanguageReturnsThatLanguagesText) {
    EXPECT_EQ(LoadLangStringIn(kEnglish, 431), "ToolBox");
    EXPECT_EQ(LoadLangStringIn(1041, 431),
              "\xE3\x83\x84\xE3\x83\xBC\xE3\x83\xAB\xE3\x83\x9C\xE3\x83\x83\xE3\x82\xAF\xE3\x82\xB9");
    EXPECT_EQ(LoadLangStringIn(kEnglish, 314), "Please make sure your disk is %s .");
}
