#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One recording file found in a folder.
struct FolderFileEntry {
    std::string path; // the folder joined with the file's name
    int64_t bytes = 0;
};

// Which recording files a folder listing takes.
enum FolderListMode : int32_t {
    kListAvi = 0,       // "*.avi"
    kListZeb = 1,       // "*.zeb", the program's own container
    kListZebThenAvi = 3 // every ".zeb" file, then every ".avi" file
};

// Appends the folder's files of the mode to `out`, each kind in name order (byte
// by byte); the extension is matched without regard to case (".AVI" as ".avi").
// Directories are left out, hidden files are not. A folder that cannot be read,
// or stops being readable part-way, simply ends its listing; any other mode lists
// nothing. Returns the size of `out` afterwards.
int32_t ListRecordingFiles(const std::string& folder, int32_t mode, std::vector<FolderFileEntry>& out);

// True when a path names a folder. A path that exists is what it is on disk (a
// folder "rec.2024" is a folder). For one that does not: it ends in '.', or a '/'
// or '\' comes before any '.' when scanning back from its end; a bare name without
// separator and the empty string are files.
bool IsFolderPath(const std::string& path);
