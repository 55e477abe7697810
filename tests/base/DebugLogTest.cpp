#include "DebugLog.h"

#include "ScopedEnvironment.h"
#include "ScratchFolder.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sstream>
#include <string>
#include <unistd.h>

TEST(DebugLog, CutsLongLinesAndWritesToTheLog) {
    const ScratchFolder dir("tbk-debuglog");
    const ScopedEnvironment state("XDG_STATE_HOME", dir.Path().string());
    EXPECT_EQ(DebugLogPath(), dir / "tbkviewer" / "debug.txt");
    CloseDebugLogForTests();

    DebugPrint("before the log is open\n");
    OpenDebugLog();
    const std::string longText(2000, 'x');
    DebugPrint("%s", longText.c_str());
    DebugPrint("\nPlayCtrlManager::SeekList Channel %d has no index %d clip \n", 1, 5);
    DEBUG_TRACE("trace lines stay out of the log %d\n", 3);
    std::fflush(nullptr);

    std::ifstream in(DebugLogPath());
    std::stringstream content;
    content << in.rdbuf();
    EXPECT_EQ(content.str(),
              std::string(511, 'x') + "\nPlayCtrlManager::SeekList Channel 1 has no index 5 clip \n");
    CloseDebugLogForTests();
}

TEST(DebugLog, WithoutHomeTheLogStaysInTheUsersAccountFolder) {
    const ScopedEnvironment state("XDG_STATE_HOME", std::nullopt);
    const ScopedEnvironment home("HOME", std::nullopt);
    const passwd* account = getpwuid(getuid());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(DebugLogPath(),
              std::filesystem::path(account->pw_dir) / ".local" / "state" / "tbkviewer" / "debug.txt");
}
