#include "CUserData.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

struct Entry {
    uint32_t chunk;
    uint32_t offset;
    uint32_t length;
};

// Buffers of exactly the given sizes (so that ASan sees any read past them).
void Adopt(CUserData& data, const std::vector<Entry>& entries, size_t indexBytes, size_t dataBytes) {
    auto* index = new uint32_t[(indexBytes + 3) / 4];
    std::memcpy(index, entries.data(), std::min(indexBytes, entries.size() * sizeof(Entry)));
    auto* bytes = new uint8_t[dataBytes];
    for (size_t i = 0; i < dataBytes; ++i) {
        bytes[i] = static_cast<uint8_t>(i);
    }
    data.Adopt(index, static_cast<uint32_t>(indexBytes), bytes, static_cast<uint32_t>(dataBytes));
}

TEST(CUserData, BlocksOutsideTheDataAreRefused) {
    CUserData data;
    Adopt(data,
          {{0, 0, 10},             // fine
           {1, 10, 0},             // could not be read
           {2, 10, 12},            // one byte past the end
           {3, 21, 1},             // starts at the end
           {4, 0xFFFFFFF0u, 0x20}, // offset + length wraps
           {5, 12, 9}},            // the last byte of the data
          6 * sizeof(Entry), 21);
    ASSERT_EQ(data.GetCount(), 6);
    EXPECT_EQ(data.Block(0).size(), 10u);
    EXPECT_EQ(data.GetEntry(0)[9], 9);
    for (int refused : {1, 2, 3, 4}) {
        SCOPED_TRACE(refused);
        EXPECT_TRUE(data.Block(refused).empty());
        EXPECT_EQ(data.GetEntry(refused), nullptr);
    }
    ASSERT_EQ(data.Block(5).size(), 9u);
    EXPECT_EQ(data.Block(5).back(), 20);
    EXPECT_EQ(data.GetEntry(6), nullptr);
    EXPECT_EQ(data.GetEntry(-1), nullptr);
}

TEST(CUserData, APartEntryAtTheEndOfTheIndexIsNotRead) {
    CUserData data;
    Adopt(data, {{0, 0, 4}, {1, 4, 4}}, sizeof(Entry) + 7, 8);
    EXPECT_EQ(data.GetCount(), 1);
    EXPECT_TRUE(data.Block(1).empty());
}

TEST(CUserData, NothingLoadedAndTheDeviceTextSurvivesLoads) {
    CUserData data;
    EXPECT_EQ(data.GetCount(), 0);
    EXPECT_EQ(data.GetEntry(0), nullptr);
    data.SetDeviceText({u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H'});
    EXPECT_FALSE(data.Adopt(nullptr, 0, nullptr, 0));
    EXPECT_FALSE(data.Load(nullptr, 0)); // no player
    EXPECT_EQ(data.GetCount(), 0);
    EXPECT_EQ(data.DeviceText()[0], u'A');
    EXPECT_EQ(data.DeviceText()[8], 0);
    data.ClearText();
    EXPECT_EQ(data.DeviceText()[0], 0);
}

} // namespace
