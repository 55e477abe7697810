/*
 * Turns the play list's entry heads into table rows, chains continuous rows into groups and gives
 * each group one display line. BuildFileTable goes through the entries once and compares a row
 * only with the one before it, so the order of the entries decides the grouping. The group totals
 * need a second pass, after the rows have their end times. ReadPlayListEntries supplies the input,
 * and RelabelGroupLines later redoes only the ids and images.
 */
#include "FileTable.h"

#include "KVPlayerInterface.h"
#include "LangString.h"
#include "core/TimeValues.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

constexpr uint32_t kLockedSuffix = 174;
constexpr uint32_t kDamagedSuffix = 175;

// Low byte first, whatever the host's byte order: 0x34, 0x12 gives 0x1234. The caller keeps at + 1
// below 32.
uint16_t HeadU16(const std::array<uint8_t, 32>& head, size_t at) {
    return static_cast<uint16_t>(head[at] | (head[at + 1] << 8));
}

uint32_t HeadU32(const std::array<uint8_t, 32>& head, size_t at) {
    return static_cast<uint32_t>(head[at]) | (static_cast<uint32_t>(head[at + 1]) << 8) |
           (static_cast<uint32_t>(head[at + 2]) << 16) | (static_cast<uint32_t>(head[at + 3]) << 24);
}

// The row's own fields from its head; the group fields are set by the builder.
FileTableRow RowFromHead(const FileTableSource& source) {
    const auto& head = source.head;
    FileTableRow row;
    row.entry = source.entry;
    row.entry.file[0].path.clear();
    row.entry.file[1].path.clear();
    const size_t at = KVFileInfo::kHeadStart;
    DateBytes date{head[at], head[at + 1], head[at + 2], head[at + 3], head[at + 4], head[at + 5]};
    row.tStart = DateBytesToTime(date);
    row.byLock = head[KVFileInfo::kHeadLockFlags];
    row.byEntry = head[KVFileInfo::kHeadEntryIndex];
    row.byResolution = head[KVFileInfo::kHeadResolution];
    row.wSizeMB = HeadU16(head, KVFileInfo::kHeadSizeMiB);
    row.byRecKind = head[24];
    row.dwFrames = HeadU32(head, KVFileInfo::kHeadFrameCount);
    row.byFps = head[KVFileInfo::kHeadFrameRate];
    // Only the heads of channels the entry has are read; a flag in either one marks the whole row.
    uint8_t damage = 0;
    for (uint32_t channel = 0; channel < 2; ++channel) {
        if (source.entry.HasChannel(channel)) {
            damage |= source.entry.file[channel].head[KVFileInfo::kHeadNoFrames];
        }
    }
    row.byDamage = damage != 0 ? 1 : 0;
    // The part of a second that whole-second times drop: 910 frames at 30 per second last 30.33 s,
    // so 0.33 is kept for the grouping.
    if (row.dwFrames != 0 && row.byFps != 0) {
        const double exact = static_cast<double>(row.dwFrames) / row.byFps;
        row.dFraction = exact - std::floor(exact);
    }
    // Without a frame rate the length cannot be known: shown as damaged rather than divided by.
    if (row.byFps == 0 && row.dwFrames != 0) {
        row.byDamage = 1;
    }
    return row;
}

int64_t WholeSeconds(const FileTableRow& row) {
    return row.byFps == 0 ? 0 : static_cast<int64_t>(row.dwFrames / row.byFps);
}

// tStart and tEnd follow the recorded clock, tContStart and tContEnd a running time along the
// group, and the two may drift apart. An end of 0 means the row has no length; PlayingSeconds in
// the job tables relies on that.
void SetTimes(FileTableRow& row, int64_t contStart) {
    row.tContStart = contStart;
    if (row.dwFrames == 0 || row.byFps == 0) {
        row.tEnd = 0;
        row.tContEnd = 0;
        return;
    }
    row.tEnd = row.tStart + WholeSeconds(row);
    row.tContEnd = row.tContStart + WholeSeconds(row);
}

