#include "LangString.h"

#include "AppServices.h"

#include <gtest/gtest.h>

namespace {

class LanguageGuard {
public:
    explicit LanguageGuard(uint16_t lang) : m_saved(TheApp().m_wLangId.load()) { TheApp().m_wLangId = lang; }
    ~LanguageGuard() { TheApp().m_wLangId = m_saved; }

private:
    uint16_t m_saved;
};

} // namespace

TEST(LoadLangString, FollowsTheCurrentLanguageWithoutReload) {
    LanguageGuard guard(CKVPLAYApp::kEnglish);
    EXPECT_EQ(LoadLangString(132), "Read speed :");
    TheApp().m_wLangId = CKVPLAYApp::kJapanese;
    EXPECT_EQ(LoadLangString(132),
              "\xE8\xAA\xAD\xE3\x81\xBF\xE8\xBE\xBC\xE3\x81\xBF\xE9\x80\x9F\xE5\xBA\xA6 :");
}

TEST(LoadLangString, FallsBackToEnglishThenEmpty) {
    constexpr uint16_t kItalian = 1040; // a language with no table at all
    LanguageGuard guard(kItalian);
    EXPECT_TRUE(LoadLangStringIn(kItalian, 353).empty());
    EXPECT_EQ(LoadLangString(353), "Make sure the disk capacity is adequate !!");
    EXPECT_EQ(LoadLangString(133), "Write speed :");
    TheApp().m_wLangId = CKVPLAYApp::kJapanese;
    EXPECT_EQ(LoadLangString(999999), "");
}
