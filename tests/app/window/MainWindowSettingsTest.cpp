#include "AppServices.h"
#include "MainWindowHarness.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kSettingFailed = 310;

// A folder where the writer puts its temporary file: no write can go through.
void BlockSettingsWrites() {
    const fs::path blocker = SettingsFilePath().string() + ".tmp";
    fs::create_directory(blocker);
    std::ofstream(blocker / "keep") << "x";
}

TEST(MainWindowSettingsTest, StartUpRewritesWhatIsNotExactlyOn) {
    MainWindowHarness harness;
    std::ofstream(SettingsFilePath())
        << "[GoogleMap]\r\nEnable= 1x\r\nSelect=1\r\n[GSensor]\r\nEnable=01\r\n"
        << "[FolderPath]\r\nPath=/no/such/folder\r\n[System]\r\nLanguageID=1041\r\n";
    CKVPLAYDlg& window = harness.Start();
    const ProfileFile settings = SettingsFile();
    EXPECT_EQ(window.m_bMapEnable, 0);
    EXPECT_EQ(settings.GetString("GoogleMap", "Enable", "?"), "0");
    EXPECT_EQ(window.m_bGSensorEnable, 0);
    EXPECT_EQ(settings.GetString("GSensor", "Enable", "?"), "0");
    EXPECT_EQ(window.m_nMapKind, 1);
    EXPECT_EQ(window.m_strBackupFolder, "");
    EXPECT_EQ(settings.GetString("FolderPath", "Path", "?"), "");
    EXPECT_EQ(TheApp().m_wLangId.load(), 1041);
    harness.Close();
    EXPECT_EQ(settings.GetString("GoogleMap", "Select", "?"), "1");
    EXPECT_EQ(settings.GetString("System", "LanguageID", "?"), "1041");
}

TEST(MainWindowSettingsTest, FailedWritesAtExitAreEachReportedAndTheProgramGoesOn) {
    MainWindowHarness harness;
    harness.Start();
    EXPECT_TRUE(harness.Prompts().Ids().empty());
    // The write beside the file cannot happen: every write fails.
    BlockSettingsWrites();
    harness.Close();
    EXPECT_EQ(harness.Prompts().Ids(),
              (std::vector<uint32_t>{kSettingFailed, kSettingFailed, kSettingFailed, kSettingFailed}));
}

TEST(MainWindowSettingsTest, UnwritableSettingsAtStartUpEndTheWindowAfterTheMessage) {
    MainWindowHarness harness;
    BlockSettingsWrites();
    CKVPLAYDlg& window = harness.Start();
    EXPECT_EQ(harness.Prompts().Ids().front(), kSettingFailed);
    EXPECT_FALSE(window.isVisible() && window.IsModalRunning());
}

} // namespace
