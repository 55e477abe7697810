/*
 * Checks how the recorder's settings sector is read and changed. Device options, time zone and
 * password each have to touch their own bytes and leave the rest alone, and a foreign, undersized
 * or damaged card has to be refused without a write. Most tests format a card in memory, work on
 * it through CDiskSystem, then compare raw sector bytes and the device's write count. The digest
 * and UTC offset helpers are tested on their own first. Tests that watch or deny device opens wrap
 * the card's opener in a lambda and give it to another CDiskSystem.
 */
#include "CDiskSystem.h"
#include "CardLayout.h"
#include "Cmd5Capi.h"
#include "MemoryCardDevice.h"
#include "UtcOffset.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A card freshly formatted into the recorder's layout, in memory.
struct FormattedCard {
    // memory has to stay declared before tools: members are built in declaration order, and tools
    // takes its opener from memory. The default size is one sector above 0x400000, a size that a
    // later test expects to be refused.
    explicit FormattedCard(uint64_t sectors = 0x400001) : memory(sectors * 512), tools(memory.Opener()) {
        tools.SetProgramPath("/nonexistent");
        const std::vector<uint8_t> head = card::BuildCardHeadImage();
        int error = 0;
        // A constructor cannot use the ASSERT macros, which return from the function, so the
        // outcome is kept for each test to assert before it relies on the sector.
        formatted = tools.FormatCard("card", head.data(), head.size(), nullptr, nullptr, &error);
        card::KvfsLayout layout;
        // The sector's address is worked out from the same sector count as the card, so the tests
        // can look at raw device bytes instead of asking the code they check.
        card::ComputeKvfsLayout(sectors, layout);
        settings = layout.RootClusterAddress() + card::kSettingsOffset;
    }
    std::vector<uint8_t> Settings() const { return memory.Bytes(settings, 512); }
    // Returns all 32 bytes, so a cleared password equals 32 zero characters, not an empty string.
    std::string Password() const {
        const std::vector<uint8_t> s = Settings();
        return std::string(s.begin(), s.begin() + 32);
    }

    MemoryCard memory;
    CDiskSystem tools;
    bool formatted = false;
    uint64_t settings = 0;
};

} // namespace

