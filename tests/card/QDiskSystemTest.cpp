/*
 * Builds card images in scratch files, damages, swaps or deletes them on disk, and checks what the
 * reader makes of them: status codes, file entries, clip windows and events. The fixture writes an
 * image and keeps its layout, from which the tests work out the byte offsets to patch. A patch
 * made before Init shapes what the first load sees; a later one is picked up by LoadFileEntry.
 * Events can arrive from a watch thread, so a log guarded by a mutex collects them and lets a test
 * wait for one.
 */
#include "QDiskSystem.h"

#include "CardImage.h"
#include "CardStatus.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace card;

namespace {

// Init as a user without the rights to the card; as root in a child process that
// gives them up first.
int InitWithoutPrivileges(const std::string& path) {
    // Root passes over file mode bits, so an image with mode 0 is refused only to another user. A
    // process that isn't root can call Init directly.
    if (::geteuid() != 0) {
        QDiskSystem reader;
        return reader.Init(path);
    }
    // Giving up root can't be undone, so it happens in a child and the test process keeps its
    // rights.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: after setuid the process no longer has the right to change it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(100);
        }
        // An exit status carries 8 bits without a sign, so the result travels negated and the
        // parent turns it back: -5 leaves as 5 and returns as -5. Code 100 is taken by the failed
        // change of user.
        QDiskSystem reader;
        ::_exit(-reader.Init(path));
    }
    int status = 0;
    // The order matters: waitpid needs a child, and the status may be read only once waitpid has
    // filled it. The result 1 can't be mistaken for one from the child, which comes back as zero
    // or negative.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) == 100) {
        return 1;
    }
    return -WEXITSTATUS(status);
}

// Collects the reader's events across threads.
class EventLog {
public:
    // The callback captures this log by pointer, so the log has to outlive the calls made through
    // it.
    QDiskSystem::EventCallback Callback() {
        return [this](int event) {
            std::lock_guard lock(m_mutex);
            m_events.push_back(event);
            m_changed.notify_all();
        };
    }
    // The condition is tested before the first wait, so an event that came in earlier still
    // counts. Returns false when the time runs out without it.
    bool WaitFor(int event, std::chrono::seconds timeout) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, timeout,
                                  [&] { return std::count(m_events.begin(), m_events.end(), event) > 0; });
    }
    int Count(int event) {
        std::lock_guard lock(m_mutex);
        return static_cast<int>(std::count(m_events.begin(), m_events.end(), event));
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_events;
};

// The length comes from the field's size and not from a terminator: a name such as PICT0001 fills
// its eight characters completely.
std::string EntryName(const DirFileEntry& entry) {
    return std::string(entry.name, sizeof entry.name);
}

// The fixture is created anew for each test. Build has to run before Patch and Root, since it
// creates the file and fills the layout.
class CardReaderTest : public ::testing::Test {
protected:
    // May be called again within a test: it writes a whole image to the same path, which is how
    // the loops get rid of earlier damage. A failed ASSERT leaves this helper but not the calling
    // test.
    void Build(CardImageOptions options) {
        std::string error;
        ASSERT_TRUE(WriteCardImage(m_image.path(), options, &m_layout, &error)) << error;
    }
    void Patch(uint64_t offset, std::vector<uint8_t> bytes) {
        ASSERT_TRUE(PatchImage(m_image.path(), offset, bytes));
    }
    // Base of the slot and lock map offsets: slot n, counted from 1, starts at Root() + (n - 1) *
    // 32.
    uint64_t Root() const { return m_layout.RootClusterAddress(); }

    ScratchFile m_image{"card-reader"};
    KvfsLayout m_layout;
};

} // namespace

