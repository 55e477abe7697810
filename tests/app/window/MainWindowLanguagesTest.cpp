#include "CWaitDialog.h"
#include "MainWindowHarness.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QLabel>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

constexpr const char* kLanguages[] = {"1",    "10",   "1028", "1029", "1031", "1033", "1036",
                                      "1041", "1042", "1046", "1049", "1055", "2052"};

// Every visible text of the window is there and fits its box.
std::vector<std::string> EmptyOrClippedTexts(QWidget& window) {
    std::vector<std::string> faults;
    const auto check = [&](const QString& text, const QFont& font, int width, const QString& where) {
        if (text.trimmed().isEmpty()) {
            faults.push_back("empty: " + where.toStdString());
        } else if (QFontMetrics(font).horizontalAdvance(text) > width) {
            faults.push_back("clipped: " + where.toStdString() + " \"" + text.toStdString() + "\"");
        }
    };
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().isEmpty() && label->pixmap().isNull()) {
            check(label->text(), label->font(), label->width(), label->objectName());
        }
    }
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (button->isVisible() && !button->text().isEmpty()) {
            check(button->text(), button->font(), button->width(), button->objectName());
        }
    }
    for (QTreeWidget* list : window.findChildren<QTreeWidget*>()) {
        if (!list->isVisible()) {
            continue;
        }
        QHeaderView* header = list->header();
        for (int column = 0; column < header->count(); ++column) {
            // The section keeps 5 pixels before its title.
            check(list->headerItem()->text(column), header->font(), header->sectionSize(column) - 5,
                  list->objectName() + " column " + QString::number(column));
        }
    }
    return faults;
}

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
