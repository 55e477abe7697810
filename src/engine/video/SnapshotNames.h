#pragma once

#include <cstdint>
#include <string>

// Snapshot request codes that a video output hands to the engine with a picture.
enum SnapshotRequest : int32_t {
    kSnapshotNone = 0,
    kSnapshotOnlyChannel = 1, // the one channel on screen
    kSnapshotChannel0 = 2,    // channel 0 while both are shown: "-ch2"
    kSnapshotChannel1 = 3,    // channel 1 while both are shown: "-ch1"
};

// File mode: the stored path, with "-ch2" / "-ch1" put before its ".jpg" suffix
// for the codes of both channels shown; a path without that suffix gets ".jpg"
// (after the channel mark). Only the file name's suffix counts, never text in
// a folder name.
std::string SnapshotFilePath(const std::string& path, int32_t requestCode);

// Folder mode: "<folder><stamp>.jpg", and "<folder><stamp>-<n>.jpg" for the n-th
// further snapshot of frames of the same second. The stamp is the frame's time in
// local time, formatted with "%Y%m%d-%H-%M-%S".
class SnapshotFolderNamer {
public:
    // While paused a repeated snapshot of the same second takes the same name.
    std::string Next(const std::string& folder, int64_t frameTime, bool paused);

private:
    bool m_haveLast = false;
    int64_t m_lastTime = 0;
    int32_t m_counter = 0;
};

// The saved name as the on-screen message shows it: at most 34 characters, a
// longer one as ".." and its last 34.
std::string ShortenedSnapshotName(const std::string& utf8Name);

// The frame's wall-clock time (seconds since 1970) as local time; empty when it
// cannot be shown.
std::string LocalTimeText(int64_t seconds, const char* format);
