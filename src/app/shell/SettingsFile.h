#pragma once

#include "ProfileFile.h"

#include <filesystem>

// Where the program keeps "Default_Folder.ini" and its "UI" skin folder:
// $XDG_CONFIG_HOME/tbkviewer (~/.config/tbkviewer), made when missing. A copy of the
// program that has its settings file beside it (run from the card or a folder of
// its own) keeps it there; a user without a home folder keeps it beside the program.
std::filesystem::path ConfigDirectory();
// The same rules for a program in `programFolder`, without making the folder.
std::filesystem::path ConfigDirectoryFor(const std::filesystem::path& programFolder);
// Tests point the program at a folder of their own; an empty path restores the default.
void SetConfigDirectoryForTests(const std::filesystem::path& directory);

std::filesystem::path SettingsFilePath();
ProfileFile SettingsFile();
// A write by the ToolBox or the open dialog: the file is hidden again after it.
bool WriteHiddenSetting(const char* section, const char* key, const std::string& value);
// Folder whose bitmap files replace the built-in artwork of the same role.
std::filesystem::path SkinFolderPath();

// The values of the settings file.
namespace settings {
inline constexpr const char* kSystem = "System";
inline constexpr const char* kLanguageId = "LanguageID";
inline constexpr const char* kGoogleMap = "GoogleMap";
inline constexpr const char* kEnable = "Enable";
inline constexpr const char* kSelect = "Select";
inline constexpr const char* kShowInfo = "ShowInfo";
inline constexpr const char* kGSensor = "GSensor";
inline constexpr const char* kFolderPath = "FolderPath";
inline constexpr const char* kPath = "Path";
// Only the exact text "1" is on.
inline bool IsOn(const std::string& value) {
    return value == "1";
}
} // namespace settings