TEST_F(CardReaderTest, LoadsTableAndLockMapAndRaisesTheLoadEvent) {
    CardImageOptions options;
    options.clipCount = 5;
    // Clip number, then the two bytes of its lock pair. 0x02 and 0x08 each count as locked; 0x05
    // has neither bit set and does not.
    options.clips = {{2, 0x11, 0x02, {}, {}}, {3, 0, 0x08, {}, {}}, {5, 0, 0x05, {}, {}}};
    Build(options);
    QDiskSystem reader;
    EventLog events;
    // Set before Init, because the load event is raised during Init and is counted below without
    // waiting.
    reader.SetEventCallback(events.Callback());
    ASSERT_EQ(reader.Init(m_image.string()), kCardOk);
    EXPECT_TRUE(reader.IsOpen());
    EXPECT_TRUE(reader.IsAlive());
    EXPECT_EQ(events.Count(QDiskSystem::kEventTableLoaded), 1);
    EXPECT_EQ(reader.TableAddress(), Root());
    EXPECT_EQ(reader.CardSectors(), options.cardSectors);

    const auto& entries = reader.GetFileEntries();
    ASSERT_EQ(entries.size(), 5u);
    for (size_t k = 0; k < entries.size(); ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "PICT%04zu", k + 1);
        EXPECT_EQ(EntryName(entries[k]), name);
        EXPECT_EQ(entries[k].tableIndex, k);
        // EXPECT_EQ takes its arguments by reference; the braces hand it a copied value instead of
        // the field itself.
        EXPECT_EQ(uint32_t{entries[k].startOffset}, 0u);
        EXPECT_EQ(uint32_t{entries[k].windowSize}, 0u);
    }
    EXPECT_EQ(uint16_t{entries[1].lockByte0}, 0x11);
    EXPECT_TRUE(IsLockedFlags(entries[1].lockFlags));
    EXPECT_TRUE(IsLockedFlags(entries[2].lockFlags));
    EXPECT_FALSE(IsLockedFlags(entries[0].lockFlags));
    EXPECT_FALSE(IsLockedFlags(entries[4].lockFlags));

    // A reload (after a card job) reads the lock map afresh.
    Patch(Root() + kLockMapOffset, {0, 0x08, 0, 0});
    // The four patched bytes are the pairs of clips 1 and 2: clip 1 gets flags 0x08 and becomes
    // locked, clip 2 loses its 0x02.
    ASSERT_EQ(reader.LoadFileEntry(), 0);
    EXPECT_EQ(events.Count(QDiskSystem::kEventTableLoaded), 2);
    EXPECT_TRUE(IsLockedFlags(reader.GetFileEntries()[0].lockFlags));
    EXPECT_FALSE(IsLockedFlags(reader.GetFileEntries()[1].lockFlags));

    reader.CloseAll();
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_FALSE(reader.IsAlive());
}

TEST_F(CardReaderTest, AFullTableIsReadToItsEndAndNoFurther) {
    Build({});
    // Room for one entry more than the table has slots. With no empty slot at the end, a reader
    // that ran past slot 256 would return 257 clips.
    std::vector<uint8_t> table(kTableBytes + 32, 0);
    for (uint32_t n = 1; n <= kTableSlots + 1; ++n) {
        const CardTableEntry entry = BuildTableEntry(n);
        std::memcpy(table.data() + size_t(n - 1) * 32, &entry, sizeof entry);
    }
    Patch(Root(), table); // the 257th entry overwrites the lock map's first 32 bytes
    // The pair of slot 256 lies at (256 - 1) * 2 = 510, clear of the 32 bytes the extra entry has
    // overwritten.
    Patch(Root() + kLockMapOffset + 510, {0x33, 0x08});
    QDiskSystem reader;
    ASSERT_EQ(reader.Init(m_image.string()), kCardOk);
    const auto& entries = reader.GetFileEntries();
    ASSERT_EQ(entries.size(), kTableSlots);
    EXPECT_EQ(EntryName(entries.back()), "PICT0256");
    EXPECT_EQ(entries.back().tableIndex, 255);
    EXPECT_EQ(uint16_t{entries.back().lockByte0}, 0x33);
    EXPECT_TRUE(IsLockedFlags(entries.back().lockFlags));
}