TEST(Cmd5Capi, DigestsAsLowerCaseHex) {
    Cmd5Capi md5;
    EXPECT_TRUE(md5.Result().empty());
    EXPECT_EQ(md5.Digest(u""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(md5.Digest(u"secret"), "5eb65d433a752f20d1da4eb86c784c8a");
    EXPECT_TRUE(md5.IsDigest());
    EXPECT_EQ(md5.DigestUtf8("secret"), "5eb65d433a752f20d1da4eb86c784c8a");
    // Characters below 256 are one byte each, whatever their encoding in memory.
    EXPECT_EQ(md5.Digest(u"\u00e9t\u00e9"), "70b06e3087350c8c4fc3f13e741879f3");
    // The two UTF-8 bytes of U+00E9 become the single byte 0xE9 before hashing, which is why this
    // matches the digest of the UTF-16 text above.
    EXPECT_EQ(md5.DigestUtf8("\xc3\xa9t\xc3\xa9"), "70b06e3087350c8c4fc3f13e741879f3");
    // The UTF-16LE form takes the first n bytes: "a" then a zero byte.
    EXPECT_EQ(md5.DigestBuffer(u"ab"), "4144e195f46de78a3623da7364d04f11");
    // No single byte: an error text that never equals a digest.
    md5.Digest(u"\u20ac");
    EXPECT_FALSE(md5.IsDigest());
    md5.DigestUtf8("\xe2\x82\xac");
    EXPECT_FALSE(md5.IsDigest());
}

TEST(UtcOffset, WholeHoursTowardZero) {
    const char* saved = std::getenv("TZ");
    // The value is copied because setenv may invalidate the pointer from getenv. After the loop,
    // saved only tells whether TZ was set at all.
    const std::string before = saved != nullptr ? saved : "";
    // POSIX TZ strings count hours west of Greenwich, so IST-5:30 means UTC+5:30 and gives 5,
    // while NST3:30 means UTC-3:30 and gives -3, where rounding down would give -4.
    struct Case {
        const char* tz;
        int hours;
    } cases[] = {{"UTC0", 0}, {"IST-5:30", 5}, {"NST3:30", -3}, {"JST-9", 9}, {"EST5", -5}};
    for (const Case& c : cases) {
        ::setenv("TZ", c.tz, 1);
        ::tzset();
        EXPECT_EQ(GetUtcOffsetHours(), c.hours) << c.tz;
    }
    // TZ belongs to the whole process, so later tests need it put back, or removed if it was not
    // set.
    if (saved != nullptr) {
        ::setenv("TZ", before.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

TEST(CardSettings, DeviceOptionsSetTheirBytesOnly) {
    FormattedCard card;
    ASSERT_TRUE(card.formatted);
    const std::vector<uint8_t> before = card.Settings();
    EXPECT_EQ(card.tools.WriteDeviceOptions("card", 1, 0, 0, 2, 7, 8, 9), 0);
    const std::vector<uint8_t> after = card.Settings();
    // Byte 39 holds the opposite of the first option: 0 after this call with 1, and 1 after the
    // later call with 0.
    EXPECT_EQ(after[39], 0);
    // Bytes 40 and 41 belong to the time zone, so the options must leave them alone although they
    // are written on both sides of them.
    EXPECT_EQ(after[40], before[40]);
    EXPECT_EQ(after[41], before[41]);
    // Bytes 42 to 44 hold 0 or 1 rather than the numbers passed: the fourth option, 2, appears
    // nowhere. Bytes 45 to 47 take the last three options unchanged.
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + 42, after.begin() + 49),
              (std::vector<uint8_t>{0, 1, 1, 7, 8, 9, 'U'}));
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + 32, after.begin() + 39), std::vector<uint8_t>(7, 0));
    // The larger values 3 and 4 end up as plain flags too: bytes 42 to 44 turn from 0, 1, 1 into
    // 1, 0, 0.
    EXPECT_EQ(card.tools.WriteDeviceOptions("card", 0, 3, 4, 0, 0, 0, 0), 0);
    EXPECT_EQ(card.Settings()[39], 1);
    EXPECT_EQ(card.Settings()[42], 1);
    EXPECT_EQ(card.Settings()[43], 0);
    EXPECT_EQ(card.Settings()[44], 0);
}

TEST(CardSettings, TimeZoneIsWrittenOnlyWhenItChanges) {
    FormattedCard card;
    ASSERT_TRUE(card.formatted);
    // The zone is stored and returned as one unsigned byte, so -5 becomes 256 - 5 = 251, while 9
    // stays 9.
    EXPECT_EQ(card.tools.SetTimeZone("card", -5), 251);
    EXPECT_EQ(card.Settings()[40], 'U');
    EXPECT_EQ(card.Settings()[41], 251);
    const int writes = card.memory.writes;
    EXPECT_EQ(card.tools.SetTimeZone("card", -5), 251);
    EXPECT_EQ(card.memory.writes, writes);
    EXPECT_EQ(card.tools.SetTimeZone("card", 9), 9);
    EXPECT_EQ(card.Settings()[41], 9);
}

TEST(CardSettings, PasswordSetCheckAndClear) {
    FormattedCard card;
    ASSERT_TRUE(card.formatted);
    // No password: any password opens the card.
    EXPECT_EQ(card.tools.CheckPassword("card", ""), 0);
    EXPECT_EQ(card.tools.CheckPassword("card", "anything"), 0);

    // An empty old password is accepted while none is stored. The card then holds the 32 hex
    // characters of the new password's digest, not the password itself.
    EXPECT_EQ(card.tools.SetPassword("card", "", "secret"), 0);
    EXPECT_EQ(card.Password(), "5eb65d433a752f20d1da4eb86c784c8a");
    const std::vector<uint8_t> stored = card.Settings();
    // Once a password is stored, a missing old password and a wrong one give different codes, and
    // neither attempt may change a byte of the sector.
    EXPECT_EQ(card.tools.SetPassword("card", "", "other"), CDiskSystem::kPasswordOldMissing);
    EXPECT_EQ(card.tools.SetPassword("card", "wrong", "other"), CDiskSystem::kPasswordOldWrong);
    EXPECT_EQ(card.Settings(), stored);

    EXPECT_EQ(card.tools.CheckPassword("card", "secret"), 0);
    // The check is case-sensitive, and an empty entry counts as wrong once a password is stored.
    EXPECT_EQ(card.tools.CheckPassword("card", "Secret"), kCardWrongPassword);
    EXPECT_EQ(card.tools.CheckPassword("card", ""), kCardWrongPassword);

    EXPECT_EQ(card.tools.SetPassword("card", "secret", ""), 0);
    EXPECT_EQ(card.Password(), std::string(32, '\0'));
    // The rest of the sector stays as it was.
    const std::vector<uint8_t> cleared = card.Settings();
    EXPECT_TRUE(std::equal(cleared.begin() + 32, cleared.end(), stored.begin() + 32));
}

TEST(CardSettings, PasswordsNeverReachTheDiagnostics) {
    FormattedCard card;
    ASSERT_TRUE(card.formatted);
    ::setenv("TBK_DEBUG", "1", 1);
    // The four calls cover a password being set, a failed check, a change with the wrong old
    // password, and a new password that has no single-byte form. Their results are ignored because
    // only the texts matter here.
    testing::internal::CaptureStderr();
    card.tools.SetPassword("card", "", "hunter2pw");
    card.tools.CheckPassword("card", "wrongpw42");
    card.tools.SetPassword("card", "wrongpw42", "newpw4242");
    card.tools.SetPassword("card", "hunter2pw", "\xe2\x82\xac");
    const std::string log = testing::internal::GetCapturedStderr();
    ::unsetenv("TBK_DEBUG");
    for (const char* secret : {"hunter2pw", "wrongpw42", "newpw4242", "\xe2\x82\xac"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
        EXPECT_EQ(card.tools.LastError().find(secret), std::string::npos) << secret;
    }
    // A password the card cannot store changes nothing.
    EXPECT_EQ(card.tools.CheckPassword("card", "hunter2pw"), 0);
}

TEST(CardSettings, ForeignOrSmallCardsAreLeftAlone) {
    // This 8 GiB card is large enough but was never formatted, so the refusal comes from its
    // contents and not its size.
    MemoryCard blank(0x1000000ull * 512);
    CDiskSystem tools(blank.Opener());
    EXPECT_EQ(tools.WriteDeviceOptions("card", 1, 2, 3, 4, 5, 6, 7), kCardFailed);
    EXPECT_EQ(tools.SetTimeZone("card", 1), kCardFailed);
    EXPECT_EQ(tools.SetPassword("card", "", "x"), kCardFailed);
    EXPECT_EQ(tools.CheckPassword("card", "x"), kCardFailed);
    EXPECT_EQ(blank.writes, 0);

    // Exactly 2 GiB, one sector less than the formatted cards. The password check reports the size
    // with its own code, while the time zone call gives the general failure.
    MemoryCard small(0x400000ull * 512);
    CDiskSystem smallTools(small.Opener());
    EXPECT_EQ(smallTools.CheckPassword("card", ""), kCardTooSmall);
    EXPECT_EQ(smallTools.SetTimeZone("card", 1), kCardFailed);
    EXPECT_EQ(small.writes, 0);
}

TEST(CardSettings, ARootClusterBeyondFourGiBIsNotTakenForAnother) {
    // A damaged partition-2 boot sector whose data start lies 4.5 GiB into the
    // partition: its offset does not fit 32 bits and must not wrap to a place
    // near the partition's start.
    MemoryCard damaged(0x1000000ull * 512);
    uint8_t boot[512] = {};
    // The fields sit where a FAT32 boot sector has them: 512 bytes per sector, 64 sectors per
    // cluster, 2048 reserved sectors, 9 table copies.
    card::PutU16(boot + 11, 512);
    boot[13] = 64;
    card::PutU16(boot + 14, 2048);
    boot[16] = 9;
    card::PutU32(boot + 32, 0x1000000 - 0x100000);
    // The data start is 2048 + 9 * 0xFFFFF = 9439223 sectors, or 4832882176 bytes; cut to 32 bits
    // that would be 537914880. The volume claims 0xF00000 = 15728640 sectors, so the start lies
    // inside it and a comparison with the volume size alone would not reject it.
    card::PutU32(boot + 36, 0xFFFFF);
    std::memcpy(boot + 82, "KVFS    ", 8);
    boot[510] = 0x55;
    boot[511] = 0xAA;
    ASSERT_TRUE(damaged.Write(card::kPartition2Offset, boot, sizeof boot));
    // Counted after the boot sector went in, so the final comparison covers only the calls under
    // test.
    const int writes = damaged.writes;
    CDiskSystem tools(damaged.Opener());
    EXPECT_EQ(tools.SetTimeZone("card", 1), kCardFailed);
    EXPECT_EQ(tools.WriteDeviceOptions("card", 1, 2, 3, 4, 5, 6, 7), kCardFailed);
    EXPECT_EQ(tools.SetPassword("card", "", "x"), kCardFailed);
    EXPECT_EQ(tools.CheckPassword("card", "x"), kCardFailed);
    EXPECT_EQ(damaged.writes, writes);
}

TEST(CardSettings, AnUnchangedTimeZoneNeverOpensTheCardForWriting) {
    FormattedCard card;
    ASSERT_TRUE(card.formatted);
    ASSERT_EQ(card.tools.SetTimeZone("card", 2), 2);
    std::vector<CardAccess> opens;
    // The lambda captures this by reference, so it has to outlive tools; being declared first, it
    // is destroyed last.
    CardDeviceOpener opener = card.memory.Opener();
    CDiskSystem tools([&](const std::string& path, CardAccess access) {
        opens.push_back(access);
        return opener(path, access);
    });
    const int writes = card.memory.writes;
    EXPECT_EQ(tools.SetTimeZone("card", 2), 2);
    EXPECT_EQ(card.memory.writes, writes);
    for (CardAccess access : opens) {
        EXPECT_EQ(access, CardAccess::ReadOnly) << "an unchanged card is never unmounted";
    }
    // Without this, the loop above would pass on an empty list and prove nothing.
    EXPECT_FALSE(opens.empty());
    opens.clear();
    EXPECT_EQ(tools.SetTimeZone("card", 3), 3);
    EXPECT_EQ(card.Settings()[41], 3);
    // A changed zone does need a read-write open, which also shows that the lambda notices one
    // when it happens.
    EXPECT_NE(std::find(opens.begin(), opens.end(), CardAccess::ReadWrite), opens.end());
}

TEST(CardSettings, AFailedSettingsWriteIsAFailure) {
    FormattedCard card;
    ASSERT_TRUE(card.formatted);
    // Writes are numbered from 0, so the current count is the number of the next write, and that
    // one fails. It is set again before each call because the count may have moved.
    card.memory.failWriteNumber = card.memory.writes;
    EXPECT_EQ(card.tools.WriteDeviceOptions("card", 1, 2, 3, 4, 5, 6, 7), kCardFailed);
    card.memory.failWriteNumber = card.memory.writes;
    EXPECT_EQ(card.tools.SetTimeZone("card", 3), kCardFailed);
    card.memory.failWriteNumber = card.memory.writes;
    EXPECT_EQ(card.tools.SetPassword("card", "", "pw"), kCardFailed);
}

TEST(CardSettings, CheckPasswordReportsDeniedAccess) {
    FormattedCard card;
    ASSERT_TRUE(card.formatted);
    // Denied from the size query on (the query and the check open the same device),
    // or only when the card itself is opened.
    for (int deniedFrom : {0, 1}) {
        int opens = 0;
        CardDeviceOpener opener = card.memory.Opener();
        CDiskSystem tools([&](const std::string& path, CardAccess access) {
            // The counter is compared before it is raised: with 0 the very first open is refused,
            // with 1 the first passes and each later one is refused.
            if (opens++ < deniedFrom) {
                return opener(path, access);
            }
            return CardOpenResult{nullptr, true, "permission denied"};
        });
        EXPECT_EQ(tools.CheckPassword("card", ""), kCardPasswordAccessDenied) << deniedFrom;
    }
}
