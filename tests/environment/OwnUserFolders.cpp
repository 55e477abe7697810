// Every test program gets a home and XDG folders of its own before main: what the
// program and its libraries keep there (the engine log, the settings folder, the
// file dialogs' and the web engine's state, runtime sockets) never reaches the
// user's own folders or the shared temporary directory, and it is removed when the
// program ends.
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <stdlib.h>
#include <string>

namespace {

class OwnUserFolders {
public:
    OwnUserFolders() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tbk-test-user-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("cannot make the test program's user folders");
        }
        m_root = pattern;
        Set("HOME", "home");
        Set("XDG_CONFIG_HOME", "home/.config");
        Set("XDG_STATE_HOME", "home/.local/state");
        Set("XDG_DATA_HOME", "home/.local/share");
        Set("XDG_CACHE_HOME", "home/.cache");
        Set("XDG_RUNTIME_DIR", "runtime");
        std::filesystem::permissions(m_root / "runtime", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
    }
    ~OwnUserFolders() {
        std::error_code error;
        std::filesystem::remove_all(m_root, error);
    }
    OwnUserFolders(const OwnUserFolders&) = delete;
    OwnUserFolders& operator=(const OwnUserFolders&) = delete;

private:
    void Set(const char* variable, const char* folder) {
        const std::filesystem::path path = m_root / folder;
        std::filesystem::create_directories(path);
        setenv(variable, path.c_str(), 1);
    }

    std::filesystem::path m_root;
};

const OwnUserFolders g_ownUserFolders;

} // namespace
