#include "CWaitDialog.h"
#include "MainWindowHarness.h"
#include "ShownFaults.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

constexpr const char* kLanguages[] = {"1",    "10",   "1028", "1029", "1031", "1033", "1036",
                                      "1041", "1042", "1046", "1049", "1055", "2052"};

TEST(MainWindowLanguagesTest, EveryLanguageShowsItsTextsWholeInTheWindowAndTheWaitDialog) {
    for (const char* langId : kLanguages) {
        MainWindowHarness harness;
        ASSERT_TRUE(SettingsFile().WriteString("System", "LanguageID", langId));
        CKVPLAYDlg& window = harness.Start();
        EXPECT_EQ(EmptyOrClippedTexts(window), std::vector<std::string>{}) << "language " << langId;

        CWaitDialog wait(&window);
        QLabel* text = wait.findChild<QLabel*>(QStringLiteral("1157"));
        wait.RunWaitTask([](CWaitDialog&) { return 1; }, 100, false);
        ASSERT_NE(text, nullptr);
        EXPECT_FALSE(text->text().isEmpty()) << langId;
        EXPECT_LE(QFontMetrics(text->font()).horizontalAdvance(text->text()), wait.width()) << langId;
    }
}

} // namespace
