/*
 * Runs unlock, delete and repair jobs against a card image in a scratch file and checks both the
 * bytes left on the image and the messages sent. The fixture writes the image, loads its table
 * through m_reader and hands m_worker the reader, a fake play list and the device path. A job then
 * works on its own thread, so tests that must hit a certain moment block or act inside the play
 * list's look-up hook. A job goes through SetGroupJob, Start, a wait for its last message and
 * Stop; the worker refuses the next one until that Stop.
 */
#include "AVIDec.h"
#include "AviFormat.h"
#include "CSourceBoxCtx.h"
#include "CardImage.h"
#include "CardJobControl.h"
#include "CardStatus.h"
#include "JobTestSupport.h"
#include "OutsideTool.h"
#include "QDiskFileIO.h"
#include "QDiskSystem.h"
#include "RecordingSynth.h"
#include "core/EngineMessages.h"

#include <cstring>
#include <fstream>
#include <future>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
using Arrival = JobMessageTarget::Arrival;

namespace {

// Six slots hold recordings and two stay empty, so a comparison over all slots also catches a
// write to an unused one.
constexpr uint32_t kClipSlots = 8;
// Counted from the start of a clip. The track blocks begin 0x8000 bytes after this point, which is
// where the repair test starts to expect zeros.
constexpr uint64_t kDataBlocksAt = 0x7FE8000;
constexpr uint64_t kTrackBlocksAt = 0x7FF0000; // acceleration, then GPS, to the clip's end
constexpr size_t kHeadBytes = 1 << 20;         // compared head of each clip

// Copies with memcpy because the offset need not be aligned. There is no bounds check: at + 4 must
// not exceed the size of the vector.
uint32_t U32At(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}
// Overwrites four bytes in place and does not grow the vector, so callers size it first.
void PutU32At(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    std::memcpy(bytes.data() + at, &v, 4);
}

// Recordings differ in group and start minute, which is what the listing order is checked on. If
// perSecond is given, its sum replaces the 60 frames: {30, 30, 5} makes 65.
RecordingSynthOptions Recording(uint8_t group, uint8_t minute, std::vector<uint32_t> perSecond = {}) {
    RecordingSynthOptions options;
    options.frameCount = 60;
    options.framesPerSecond = std::move(perSecond);
    if (!options.framesPerSecond.empty()) {
        options.frameCount = 0;
        for (uint32_t n : options.framesPerSecond) {
            options.frameCount += n;
        }
    }
    options.recorderByte = group;
    // The minute is element 4, the one the listing test reads back as start[4].
    options.start = {24, 5, 17, 10, minute, 0};
    // The stamps 0 and 30 come back as 5 and 35 when the block test reads them with a shift of 5.
    options.gps = {SynthGpsFix(0, 48.1, 11.5, 50, 90), SynthGpsFix(30, 48.2, 11.6, 52, 91)};
    // The values 1, 2, 3 of the first sample are what ReadGSensorHeader must return in its last
    // three bytes.
    options.gsensor = {{0, 1, 2, 3}, {10, 4, 5, 6}};
    return options;
}

// Builds one clip for the image. An empty replacedHead keeps the synthesized recording as it is;
// the cut-off clips pass a head of their own.
CardImageClip ClipContent(uint32_t number, const CardClipSynthOptions& synth, uint8_t lockByte1,
                          std::vector<uint8_t> replacedHead = {}) {
    CardImageClip clip;
    clip.number = number;
    // Gives each slot a different non-zero first byte, for example 0x43 for clip 3, so that a job
    // writing the wrong half of a lock pair shows up in the lock map comparison.
    clip.lockByte0 = static_cast<uint8_t>(0x40 + number);
    clip.lockByte1 = lockByte1;
    clip.writer = SynthCardClipWriter(synth, std::move(replacedHead));
    return clip;
}

// Each test gets a fresh card of eight slots with six recordings, plus a play list that names them
// in another order than the table. A slot number and a play list position are therefore different
// things here: PICT0001 is slot 0 but entry 1.
class CardJobsTest : public ::testing::Test {
protected:
    // Another card of the same size, formatted alike, with other recordings.
    static CardImageOptions OtherCardOptions() {
        CardImageOptions options;
        options.clipCount = kClipSlots;
        options.clips.push_back(ClipContent(1, {Recording(3, 11), {}}, 0x02));
        options.clips.push_back(ClipContent(2, {Recording(3, 12), {}}, 0x08));
        options.clips.push_back(ClipContent(4, {Recording(4, 13), {}}, 0x00));
        options.clips.push_back(ClipContent(5, {Recording(4, 14), {}}, 0x00));
        return options;
    }

    // The card comes first, since the worker is then pointed at the image. PICT0003 leads the list
    // because its start minute, 20, is the earliest.
    void SetUp() override {
        WriteCard();
        m_worker.SetPlayList(&m_playList);
        m_worker.SetDevicePath(m_image.string());
        // Play list entries 0..5: the clips in their recording order.
        for (const char* name : {"PICT0003", "PICT0001", "PICT0002", "PICT0004", "PICT0005", "PICT0006"}) {
            FakeJobPlayList::Entry entry;
            entry.clip[0] = name;
            m_playList.entries.push_back(entry);
        }
    }

    // The card image, opened by the reader.
    void WriteCard() {
        // The fault test calls WriteCard again for each case, so the reader must let go of the old
        // image before a new one is written at the same path.
        m_reader.CloseAll();
        CardImageOptions options;
        options.clipCount = kClipSlots;
        // Clips 1-2 group 7 (clip 1 locked), clip 3 group 5 recorded first,
        // clips 4-5 cut off (group 9, clip 5 with its movie list pre-sized),
        // clip 6 group 9 locked; 7 and 8 unused.
        options.clips.push_back(ClipContent(1, {Recording(7, 31), {}}, 0x02));
        options.clips.push_back(ClipContent(2, {Recording(7, 32), {}}, 0x08));
        options.clips.push_back(ClipContent(3, {Recording(5, 20), {}}, 0x00));
        // The same options feed both the synthesized clip and its cut-off head, so the two parts
        // agree. These are 30 + 30 + 5 = 65 frames.
        const RecordingSynthOptions cut4 = Recording(9, 40, {30, 30, 5});
        options.clips.push_back(ClipContent(4, {cut4, {}}, 0x00, BuildCutOffCardRecording(cut4, true, 0)));
        const RecordingSynthOptions cut5 = Recording(9, 41, {20, 20});
        options.clips.push_back(
            ClipContent(5, {cut5, {}}, 0x00, BuildCutOffCardRecording(cut5, false, 0x100000 - 500)));
        options.clips.push_back(ClipContent(6, {Recording(9, 42), {}}, 0x0A));
        std::string error;
        // Fills m_layout, from which ClipAt and LockMapAt derive their offsets; neither can be
        // used before this.
        ASSERT_TRUE(WriteCardImage(m_image.path(), options, &m_layout, &error)) << error;
        ASSERT_EQ(m_reader.Init(m_image.string()), kCardOk);
        SetWindowSizes();
    }

