#pragma once

#include "FileTable.h"
#include "GroupJobRecord.h"

#include <cstdint>
#include <string>
#include <vector>

// The job table of a list job: records over groups (the main window's ticked
// groups) or over single files (the list-operation dialog), built from the
// file table as plain data.
struct ListJobTable {
    std::vector<GroupJobRecord> records;
    double totalSeconds = 0.0; // playing time of the chosen rows
    uint32_t totalFiles = 0;   // rows handed to the job
    std::string pathTooLong;   // an output path that does not fit a record; no records then
};

// The output path prefix: the folder ('/' added when it lacks one) and the time
// in local time after `prefix` ("G" for groups, "F" for files).
std::string JobOutputPrefix(const std::string& folder, int64_t time, const char* prefix);
// Puts the path into the record; false, with the record untouched, when it does
// not fit in its 254 units with the terminating zero. A path is never cut.
bool SetJobRecordPath(GroupJobRecord& record, const std::string& path);

// One record per group, in the order given: the group's first row, its row
// count, the first row's lock-map entry, and "G<time>" of the group's start.
ListJobTable BuildGroupJobTable(const FileTable& table, const std::vector<int>& groups,
                                const std::string& folder);

// One record per chosen row (file-table rows in list order), "F<time>" of the
// row's start; consecutive rows merge into one record unless `keepApart`
// (repair, where every record also names its row).
ListJobTable BuildFileJobTable(const FileTable& table, const std::vector<int>& rows,
                               const std::string& folder, bool keepApart);
