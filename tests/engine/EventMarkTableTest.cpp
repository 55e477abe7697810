/*
 * Checks a table of timed marks that are added in order and taken back one per call once the
 * playing time reaches them. It has a fixed number of slots, and adding to a full table drops the
 * oldest mark.
 */
#include "core/EventMarkTable.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(EventMarkTable, AMarkIsTakenOnceItsTimeHasComeOnePerCall) {
    EventMarkTable table;
    const uint8_t first[] = {1, 2, 3};
    const uint8_t second[] = {4};
    table.Add(1000, first, sizeof first);
    table.Add(1001, second, sizeof second);
    uint8_t slot = 99;
    EXPECT_EQ(table.TakeDue(999, &slot), nullptr);
    const EventMarkTable::Mark* mark = table.TakeDue(5000, &slot);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(mark->userData, (std::vector<uint8_t>{1, 2, 3}));
    // Both marks were due at 5000, but the earlier call returned only the first.
    mark = table.TakeDue(5000, &slot);
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(slot, 1);
    EXPECT_EQ(mark->timeMs, 1001);
    EXPECT_TRUE(table.Empty());
}

TEST(EventMarkTable, AFullTableDropsItsOldestMarkAndNeverLooksEmpty) {
    EventMarkTable table;
    const uint8_t byte = 7;
    for (int64_t i = 0; i < 300; ++i) {
        table.Add(i, &byte, 1);
    }
    // One slot stays unused, so a full table can be told from an empty one.
    EXPECT_EQ(table.Pending(), EventMarkTable::kSlots - 1);
    const EventMarkTable::Mark* oldest = table.TakeDue(1'000'000, nullptr);
    ASSERT_NE(oldest, nullptr);
    // Marks 0 to 44 were dropped, leaving 255 from 45 to 299.
    EXPECT_EQ(oldest->timeMs, 300 - 255);
    table.Clear();
    EXPECT_TRUE(table.Empty());
    EXPECT_EQ(table.TakeDue(1'000'000, nullptr), nullptr);
}

} // namespace