TEST_F(CardReaderTest, SkipsDirectoryAndEmptySlotsAndKeepsEachClipsOwnLockPair) {
    CardImageOptions options;
    options.clipCount = 4;
    options.clips = {{3, 0, 0x08, {}, {}}};
    Build(options);
    // Byte 11 of a 32-byte FAT directory entry holds its attributes. The archive bit is set as
    // well, so the directory bit has to decide.
    Patch(Root() + 1 * 32 + 11, {kAttrDirectory | kAttrArchive}); // slot 2: a directory
    // The four clips fill slot indexes 0 to 3. Writing at index 5 leaves index 4 empty, and
    // reading must go on past it.
    Patch(Root() + 5 * 32,
          {'P', 'I', 'C', 'T', '0', '0', '0', '9', 'A', 'V', 'I', kAttrArchive}); // behind a gap
    QDiskSystem reader;
    ASSERT_EQ(reader.Init(m_image.string()), kCardOk);
    // Slot indexes 0, 2, 3 and 5 remain, so from the second entry on, a clip's position in the
    // list differs from its tableIndex.
    const auto& entries = reader.GetFileEntries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(EntryName(entries[1]), "PICT0003");
    EXPECT_EQ(EntryName(entries[3]), "PICT0009");
    // Each clip takes the lock pair of its own slot, also behind the skipped
    // slot: clip 3's lock stays clip 3's.
    EXPECT_EQ(entries[1].tableIndex, 2);
    EXPECT_TRUE(IsLockedFlags(entries[1].lockFlags));
    EXPECT_EQ(EntryName(entries[2]), "PICT0004");
    EXPECT_EQ(entries[2].tableIndex, 3);
    EXPECT_FALSE(IsLockedFlags(entries[2].lockFlags));
    EXPECT_EQ(entries[3].tableIndex, 5);
}

