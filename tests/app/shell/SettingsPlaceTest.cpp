/*
 * Checks where the settings file is kept. A file beside the program wins, then an absolute
 * XDG_CONFIG_HOME, then .config below an absolute HOME, then the home folder of the user's
 * account, and last the program's own folder. The first test asks for the folder under many
 * environments without needing it to exist; the second lets the program create it and writes a
 * value there.
 */
#include "ScopedEnvironment.h"
#include "ScratchFolder.h"
#include "SettingsFile.h"

#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path PasswordDatabaseHome() {
    // The entry lies in storage owned by the C library, so the folder is copied out at once. An
    // account without an entry gives an empty path.
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr ? fs::path(entry->pw_dir) : fs::path();
}

} // namespace

TEST(SettingsPlace, FollowsTheUsersConfigFolderUnlessTheProgramCarriesItsOwnFile) {
    ScratchFolder scratch("tbk-settings-place");
    const fs::path program = scratch / "program";
    const fs::path portable = scratch / "portable";
    fs::create_directories(program);
    fs::create_directories(portable);
    // The temporary stream closes at the end of the statement, so the file is on disk before any
    // case looks for it.
    std::ofstream(portable / "Default_Folder.ini") << "[System]\nLanguageID=1041\n";
    const std::string home = (scratch / "home").string();
    const std::string xdg = (scratch / "xdg").string();
    // Without a home folder at all the program's own folder is the last resort.
    const fs::path account = PasswordDatabaseHome();
    // The expectation depends on the machine: accounts without a home folder fall through to the
    // program folder.
    const fs::path accountConfig = account.empty() ? program : account / ".config" / "tbkviewer";

    struct Case {
        const char* what;
        // An absent value means the variable is not set, which is a different case from one set to
        // an empty string.
        std::optional<std::string> xdgConfigHome;
        std::optional<std::string> home;
        fs::path programFolder;
        fs::path expected;
    };
    const Case cases[] = {
        {"XDG_CONFIG_HOME names the folder", xdg, home, program, scratch / "xdg" / "tbkviewer"},
        {"without XDG_CONFIG_HOME, ~/.config", std::nullopt, home, program,
         scratch / "home" / ".config" / "tbkviewer"},
        {"an empty XDG_CONFIG_HOME is unset", "", home, program, scratch / "home" / ".config" / "tbkviewer"},
        {"a relative XDG_CONFIG_HOME is ignored", "relative", home, program,
         scratch / "home" / ".config" / "tbkviewer"},
        {"a writable program folder alone does not take the file", std::nullopt, home, program,
         scratch / "home" / ".config" / "tbkviewer"},
        {"a settings file beside the program keeps it there", xdg, home, portable, portable},
        {"without HOME, the home folder of the user's account", std::nullopt, std::nullopt, program,
         accountConfig},
        {"a relative HOME is no home", std::nullopt, "relative", program, accountConfig},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.what);
        // Both variables are given for every case, so neither the user's real settings nor the
        // previous case can decide the result.
        const ScopedEnvironment xdgVariable("XDG_CONFIG_HOME", item.xdgConfigHome);
        const ScopedEnvironment homeVariable("HOME", item.home);
        EXPECT_EQ(ConfigDirectoryFor(item.programFolder), item.expected);
    }
}

TEST(SettingsPlace, TheProgramMakesItsConfigFolderAndKeepsTheFileThere) {
    ScratchFolder scratch("tbk-settings-place");
    const ScopedEnvironment xdgVariable("XDG_CONFIG_HOME", scratch.Path().string());
    const fs::path expected = scratch / "tbkviewer";
    // Nothing has made the folder yet; asking for it has to create it, which the next check
    // proves.
    EXPECT_EQ(ConfigDirectory(), expected);
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_EQ(SettingsFilePath(), expected / "Default_Folder.ini");
    EXPECT_TRUE(SettingsFile().WriteString(settings::kSystem, settings::kLanguageId, "1041"));
    EXPECT_TRUE(fs::is_regular_file(expected / "Default_Folder.ini"));
}
