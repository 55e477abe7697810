#pragma once

#include "ExportFileFactory.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class FileIOInstance;
class KVCtrl;

// One clip of the card-job worker's clip list, as the export by time reads it.
struct TimeRangeClip {
    uint64_t address = 0;  // device byte of the clip's first sector
    uint8_t frameRate = 0; // byte 13 of its table entry
};

// How the export by time reaches the card: the worker's own device.
class TimeRangeCard {
public:
    virtual ~TimeRangeCard() = default;
    // The clip as a read-only file, valid until the next call; null when the
    // device is gone.
    virtual FileIOInstance* ClipFile(uint64_t address) = 0;
    // Appends block 'g', 'r' or 'q' of the clip, frame stamps raised by `shift`;
    // the buffer's new size.
    virtual uint32_t ReadCardDataBlock(uint64_t address, std::vector<uint8_t>& buffer, char kind,
                                       uint16_t shift) = 0;
    virtual int32_t ReadGSensorHeader(uint64_t address, uint8_t header[7]) = 0;
};

// The time job's five stored values: seconds to skip (values 1 and 2, low and
// high half of a signed 64-bit count), seconds to copy (3 and 4), clip-list
// entries to pass over first (5).
struct TimeRange {
    int64_t skipSeconds = 0;
    int64_t lengthSeconds = 0;
    uint32_t clipsToPass = 0;
    static TimeRange FromJobValues(const std::array<uint32_t, 5>& values);
};

struct TimeRangeSetup {
    KVCtrl* engine = nullptr; // receives WM_JOB_PROGRESS and WM_JOB_DONE
    std::string pathPrefix;   // files "<prefix>-<n>.avi", n from 0
    TimeRange range;
    std::function<bool()> stopRequested; // polled before each clip
    std::function<void()> jobEnded;      // called just before WM_JOB_DONE
    ExportFileFactory fileFactory;
    uint64_t fileDataLimit = 1879048192; // movie data after which a file is finished (1792 MiB)
};

// Copies a stretch of the card's clips into AVI files: the sound chunks count
// the seconds (one each); the first `skipSeconds` are passed over, then
// `lengthSeconds` are copied, video as it is and sound decoded to 16-bit PCM
// with its user data, with the clips' GPS and acceleration data. WM_JOB_PROGRESS
// after each sound chunk, WM_JOB_DONE at the end. False when nothing could be
// read, a file could not be opened or completed, or a write failed (the file
// being written is then removed).
bool ExportTimeRange(const TimeRangeSetup& setup, TimeRangeCard& card,
                     const std::vector<TimeRangeClip>& clips);
