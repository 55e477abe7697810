#pragma once

#include <array>

// How the acceleration graph and the map mark events: per event kind a switch
// and a threshold in G, and three display flags. The main window keeps one and
// the ToolBox's crash-level page edits it; rows 0 to 4 are the axis kinds,
// row 5 the user-lock row (its threshold is not used).
struct CrashLevelSettings {
    static constexpr int kRows = 6;
    static constexpr int kUserLockRow = 5;

    std::array<double, kRows> thresholds{0.6, 0.6, 0.6, 0.6, 0.6, 0.6}; // negative: the kind is off
    std::array<int, kRows> enables{0, 0, 0, 0, 0, 0};
    int useRecordingLimits = 0; // the recording's own limits replace the thresholds
    int showLockPoints = 1;
    int showDriveAssistPoints = 0;
};
