#include "RecordingFolder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

class RecordingFolderListing : public testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() / ("tbk-folder-" + std::to_string(getpid()));
        fs::remove_all(m_folder);
        ASSERT_TRUE(fs::create_directories(m_folder / "nested.zeb"));
        Write("one.AVI", 10);
        Write("two.avi", 20);
        Write("three.Zeb", 30);
        Write(".hidden.avi", 40);
        Write("notes.txt", 50);
        Write("clip.avix", 60);
    }
    void TearDown() override { fs::remove_all(m_folder); }
    void Write(const std::string& name, size_t bytes) {
        std::ofstream(m_folder / name, std::ios::binary) << std::string(bytes, 'x');
    }
    std::vector<std::string> Names(const std::vector<FolderFileEntry>& entries) const {
        std::vector<std::string> names;
        for (const FolderFileEntry& entry : entries) {
            EXPECT_EQ(fs::path(entry.path).parent_path(), m_folder);
            names.push_back(fs::path(entry.path).filename().string());
        }
        return names;
    }
    fs::path m_folder;
};

TEST_F(RecordingFolderListing, ZebFilesComeFirstAndExtensionsMatchInAnyCase) {
    std::vector<FolderFileEntry> found;
    ASSERT_EQ(ListRecordingFiles(m_folder.string(), kListZebThenAvi, found), 4);
    const std::vector<std::string> names = Names(found);
    EXPECT_EQ(names[0], "three.Zeb") << "the folder named like a .zeb file is not listed";
    std::vector<std::string> avi(names.begin() + 1, names.end());
    std::sort(avi.begin(), avi.end());
    EXPECT_EQ(avi, (std::vector<std::string>{".hidden.avi", "one.AVI", "two.avi"}));
    EXPECT_EQ(found[0].bytes, 30);
}

TEST_F(RecordingFolderListing, ModesListTheirOwnKindAppendingToWhatIsThere) {
    std::vector<FolderFileEntry> found{{"earlier", 1}};
    EXPECT_EQ(ListRecordingFiles(m_folder.string(), kListAvi, found), 4);
    EXPECT_EQ(found[0].path, "earlier");
    std::vector<FolderFileEntry> zeb;
    EXPECT_EQ(ListRecordingFiles(m_folder.string(), kListZeb, zeb), 1);
    std::vector<FolderFileEntry> none;
    EXPECT_EQ(ListRecordingFiles(m_folder.string(), 2, none), 0);
    EXPECT_EQ(ListRecordingFiles((m_folder / "missing").string(), kListZebThenAvi, none), 0);
    EXPECT_TRUE(none.empty());
}

TEST(IsFolderPath, TellsFoldersFromFiles) {
    const struct {
        const char* path;
        bool folder;
    } cases[] = {
        {"/media/card", true},
        {"/media/card/", true},
        {"C:\\Rec", true},
        {"C:\\Rec\\", true},
        {"/home/a.b/rec", true},
        {"/media/rec..", true},
        {"/media/rec/clip.avi", false},
        {"clip", false},
        {"", false},
        {"C:\\Rec\\F01.AVI", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsFolderPath(c.path), c.folder) << c.path;
    }
}

} // namespace