// k makes up for the fraction cut from the previous end. A previous row from 100 with 910 frames
// at 30 per second has tEnd 130 and k 1: a start at 133 leaves a gap of 2 and joins, 134 leaves 3
// and splits. Overlapping rows have a negative gap and join. After a row whose tEnd is 0 the gap
// is the whole start time, so the next row splits too.
bool StartsNewGroup(const FileTableRow& previous, const FileTableRow& row) {
    const int64_t k = previous.dFraction > 0.0 ? 1 : 0;
    const int64_t gap = row.tStart - previous.tEnd - k;
    return gap > 2 || row.IsDamaged() || row.byRecKind != previous.byRecKind ||
           row.IsLocked() != previous.IsLocked();
}

// Two channels win over the resolution code, which counts for single-channel rows only; an unknown
// code gives an empty text.
std::string ResolutionText(const FileTableRow& row) {
    if ((row.entry.mask & (kChannelMaskMain | kChannelMaskSub)) == (kChannelMaskMain | kChannelMaskSub)) {
        return "2CH";
    }
    switch (row.byResolution) {
    case 1:
        return "HD";
    case 2:
        return "VGA";
    case 3:
        return "NTSC";
    case 4:
        return "PAL";
    case 5:
        return "2CH";
    case 6:
        return "SD";
    default:
        return "";
    }
}

// Locked is tested first, so a row that is both locked and damaged shows as locked, with image 1.
void SetGroupLineId(FileTableGroupLine& line, const FileTableRow& row, int counter) {
    char number[16];
    std::snprintf(number, sizeof number, "%03d", counter);
    line.id = number;
    line.image = 0;
    if (row.IsLocked()) {
        line.id += LoadLangString(kLockedSuffix);
        line.image = 1;
    } else if (row.IsDamaged()) {
        line.id += LoadLangString(kDamagedSuffix);
        line.image = 2;
    }
}

// The row must have its times already, since the line shows tContStart; for a group's first row
// that equals tStart.
FileTableGroupLine GroupLine(const FileTableRow& row, int rowIndex, int counter) {
    FileTableGroupLine line;
    line.firstRow = rowIndex;
    SetGroupLineId(line, row, counter);
    line.resolution = ResolutionText(row);
    line.startTime = FormatLocalTime(row.tContStart, "%Y/%m/%d %H:%M:%S");
    return line;
}

// Needs the final nGroup and tEnd of each row. The group's duration is a span, overwritten row by
// row, while the size is a sum: rows 100 to 130 and 132 to 162 give dDuration 30 each but a group
// duration of 62, shown as "00:01:02". The pause between rows is thus included.
void ComputeGroupTotals(FileTable& table) {
    for (size_t g = 0; g < table.groups.size(); ++g) {
        int64_t firstStart = 0;
        double duration = 0.0;
        double size = 0.0;
        for (FileTableRow& row : table.rows) {
            if (row.nGroup != static_cast<int32_t>(g)) {
                continue;
            }
            // A start of 0 counts as not known, so the span begins at the group's first row with a
            // real start.
            if (firstStart == 0 && row.tStart != 0) {
                firstStart = row.tStart;
            }
            row.dDuration = static_cast<double>(row.tEnd - row.tStart);
            duration = static_cast<double>(row.tEnd - firstStart);
            size += row.wSizeMB;
        }
        FileTableGroupLine& line = table.groups[g];
        line.durationSeconds = duration;
        line.sizeMiB = size;
        // A zero span gets fixed texts. A negative one, which comes from a last row with tEnd 0,
        // leaves length and size empty.
        if (duration > 0) {
            const auto total = static_cast<int64_t>(duration);
            char text[32];
            std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(total / 3600),
                          static_cast<int>((total % 3600) / 60), static_cast<int>(total % 60));
            line.length = text;
            line.size = std::to_string(static_cast<int64_t>(size)) + " MB";
        } else if (duration == 0) {
            line.length = "00:00:00";
            line.size = "1 MB";
        }
    }
}

} // namespace