    // The worker goes first because it holds a pointer to the reader.
    void TearDown() override {
        m_worker.Close();
        m_reader.CloseAll();
    }

    // Has to be repeated after each Init or LoadFileEntry, because it sets the sizes in the
    // entries that were just loaded.
    void SetWindowSizes() {
        for (DirFileEntry& entry : m_reader.GetFileEntries()) {
            entry.windowSize = card::kClipBytes; // as the play manager sets it
        }
    }
    // Changes the card behind the reader's back, then reloads its table as the
    // main window does after a change: the jobs write only to the card loaded.
    void PatchAndReload(uint64_t offset, const std::vector<uint8_t>& bytes) {
        // The order counts: the table is read after the patch, and the window sizes are set on the
        // entries read.
        ASSERT_TRUE(PatchImage(m_image.path(), offset, bytes));
        ASSERT_EQ(m_reader.LoadFileEntry(), 0);
        SetWindowSizes();
    }

    // Clips are numbered from 1 and slots from 0, so clip 4 is slot 3.
    uint64_t ClipAt(uint32_t number) const { return CardImageClipAddress(m_layout, number); }
    // The map holds two bytes per slot. The flags are the second one, at 2 * slot + 1: byte 7 for
    // slot 3.
    uint64_t LockMapAt() const { return m_layout.RootClusterAddress() + card::kLockMapOffset; }
    std::vector<uint8_t> LockMap() const { return ReadImage(m_image.path(), LockMapAt(), 512); }

    // The bytes of every clip that a job may touch: head and data blocks.
    std::vector<std::vector<uint8_t>> ClipBytes(uint32_t number) const {
        // Part 0 is the first 1 MiB, part 1 runs from kDataBlocksAt to the end of the clip. The
        // bytes in between are not compared, which keeps snapshots of eight clips small.
        return {ReadImage(m_image.path(), ClipAt(number), kHeadBytes),
                ReadImage(m_image.path(), ClipAt(number) + kDataBlocksAt, card::kClipBytes - kDataBlocksAt)};
    }
    // Indexed as [clip number - 1][part][byte], with the unused clips 7 and 8 included.
    std::vector<std::vector<std::vector<uint8_t>>> AllClips() const {
        std::vector<std::vector<std::vector<uint8_t>>> all;
        for (uint32_t n = 1; n <= kClipSlots; ++n) {
            all.push_back(ClipBytes(n));
        }
        return all;
    }

    // Runs one job to its end (WM_JOB_DONE or WM_ENGINE_ERROR).
    bool RunJob(const std::vector<GroupJobRecord>& records, uint32_t kind) {
        // False here means that the worker refused the job or did not start it; no message is
        // waited for and the worker is left open.
        if (!m_worker.SetGroupJob(records.data(), static_cast<uint32_t>(records.size()), kind) ||
            !m_worker.Start()) {
            return false;
        }
        // Every job ends with one of these; the thread returns right after.
        const bool ended = m_target.waitForAny({WM_JOB_DONE, WM_ENGINE_ERROR}, m_ends, 30s);
        EXPECT_TRUE(ended);
        // The count is the starting point of the next waitForAny, so the end message of an earlier
        // job is not taken for the end of a later one.
        m_ends = m_target.arrivals().size();
        // Needed even though the job has ended: the worker takes no new job before a Stop.
        EXPECT_TRUE(m_worker.Stop(CMyThread::kInfinite));
        m_worker.Close();
        // Counted again because the thread has now finished, so a message sent after the first
        // count is included too.
        m_ends = m_target.arrivals().size();
        return ended;
    }

