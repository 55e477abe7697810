/*
 * Checks how a locale, the environment or a foreign language id leads to one of the ids that have
 * a text table. Region matters for Chinese, where it chooses between two tables; other languages
 * share one table, and unknown ones get 1033.
 */
#include "UiLanguage.h"

#include "ScopedEnvironment.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {

TEST(UiLanguageTest, SystemLocalesMapByTheirPrimaryLanguage) {
    struct Case {
        const char* locale;
        uint16_t langId;
    };
    for (const Case& item :
         {Case{"en_US", 1033}, Case{"en_GB", 1033}, Case{"es_MX", 10},   Case{"es_ES", 10},
          Case{"zh_TW", 1028}, Case{"zh_HK", 1028}, Case{"zh_CN", 2052}, Case{"zh_SG", 2052},
          Case{"ar_EG", 1},    Case{"ja_JP", 1041}, Case{"ko_KR", 1042}, Case{"pt_BR", 1046},
          Case{"pt_PT", 1046}, Case{"ru_RU", 1049}, Case{"tr_TR", 1055}, Case{"cs_CZ", 1029},
          Case{"de_AT", 1031}, Case{"fr_CA", 1036}, Case{"fi_FI", 1033}, Case{"sw_KE", 1033}}) {
        EXPECT_EQ(LangIdForLocale(QLocale(QString::fromLatin1(item.locale))), item.langId) << item.locale;
    }
}

TEST(UiLanguageTest, UserLanguageComesFromTheEnvironment) {
    struct Case {
        const char* lang;
        uint16_t langId;
    };
    for (const Case& item : {Case{"ar_EG.UTF-8", 1}, Case{"zh_HK.UTF-8", 1028}, Case{"es_MX.UTF-8", 10},
                             Case{"C", 1033}, Case{"xx_YY.UTF-8", 1033}, Case{"de_DE@euro", 1031}}) {
        // LC_ALL outranks LANG and the other LC variables, so setting it is enough whatever the
        // machine uses. Encoding and modifier suffixes must not disturb the match.
        ScopedEnvironment lcAll("LC_ALL", item.lang);
        EXPECT_EQ(UserDefaultLangId(), item.langId) << item.lang;
    }
}

TEST(UiLanguageTest, AnyLanguageIdFindsItsTable) {
    // The low ten bits of an id are the primary language: 2057 and 1033 both give 9. Chinese
    // cannot be told by them, as 3076 and 4100 both give 4, so the region has to decide.
    EXPECT_EQ(TableLangId(2057), 1033) << "English (UK)";
    EXPECT_EQ(TableLangId(3082), 10) << "Spanish (modern)";
    EXPECT_EQ(TableLangId(3076), 1028) << "Chinese (Hong Kong)";
    EXPECT_EQ(TableLangId(4100), 2052) << "Chinese (Singapore)";
    EXPECT_EQ(TableLangId(0), 1033);
    EXPECT_TRUE(IsRightToLeftLanguage(3073)) << "Arabic (Egypt)";
    EXPECT_FALSE(IsRightToLeftLanguage(1041));
}

} // namespace
