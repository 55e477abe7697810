/*
 * Builds the records of a job from chosen groups or rows and adds up their playing time and file
 * count along the way. Numbers outside the table are skipped. The first output path that does not
 * fit ends the build with no records and that path in pathTooLong, while the totals keep what was
 * counted so far, so callers look at pathTooLong first.
 */
#include "ListJobRecords.h"

#include "GroupJobPath.h"

#include <QString>
#include <algorithm>

namespace {

constexpr size_t kPathUnits = sizeof(GroupJobRecord::outputPath) / sizeof(char16_t);

// SetTimes leaves tContEnd at 0 for a row without frames or frame rate; subtracting would give a
// large negative time.
double PlayingSeconds(const FileTableRow& row) {
    return row.tContEnd == 0 ? 0.0 : static_cast<double>(row.tContEnd - row.tContStart);
}

// Adds the record, or notes the path that does not fit and empties the table.
bool AddRecord(ListJobTable& out, GroupJobRecord record, const std::string& path) {
    if (!SetJobRecordPath(record, path)) {
        out.records.clear();
        out.pathTooLong = path;
        return false;
    }
    out.records.push_back(record);
    return true;
}

} // namespace

std::string JobOutputPrefix(const std::string& folder, int64_t time, const char* prefix) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/') {
        path.push_back('/');
    }
    // The prefix is part of the strftime format, so a '%' in it would be read as a conversion; the
    // folder is joined outside and may hold one.
    return path + FormatLocalTime(time, (std::string(prefix) + "%Y-%m-%d-%H-%M-%S").c_str());
}

bool SetJobRecordPath(GroupJobRecord& record, const std::string& path) {
    const std::u16string units = QString::fromStdString(path).toStdU16String();
    // Counts UTF-16 units, not characters, plus one for the terminating zero; an empty path is
    // refused as well.
    if (units.empty() || units.size() + 1 > kPathUnits) {
        return false;
    }
    // Clearing the whole field supplies the terminator and leaves nothing of a longer earlier
    // path.
    std::fill(std::begin(record.outputPath), std::end(record.outputPath), u'\0');
    std::copy(units.begin(), units.end(), record.outputPath);
    return true;
}

ListJobTable BuildGroupJobTable(const FileTable& table, const std::vector<int>& groups,
                                const std::string& folder) {
    ListJobTable out;
    for (const int group : groups) {
        const int first = table.FirstRowOfGroup(group);
        if (first < 0) {
            continue;
        }
        GroupJobRecord record{};
        record.firstEntryIndex = static_cast<uint32_t>(first);
        // A group's rows lie next to each other, so the first row of another group ends the count.
        for (size_t row = static_cast<size_t>(first);
             row < table.rows.size() && table.rows[row].nGroup == group; ++row) {
            ++record.clipCount;
            out.totalSeconds += PlayingSeconds(table.rows[row]);
        }
        const FileTableRow& head = table.rows[static_cast<size_t>(first)];
        record.lockMapIndex = head.byEntry;
        out.totalFiles += record.clipCount;
        if (!AddRecord(out, record, JobOutputPrefix(folder, head.tContStart, "G"))) {
            return out;
        }
    }
    return out;
}

ListJobTable BuildFileJobTable(const FileTable& table, const std::vector<int>& rows,
                               const std::string& folder, bool keepApart) {
    ListJobTable out;
    for (const int row : rows) {
        if (!table.HasRow(row)) {
            continue;
        }
        const FileTableRow& file = table.rows[static_cast<size_t>(row)];
        out.totalSeconds += PlayingSeconds(file);
        ++out.totalFiles;
        if (!keepApart && !out.records.empty()) {
            GroupJobRecord& previous = out.records.back();
            // Merges only a row that directly follows the previous record: rows 3, 4, 5, 9 give a
            // record at 3 with three clips and one at 9. A repeated or descending row starts its
            // own record, and a merged row adds no path.
            if (previous.firstEntryIndex + previous.clipCount == static_cast<uint32_t>(row)) {
                ++previous.clipCount;
                continue;
            }
        }
        GroupJobRecord record{};
        record.lockMapIndex = file.byEntry;
        record.gridRow = keepApart ? static_cast<uint32_t>(row) : 0;
        record.firstEntryIndex = static_cast<uint32_t>(row);
        record.clipCount = 1;
        if (!AddRecord(out, record, JobOutputPrefix(folder, file.tStart, "F"))) {
            return out;
        }
    }
    return out;
}
