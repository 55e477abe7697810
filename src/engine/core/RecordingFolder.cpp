/*
 * Lists the recording files of a folder by extension and tells folder paths from file paths. A
 * listing reads the directory once for each kind it wants and sorts each kind separately, so the
 * kinds stay in the order of the calls. File system errors go into error codes: they end a listing
 * or leave a size at 0 instead of throwing.
 */
#include "core/RecordingFolder.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <system_error>

namespace {

bool EndsWithNoCase(const std::string& name, const char* suffix) {
    const std::string tail(suffix);
    if (name.size() < tail.size()) {
        return false;
    }
    // Only the name is folded to lower case, so the suffix has to be passed in lower case.
    const size_t from = name.size() - tail.size();
    for (size_t i = 0; i < tail.size(); ++i) {
        char c = name[from + i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != tail[i]) {
            return false;
        }
    }
    return true;
}

void ListOneKind(const std::filesystem::path& folder, const char* extension,
                 std::vector<FolderFileEntry>& out) {
    // Marks where this kind begins, so the sort below leaves entries already in the list where
    // they are.
    const size_t first = out.size();
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    const std::filesystem::directory_iterator end;
    while (!error && it != end) {
        const std::filesystem::directory_entry& entry = *it;
        const std::string name = entry.path().filename().string();
        std::error_code kindError;
        // When the kind cannot be determined, is_directory returns false and the entry is still
        // listed.
        if (EndsWithNoCase(name, extension) && !entry.is_directory(kindError)) {
            std::error_code sizeError;
            const std::uintmax_t bytes = entry.file_size(sizeError);
            out.push_back({(folder / name).string(), sizeError ? 0 : static_cast<int64_t>(bytes)});
        }
        it.increment(error);
    }
    // Name order: the file system's own order differs from one file system to the next.
    std::sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
              [](const FolderFileEntry& a, const FolderFileEntry& b) { return a.path < b.path; });
}

} // namespace

int32_t ListRecordingFiles(const std::string& folder, int32_t mode, std::vector<FolderFileEntry>& out) {
    const std::filesystem::path where(folder);
    switch (mode) {
    case kListAvi:
        ListOneKind(where, ".avi", out);
        break;
    case kListZeb:
        ListOneKind(where, ".zeb", out);
        break;
    case kListZebThenAvi:
        ListOneKind(where, ".zeb", out);
        ListOneKind(where, ".avi", out);
        break;
    default:
        // An unknown mode returns 0 even when the list already holds entries.
        return 0;
    }
    return static_cast<int32_t>(out.size());
}

bool IsFolderPath(const std::string& path) {
    if (path.empty()) {
        return false;
    }
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!error && std::filesystem::exists(status)) {
        return std::filesystem::is_directory(status);
    }
    if (path.back() == '.') {
        return true;
    }
    // For paths not on disk, "/rec.old/day" meets '/' first and is a folder, while "/rec/day.avi"
    // meets '.' first and is a file.
    for (size_t i = path.size(); i-- > 0;) {
        const char c = path[i];
        if (c == '.') {
            return false;
        }
        if (c == '/' || c == '\\') {
            return true;
        }
    }
    return false;
}
