#pragma once

#include <filesystem>
#include <string>

// Reads and writes one initialisation file with the rules of the classic
// profile functions: "[section]" lines, "key=value" lines, section and key
// names compared without case, values trimmed of surrounding white space and of
// one pair of surrounding quotes; a UTF-8 byte-order mark and CR LF, CR or LF
// line ends as those functions read them; only the file's first 64 KiB. A missing
// file, section or key gives the default; reads never fail.
class ProfileFile {
public:
    explicit ProfileFile(std::filesystem::path path) : m_path(std::move(path)) {}

    const std::filesystem::path& Path() const { return m_path; }

    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& fallback) const;
    // The leading decimal number of the value (0 when it has none); the default when missing.
    int GetInt(const std::string& section, const std::string& key, int fallback) const;
    // Replaces or adds the key, creating section and file as needed. The file is
    // written whole to a temporary file and renamed over the old one, so a failed
    // write leaves the old file; false then. Refused (false): a read-only file, and
    // a text holding a control character, which would write lines of its own.
    bool WriteString(const std::string& section, const std::string& key, const std::string& value) const;

private:
    std::filesystem::path m_path;
};
