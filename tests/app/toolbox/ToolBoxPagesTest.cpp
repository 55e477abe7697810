// The ToolBox's pages: what each shows, the crash levels, the language, the
// backup folder, and screenshots of every page in English and Japanese.
#include "CBtnListCtrl.h"
#include "CSettingCtrl.h"
#include "LangString.h"
#include "ToolBoxFixture.h"
#include "UiLanguage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <cstdlib>

namespace {

// Id of the prompt expected when a crash threshold is refused, both at Apply and while it is being
// typed. The tests compare it with the ids recorded in m_prompts.
constexpr uint32_t kInvalidValue = 189;

// Controls are found by their number, which is their Qt object name. isVisible() is true only when
// the parents are shown too, so a control on a tab that is not current counts as not shown, and so
// does an id that does not exist.
bool Shown(CFormatDlg& toolBox, int id) {
    QWidget* control = toolBox.findChild<QWidget*>(QString::number(id));
    return control != nullptr && control->isVisible();
}

} // namespace

// Walks the three tabs and compares each listed control with the page it belongs to. On page 1,
// for example, 1154 must be visible while 1155 and 1040 must not be.
TEST_F(ToolBoxTest, EachPageShowsItsOwnControls) {
    ScratchFile image("tbk-toolbox-pages");
    ASSERT_TRUE(WriteCardImage(image.path(), {}));
    auto toolBox = OpenToolBox(image.path());
    const std::vector<int> settings = {1155, 1156, 1159};
    const std::vector<int> marker = {1154, 1142, 1146, 1147, 1145};
    const std::vector<int> others = {1040, 1024, 1025, 1033, 1000, 1029, 1103, 1137, 1138, 1139, 1133, 1013};
    // These ids must stay hidden on all three pages. Shown() gives false for an absent control as
    // well, so this list does not prove that the controls exist.
    const std::vector<int> never = {1030, 1001, 1118, 1124, 1125, 1032, 1034, 1010, 1104, 1004, 1117, 1061};
    for (int page = 0; page < 3; ++page) {
        toolBox->Tabs()->setCurrentIndex(page);
        for (int id : settings) {
            EXPECT_EQ(Shown(*toolBox, id), page == 0) << id;
        }
        for (int id : marker) {
            EXPECT_EQ(Shown(*toolBox, id), page == 1) << id;
        }
        for (int id : others) {
            EXPECT_EQ(Shown(*toolBox, id), page == 2) << id;
        }
        for (int id : never) {
            EXPECT_FALSE(Shown(*toolBox, id)) << id;
        }
        // These two lie outside the pages and must be visible whichever tab is current.
        EXPECT_TRUE(Shown(*toolBox, 1049));
        EXPECT_TRUE(Shown(*toolBox, 1149));
    }
    // The loop leaves page 2 current, and all four buttons belong to it, so their sizes are
    // compared while they are shown.
    const QSize buttonSize = toolBox->findChild<QWidget*>(QStringLiteral("1029"))->size();
    for (int id : {1103, 1133, 1013}) {
        EXPECT_EQ(toolBox->findChild<QWidget*>(QString::number(id))->size(), buttonSize) << id;
    }
    // Escape while idle ends the ToolBox without handing its drive over.
    m_openedDrives = {"/dev/elsewhere"};
    // The ToolBox holds a pointer to m_openedDrives, which OpenToolBox filled with the image's
    // path. The other path put there before the key makes a write by the closing ToolBox visible.
    SendKey(toolBox.get(), Qt::Key_Escape);
    EXPECT_FALSE(toolBox->isVisible());
    EXPECT_EQ(m_openedDrives, std::vector<std::string>{"/dev/elsewhere"});
}