int FileTable::FirstRowOfGroup(int group) const {
    return group >= 0 && group < static_cast<int>(groups.size()) ? groups[static_cast<size_t>(group)].firstRow
                                                                 : -1;
}

int FileTable::GroupOfRow(int row) const {
    return HasRow(row) ? rows[static_cast<size_t>(row)].nGroup : -1;
}

FileTable BuildFileTable(const std::vector<FileTableSource>& entries) {
    FileTable table;
    int group = 0;
    for (const FileTableSource& source : entries) {
        if ((source.entry.mask & (kChannelMaskMain | kChannelMaskSub)) == 0) {
            continue;
        }
        // Tested only when another usable entry turns up, so exactly kMaxRows rows do not count as
        // cut.
        if (table.rows.size() == FileTable::kMaxRows) {
            table.cut = true;
            break;
        }
        FileTableRow row = RowFromHead(source);
        const int index = static_cast<int>(table.rows.size());
        bool begins = table.rows.empty();
        if (!begins) {
            // Refers into table.rows, so it may be used only before the push_back below, which can
            // move the rows.
            const FileTableRow& previous = table.rows.back();
            begins = StartsNewGroup(previous, row);
            if (!begins) {
                // The running time goes on where the previous row ended, one second later when
                // this row's fraction is at least 0.1. After a tContEnd of 130, a row of 910
                // frames at 30 per second runs from 131 to 161.
                SetTimes(row, previous.tContEnd + (row.dFraction >= 0.1 ? 1 : 0));
                row.nFirstRow = 0;
                row.nGroup = group;
            } else {
                ++group;
            }
        }
        // The times are set before GroupLine reads them. Groups count from 0 in the table but from
        // 1 in the shown id.
        if (begins) {
            SetTimes(row, row.tStart);
            row.nFirstRow = index;
            row.nGroup = group;
            table.rows.push_back(row);
            table.groups.push_back(GroupLine(table.rows.back(), index, group + 1));
            continue;
        }
        table.rows.push_back(row);
    }
    if (!table.rows.empty()) {
        table.rows.back().nFirstRow = table.LastRow();
    }
    ComputeGroupTotals(table);
    return table;
}

// Uses the same number and row as the build did, so only the language can change the text.
void RelabelGroupLines(FileTable& table) {
    for (size_t g = 0; g < table.groups.size(); ++g) {
        FileTableGroupLine& line = table.groups[g];
        if (table.HasRow(line.firstRow)) {
            SetGroupLineId(line, table.rows[static_cast<size_t>(line.firstRow)], static_cast<int>(g) + 1);
        }
    }
}

// Each head and entry is copied before the next is fetched, and a null for either ends the walk. A
// head must have 32 readable bytes.
std::vector<FileTableSource> ReadPlayListEntries(void* player) {
    std::vector<FileTableSource> entries;
    auto* handle = static_cast<KVPlayerHandle>(player);
    const _channel_info* entry = nullptr;
    const uint8_t* head = KV_GetFirstEntry(handle, &entry);
    while (head != nullptr && entry != nullptr) {
        FileTableSource source;
        std::copy(head, head + 32, source.head.begin());
        source.entry = *entry;
        entries.push_back(std::move(source));
        head = KV_GetNextEntry(handle, 0, &entry);
    }
    return entries;
}

// Gives an empty string when the time cannot be converted or the result does not fit in 64 bytes
// with its terminator: strftime then returns 0, and nothing of the buffer is used.
std::string FormatLocalTime(int64_t time, const char* format) {
    const auto seconds = static_cast<time_t>(time);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr) {
        return {};
    }
    char text[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const size_t length = std::strftime(text, sizeof text, format, &local);
#pragma GCC diagnostic pop
    return std::string(text, length);
}
