#include "DebugLog.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

TEST(DebugLog, CutsLongLinesAndWritesToTheLog) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "tbk_debuglog_test";
    std::filesystem::remove_all(dir);
    setenv("XDG_STATE_HOME", dir.c_str(), 1);
    EXPECT_EQ(DebugLogPath(), dir / "tbkviewer" / "debug.txt");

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
}
