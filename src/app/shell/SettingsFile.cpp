#include "SettingsFile.h"

#include "FatAttributes.h"

#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace {

std::mutex g_lock;
std::filesystem::path g_testDirectory;

std::filesystem::path ProgramDirectory() {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : program.parent_path();
}

std::filesystem::path UserConfigDirectory() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::filesystem::path base;
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home != nullptr ? home : "/tmp") / ".config";
    }
    return base / "tbkviewer";
}

} // namespace

std::filesystem::path ConfigDirectory() {
    {
        std::lock_guard<std::mutex> guard(g_lock);
        if (!g_testDirectory.empty()) {
            return g_testDirectory;
        }
    }
    const std::filesystem::path beside = ProgramDirectory();
    if (!beside.empty() && access(beside.c_str(), W_OK) == 0) {
        return beside;
    }
    const std::filesystem::path user = UserConfigDirectory();
    std::error_code error;
    std::filesystem::create_directories(user, error);
    return user;
}

void SetConfigDirectoryForTests(const std::filesystem::path& directory) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_testDirectory = directory;
}

std::filesystem::path SettingsFilePath() {
    return ConfigDirectory() / "Default_Folder.ini";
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
