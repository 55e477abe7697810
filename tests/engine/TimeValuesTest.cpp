/*
 * Tests the conversion between six-byte recorder dates and time values in seconds. The bytes hold
 * local time, with years counted from 2000, so each test fixes the time zone through
 * ScopedTimeZone before it converts.
 */
#include "core/TimeValues.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <time.h>

namespace {

// Runs a test body in a chosen time zone and restores the old one afterwards.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ"); old != nullptr) {
            // Copied into a string because the pointer from getenv may no longer be valid after
            // setenv. The flag tells an unset variable from an empty one.
            m_old = old;
            m_hadOld = true;
        }
        setenv("TZ", zone, 1);
        // Makes the C library take up the new TZ value at once.
        tzset();
    }
    ~ScopedTimeZone() {
        if (m_hadOld) {
            setenv("TZ", m_old.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::string m_old;
    bool m_hadOld = false;
};

} // namespace

TEST(DateBytes, ConvertsRecorderTimeAsLocalTime) {
    ScopedTimeZone utc("UTC0");
    EXPECT_EQ(DateBytesToTime(DateBytes{24, 2, 29, 23, 59, 59}), 1709251199); // 2024-02-29 23:59:59
    // Month 13 is January of the next year, as mktime normalises it.
    EXPECT_EQ(DateBytesToTime(DateBytes{23, 13, 1, 0, 0, 0}), DateBytesToTime(DateBytes{24, 1, 1, 0, 0, 0}));

    // The same card read in another zone gives other time values.
    ScopedTimeZone tokyo("JST-9");
    EXPECT_EQ(DateBytesToTime(DateBytes{24, 2, 29, 23, 59, 59}), 1709251199 - 9 * 3600);
}

TEST(DateBytes, ReadsSixRawBytesAndConvertsBack) {
    ScopedTimeZone utc("UTC0");
    // The outer bytes do not belong to the date: reading from the wrong offset would bring 0xAA or
    // 0xBB into the result.
    const uint8_t record[] = {0xAA, 25, 12, 31, 23, 59, 58, 0xBB};
    const DateBytes date = DateBytes::From(record + 1);
    const int64_t time = DateBytesToTime(date);

    DateBytes back;
    ASSERT_TRUE(TimeToDateBytes(time, back));
    EXPECT_EQ((std::array<int, 6>{back.year, back.month, back.day, back.hour, back.minute, back.second}),
              (std::array<int, 6>{25, 12, 31, 23, 59, 58}));
}

TEST(DateBytes, TimeOutsideTheRecorderYearsIsRefused) {
    ScopedTimeZone utc("UTC0");
    DateBytes date{1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(TimeToDateBytes(946684799, date)); // 1999-12-31 23:59:59
    // A refusal also clears the fields, which is why the date starts with non-zero values.
    EXPECT_EQ(date.year + date.month + date.day + date.hour + date.minute + date.second, 0);
    EXPECT_TRUE(TimeToDateBytes(946684800, date)); // 2000-01-01
    // Year 0 is a valid result, 2000, so only the return value tells success from refusal.
    EXPECT_EQ(date.year, 0);
    EXPECT_EQ(date.month, 1);
}
