/*
 * Converts recorder dates to seconds and back through the C library's local calendar, and passes
 * tick and sleep requests on to the engine's time source.
 */
#include "core/TimeValues.h"

#include "core/EngineTimeSource.h"

int64_t MakeTime(std::tm& fields) {
    return static_cast<int64_t>(std::mktime(&fields));
}

bool LocalTimeOf(int64_t time, std::tm& fields) {
    const std::time_t value = static_cast<std::time_t>(time);
    return localtime_r(&value, &fields) != nullptr;
}

int64_t DateBytesToTime(const DateBytes& date) {
    std::tm fields{};
    // The byte counts years from 2000 and tm_year from 1900, so 24 becomes 124.
    fields.tm_year = date.year + 2000 - 1900;
    fields.tm_mon = date.month - 1;
    fields.tm_mday = date.day;
    fields.tm_hour = date.hour;
    fields.tm_min = date.minute;
    fields.tm_sec = date.second;
    fields.tm_isdst = -1; // let the library decide on daylight saving
    return MakeTime(fields);
}

bool TimeToDateBytes(int64_t time, DateBytes& date) {
    date = DateBytes{};
    std::tm fields{};
    if (!LocalTimeOf(time, fields)) {
        return false;
    }
    const int year = fields.tm_year + 1900 - 2000;
    // Checked before the cast to a byte, because 1999 gives -1, which would wrap to 255 and read
    // as 2255.
    if (year < 0 || year > 255) {
        return false;
    }
    date.year = static_cast<uint8_t>(year);
    date.month = static_cast<uint8_t>(fields.tm_mon + 1);
    date.day = static_cast<uint8_t>(fields.tm_mday);
    date.hour = static_cast<uint8_t>(fields.tm_hour);
    date.minute = static_cast<uint8_t>(fields.tm_min);
    date.second = static_cast<uint8_t>(fields.tm_sec);
    return true;
}

int64_t GetTickCountMs() {
    return EngineTimeSource().NowMs();
}

int64_t GetTickCountNs() {
    // The nanosecond value still moves in steps of a whole millisecond.
    return GetTickCountMs() * 1'000'000;
}

void EngineSleep(int64_t ms) {
    EngineTimeSource().SleepMs(ms);
}
