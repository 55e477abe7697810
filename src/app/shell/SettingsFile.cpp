#include "SettingsFile.h"

#include "FatAttributes.h"
#include "UserFolders.h"

#include <mutex>

namespace {

constexpr const char* kSettingsFileName = "Default_Folder.ini";

std::mutex g_lock;
std::filesystem::path g_testDirectory;

std::filesystem::path ProgramDirectory() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program.parent_path();
}

} // namespace

std::filesystem::path ConfigDirectoryFor(const std::filesystem::path& programFolder) {
    std::error_code error;
    if (!programFolder.empty() && std::filesystem::exists(programFolder / kSettingsFileName, error)) {
        return programFolder;
    }
    const std::filesystem::path user = XdgUserFolder("XDG_CONFIG_HOME", ".config");
    return user.empty() ? programFolder : user / "tbkviewer";
}

std::filesystem::path ConfigDirectory() {
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (!g_testDirectory.empty()) {
            return g_testDirectory;
        }
    }
    const std::filesystem::path directory = ConfigDirectoryFor(ProgramDirectory());
    std::error_code error;
    std::filesystem::create_directories(directory, error);
    return directory;
}

void SetConfigDirectoryForTests(const std::filesystem::path& directory) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_testDirectory = directory;
}

std::filesystem::path SettingsFilePath() {
    return ConfigDirectory() / kSettingsFileName;
}

ProfileFile SettingsFile() {
    return ProfileFile(SettingsFilePath());
}

std::filesystem::path SkinFolderPath() {
    return ConfigDirectory() / "UI";
}

bool WriteHiddenSetting(const char* section, const char* key, const std::string& value) {
    const ProfileFile file = SettingsFile();
    if (!file.WriteString(section, key, value)) {
        return false;
    }
    SetHiddenAttribute(file.Path());
    return true;
}