// Rows are applied from the top until one is refused. With 1.10, 1.20 and 2.50 entered, rows 0 and
// 1 reach m_levels, row 2 gets its 0.80 back with one prompt, and no redraw is asked for. The next
// Apply goes through and redraws once.
TEST_F(ToolBoxTest, CrashLevelsApplyRowByRowAndStopAtAnInvalidOne) {
    ScratchFile image("tbk-toolbox-crash");
    ASSERT_TRUE(WriteCardImage(image.path(), {}));
    // Set before the ToolBox opens, because the list takes its texts from m_levels: 0.7 shows as
    // "0.70" in row 1.
    m_levels.thresholds = {0.6, 0.7, 0.8, 0.9, 1.0, 0.6};
    auto toolBox = OpenToolBox(image.path());
    CBtnListCtrl* list = toolBox->CrashList();
    EXPECT_EQ(list->GetRowText(1), "0.70");
    EXPECT_EQ(list->RowEdit(5), nullptr);
    list->SetRowText(0, "1.10");
    list->SetRowText(1, "1.20");
    list->SetRowText(2, "2.50");
    list->SetRowCheck(0, true);
    // Opening the ToolBox on a card without a setting file raises a prompt of its own. Emptying
    // the recorder right before the click leaves only what Apply raised.
    m_prompts.Clear();
    toolBox->findChild<QPushButton*>(QStringLiteral("1145"))->click();
    EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{kInvalidValue});
    EXPECT_DOUBLE_EQ(m_levels.thresholds[0], 1.1);
    EXPECT_DOUBLE_EQ(m_levels.thresholds[1], 1.2);
    EXPECT_DOUBLE_EQ(m_levels.thresholds[2], 0.8);
    EXPECT_EQ(list->GetRowText(2), "0.80");
    // The box of an accepted row is stored with its threshold, even though a later row stops the
    // run.
    EXPECT_EQ(m_levels.enables[0], 1);
    EXPECT_EQ(m_redraws, 0);

    list->SetRowText(2, "2.00"); // the upper bound itself is accepted
    list->SetRowCheck(5, true);
    toolBox->findChild<QCheckBox*>(QStringLiteral("1147"))->setChecked(true);
    toolBox->OnApplyCrashLevels();
    EXPECT_DOUBLE_EQ(m_levels.thresholds[2], 2.0);
    // Row 5 has a box but no threshold edit, so a complete Apply replaces the 0.6 it started with
    // by 0.0.
    EXPECT_DOUBLE_EQ(m_levels.thresholds[5], 0.0);
    EXPECT_EQ(m_levels.enables[5], 1);
    EXPECT_EQ(m_levels.showDriveAssistPoints, 1);
    EXPECT_EQ(m_redraws, 1);

    // "Preserved" turns the threshold edits off, not the boxes; a typed 0 is put right at once.
    toolBox->findChild<QCheckBox*>(QStringLiteral("1142"))->click();
    EXPECT_FALSE(list->RowEdit(0)->isEnabled());
    EXPECT_TRUE(list->RowCheck(0)->isEnabled());
    toolBox->findChild<QCheckBox*>(QStringLiteral("1142"))->click();
    // Emptied first, so that the one key typed leaves "0" as the whole text. The correction gives
    // 0.60 and not the 0.90 the row held before.
    list->RowEdit(3)->clear();
    m_prompts.Clear();
    TypeText(list->RowEdit(3), QStringLiteral("0"));
    EXPECT_EQ(list->GetRowText(3), "0.60");
    EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{kInvalidValue});
}

// A new language must relabel the open ToolBox in place, call the relabel hook once, and be stored
// as a decimal string: "1041" for Japanese, "1033" for English.
TEST_F(ToolBoxTest, LanguageRelabelsAtOnceAndIsKept) {
    ScratchFile image("tbk-toolbox-language");
    ASSERT_TRUE(WriteCardImage(image.path(), {}));
    auto toolBox = OpenToolBox(image.path());
    CSettingCtrl* list = toolBox->SettingList();
    auto* frameRate = static_cast<QComboBox*>(list->ValueControl(2));
    frameRate->setCurrentIndex(2); // a value the user chose survives the relabelling
    auto* language = toolBox->findChild<QComboBox*>(QStringLiteral("1138"));
    // The rows carry the language id as item data, so the lookup depends neither on their order
    // nor on the names shown.
    language->setCurrentIndex(language->findData(CKVPLAYApp::kJapanese));
    toolBox->findChild<QPushButton*>(QStringLiteral("1139"))->click();
    EXPECT_EQ(TheApp().m_wLangId, CKVPLAYApp::kJapanese);
    EXPECT_EQ(toolBox->windowTitle().toStdString(), LoadLangStringIn(CKVPLAYApp::kJapanese, 431));
    EXPECT_EQ(toolBox->Tabs()->tabText(0).toStdString(), LoadLangStringIn(CKVPLAYApp::kJapanese, 207));
    EXPECT_EQ(list->item(0, 0)->text(), QStringLiteral("表示設定"));
    EXPECT_EQ(static_cast<QComboBox*>(list->ValueControl(2))->currentIndex(), 2);
    EXPECT_EQ(m_relabels, 1);
    EXPECT_EQ(SettingsFile().GetString("System", "LanguageID", ""), "1041");

    language->setCurrentIndex(language->findData(CKVPLAYApp::kEnglish));
    toolBox->OnApplyLanguage();
    EXPECT_EQ(toolBox->windowTitle(), QStringLiteral("ToolBox"));
    EXPECT_EQ(list->item(0, 0)->text(), QStringLiteral("view mode"));
    EXPECT_EQ(SettingsFile().GetString("System", "LanguageID", ""), "1033");

    // A language the list does not offer stays, shown as a row of its own.
    TheApp().m_wLangId = 1031;
    auto second = OpenToolBox(image.path());
    EXPECT_EQ(TheApp().m_wLangId, 1031);
    auto* offered = second->findChild<QComboBox*>(QStringLiteral("1138"));
    // English, Japanese and the added row for 1031 make three. The added row must also be the
    // current one.
    EXPECT_EQ(offered->count(), 3);
    EXPECT_EQ(offered->currentText(), QStringLiteral("Deutsch"));
    EXPECT_EQ(offered->currentData().toUInt(), 1031u);
    TheApp().m_wLangId = CKVPLAYApp::kEnglish;
}

