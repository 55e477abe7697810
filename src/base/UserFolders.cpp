/*
 * Finds per-user folders from the environment first and the password database second, taking
 * absolute paths only.
 */
#include "UserFolders.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace {

bool IsAbsolute(const char* path) {
    return path != nullptr && path[0] == '/';
}

} // namespace

std::filesystem::path UserHomeFolder() {
    if (const char* home = std::getenv("HOME"); IsAbsolute(home)) {
        return home;
    }
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // The call returns 0 with a null result when the user has no entry. The strings of the entry
    // lie in buffer, so the returned path must copy them before buffer goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        IsAbsolute(found->pw_dir)) {
        return found->pw_dir;
    }
    return {};
}

std::filesystem::path XdgUserFolder(const char* variable, const std::filesystem::path& underHome) {
    if (const char* value = std::getenv(variable); IsAbsolute(value)) {
        return value;
    }
    const std::filesystem::path home = UserHomeFolder();
    return home.empty() ? home : home / underHome;
}
