/*
 * Checks ResolutionCode against a table of video sizes, in which 720-wide pictures share a code at
 * full and half height, and 1280 x 1024 and 0 x 0 give 0.
 */
#include "RecorderRecords.h"

#include <gtest/gtest.h>

TEST(RecorderRecords, ResolutionCodesFollowTheVideoSize) {
    struct Case {
        uint32_t width, height;
        uint8_t code;
    };
    const Case cases[] = {{1280, 720, 1}, {640, 480, 2},   {720, 480, 3},  {720, 240, 3},
                          {720, 576, 4},  {720, 288, 4},   {1280, 480, 5}, {640, 390, 6},
                          {640, 360, 6},  {1280, 1024, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(ResolutionCode(c.width, c.height), c.code) << c.width << "x" << c.height;
    }
}