// SelectBackupFolder is static and works from the hooks alone, with a null parent. A chosen folder
// is stored with a slash at its end and reported once. An empty string from chooseFolder counts as
// cancelled: the result is false and the stored path stays.
TEST_F(ToolBoxTest, BackupFolderIsChosenWithoutAToolBoxWindow) {
    ToolBoxHooks hooks = Hooks();
    const std::filesystem::path folder = m_config / "backup";
    std::filesystem::create_directories(folder);
    int changed = 0;
    hooks.chooseFolder = [&](QWidget*, const std::string&) { return folder.string(); };
    hooks.backupFolderChanged = [&] { ++changed; };
    EXPECT_TRUE(CFormatDlg::SelectBackupFolder(hooks, nullptr));
    EXPECT_EQ(SettingsFile().GetString("FolderPath", "Path", ""), folder.string() + "/");
    EXPECT_EQ(changed, 1);
    hooks.chooseFolder = [](QWidget*, const std::string&) { return std::string(); };
    EXPECT_FALSE(CFormatDlg::SelectBackupFolder(hooks, nullptr));
    EXPECT_EQ(SettingsFile().GetString("FolderPath", "Path", ""), folder.string() + "/");
}

// Runs only when TBK_SCREENSHOT_DIR is set. It saves six page images, with names such as
// toolbox-marker-ja.png, and one of a running format.
TEST_F(ToolBoxTest, ScreenshotsOfEveryPage) {
    const char* directory = std::getenv("TBK_SCREENSHOT_DIR");
    if (directory == nullptr) {
        GTEST_SKIP() << "TBK_SCREENSHOT_DIR is not set";
    }
    std::filesystem::create_directories(directory);
    ScratchFile image("tbk-toolbox-shots");
    ASSERT_TRUE(WriteCardImage(image.path(), {}));
    for (uint16_t langId : {CKVPLAYApp::kEnglish, CKVPLAYApp::kJapanese}) {
        // The language is applied before the ToolBox is built, so that its texts are created in
        // it.
        ApplyUiLanguage(langId);
        auto toolBox = OpenToolBox(image.path());
        const char* names[3] = {"settings", "marker", "others"};
        for (int page = 0; page < 3; ++page) {
            toolBox->Tabs()->setCurrentIndex(page);
            // Lets pending layout and paint events run, so that the grab shows the page just
            // chosen.
            QCoreApplication::processEvents();
            const std::string file = std::string(directory) + "/toolbox-" + names[page] + "-" +
                                     (langId == CKVPLAYApp::kJapanese ? "ja" : "en") + ".png";
            EXPECT_TRUE(toolBox->grab().save(QString::fromStdString(file))) << file;
        }
    }
    ApplyUiLanguage(CKVPLAYApp::kEnglish);

    // A format running: progress shown, the card controls and the tabs off.
    ScratchFile card("tbk-toolbox-shots-format");
    // 0x1000000 sectors of 512 bytes are 8 GiB. The file is only extended, so it takes hardly any
    // disk space until the format writes to it.
    ASSERT_TRUE(MakeSparseImage(card.path(), 0x1000000));
    auto toolBox = OpenToolBox(card.path());
    toolBox->Tabs()->setCurrentIndex(2);
    // The answer must be queued before OnFormatCard(), which asks for confirmation before it
    // starts. The call returns while the format is still running, and that is what the grab needs.
    m_prompts.AnswerNext(PromptAnswer::Yes);
    toolBox->OnFormatCard();
    ASSERT_TRUE(toolBox->ToolRunning());
    EXPECT_TRUE(
        toolBox->grab().save(QString::fromStdString(std::string(directory) + "/toolbox-formatting-en.png")));
    // Waiting here keeps the ToolBox and the image alive until the format has ended. The wait also
    // runs the event loop, and it gives up after 120 seconds.
    ASSERT_TRUE(WaitWithEvents([&] { return toolBox->FormatDone(); }));
}
