#include "ListJobRecords.h"

#include "GroupJobPath.h"

#include <QString>
#include <algorithm>
#include <cstring>
#include <system_error>

namespace {

constexpr size_t kPathUnits = sizeof(GroupJobRecord::outputPath) / sizeof(char16_t);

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

// One step of a job's writing: a record's files of one channel (export) or its track (KML).
struct OutputStep {
    std::string prefix; // the record's path
    std::string ending; // "-CH1.avi", ".kml", ...
    bool expected = false;
};

struct FoundFile {
    std::string path;
    std::filesystem::file_time_type written;
};

// The files of a step written since the job started.
std::vector<FoundFile> FilesOfStep(const OutputStep& step, bool numbered,
                                   std::filesystem::file_time_type jobStart) {
    std::vector<FoundFile> found;
    const std::filesystem::path prefix(step.prefix);
    const std::string stem = prefix.filename().string();
    std::error_code error;
    std::filesystem::directory_iterator it(prefix.parent_path().empty() ? "." : prefix.parent_path(), error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        const bool matches =
            numbered
                ? name.size() > stem.size() + step.ending.size() && name.rfind(stem + "-", 0) == 0 &&
                      name.compare(name.size() - step.ending.size(), step.ending.size(), step.ending) == 0
                : name == stem + step.ending;
        std::error_code timeError;
        const auto written = std::filesystem::last_write_time(it->path(), timeError);
        if (matches && !timeError && written >= jobStart) {
            found.push_back({it->path().string(), written});
        }
    }
    return found;
}

} // namespace

std::string JobOutputPrefix(const std::string& folder, int64_t time, const char* prefix) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/') {
        path.push_back('/');
    }
    return path + FormatLocalTime(time, (std::string(prefix) + "%Y-%m-%d-%H-%M-%S").c_str());
}

bool SetJobRecordPath(GroupJobRecord& record, const std::string& path) {
    const std::u16string units = QString::fromStdString(path).toStdU16String();
    if (units.empty() || units.size() + 1 > kPathUnits) {
        return false;
    }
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

std::vector<std::string> UnfinishedJobOutputs(const FileTable& table,
                                              const std::vector<GroupJobRecord>& records, bool kml,
                                              bool ownContainer, std::filesystem::file_time_type jobStart) {
    // The order in which the job writes: every record's track, or channel 0
    // (named CH2) of every record and then channel 1.
    std::vector<OutputStep> steps;
    if (kml) {
        for (const GroupJobRecord& record : records) {
            steps.push_back({GroupJobOutputPath(record), ".kml", true});
        }
    } else {
        for (int channel = 0; channel < 2; ++channel) {
            const std::string ending =
                std::string("-CH") + (channel == 0 ? "2" : "1") + (ownContainer ? ".zeb" : ".avi");
            for (const GroupJobRecord& record : records) {
                OutputStep step{GroupJobOutputPath(record), ending, false};
                for (uint32_t j = 0; j < record.clipCount; ++j) {
                    const size_t row = size_t{record.firstEntryIndex} + j;
                    step.expected |= row < table.rows.size() &&
                                     table.rows[row].entry.HasChannel(static_cast<uint32_t>(channel));
                }
                steps.push_back(step);
            }
        }
    }
    size_t reached = steps.size();
    std::string newest;
    for (size_t i = 0; i < steps.size(); ++i) {
        std::vector<FoundFile> files = FilesOfStep(steps[i], !kml, jobStart);
        if (files.empty()) {
            continue;
        }
        reached = i;
        newest = std::max_element(files.begin(), files.end(), [](const FoundFile& a, const FoundFile& b) {
                     return a.written < b.written || (a.written == b.written && a.path < b.path);
                 })->path;
    }
    std::vector<std::string> unfinished;
    if (reached < steps.size()) {
        unfinished.push_back(newest);
    }
    for (size_t i = reached == steps.size() ? 0 : reached + 1; i < steps.size(); ++i) {
        if (steps[i].expected) {
            unfinished.push_back(steps[i].prefix + (kml ? "" : "-0") + steps[i].ending);
        }
    }
    return unfinished;
}