    // The order of these members matters. The engine is built from m_image and m_target, and the
    // worker from the engine and m_reader; destruction runs the other way round, so the worker
    // goes before what it points to.
    ScratchFile m_image{"card-jobs"};
    card::KvfsLayout m_layout;
    QDiskSystem m_reader;
    JobMessageTarget m_target;
    TestEngine m_engine{"car2://" + m_image.string(), &m_target};
    FakeJobPlayList m_playList;
    CSourceBoxCtx m_worker{m_engine.get(), &m_reader};
    size_t m_ends = 0; // messages of the jobs run so far
};

// The start minutes 20, 31, 32, 40, 41, 42 belong to clips 3, 1, 2, 4, 5, 6, which gives the slots
// 2, 0, 1, 3, 4, 5. The status is preset to -100 so that a call that leaves it unset is noticed.
TEST_F(CardJobsTest, OpenCardListsTheRecordingsByGroupInStartOrder) {
    int32_t status = -100;
    ASSERT_NE(m_worker.OpenCard(status), nullptr);
    EXPECT_EQ(status, kCardOk);
    std::vector<uint8_t> slots;
    for (const FileEntry* entry : m_worker.ClipList()) {
        slots.push_back(entry->tableSlot);
    }
    // Group 5 (slot 2) first, then group 7, then group 9 in start order.
    EXPECT_EQ(slots, (std::vector<uint8_t>{2, 0, 1, 3, 4, 5}));
    // Position 1 in the list is slot 0, that is clip 1 with lock byte 0x02, 60 frames and minute
    // 31.
    const FileEntry& first = *m_worker.ClipList()[1];
    EXPECT_EQ(first.name0, 'P');
    EXPECT_EQ(first.lockFlags, 0x02);
    EXPECT_EQ(first.frameRate, 30);
    EXPECT_EQ(first.frameCount, 60u);
    EXPECT_EQ(first.start[4], 31);
    EXPECT_EQ(m_worker.ClipList()[3]->noFrames, 1); // cut off: no frame count yet
    EXPECT_EQ(m_worker.TablePosition(), m_layout.RootClusterAddress());
}

// Each case damages one place on the image, opens it with a new worker and puts the old bytes
// back, so the cases do not build on each other.
TEST_F(CardJobsTest, OpenCardChecksPartitionOneAndTheTable) {
    const uint64_t boot2 = card::kPartition2Offset;
    struct Case {
        const char* what;
        uint64_t offset;
        std::vector<uint8_t> bytes;
        int32_t status;
        bool listed;
    };
    const std::vector<uint8_t> zeroCount(4, 0);
    // In the second case the little-endian bytes 00 00 10 00 make a FAT size of 0x100000 sectors.
    // The third damages a recording rather than the volume, so the card still opens and just that
    // clip drops out.
    const std::vector<Case> cases = {
        {"no signature at 2048", 2048 + 510, {0, 0}, kCardBadPartition1, false},
        {"FAT32 size too large", boot2 + 36, {0x00, 0x00, 0x10, 0x00}, kCardFailed, false},
        {"first sector of a clip zeroed", ClipAt(3), std::vector<uint8_t>(512, 0), kCardOk, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> saved = ReadImage(m_image.path(), c.offset, c.bytes.size());
        ASSERT_TRUE(PatchImage(m_image.path(), c.offset, c.bytes));
        // A new worker per case carries no state over from the case before. It gets neither a play
        // list nor a device path, and OpenCard needs neither.
        CSourceBoxCtx worker(m_engine.get(), &m_reader);
        int32_t status = -100;
        const FileEntry* first = worker.OpenCard(status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(first != nullptr, c.listed);
        if (first != nullptr) {
            EXPECT_EQ(worker.ClipList().size(), 5u); // the zeroed clip is gone
        }
        worker.Close();
        ASSERT_TRUE(PatchImage(m_image.path(), c.offset, saved));
    }
}

// Shows how a record is applied: its first slot decides. If that slot is locked, the flags of all
// its slots are cleared; if not, the record leaves its slots alone.
TEST_F(CardJobsTest, UnlockClearsOnlyTheLockedGroupsAndWrapsAtTheTableEnd) {
    // Slot 7 + 3 clips wraps to slots 0 and 1; slot 2 unlocked keeps slot 3's
    // flags; slot 5 locked clears itself only.
    PatchImage(m_image.path(), LockMapAt() + 2 * 7 + 1, {0x02});
    // Sets the flags of slot 3, and the reload also picks up the patch of slot 7 made just before.
    PatchAndReload(LockMapAt() + 2 * 3 + 1, {0x08});
    const auto clipsBefore = AllClips();
    const std::vector<uint8_t> before = LockMap();
    ASSERT_TRUE(RunJob({MakeGroupRecord(7, 0, 3), MakeGroupRecord(2, 0, 2), MakeGroupRecord(5, 0, 1)},
                       AVI_EVENT_UNLOCK_BY_GROUP));
    std::vector<uint8_t> expected = before;
    // Only the flag bytes are cleared: bytes 15, 1, 3 and 11. Byte 7, the flags of slot 3, keeps
    // 0x08.
    for (uint32_t slot : {7u, 0u, 1u, 5u}) {
        expected[2 * slot + 1] = 0;
    }
    EXPECT_EQ(LockMap(), expected); // the b0 bytes stay
    EXPECT_EQ(AllClips(), clipsBefore);
    // An unlock sends no progress message, just the one at its end.
    EXPECT_EQ(m_target.arrivals(), (std::vector<Arrival>{{WM_JOB_DONE, false}}));
    EXPECT_EQ(m_worker.GetJobKind(), AVI_EVENT_NONE);
}

// A job has two ways to reach a card, the device path and the clips of the reader. If they lead to
// different cards, the job must end with an error and leave both cards as they were.
TEST_F(CardJobsTest, JobsThatWriteRefuseAVolumeOrClipsOfAnotherCard) {
    // Another card with recordings in the same slots.
    ScratchFile other{"card-jobs-other"};
    // Clips 1 and 2 get the same recordings and lock bytes as on the fixture's card, so a job
    // cannot tell the cards apart by comparing these recordings.
    CardImageOptions options;
    options.clipCount = kClipSlots;
    options.clips.push_back(ClipContent(1, {Recording(7, 31), {}}, 0x02));
    options.clips.push_back(ClipContent(2, {Recording(7, 32), {}}, 0x08));
    std::string error;
    card::KvfsLayout otherLayout;
    ASSERT_TRUE(WriteCardImage(other.path(), options, &otherLayout, &error)) << error;
    // Reads the image anew at each call, so one lambda serves for the state before and after.
    const auto otherCard = [&] {
        return std::vector<std::vector<uint8_t>>{
            ReadImage(other.path(), otherLayout.RootClusterAddress() + card::kLockMapOffset, 512),
            ReadImage(other.path(), CardImageClipAddress(otherLayout, 1), kHeadBytes),
            ReadImage(other.path(), CardImageClipAddress(otherLayout, 2), kHeadBytes)};
    };
    const auto clipsBefore = AllClips();
    const std::vector<uint8_t> locksBefore = LockMap();
    const auto otherBefore = otherCard();
    // The volume to unmount is the other card's; then the play list's clips are.
    for (const bool readerOnOther : {false, true}) {
        SCOPED_TRACE(readerOnOther ? "clips of the other card" : "volume of the other card");
        // The first round changes just the device path. This round sets it back before the reader
        // moves to the other card, so each round has a single mismatch.
        if (readerOnOther) {
            m_worker.SetDevicePath(m_image.string());
            m_reader.CloseAll();
            ASSERT_EQ(m_reader.Init(other.string()), kCardOk);
            // SetWindowSizes for the entries of the other card, which were loaded by the Init
            // above.
            for (DirFileEntry& entry : m_reader.GetFileEntries()) {
                entry.windowSize = card::kClipBytes;
            }
        } else {
            m_worker.SetDevicePath(other.string());
        }
        for (uint32_t kind :
             {AVI_EVENT_UNLOCK_BY_GROUP, AVI_EVENT_DELETE_BY_GROUP, AVI_EVENT_REPAIR_BY_GROUP}) {
            SCOPED_TRACE(kind);
            // RunJob returning true means that the job did start; the refusal comes from the job's
            // thread as a message.
            ASSERT_TRUE(RunJob({MakeGroupRecord(0, 1, 2)}, kind));
            EXPECT_EQ(m_target.arrivals().back(), (Arrival{WM_ENGINE_ERROR, false}));
        }
        EXPECT_EQ(LockMap(), locksBefore);
        EXPECT_EQ(AllClips(), clipsBefore);
        EXPECT_EQ(otherCard(), otherBefore);
    }
}

// What can happen to the card while a job works on it.
enum class CardFault { kWriteProtected, kTruncated, kRemoved, kSwapped };

// Used for the trace text only. The default branch stands for kSwapped and gives the function a
// return value on every path.
const char* FaultName(CardFault fault) {
    switch (fault) {
    case CardFault::kWriteProtected:
        return "write-protected";
    case CardFault::kTruncated:
        return "truncated";
    case CardFault::kRemoved:
        return "removed";
    default:
        return "swapped";
    }
}

// For each case the card is written anew, the fault is brought about inside a chosen clip look-up
// and the card is recorded right then. After the job the card must equal that record, and the
// report must name the recordings changed before the fault and the cause.
TEST_F(CardJobsTest, DeleteAndRepairFailWhenTheCardFailsUnderThemAndWriteNothingMore) {
    struct Case {
        uint32_t kind;
        CardFault fault;
        int atCall; // the job's n-th clip look-up (two per entry: channel 0, then 1)
        std::vector<std::string> changed;
        std::vector<Arrival> arrivals;
    };
    // The failure comes alone: never after a WM_JOB_DONE.
    const Arrival progress{WM_JOB_PROGRESS, false};
    const Arrival failed{WM_ENGINE_ERROR, false};
    // Look-up 0 comes before anything is changed. Look-up 2 is the first one of the second entry,
    // so the first entry is already done: PICT0001 for a delete, PICT0004 for a repair. A delete
    // hit at look-up 0 sends the error alone, while a repair hit there has one progress message in
    // front of it.
    const std::vector<Case> cases = {
        {AVI_EVENT_DELETE_BY_GROUP, CardFault::kWriteProtected, 0, {}, {failed}},
        {AVI_EVENT_DELETE_BY_GROUP, CardFault::kWriteProtected, 2, {"PICT0001"}, {progress, failed}},
        {AVI_EVENT_DELETE_BY_GROUP, CardFault::kTruncated, 2, {"PICT0001"}, {progress, failed}},
        {AVI_EVENT_DELETE_BY_GROUP, CardFault::kRemoved, 0, {}, {failed}},
        {AVI_EVENT_DELETE_BY_GROUP, CardFault::kSwapped, 2, {"PICT0001"}, {progress, failed}},
        {AVI_EVENT_REPAIR_BY_GROUP,
         CardFault::kWriteProtected,
         2,
         {"PICT0004"},
         {progress, progress, failed}},
        {AVI_EVENT_REPAIR_BY_GROUP, CardFault::kTruncated, 0, {}, {progress, failed}},
        {AVI_EVENT_REPAIR_BY_GROUP, CardFault::kSwapped, 0, {}, {progress, failed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind == AVI_EVENT_DELETE_BY_GROUP ? "delete, " : "repair, ") +
                     FaultName(c.fault) + " at look-up " + std::to_string(c.atCall));
        // Created inside the loop because the swap case moves this file away.
        ScratchFile other{"card-jobs-other"};
        std::string error;
        ASSERT_TRUE(WriteCardImage(other.path(), OtherCardOptions(), nullptr, &error)) << error;
        // A failed ASSERT inside WriteCard would leave only WriteCard; the wrapper ends the test
        // as well.
        ASSERT_NO_FATAL_FAILURE(WriteCard());

        // What is at the card's path once the fault happened must stay as it is.
        std::vector<std::vector<std::vector<uint8_t>>> atFault;
        std::vector<uint8_t> locksAtFault;
        // Set inside the hook but judged after the job has ended, so the job is not left halfway.
        bool protectedCard = true;
        int call = 0;
        m_playList.beforeGetClip = [&] {
            // Each look-up raises the counter and a single one gets past this line: with atCall 2
            // it is the third.
            if (call++ != c.atCall) {
                return;
            }
            switch (c.fault) {
            case CardFault::kWriteProtected:
                protectedCard = SetImageWriteProtected(m_image.path(), true);
                break;
            case CardFault::kTruncated:
                // Cuts the image where clip 3 begins. PICT0002 still lies whole before the cut,
                // yet the delete must fail, because the card as such is no longer intact.
                std::filesystem::resize_file(m_image.path(), ClipAt(3));
                break;
            case CardFault::kRemoved:
                // On POSIX systems a file removed while open can still be written through its
                // handle, so successful writes alone would not reveal that the card is gone.
                std::filesystem::remove(m_image.path());
                break;
            case CardFault::kSwapped:
                // The rename replaces the file at the card's path. A handle opened earlier still
                // refers to the old file, while the path now leads to the other card.
                std::filesystem::rename(other.path(), m_image.path());
                break;
            }
            // Taken inside the hook, while the job waits for its look-up, so later writes by the
            // job show up as a difference.
            atFault = AllClips();
            locksAtFault = LockMap();
        };
        // The target keeps the messages of earlier cases, so this case compares just those from
        // here on.
        const size_t from = m_target.arrivals().size();
        // The arguments are first slot, first play list entry and number of entries. The delete
        // takes entries 1 and 2, the repair entries 3 and 4, which are the two cut-off clips.
        const std::vector<GroupJobRecord> records = {
            c.kind == AVI_EVENT_DELETE_BY_GROUP ? MakeGroupRecord(0, 1, 2) : MakeGroupRecord(3, 3, 2)};
        ASSERT_TRUE(RunJob(records, c.kind));
        // The hook refers to variables of this round of the loop and must be gone before they are.
        m_playList.beforeGetClip = nullptr;
        const std::vector<Arrival> all = m_target.arrivals();
        EXPECT_EQ(std::vector<Arrival>(all.begin() + long(from), all.end()), c.arrivals);
        const CardJobReport report = m_target.reportOf(WM_ENGINE_ERROR);
        EXPECT_EQ(report.changed, c.changed);
        // The cause named is the real one: only a write-protected card is the card's lock.
        EXPECT_EQ(report.cause, c.fault == CardFault::kWriteProtected ? CardJobCause::kWriteProtected
                                                                      : CardJobCause::kCardLost);
        EXPECT_EQ(AllClips(), atFault);
        EXPECT_EQ(LockMap(), locksAtFault);
        // The protection has to be lifted before the next case writes a new image at this path.
        if (c.fault == CardFault::kWriteProtected) {
            ASSERT_TRUE(SetImageWriteProtected(m_image.path(), false));
            if (!protectedCard) {
                ADD_FAILURE() << "no write protection for image files here";
            }
        }
        m_reader.CloseAll();
        std::filesystem::remove(m_image.path());
    }
}

// Differs from the fault at look-up 0 in its timing: the card is already protected at Start, so
// Start itself returns false, no thread runs and no message is sent.
TEST_F(CardJobsTest, AWriteProtectedCardTakesNoDeleteAtAll) {
    ASSERT_TRUE(SetImageWriteProtected(m_image.path(), true)) << "no write protection for image files here";
    const auto before = AllClips();
    const std::vector<GroupJobRecord> records = {MakeGroupRecord(0, 1, 2)};
    ASSERT_TRUE(m_worker.SetGroupJob(records.data(), 1, AVI_EVENT_DELETE_BY_GROUP));
    EXPECT_FALSE(m_worker.Start());
    m_worker.Close();
    ASSERT_TRUE(SetImageWriteProtected(m_image.path(), false));
    EXPECT_EQ(AllClips(), before);
    EXPECT_TRUE(m_target.arrivals().empty());
}

// A damaged entry drops out of the reader's list, and the entries behind it move up. The lock pair
// must still be found by slot and not by list position.
TEST_F(CardJobsTest, AClipTakesTheLockPairOfItsOwnSlotBehindADamagedEntry) {
    // Slot 2 (PICT0003) damaged; PICT0004 and PICT0005 behind it are locked.
    const uint64_t table = m_layout.RootClusterAddress();
    // Both patches come before PatchAndReload, whose reload then reads the lock map with all
    // changes in it.
    PatchImage(m_image.path(), LockMapAt() + 2 * 3 + 1, {0x08});
    PatchImage(m_image.path(), LockMapAt() + 2 * 4 + 1, {0x02});
    PatchAndReload(table + 2 * 32 + 11, {0x10});
    const std::vector<DirFileEntry>& entries = m_reader.GetFileEntries();
    // Returns a copy. For a name that is not listed it records a failure and returns an empty
    // entry, so the checks that follow still run.
    const auto entryOf = [&](const char* name) {
        for (const DirFileEntry& entry : entries) {
            // Compares the eight name bytes directly, so the stored name needs no terminator.
            if (std::memcmp(entry.name, name, 8) == 0) {
                return entry;
            }
        }
        ADD_FAILURE() << name << " not listed";
        return DirFileEntry{};
    };
    // With slot 2 gone, PICT0004 is at list position 2. Using that position would read byte 5 of
    // the map, which is 0, instead of byte 7 with 0x08.
    EXPECT_EQ(entryOf("PICT0004").tableIndex, 3);
    EXPECT_EQ(entryOf("PICT0004").lockFlags, 0x08);
    EXPECT_EQ(entryOf("PICT0005").tableIndex, 4);
    EXPECT_EQ(entryOf("PICT0005").lockFlags, 0x02);
    int32_t status = 0;
    ASSERT_NE(m_worker.OpenCard(status), nullptr);
    for (const FileEntry* entry : m_worker.ClipList()) {
        EXPECT_EQ(entry->lockFlags, LockMap()[2 * entry->tableSlot + 1]) << int(entry->tableSlot);
    }
    m_worker.Close();

    // Unlocking PICT0005's group leaves PICT0004 protected.
    const std::vector<uint8_t> before = LockMap();
    ASSERT_TRUE(RunJob({MakeGroupRecord(entryOf("PICT0005").tableIndex, 4, 1)}, AVI_EVENT_UNLOCK_BY_GROUP));
    std::vector<uint8_t> expected = before;
    // Slot 4 has its flags in byte 9; byte 7 with the lock of PICT0004 stays in the expected map.
    expected[2 * 4 + 1] = 0;
    EXPECT_EQ(LockMap(), expected);
}

TEST_F(CardJobsTest, DeleteZeroesOnlyTheChosenClipsOfBothChannels) {
    // The three changes cover an entry with both channels and one whose channel 0 is empty.
    // Look-ups must then try channel 1 even if channel 0 names no clip.
    m_playList.entries[2].clip[1] = "PICT0006"; // entry 2 has both channels
    m_playList.entries[1].clip[0].clear();      // entry 1 only channel 1
    m_playList.entries[1].clip[1] = "PICT0001";
    auto before = AllClips();
    const std::vector<uint8_t> locks = LockMap();
    // The second record starts at entry 9 of a list of six. It adds neither a deleted clip nor a
    // progress message.
    ASSERT_TRUE(RunJob({MakeGroupRecord(0, 1, 2), MakeGroupRecord(0, 9, 2)}, AVI_EVENT_DELETE_BY_GROUP));
    // PICT0001, PICT0002 and PICT0006 lost their first sector, nothing else changed.
    for (uint32_t number : {1u, 2u, 6u}) {
        // A delete overwrites the first 512 bytes of a clip with zeros and leaves the recording
        // behind them in place.
        std::fill(before[number - 1][0].begin(), before[number - 1][0].begin() + 512, 0);
    }
    EXPECT_EQ(AllClips(), before);
    // The flags of slots 0 and 1 are cleared, matching the slots in the records. Slot 5 keeps 0x0A
    // although PICT0006 was deleted through channel 1 of entry 2.
    std::vector<uint8_t> expectedLocks = locks;
    expectedLocks[1] = 0;
    expectedLocks[3] = 0;
    EXPECT_EQ(LockMap(), expectedLocks);
    EXPECT_EQ(
        m_target.arrivals(),
        (std::vector<Arrival>{{WM_JOB_PROGRESS, false}, {WM_JOB_PROGRESS, false}, {WM_JOB_DONE, false}}));
}

// Two promises fix the order of events: inClip tells the test that the job is in its first clip,
// and stopAsked holds the job there until the stop has been requested.
TEST_F(CardJobsTest, DeleteStopsAfterTheClipInHand) {
    std::promise<void> stopAsked;
    std::shared_future<void> stopped = stopAsked.get_future().share();
    std::promise<void> inClip;
    // Later look-ups must pass freely, and a second set_value on the same promise would throw.
    bool first = true;
    m_playList.beforeGetClip = [&] {
        if (first) {
            first = false;
            inClip.set_value();
            stopped.wait();
        }
    };
    auto before = AllClips();
    const std::vector<GroupJobRecord> records = {MakeGroupRecord(0, 1, 3)};
    ASSERT_TRUE(m_worker.SetGroupJob(records.data(), 1, AVI_EVENT_DELETE_BY_GROUP));
    ASSERT_TRUE(m_worker.Start());
    inClip.get_future().wait();
    EXPECT_FALSE(m_worker.Stop(10)); // asks, and the job is still in its clip
    stopAsked.set_value();
    // The record covers three entries. The one in hand is finished, and entries 2 and 3 are not
    // touched.
    EXPECT_TRUE(m_worker.Stop(CMyThread::kInfinite));
    // Only the first clip (PICT0001, entry 1) went.
    std::fill(before[0][0].begin(), before[0][0].begin() + 512, 0);
    EXPECT_EQ(AllClips(), before);
    EXPECT_EQ(m_target.arrivals(), (std::vector<Arrival>{{WM_JOB_DONE, false}}));
}

// ReadCardDataBlock appends to the buffer and returns its new total size, so each expected number
// includes what earlier calls left there.
TEST_F(CardJobsTest, BlocksAtFixedOffsetsAreReadBoundedAndShifted) {
    int32_t status = 0;
    ASSERT_NE(m_worker.OpenCard(status), nullptr);
    const uint64_t clip = ClipAt(1);
    // The one byte already in the buffer shows that the block is added behind it: 1 + 2 * 32 = 65.
    std::vector<uint8_t> buffer = {0xEE};
    EXPECT_EQ(m_worker.ReadCardDataBlock(clip, buffer, 'g', 5), 1u + 2 * 32);
    // Reads the stamp as a little-endian 16-bit number. The records are 32 bytes long, so the
    // second one starts at 1 + 32 = 33.
    EXPECT_EQ(buffer[1] | (buffer[2] << 8), 5);    // stamp 0 + 5
    EXPECT_EQ(buffer[33] | (buffer[34] << 8), 35); // stamp 30 + 5
    // The two acceleration samples add 8 bytes each: 65 + 16 = 81. An unknown kind or a clip
    // without a block adds nothing, so the total stays at 81.
    EXPECT_EQ(m_worker.ReadCardDataBlock(clip, buffer, 'r', 0), 1u + 64 + 16);
    EXPECT_EQ(m_worker.ReadCardDataBlock(clip, buffer, 'x', 0), 81u);
    EXPECT_EQ(m_worker.ReadCardDataBlock(ClipAt(7), buffer, 'g', 0), 81u); // no block there
    // A size that would run into the next block is not believed.
    m_worker.Close();
    std::vector<uint8_t> size(4);
    // Written to the size field four bytes into the block at 0x7FF8000. The read must then append
    // nothing and again return 81.
    PutU32At(size, 0, 0x8000);
    ASSERT_TRUE(PatchImage(m_image.path(), clip + 0x7FF8004, size));
    ASSERT_NE(m_worker.OpenCard(status), nullptr);
    EXPECT_EQ(m_worker.ReadCardDataBlock(clip, buffer, 'g', 0), 81u);

    uint8_t header[7] = {};
    ASSERT_EQ(m_worker.ReadGSensorHeader(clip, header), 0);
    EXPECT_EQ(std::vector<uint8_t>(header + 4, header + 7), (std::vector<uint8_t>{1, 2, 3}));
    uint8_t iq[12] = {};
    ASSERT_EQ(m_worker.ReadIqHeader(clip, iq), 0);
    EXPECT_EQ(std::memcmp(iq, "KVIQ", 4), 0);
}

// Repairs clips 4 and 5 and then checks the result in three ways: by comparing bytes, by reading
// the clips with AVIDec and by having ffprobe count packets.
TEST_F(CardJobsTest, RepairRebuildsTheIndexOfCutOffClipsOnly) {
    // Gives entry 3 a frame rate; entry 4 keeps the one that FakeJobPlayList starts with.
    m_playList.entries[3].frameRate = 30;
    auto before = AllClips();
    ASSERT_TRUE(RunJob({MakeGroupRecord(3, 3, 2)}, AVI_EVENT_REPAIR_BY_GROUP));
    EXPECT_EQ(m_target.arrivals(), (std::vector<Arrival>{{WM_JOB_PROGRESS, false},
                                                         {WM_JOB_PROGRESS, false},
                                                         {WM_JOB_PROGRESS, false},
                                                         {WM_JOB_REPAIRED, false},
                                                         {WM_JOB_DONE, false}}));
    const auto after = AllClips();
    for (uint32_t n = 1; n <= kClipSlots; ++n) {
        SCOPED_TRACE(n);
        if (n == 4 || n == 5) {
            // The reused card file's acceleration and GPS blocks are cleared; the
            // image-data block before them stays.
            std::vector<uint8_t> blocks = before[n - 1][1];
            std::fill(blocks.begin() + (kTrackBlocksAt - kDataBlocksAt), blocks.end(), 0);
            // Makes sure that the blocks held something before the repair, as the check for zeros
            // would otherwise prove nothing.
            EXPECT_NE(blocks, before[n - 1][1]);
            // For a repaired clip just the data blocks are compared, since the repair has to
            // rewrite its head.
            EXPECT_EQ(after[n - 1][1], blocks);
        } else {
            EXPECT_EQ(after[n - 1], before[n - 1]);
        }
    }
    // 2 s of 30 frames and sound, then 5 frames of which the last may be cut:
    // 66 entries, 64 frames. 20 frames a second at 30 fps are filled up to 30.
    struct Expect {
        const char* name;
        size_t entries;
        uint32_t frames;
    };
    // PICT0004 has 30 + 30 + 4 = 64 frames and 2 sound chunks, which makes 66 entries. PICT0005
    // has 20 + 20 frames filled up to 30 + 30 = 60, and 2 sound chunks make 62.
    for (const Expect& e : {Expect{"PICT0004", 66, 64}, Expect{"PICT0005", 62, 60}}) {
        SCOPED_TRACE(e.name);
        QDiskFileIO file(&m_reader);
        AVIDec reader(&file);
        ASSERT_EQ(reader.Open(e.name, true), 0);
        ASSERT_NE(reader.GetAviContext(), nullptr);
        EXPECT_EQ(reader.GetAviContext()->index.size(), e.entries);
        EXPECT_EQ(reader.GetFrameCount(), e.frames);
        VideoFrame* frame = nullptr;
        uint32_t read = 0;
        // Counts the frames that can really be read, so an index entry pointing to a wrong place
        // would show even if the stored frame count is right.
        while (reader.ReadNextVideoFrame(&frame) != nullptr) {
            ++read;
        }
        reader.ReleaseVideoFrame(frame);
        EXPECT_EQ(read, e.frames);
        reader.Close();
    }
    // The job also writes the new frame counts into the play list entries.
    EXPECT_EQ(m_playList.entries[3].frames[0], 64u);
    EXPECT_EQ(m_playList.entries[4].frames[0], 60u);

    ASSERT_TRUE(OutsideToolAvailable("ffprobe")) << "ffprobe is missing";
    const std::vector<uint8_t> head = ReadImage(m_image.path(), ClipAt(4), 512);
    // The size at byte 4 of a RIFF file leaves out the tag and the size field itself, hence the 8
    // bytes more.
    const std::vector<uint8_t> clip = ReadImage(m_image.path(), ClipAt(4), U32At(head, 4) + 8);
    const auto path = UniqueTempPath("repaired.avi");
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before ffprobe opens it.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(clip.data()), long(clip.size()));
    // Error output is joined to the result, so a complaint from ffprobe makes the exact comparison
    // below fail too.
    const auto probe = RunOutsideTool("ffprobe -v error -count_packets -select_streams v:0 -show_entries "
                                      "stream=codec_name,nb_read_packets -of csv=p=0 " +
                                      ShellQuoted(path) + " 2>&1");
    std::filesystem::remove(path);
    ASSERT_TRUE(probe.has_value());
    // ffmpeg walks the chunks themselves: the 65 on the card, the unindexed
    // last one too, and nothing of the index is taken for a frame.
    EXPECT_EQ(*probe, "mjpeg,65\n");
}

// The second look-up belongs to channel 1 of the first entry. That entry is completed and
// reported, and the next one is not started.
TEST_F(CardJobsTest, AStoppedDeleteSaysWhichRecordingsItDeleted) {
    // The stop comes while the first entry's clips are deleted.
    int call = 0;
    m_playList.beforeGetClip = [&] {
        if (call++ == 1) {
            // This runs on the job's own thread, where a Stop that waits for the thread could not
            // return. RequestStop just leaves the request.
            m_worker.RequestStop();
        }
    };
    const auto second = ReadImage(m_image.path(), ClipAt(2), 512);
    ASSERT_TRUE(RunJob({MakeGroupRecord(0, 1, 2)}, AVI_EVENT_DELETE_BY_GROUP));
    m_playList.beforeGetClip = nullptr;
    // A stop asked for is not an error: the job ends with WM_JOB_DONE, and the report says that it
    // was stopped.
    EXPECT_EQ(m_target.arrivals().back(), (Arrival{WM_JOB_DONE, false}));
    const CardJobReport report = m_target.reportOf(WM_JOB_DONE);
    EXPECT_TRUE(report.stopped);
    EXPECT_EQ(report.changed, std::vector<std::string>{"PICT0001"});
    EXPECT_EQ(ReadImage(m_image.path(), ClipAt(1), 512), std::vector<uint8_t>(512, 0));
    EXPECT_EQ(ReadImage(m_image.path(), ClipAt(2), 512), second) << "the entry after the stop stays";
}

TEST_F(CardJobsTest, RepairReportsAClipItCannotRepairAndLeavesItAlone) {
    // PICT0001's movie list says it ends past the clip's data blocks.
    std::vector<uint8_t> size(4);
    // The size field is at byte 504 and the list is counted from 508, so it would end at 508 +
    // 0x7FE8000, which is 508 bytes past the start of the data blocks.
    PutU32At(size, 0, 0x7FE8000);
    PatchAndReload(ClipAt(1) + 504, size);
    const auto before = AllClips();
    ASSERT_TRUE(RunJob({MakeGroupRecord(0, 1, 1)}, AVI_EVENT_REPAIR_BY_GROUP));
    EXPECT_EQ(AllClips(), before);
    EXPECT_EQ(m_target.arrivals(),
              (std::vector<Arrival>{{WM_JOB_PROGRESS, false}, {WM_ENGINE_ERROR, false}}));
    const CardJobReport report = m_target.reportOf(WM_ENGINE_ERROR);
    // Separates a clip that cannot be repaired from a lost or write-protected card. The recording
    // is named in notMended and its bytes stay unchanged.
    EXPECT_EQ(report.cause, CardJobCause::kNotMendable);
    EXPECT_EQ(report.notMended, std::vector<std::string>{"PICT0001"});
}

// Holds a repair in its first look-up and tries the worker's calls meanwhile. The job kind and the
// open card must outlast a refused job, a refused start and a stop that times out.
TEST_F(CardJobsTest, OneJobPerStartAndStopWaitsForTheJob) {
    const std::vector<GroupJobRecord> records = {MakeGroupRecord(3, 3, 1)};
    std::promise<void> inClip;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool first = true;
    m_playList.beforeGetClip = [&] {
        if (first) {
            first = false;
            inClip.set_value();
            released.wait();
        }
    };
    ASSERT_TRUE(m_worker.SetGroupJob(records.data(), 1, AVI_EVENT_REPAIR_BY_GROUP));
    ASSERT_TRUE(m_worker.Start());
    inClip.get_future().wait();
    // The job is held in its first clip: nothing new is taken, and a stop that
    // times out keeps the job and its card.
    EXPECT_FALSE(m_worker.SetGroupJob(records.data(), 1, AVI_EVENT_UNLOCK_BY_GROUP));
    EXPECT_FALSE(m_worker.Start());
    EXPECT_FALSE(m_worker.Stop(20));
    EXPECT_EQ(m_worker.GetJobKind(), AVI_EVENT_REPAIR_BY_GROUP);
    EXPECT_TRUE(m_worker.IsOpen());
    // Must come before the Stop without a time limit, which would otherwise wait for a job that
    // waits for this promise.
    release.set_value();
    EXPECT_TRUE(m_worker.Stop(CMyThread::kInfinite));
    EXPECT_EQ(m_worker.GetJobKind(), AVI_EVENT_NONE);
    // Once the stop has succeeded, the worker takes a new job again. It is set but not started
    // here; TearDown closes the worker.
    EXPECT_TRUE(m_worker.SetGroupJob(records.data(), 1, AVI_EVENT_UNLOCK_BY_GROUP));
}

// The end message does not free the worker. Until Stop has returned, SetGroupJob refuses even the
// same job again.
TEST_F(CardJobsTest, AFinishedJobStillNeedsAStop) {
    const std::vector<GroupJobRecord> records = {MakeGroupRecord(0, 0, 1)};
    ASSERT_TRUE(m_worker.SetGroupJob(records.data(), 1, AVI_EVENT_UNLOCK_BY_GROUP));
    ASSERT_TRUE(m_worker.Start());
    ASSERT_TRUE(m_target.waitForId(WM_JOB_DONE, 10s));
    EXPECT_FALSE(m_worker.SetGroupJob(records.data(), 1, AVI_EVENT_UNLOCK_BY_GROUP));
    EXPECT_TRUE(m_worker.Stop(CMyThread::kInfinite));
    EXPECT_EQ(m_worker.GetJobKind(), AVI_EVENT_NONE);
}

TEST_F(CardJobsTest, JobsWithoutACardOrWithoutRecordsOrPastTheList) {
    // Not a raw card source: no thread, no message.
    TestEngine fileEngine("/tmp/recordings", &m_target);
    CSourceBoxCtx worker(fileEngine.get(), &m_reader);
    const std::vector<GroupJobRecord> none;
    // An empty record list is accepted as a job; it is Start that fails here, because of the
    // source path.
    ASSERT_TRUE(worker.SetGroupJob(none.data(), 0, AVI_EVENT_DELETE_BY_GROUP));
    EXPECT_FALSE(worker.Start());
    worker.Close();
    EXPECT_TRUE(m_target.arrivals().empty());

    // Zero records, and records past the list's end, change nothing.
    const auto before = AllClips();
    const std::vector<uint8_t> locks = LockMap();
    ASSERT_TRUE(RunJob({}, AVI_EVENT_DELETE_BY_GROUP));
    // Entry 5 is the last one, so the second of the two entries does not exist and is passed over.
    // PICT0006 is not cut off and stays as it is, and the job still ends normally.
    ASSERT_TRUE(RunJob({MakeGroupRecord(5, 5, 2)}, AVI_EVENT_REPAIR_BY_GROUP));
    EXPECT_EQ(AllClips(), before);
    // Holds the messages of both jobs: the empty delete sends just the first one, the repair the
    // other three.
    EXPECT_EQ(
        m_target.arrivals(),
        (std::vector<Arrival>{
            {WM_JOB_DONE, false}, {WM_JOB_PROGRESS, false}, {WM_JOB_REPAIRED, false}, {WM_JOB_DONE, false}}));
    EXPECT_EQ(LockMap(), locks);
}

TEST_F(CardJobsTest, TheEngineHandsOverAJobOrClosesTheWorker) {
    // A record with an empty name and a null record pointer are both refused before the worker
    // opens a card.
    const std::vector<GroupJobRecord> unnamed = {MakeGroupRecord(0, 0, 1, "")};
    EXPECT_FALSE(BackupFATByGroup(*m_engine.get(), m_worker, unnamed.data(), 1, AVI_EVENT_UNLOCK_BY_GROUP));
    EXPECT_FALSE(BackupFATByGroup(*m_engine.get(), m_worker, nullptr, 1, AVI_EVENT_UNLOCK_BY_GROUP));
    EXPECT_FALSE(m_worker.IsOpen());

    const std::vector<GroupJobRecord> records = {MakeGroupRecord(0, 0, 1)};
    ASSERT_TRUE(BackupFATByGroup(*m_engine.get(), m_worker, records.data(), 1, AVI_EVENT_UNLOCK_BY_GROUP));
    ASSERT_TRUE(m_target.waitForId(WM_JOB_DONE, 30s));
    // A second job without the engine's stop is refused, and the refusal closes the worker.
    EXPECT_FALSE(BackupFATByGroup(*m_engine.get(), m_worker, records.data(), 1, AVI_EVENT_UNLOCK_BY_GROUP));
    EXPECT_FALSE(m_worker.IsOpen());
    EXPECT_EQ(m_worker.GetJobKind(), AVI_EVENT_NONE);
    StopEngineAndJobs(*m_engine.get(), m_worker);
    // One message in total: the three refused calls sent none.
    EXPECT_EQ(m_target.arrivals(), (std::vector<Arrival>{{WM_JOB_DONE, false}}));
    // Slot 0 started with the flags 0x02, so the one job that was accepted did its work.
    EXPECT_EQ(LockMap()[1], 0);
}

} // namespace
