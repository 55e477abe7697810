/*
 * Checks reading and writing of an ini-style settings file against real files in a scratch folder.
 * Write puts down exact bytes, ProfileFile reads or changes them, and Read fetches the raw result
 * where line ends and order matter. The tests cover the parsing rules, the creation of a missing
 * file, failed writes and a huge damaged file.
 */
#include "ProfileFile.h"

#include "ScratchFolder.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class ProfileFileTest : public ::testing::Test {
protected:
    fs::path Write(const std::string& text) {
        // Binary mode keeps the given line ends untouched, which the comparison of whole files
        // relies on.
        const fs::path path = m_folder / "Default_Folder.ini";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The scratch folder must be declared before the path, because members are initialised in this
    // order and the path is taken from it.
    ScratchFolder m_scratch{"tbk-profile"};
    fs::path m_folder = m_scratch.Path();
};

TEST_F(ProfileFileTest, ReadsValuesByTheProfileRules) {
    const ProfileFile file(Write("junk line\r\n[GoogleMap]\r\n  Enable =  1  \r\nSelect=\"0\"\r\n"
                                 "broken=\r\n[gsensor]\r\nENABLE=0\r\n[System]\r\nLanguageID=1041x\r\n"
                                 "[FolderPath\r\nPath=/never\r\n"));
    struct Case {
        const char* section;
        const char* key;
        const char* expected;
    };
    // Section and key match in any case, blanks and quotes around a value are dropped, and a key
    // with nothing behind the equals sign counts as present: it gives an empty string, not the
    // fallback.
    for (const Case& item :
         {Case{"GoogleMap", "Enable", "1"}, Case{"googlemap", "select", "0"}, Case{"GoogleMap", "broken", ""},
          Case{"GSensor", "Enable", "0"}, Case{"GoogleMap", "ShowInfo", "fallback"},
          Case{"Missing", "Enable", "fallback"}, Case{"System", "LanguageID", "1041x"}}) {
        EXPECT_EQ(file.GetString(item.section, item.key, "fallback"), item.expected)
            << item.section << item.key;
    }
    // The default is for missing keys alone. A present value is read up to its first non-digit, so
    // 1041x gives 1041 and an empty one gives 0.
    EXPECT_EQ(file.GetInt("System", "LanguageID", 7), 1041) << "leading number";
    EXPECT_EQ(file.GetInt("GoogleMap", "broken", 7), 0) << "present but not a number";
    EXPECT_EQ(file.GetInt("GoogleMap", "ShowInfo", 7), 7) << "missing";
}

TEST_F(ProfileFileTest, MissingFileGivesDefaultsAndFirstWriteCreatesIt) {
    const ProfileFile file(m_folder / "Default_Folder.ini");
    EXPECT_EQ(file.GetString("System", "LanguageID", "NULL"), "NULL");
    ASSERT_TRUE(file.WriteString("GoogleMap", "Enable", "0"));
    ASSERT_TRUE(file.WriteString("GSensor", "Enable", "1"));
    ASSERT_TRUE(file.WriteString("GoogleMap", "Select", "1"));
    // The key matches the existing Enable, so its line is replaced in place with the new spelling.
    // Select, written after GSensor was added, still lands in its own section.
    ASSERT_TRUE(file.WriteString("GoogleMap", "enable", "1"));
    EXPECT_EQ(Read(file.Path()), "[GoogleMap]\r\nenable=1\r\nSelect=1\r\n[GSensor]\r\nEnable=1\r\n");
}

TEST_F(ProfileFileTest, AFailedWriteKeepsTheOldFile) {
    const fs::path path = Write("[System]\r\nLanguageID=1041\r\n");
    // A file name that cannot take the temporary file beside it.
    const ProfileFile blocked(m_folder / "missing-folder" / "Default_Folder.ini");
    EXPECT_FALSE(blocked.WriteString("System", "LanguageID", "1033"));
    // A folder occupies the name of the temporary file, so the write fails before the real file is
    // replaced and the old value remains readable.
    fs::create_directory(m_folder / "Default_Folder.ini.tmp");
    const ProfileFile file(path);
    EXPECT_FALSE(file.WriteString("System", "LanguageID", "1033"));
    EXPECT_EQ(file.GetString("System", "LanguageID", ""), "1041");
}

TEST_F(ProfileFileTest, OnlyTheFilesHeadIsReadAndAWriteKeepsItSmall) {
    // 10 MB of garbage without a line end: the values behind it are never reached.
    const fs::path path = Write(std::string(10'000'000, 'x') + "\n[System]\nLanguageID=1041\n");
    const ProfileFile file(path);
    EXPECT_EQ(file.GetString("System", "LanguageID", "NULL"), "NULL");
    // The write puts the new section where the limited read can find it, and what lay beyond the
    // head is not carried over, so the file shrinks from 10 MB to under 100,000 bytes.
    ASSERT_TRUE(file.WriteString("System", "LanguageID", "1033"));
    EXPECT_EQ(file.GetString("System", "LanguageID", "NULL"), "1033");
    EXPECT_LT(fs::file_size(path), 100'000u);
}

} // namespace
