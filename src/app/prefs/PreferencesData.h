#pragma once

#include <string>

// Per-user preferences of the program's preferences facility. The program keeps
// one such object for its whole run; nothing reads or writes a file for it.
struct PreferencesData {
    std::string programPath;
    std::string programFolder;
    std::string path1;
    std::string path2;
    std::string snapshotFolder;
    std::string extra;
    int imageSaveType = 0;
    int languageMode = 0;
    int languageIndex = 0;
};

PreferencesData& Preferences();
