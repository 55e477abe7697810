#include "ProfileFile.h"

#include "FatAttributes.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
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

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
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
    for (const std::string& line : ReadLines(m_path)) {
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
    std::vector<std::string> lines = ReadLines(m_path);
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
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines) {
            out << line << "\r\n";
        }
        out.flush();
        if (!out) {
            std::filesystem::remove(temporary, error);
            return false;
        }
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
