/*
 * Tests how recordings are found in a folder and how a path is judged to be a folder or a file.
 * The fixture builds a real temporary folder with matching files, near misses and a subfolder, and
 * ListRecordingFiles appends what it finds there to a vector. IsFolderPath is tried both on
 * entries that exist, where the disk decides, and on plain names, where the spelling does.
 */
#include "core/RecordingFolder.h"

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
        // The process id keeps test processes running side by side out of each other's folders.
        // Leftovers are removed first because create_directories returns false for a folder that
        // already exists, which would fail the assertion below.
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
        // The stream is a temporary, so the file is closed and its full size is on disk when the
        // statement ends.
        std::ofstream(m_folder / name, std::ios::binary) << std::string(bytes, 'x');
    }
    // Reduces entries to bare file names and checks on the way that each path lies directly in the
    // test folder. Lists holding a made-up entry such as "earlier" would fail that check.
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
    EXPECT_EQ(names, (std::vector<std::string>{"three.Zeb", ".hidden.avi", "one.AVI", "two.avi"}))
        << "the folder named like a .zeb file is not listed";
    EXPECT_EQ(found[0].bytes, 30);
}

TEST_F(RecordingFolderListing, ModesListTheirOwnKindAppendingToWhatIsThere) {
    std::vector<FolderFileEntry> found{{"earlier", 1}};
    // The result is the length of the whole list, not the number added: one earlier entry plus
    // three .avi files makes 4.
    EXPECT_EQ(ListRecordingFiles(m_folder.string(), kListAvi, found), 4);
    EXPECT_EQ(found[0].path, "earlier");
    std::vector<FolderFileEntry> zeb;
    EXPECT_EQ(ListRecordingFiles(m_folder.string(), kListZeb, zeb), 1);
    std::vector<FolderFileEntry> none;
    EXPECT_EQ(ListRecordingFiles(m_folder.string(), 2, none), 0);
    EXPECT_EQ(ListRecordingFiles((m_folder / "missing").string(), kListZebThenAvi, none), 0);
    EXPECT_TRUE(none.empty());
}

// Whatever order the directory hands its names out in, the listing stays the same.
TEST_F(RecordingFolderListing, EachKindComesInNameOrder) {
    std::vector<std::string> expected;
    for (int i = 40; i-- > 0;) {
        // 7919 and 1000 share no factor, so the 40 numbers differ, and they come in scrambled
        // order: i = 39 gives F1841.avi, i = 1 gives F1919.avi. All have four digits, so text
        // order is also number order.
        const std::string name = "F" + std::to_string(1000 + (i * 7919) % 1000) + ".avi";
        Write(name, 1);
        expected.push_back(name);
    }
    expected.insert(expected.end(), {".hidden.avi", "one.AVI", "two.avi"});
    std::sort(expected.begin(), expected.end());
    // Inserted after the sort, because .zeb files lead the listing whatever their names.
    expected.insert(expected.begin(), "three.Zeb");
    std::vector<FolderFileEntry> found;
    ListRecordingFiles(m_folder.string(), kListZebThenAvi, found);
    EXPECT_EQ(Names(found), expected);
}

// What is on disk decides: a folder with a dot in its name is a folder, a file
// without one a file; names that are not there follow the name rule.
TEST_F(RecordingFolderListing, WhatIsOnDiskTellsFolderFromFile) {
    fs::create_directories(m_folder / "rec.2024");
    Write("clip", 1);
    EXPECT_TRUE(IsFolderPath((m_folder / "rec.2024").string()));
    EXPECT_TRUE(IsFolderPath((m_folder / "nested.zeb").string()));
    EXPECT_FALSE(IsFolderPath((m_folder / "clip").string()));
    EXPECT_FALSE(IsFolderPath((m_folder / "one.AVI").string()));
}

// These paths are meant not to exist, so only the spelling counts. A dot in a parent folder
// (/home/a.b/rec) or at the very end (rec..) does not make a file, backslashes separate like
// slashes, and a bare name or an empty path is no folder.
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
