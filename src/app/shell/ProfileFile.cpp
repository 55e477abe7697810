#include "ProfileFile.h"

#include "FatAttributes.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string Trim(const std::string& text) {
    const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    auto first = std::find_if_not(text.begin(), text.end(), isSpace);
    auto last = std::find_if_not(text.rbegin(), text.rend(), isSpace).base();
    return first < last ? std::string(first, last) : std::string();
}

bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// A settings file is a few hundred bytes; what lies beyond this is not read, so
// that a damaged or foreign file cannot slow the start.
constexpr std::streamsize kMaxProfileBytes = 64 * 1024;
constexpr char kUtf8Mark[] = "\xEF\xBB\xBF";

struct ProfileText {
    std::vector<std::string> lines;
    bool utf8Mark = false; // kept when the file is written again
    bool cut = false;      // the file goes on beyond what was read
};

// The lines as the classic profile functions see them: a UTF-8 byte-order mark
// is no part of the first line, and CR LF, CR or LF each end a line.
ProfileText ReadLines(const std::filesystem::path& path) {
    ProfileText text;
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<size_t>(kMaxProfileBytes) + 1, '\0');
    in.read(bytes.data(), kMaxProfileBytes + 1);
    bytes.resize(static_cast<size_t>(in.gcount()));
    if (bytes.size() > static_cast<size_t>(kMaxProfileBytes)) {
        text.cut = true;
        bytes.resize(static_cast<size_t>(kMaxProfileBytes));
    }
    size_t at = 0;
    if (bytes.compare(0, 3, kUtf8Mark) == 0) {
        text.utf8Mark = true;
        at = 3;
    }
    while (at < bytes.size()) {
        const size_t end = bytes.find_first_of("\r\n", at);
        if (end == std::string::npos) {
            text.lines.push_back(bytes.substr(at));
            break;
        }
        text.lines.push_back(bytes.substr(at, end - at));
        at = end + (bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return text;
}

// A control character in a written text would start lines of its own in the file.
bool HasControlCharacter(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

// "[name]" gives the name; anything else nothing.
std::optional<std::string> SectionName(const std::string& line) {
    const std::string trimmed = Trim(line);
    if (trimmed.size() < 2 || trimmed.front() != '[') {
        return std::nullopt;
    }
    const size_t close = trimmed.find(']');
    if (close == std::string::npos) {
        return std::nullopt;
    }
    return Trim(trimmed.substr(1, close - 1));
}

// The key of a "key=value" line; nothing for other lines.
std::optional<std::string> KeyName(const std::string& line, std::string* value) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos) {
        return std::nullopt;
    }
    if (value != nullptr) {
        *value = line.substr(equals + 1);
    }
    return Trim(line.substr(0, equals));
}

std::string Unquote(std::string value) {
    value = Trim(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

} // namespace

std::string ProfileFile::GetString(const std::string& section, const std::string& key,
                                   const std::string& fallback) const {
    bool inSection = false;
    for (const std::string& line : ReadLines(m_path).lines) {
        if (auto name = SectionName(line)) {
            inSection = SameName(*name, section);
            continue;
        }
        std::string value;
        if (inSection) {
            if (auto name = KeyName(line, &value); name && SameName(*name, key)) {
                return Unquote(value);
            }
        }
    }
    return Trim(fallback);
}

int ProfileFile::GetInt(const std::string& section, const std::string& key, int fallback) const {
    const std::string missing = "\x01";
    const std::string value = GetString(section, key, missing);
    if (value == "\x01") {
        return fallback;
    }
    size_t i = 0;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) {
        negative = value[i] == '-';
        ++i;
    }
    long long number = 0;
    for (; i < value.size() && std::isdigit(static_cast<unsigned char>(value[i])); ++i) {
        number = std::min<long long>(number * 10 + (value[i] - '0'), 0x7FFFFFFF);
    }
    return static_cast<int>(negative ? -number : number);
}

bool ProfileFile::WriteString(const std::string& section, const std::string& key,
                              const std::string& value) const {
    if (HasControlCharacter(section) || HasControlCharacter(key) || HasControlCharacter(value)) {
        return false;
    }
    // A read-only file stays as it is, as the profile functions leave it.
    struct stat existing {};
    const bool exists = ::stat(m_path.c_str(), &existing) == 0;
    if (exists && ((existing.st_mode & 0222) == 0 || ::access(m_path.c_str(), W_OK) != 0)) {
        return false;
    }
    ProfileText text = ReadLines(m_path);
    std::vector<std::string>& lines = text.lines;
    if (text.cut && !lines.empty()) {
        lines.pop_back(); // cut off in the middle
    }
    const std::string entry = key + "=" + value;
    bool inSection = false;
    std::optional<size_t> sectionEnd; // the line after the section's last non-empty line
    bool written = false;
    for (size_t i = 0; i < lines.size() && !written; ++i) {
        if (auto name = SectionName(lines[i])) {
            if (inSection) {
                break;
            }
            inSection = SameName(*name, section);
            if (inSection) {
                sectionEnd = i + 1;
            }
            continue;
        }
        if (!inSection) {
            continue;
        }
        if (auto name = KeyName(lines[i], nullptr); name && SameName(*name, key)) {
            lines[i] = entry;
            written = true;
        } else if (!Trim(lines[i]).empty()) {
            sectionEnd = i + 1;
        }
    }
    if (!written) {
        if (sectionEnd) {
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*sectionEnd), entry);
        } else {
            lines.push_back("[" + section + "]");
            lines.push_back(entry);
        }
    }

    std::error_code error;
    const auto attributes = ReadFatAttributes(m_path);
    std::filesystem::path temporary = m_path;
    temporary += ".tmp";
    std::string content = text.utf8Mark ? kUtf8Mark : "";
    for (const std::string& line : lines) {
        content += line + "\r\n";
    }
    if (content.size() > static_cast<size_t>(kMaxProfileBytes)) {
        // No settings file is this large: start it anew rather than write a value no read would reach.
        content = "[" + section + "]\r\n" + entry + "\r\n";
    }
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        out.flush();
        if (!out) {
            std::filesystem::remove(temporary, error);
            return false;
        }
    }
    if (exists) {
        ::chmod(temporary.c_str(), existing.st_mode & 07777);
    }
    std::filesystem::rename(temporary, m_path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    if (attributes) {
        WriteFatAttributes(m_path, *attributes);
    }
    return true;
}