TEST_F(CardReaderTest, DamagedCardsGiveTheirStatusCodes) {
    struct Case {
        const char* what;
        uint64_t offset;
        std::vector<uint8_t> bytes;
        int status;
    };
    const uint64_t p2 = kPartition2Offset;
    // Each case damages one field of a fresh image, so the status can be traced to it. Numbers are
    // little-endian: {0x00, 0x04} makes 1024 bytes per sector, and {0x00, 0x00, 0x10, 0x00} a FAT
    // of 1048576 sectors. Partition 1 starts at 0x800, which puts its signature at 0x800 + 510 =
    // 0x9FE.
    const std::vector<Case> cases = {
        {"MBR signature", 510, {0x55, 0x00}, kCardBadMbr},
        {"partition 1 signature", 0x9FE, {0, 0}, kCardBadBootSector},
        {"partition 1 type", 0x836, {'N', 'T', 'F', 'S'}, kCardBadBootSector},
        {"partition 2 signature", p2 + 510, {0, 0}, kCardBadBootSector},
        {"partition 2 type", p2 + 82, {'E', 'X', 'T', '4', '!'}, kCardBadBootSector},
        {"OEM name", 0x803, {'M', 'S', 'D', 'O', 'S'}, kCardNotRecorderLayout},
        {"bytes per sector", p2 + 11, {0x00, 0x04}, kCardBadFileTable},
        {"FAT size", p2 + 36, {0x00, 0x00, 0x10, 0x00}, kCardBadFileTable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Build({});
        Patch(c.offset, c.bytes);
        QDiskSystem reader;
        EXPECT_EQ(reader.Init(m_image.string()), c.status);
        EXPECT_FALSE(reader.IsOpen());
        EXPECT_FALSE(reader.IsAlive());
    }
    // One reader goes through a missing file and then a shortened image, so a failed Init must
    // leave it fit for the next.
    QDiskSystem reader;
    EXPECT_EQ(reader.Init(m_image.string() + ".missing"), kCardFailed);
    Build({});
    std::filesystem::resize_file(m_image.path(), Root()); // the table lies beyond the card's end
    EXPECT_EQ(reader.Init(m_image.string()), kCardBadFileTable);
    Build({});
    ::chmod(m_image.path().c_str(), 0);
    // Mode 0 shuts out the owner too. The mode is put back afterwards so that the file can be
    // opened again.
    EXPECT_EQ(InitWithoutPrivileges(m_image.string()), kCardAccessDenied);
    ::chmod(m_image.path().c_str(), 0644);
}

TEST_F(CardReaderTest, ZeroTotalAtSector4UsesTheBootSectorAtSector1) {
    Build({});
    // Sector 4 is byte 4 * 512 = 0x800. The copy must be taken before the damage below, or sector
    // 1 would carry the same zero total.
    const std::vector<uint8_t> boot = ReadImage(m_image.path(), 0x800, 512);
    Patch(512, boot);
    // Offset 32 of a FAT boot sector is its 32-bit sector total.
    Patch(0x800 + 32, {0, 0, 0, 0});
    Patch(0x800 + 3, {'X', 'X', 'X', 'X', 'X'}); // only the sector at 512 still says KVFAT
    QDiskSystem reader;
    EXPECT_EQ(reader.Init(m_image.string()), kCardOk);
    EXPECT_EQ(std::memcmp(reader.BootSector1().data() + 3, "KVFAT", 5), 0);
}

TEST_F(CardReaderTest, OpensClipsByNameAndInitClosesOpenWindows) {
    CardImageOptions options;
    options.clipCount = 2;
    Build(options);
    QDiskSystem reader;
    ASSERT_EQ(reader.Init(m_image.string()), kCardOk);
    QDiskFileIO missing(&reader);
    EXPECT_FALSE(missing.Open("PICT0003", "rb"));
    QDiskFileIO clip(&reader);
    ASSERT_TRUE(clip.Open("PICT0002.AVI", "w+b"));
    // The count is static and spans the readers of the process, so a writer left open by an
    // earlier test would show here.
    EXPECT_EQ(QDiskSystem::WritersOpen(), 1u);
    EXPECT_EQ(clip.GetAbsolutePosition(), static_cast<int64_t>(CardImageClipAddress(m_layout, 2)));
    EXPECT_FALSE(clip.Open("PICT0001", "rb")); // already open

    ASSERT_EQ(reader.Init(m_image.string()), kCardOk); // reopening closes every window
    EXPECT_FALSE(clip.IsOpen());
    EXPECT_EQ(QDiskSystem::WritersOpen(), 0u);
    clip.Close();

    // A damaged entry pointing before the clips is not opened.
    reader.GetFileEntries()[0].firstClusterLow = 1;
    // The entry was changed in the reader's loaded list, not in the image, so the check has to
    // happen when the clip is opened.
    EXPECT_FALSE(clip.Open("PICT0001", "rb"));
    reader.CloseAll();
    EXPECT_FALSE(clip.Open("PICT0002", "rb"));
}

// One operation (the play list of a card coming in) checks the card's whole
// identity once, yet every clip opened in it must still be on the card that was
// loaded: another card put in its place, before the first clip or after it, is
// never read as this one.
TEST_F(CardReaderTest, ClipsOpenedInOneOperationAreAllOnTheCardThatWasLoaded) {
    for (const bool afterFirst : {false, true}) {
        SCOPED_TRACE(afterFirst ? "swapped after the first clip" : "swapped before the first clip");
        CardImageOptions options;
        options.clipCount = 3;
        Build(options);
        ScratchFile other{"card-reader-other"};
        std::string error;
        // Made from the same options, so the two cards list the same clips at the same places and
        // names can't tell them apart.
        ASSERT_TRUE(WriteCardImage(other.path(), options, nullptr, &error)) << error;
        QDiskSystem reader;
        ASSERT_EQ(reader.Init(m_image.string()), kCardOk);
        // Lives to the end of the loop body, which puts the opens below into one operation, and
        // ends before the reader it refers to.
        const CardOperation listing(reader);
        QDiskFileIO clip(&reader);
        if (afterFirst) {
            ASSERT_TRUE(clip.Open("PICT0001", "rb"));
            clip.Close();
        }
        // Renaming replaces the path in one step, while the old file lives on for whoever has it
        // open. Reads through an old handle would therefore still succeed and prove nothing about
        // the card now at the path.
        std::filesystem::rename(other.path(), m_image.path());
        EXPECT_FALSE(clip.Open("PICT0002", "rb"));
        EXPECT_FALSE(clip.Open("PICT0003", "w+b"));
        reader.CloseAll();
    }
}

TEST_F(CardReaderTest, WatchThreadReportsADeletedOrTruncatedImageOnce) {
    for (const bool truncate : {false, true}) {
        SCOPED_TRACE(truncate ? "truncated" : "deleted");
        Build({});
        QDiskSystem reader;
        EventLog events;
        reader.SetEventCallback(events.Callback());
        ASSERT_EQ(reader.Init(m_image.string()), kCardOk);
        if (truncate) {
            // The path still leads to the same file here; only its size gives the loss away. A
            // deleted file is the reverse: it stays readable through an open handle.
            std::filesystem::resize_file(m_image.path(), kPartition2Offset);
        } else {
            std::filesystem::remove(m_image.path());
        }
        // Generous liveness limit; the probe runs every 1.6 s.
        EXPECT_TRUE(events.WaitFor(QDiskSystem::kEventCardGone, std::chrono::seconds(20)));
        // The event may come before the reader stops being alive, so this polls for up to 500 * 10
        // ms = 5 s.
        for (int i = 0; i < 500 && reader.IsAlive(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_FALSE(reader.IsAlive());
        EXPECT_EQ(events.Count(QDiskSystem::kEventCardGone), 1);
        EXPECT_TRUE(reader.IsOpen()); // left for the caller to close
        reader.CloseAll();
        EXPECT_FALSE(reader.IsOpen());
    }
}

TEST_F(CardReaderTest, ClosingFromTheCardGoneEventDoesNotHang) {
    Build({});
    QDiskSystem reader;
    EventLog events;
    reader.SetEventCallback([&](int event) {
        if (event == QDiskSystem::kEventCardGone) {
            // The event is raised from the watch thread, so CloseAll runs on the very thread it
            // has to end and must not wait for it.
            reader.CloseAll();
        }
        // Logged after CloseAll, so once WaitFor succeeds the closing is done and IsOpen can be
        // checked.
        events.Callback()(event);
    });
    ASSERT_EQ(reader.Init(m_image.string()), kCardOk);
    std::filesystem::remove(m_image.path());
    ASSERT_TRUE(events.WaitFor(QDiskSystem::kEventCardGone, std::chrono::seconds(20)));
    EXPECT_FALSE(reader.IsOpen());
}

// Random damage to the card's head and table never crashes the reader, and
// whatever it accepts keeps inside the table and the card.
TEST_F(CardReaderTest, RandomlyDamagedHeadsAndTablesAreHandled) {
    CardImageOptions options;
    options.clipCount = 6;
    options.clips = {{1, 0, 0x08, {}, {}}};
    Build(options);
    struct Region {
        uint64_t offset;
        size_t size;
    };
    // The table must stay at index 3, which the loop below picks by number.
    const std::vector<Region> regions = {{0, 512},
                                         {0x800, 512},
                                         {kPartition2Offset, 512},
                                         {Root(), kTableBytes},
                                         {Root() + kLockMapOffset, 512}};
    // Each round starts from these intact bytes, so damage doesn't pile up from round to round.
    std::vector<std::vector<uint8_t>> original;
    for (const Region& region : regions) {
        original.push_back(ReadImage(m_image.path(), region.offset, region.size));
    }
    // The fixed seed lets a failing round be repeated with the same standard library.
    std::mt19937 random(20261221);
    int accepted = 0;
    for (int round = 0; round < 300; ++round) {
        for (size_t i = 0; i < regions.size(); ++i) {
            std::vector<uint8_t> bytes = original[i];
            // Zero is a possible draw, which leaves some regions intact and lets some cards
            // through to the checks below.
            const int flips = std::uniform_int_distribution<int>(0, 6)(random);
            for (int f = 0; f < flips; ++f) {
                const size_t at = std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(random);
                bytes[at] = static_cast<uint8_t>(random());
            }
            if (i == 3 && round % 7 == 0) { // a table full of 256 clips
                for (size_t slot = 0; slot < kTableSlots; ++slot) {
                    bytes[slot * 32 + 11] = kAttrArchive;
                }
            }
            ASSERT_TRUE(PatchImage(m_image.path(), regions[i].offset, bytes));
        }
        QDiskSystem reader;
        const int status = reader.Init(m_image.string());
        // Damaged contents must not come out as kCardFailed or kCardAccessDenied, which the tests
        // above get from a missing or unreadable file.
        ASSERT_TRUE(status == kCardOk || status == kCardBadMbr || status == kCardBadBootSector ||
                    status == kCardNotRecorderLayout || status == kCardBadFileTable)
            << status;
        if (status != kCardOk) {
            continue;
        }
        ++accepted;
        ASSERT_LE(reader.GetFileEntries().size(), kTableSlots);
        for (const DirFileEntry& entry : reader.GetFileEntries()) {
            QDiskFileIO clip(&reader);
            // A damaged entry may be refused; the checks are for windows that do open.
            if (clip.Open(std::string(entry.name, 8), "rb")) {
                // The window's clip lies wholly on the card.
                const int64_t base = clip.GetAbsolutePosition() - clip.GetOffset();
                EXPECT_GE(base, static_cast<int64_t>(reader.TableAddress()));
                EXPECT_LE(base + int64_t{kClipBytes}, static_cast<int64_t>(reader.CardSectors() * 512));
                std::vector<uint8_t> sector(512);
                EXPECT_EQ(clip.Read(sector.data(), sector.size()), 512);
            }
        }
        reader.CloseAll();
    }
    // Without an accepted card the checks on entries and windows would not have run at all.
    EXPECT_GT(accepted, 0);
}
