/*
 * Builds the file names of snapshots and the time texts used in names and captions. A path given
 * by the caller gets a channel mark and, if needed, the suffix; a folder gets a name made from the
 * frame's time. Only SnapshotFolderNamer has state: it remembers the last time and a counter to
 * tell snapshots of the same second apart.
 */
#include "video/SnapshotNames.h"

#include <QString>
#include <cctype>
#include <ctime>

namespace {

constexpr const char* kSuffix = ".jpg";
// Must stay the length of kSuffix, as the comparison and the cut both count on it.
constexpr size_t kSuffixLength = 4;
constexpr int kShownNameLength = 34;

const char* ChannelMark(int32_t requestCode) {
    switch (requestCode) {
    case kSnapshotChannel0:
        return "-ch2";
    case kSnapshotChannel1:
        return "-ch1";
    default:
        return "";
    }
}

// Whether the file name (after the last '/') ends in ".jpg", in any case, and
// has something before it.
bool HasJpegSuffix(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // The extra one asks for a character before the suffix: "/a/.jpg" fails and later becomes
    // "/a/.jpg.jpg".
    if (path.size() < nameStart + kSuffixLength + 1) {
        return false;
    }
    const size_t at = path.size() - kSuffixLength;
    for (size_t i = 0; i < kSuffixLength; ++i) {
        // The cast is needed because tolower is undefined for negative char values, which UTF-8
        // bytes can be.
        if (std::tolower(static_cast<unsigned char>(path[at + i])) != kSuffix[i]) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string SnapshotFilePath(const std::string& path, int32_t requestCode) {
    const char* mark = ChannelMark(requestCode);
    if (HasJpegSuffix(path)) {
        // The suffix keeps its case: "shot.JPG" with the mark "-ch1" becomes "shot-ch1.JPG".
        const size_t at = path.size() - kSuffixLength;
        return path.substr(0, at) + mark + path.substr(at);
    }
    return path + mark + kSuffix;
}

std::string SnapshotFolderNamer::Next(const std::string& folder, int64_t frameTime, bool paused) {
    const std::string stamp = LocalTimeText(frameTime, "%Y%m%d-%H-%M-%S");
    // Three snapshots of one second while playing end in the plain stamp, "-1" and "-2". A paused
    // one takes the plain stamp and restarts the counter. The folder is joined as it is, so it
    // must bring its own closing separator.
    if (m_haveLast && frameTime == m_lastTime && !paused) {
        ++m_counter;
        return folder + stamp + "-" + std::to_string(m_counter) + kSuffix;
    }
    m_counter = 0;
    m_lastTime = frameTime;
    m_haveLast = true;
    return folder + stamp + kSuffix;
}

std::string ShortenedSnapshotName(const std::string& utf8Name) {
    const QString name = QString::fromStdString(utf8Name);
    if (name.size() <= kShownNameLength) {
        return utf8Name;
    }
    // The end of the name is kept: 40 characters become two dots and the last 34. QString counts
    // UTF-16 units, not bytes.
    return (QStringLiteral("..") + name.right(kShownNameLength)).toStdString();
}

std::string LocalTimeText(int64_t seconds, const char* format) {
    const time_t value = static_cast<time_t>(seconds);
    struct tm local {};
    char text[64] = {};
    if (localtime_r(&value, &local) == nullptr) {
        return std::string();
    }
    // The callers pass their own fixed formats.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const size_t length = std::strftime(text, sizeof text, format, &local);
#pragma GCC diagnostic pop
    // strftime returns 0 when the text does not fit the buffer, so that case gives an empty
    // string, like a failed time conversion.
    return std::string(text, length);
}
