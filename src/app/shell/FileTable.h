#pragma once

#include "core/ChannelInfo.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// A row of the window's table of recordings, made from one play-list entry (a recording time
// slot of up to two channels), with the entry split into groups of continuous
// recording. The tool windows read it to know groups, times, sizes and locks.
// In memory only; the entry copy keeps every field but the paths.
struct FileTableRow {
    int64_t tStart = 0;
    int64_t tEnd = 0;
    int64_t tContStart = 0;
    int64_t tContEnd = 0;
    double dFraction = 0.0;
    int32_t nFirstRow = 0; // a group's first row (and the table's last) holds its own index; the others 0
    int32_t nGroup = 0;
    uint8_t byLock = 0;
    uint8_t byEntry = 0;
    double dDuration = 0.0;
    uint8_t byDamage = 0;
    uint8_t byResolution = 0;
    uint16_t wSizeMB = 0;
    uint8_t byRecKind = 0;
    uint32_t dwFrames = 0;
    uint8_t byFps = 0;
    _channel_info entry;

    bool IsLocked() const { return (byLock & 0x0A) != 0; }
    bool IsDamaged() const { return byDamage != 0; }
};

// One line of the recordings list: one group, described by its first row.
struct FileTableGroupLine {
    int32_t firstRow = 0;
    std::string id;         // "%03d" with " -Locked" / " -Damaged"
    int image = 0;          // 0 normal, 1 locked, 2 damaged
    std::string resolution; // "2CH", "HD", "VGA", ...
    std::string startTime;  // "%Y/%m/%d %H:%M:%S" local time
    std::string length;     // "%02d:%02d:%02d", "00:00:00" or empty
    std::string size;       // "%d MB", "1 MB" or empty
    double durationSeconds = 0.0;
    double sizeMiB = 0.0;
};

// The file table of an open source, built from the play list's entry heads.
struct FileTable {
    static constexpr size_t kMaxRows = 256;

    std::vector<FileTableRow> rows;
    std::vector<FileTableGroupLine> groups;
    bool cut = false; // the play list had more entries than the table holds

    bool Empty() const { return rows.empty(); }
    int LastRow() const { return static_cast<int>(rows.size()) - 1; }
    // The group's first row; -1 for a group outside the table.
    int FirstRowOfGroup(int group) const;
    int GroupOfRow(int row) const;
    bool HasRow(int row) const { return row >= 0 && row < static_cast<int>(rows.size()); }
};

// One entry as the play list hands it over: its 32-byte head and the entry.
struct FileTableSource {
    std::array<uint8_t, 32> head{};
    _channel_info entry;
};

// Builds the table: rows join the previous row's group unless the gap between
// them is over two seconds, the row is damaged, its recording kind differs, or
// its lock state differs. At most kMaxRows rows; entries without channel bits
// are passed over; a frame rate of 0 marks the row damaged.
FileTable BuildFileTable(const std::vector<FileTableSource>& entries);
// The group lines' ids again in the current language (their " -Locked" and
// " -Damaged" marks), for a language change.
void RelabelGroupLines(FileTable& table);

// The play list of the window's player, read through the player interface
// (KV_GetFirstEntry / KV_GetNextEntry). Runs on the wait dialog's worker.
std::vector<FileTableSource> ReadPlayListEntries(void* player);

// Local date and time as the recordings list shows it.
std::string FormatLocalTime(int64_t time, const char* format);
