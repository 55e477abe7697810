// The ToolBox run from the main window: it works on the window's engine, crash
// levels and card list.
#include "AppServices.h"
#include "CBtnListCtrl.h"
#include "CKVPLAYDlg.h"
#include "OutsideTool.h"
#include "PromptRecorder.h"
#include "SettingsFile.h"
#include "WidgetTestApp.h"

#include <QPushButton>
#include <filesystem>
#include <gtest/gtest.h>

TEST(WindowToolBox, CrashLevelsAndDriveReachTheMainWindow) {
    EnsureWidgetApplication();
    const std::filesystem::path config = UniqueTempPath("tbk-window-toolbox");
    std::filesystem::create_directories(config);
    SetConfigDirectoryForTests(config);
    PromptRecorder prompts;
    {
        CKVPLAYDlg window;
        ASSERT_TRUE(window.OnInitDialog());
        ToolBoxHooks hooks = window.MakeToolBoxHooks();
        EXPECT_EQ(hooks.engine, window.Engine());
        hooks.listDrives = [] { return std::vector<CardDrive>{}; }; // no disk of this machine
        CFormatDlg toolBox(hooks, &window);
        toolBox.OnInitDialog();
        toolBox.CrashList()->SetRowText(0, "1.50");
        toolBox.CrashList()->SetRowCheck(0, true);
        toolBox.findChild<QPushButton*>(QStringLiteral("1145"))->click();
        EXPECT_DOUBLE_EQ(window.m_crashLevels.thresholds[0], 1.5);
        EXPECT_EQ(window.m_crashLevels.enables[0], 1);

        window.m_cardDrives = {"/dev/elsewhere"};
        toolBox.OnClose(); // no drive chosen: the window keeps no card
        EXPECT_TRUE(window.m_cardDrives.empty());
    }
    SetConfigDirectoryForTests({});
    std::filesystem::remove_all(config);
}
