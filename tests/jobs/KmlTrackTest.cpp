/*
 * Checks the KML export from a single GPS record up to the files a job writes. The first tests
 * call the point, number and escape functions directly; the fixture runs a worker over an
 * in-memory play list and a temporary folder. Each run sets a group job, starts the worker, waits
 * for its closing message and stops it before the results are judged. The target keeps its
 * messages between runs, so a later run in the same test must wait from the count taken before it.
 */
#include "KmlTrack.h"

#include "CSourceBoxCtx.h"
#include "JobTestSupport.h"
#include "OutsideTool.h"
#include "RecorderRecords.h"
#include "core/EngineMessages.h"

#include <clocale>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <locale>
#include <sstream>

using namespace std::chrono_literals;
using Arrival = JobMessageTarget::Arrival;

namespace {

// Each fraction is a whole number with its digit count beside it: 855 with 3 digits stands for
// .855, and 21 with 2 digits for .21.
GpsRecord Fix(uint8_t status, uint16_t latWhole, uint16_t latFraction, uint8_t latDigits, char ns,
              uint16_t lonWhole, uint16_t lonFraction, uint8_t lonDigits, char ew) {
    GpsRecord record{};
    record.status = status;
    record.latWhole = latWhole;
    record.latFraction = latFraction;
    record.latDigits = latDigits;
    record.latHemisphere = static_cast<uint8_t>(ns);
    record.lonWhole = lonWhole;
    record.lonFraction = lonFraction;
    record.lonDigits = lonDigits;
    record.lonHemisphere = static_cast<uint8_t>(ew);
    return record;
}

// Lays the records end to end as raw memory, the form in which the play list hands them out.
std::vector<uint8_t> Bytes(const std::vector<GpsRecord>& records) {
    std::vector<uint8_t> bytes(records.size() * sizeof(GpsRecord));
    std::memcpy(bytes.data(), records.data(), bytes.size());
    return bytes;
}

std::string ReadText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(KmlTrackTest, PositionsOfEachFixKind) {
    struct Case {
        const char* what;
        GpsRecord record;
        bool position;
        double latitude;
        double longitude;
    };
    for (const Case& c : {
             // NMEA packs degrees and minutes together: 4807.380 is 48 degrees and 7.380 minutes,
             // and 7.380 / 60 = 0.123. Likewise 1131.500 gives 11 + 31.5 / 60 = 11.525.
             Case{"NMEA north east", Fix('A', 4807, 380, 3, 'N', 1131, 500, 3, 'E'), true, 48.123, 11.525},
             Case{"NMEA south west", Fix('A', 3351, 300, 3, 'S', 15112, 600, 3, 'W'), true, -33.855, -151.21},
             Case{"NMEA other letter", Fix('C', 4807, 380, 3, 'X', 1131, 500, 3, 0), true, -48.123, -11.525},
             Case{"decimal, never negative", Fix('B', 33, 855, 3, 'S', 151, 21, 2, 'W'), true, 33.855,
                  151.21},
             Case{"no fix", Fix('V', 4807, 380, 3, 'N', 1131, 500, 3, 'E'), false, 0, 0},
         }) {
        SCOPED_TRACE(c.what);
        double latitude = 0.0;
        double longitude = 0.0;
        ASSERT_EQ(KmlTrackPoint(reinterpret_cast<const uint8_t*>(&c.record), latitude, longitude),
                  c.position);
        if (c.position) {
            EXPECT_NEAR(latitude, c.latitude, 1e-9);
            EXPECT_NEAR(longitude, c.longitude, 1e-9);
        }
    }
    // KML puts the longitude before the latitude, the reverse of the argument order.
    EXPECT_EQ(KmlPointLine(48.123, 11.525), "11.525000,48.123000,30\r\n");
}

struct CommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
};

TEST(KmlTrackTest, NumbersKeepTheirPointInACommaLocale) {
    // The C library's locale where the system has one, and a comma locale for the streams.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    // Where this locale is not installed the call changes nothing, and only the stream locale
    // below puts the comma to the test.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // The locale object owns the facet and deletes it, so the plain new needs no matching delete.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    EXPECT_EQ(KmlNumber(-151.21), "-151.210000");
    EXPECT_EQ(KmlPointLine(-0.5, 7.0), "7.000000,-0.500000,30\r\n");
    // Making a named locale global also sets the C library's locale, so the saved LC_NUMERIC has
    // to be restored after this, not before.
    std::locale::global(previous);
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(KmlTrackTest, NamesAreEscapedAndStayUtf8) {
    EXPECT_EQ(KmlEscape("<Trip & \"Co\" 'x'>"), "&lt;Trip &amp; &quot;Co&quot; &apos;x&apos;&gt;");
    // The literal is split because a hex escape takes in every hex digit that follows, and "e" is
    // one.
    EXPECT_EQ(KmlEscape("Stra\xC3\x9F"
                        "e"),
              "Stra\xC3\x9F"
              "e");                                           // UTF-8 kept
    EXPECT_EQ(KmlEscape("M\xFCnchen\x01"), "M\xC3\xBCnchen"); // Latin-1 byte, control dropped
}

class KmlJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_folder);
        FakeJobPlayList::Entry first;
        // The record without a fix lies between two good ones, so the track must skip it and still
        // go on to the third.
        first.gps = Bytes({Fix('A', 4807, 380, 3, 'N', 1131, 500, 3, 'E'), Fix('V', 0, 0, 0, 0, 0, 0, 0, 0),
                           Fix('A', 3351, 300, 3, 'S', 15112, 600, 3, 'W')});
        first.gps.resize(first.gps.size() + 7, 0xAA); // a partial record at the end is not read
        FakeJobPlayList::Entry second;
        second.gps = Bytes({Fix('B', 33, 855, 3, 'S', 151, 21, 2, 'W')});
        FakeJobPlayList::Entry noCodec;
        noCodec.hasGps = false;
        m_playList.entries = {first, second, noCodec};
        m_worker.SetPlayList(&m_playList);
    }
    void TearDown() override {
        // The worker is closed before the folder it writes to is removed.
        m_worker.Close();
        std::filesystem::remove_all(m_folder);
    }

    void Run(const std::vector<GroupJobRecord>& records) {
        // A failed ASSERT leaves only this function; the calling test still goes on to its own
        // checks.
        ASSERT_TRUE(m_worker.SetGroupJob(records.data(), static_cast<uint32_t>(records.size()),
                                         AVI_EVENT_KML_BY_GROUP));
        ASSERT_TRUE(m_worker.Start()); // no card is opened for KML
        // Waiting for either ending lets a failed job return at once instead of using up the
        // timeout. The search starts at message 0, so this helper suits only the first job of a
        // test.
        ASSERT_TRUE(m_target.waitForAny({WM_JOB_DONE, WM_ENGINE_ERROR}, 0, 30s));
        EXPECT_TRUE(m_worker.Stop(CMyThread::kInfinite));
    }

    std::filesystem::path m_folder = UniqueTempPath("kml-job");
    JobMessageTarget m_target;
    // Declared after the target and before the worker: each object is built from the one above it
    // and destroyed before it.
    TestEngine m_engine{"/no/card", &m_target};
    FakeJobPlayList m_playList;
    CSourceBoxCtx m_worker{m_engine.get()};
};

TEST_F(KmlJobTest, OneValidFilePerGroupWithThePointsInOrder) {
    const std::string trip = (m_folder / "F2024-05-17-10-30-00").string();
    const std::string empty = (m_folder / "F2024-05-17-11-00-00").string();
    // The first group takes entries 0 and 1, the second only entry 2, which has no GPS records.
    Run({MakeGroupRecord(0, 0, 2, trip, "<Trip & Co>"), MakeGroupRecord(0, 2, 1, empty)});
    // False in each pair means the message was posted, not sent.
    EXPECT_EQ(m_target.arrivals(), (std::vector<Arrival>{{WM_JOB_PROGRESS, false},
                                                         {WM_JOB_PROGRESS, false},
                                                         {WM_JOB_PROGRESS, false},
                                                         {WM_JOB_DONE, false}}));
    ASSERT_TRUE(OutsideToolAvailable("xmllint")) << "xmllint is missing";
    for (const std::string& base : {trip, empty}) {
        EXPECT_TRUE(RunOutsideTool("xmllint --noout " + ShellQuoted(base + ".kml")).has_value()) << base;
    }
    const std::string text = ReadText(trip + ".kml");
    EXPECT_NE(text.find("<name>&lt;Trip &amp; Co&gt;</name>\r\n"), std::string::npos);
    EXPECT_NE(text.find("<kml xmlns='http://www.opengis.net/kml/2.2'>"), std::string::npos);
    // Both entries run into one list: two points from entry 0, then the decimal one from entry 1,
    // with the record without a fix left out.
    EXPECT_NE(text.find("<coordinates>\r\n"
                        "11.525000,48.123000,30\r\n"
                        "-151.210000,-33.855000,30\r\n"
                        "151.210000,33.855000,30\r\n"
                        "</coordinates>\r\n"),
              std::string::npos);
    // A group without points still gets a file, with an empty coordinate list.
    EXPECT_NE(ReadText(empty + ".kml").find("<coordinates>\r\n</coordinates>\r\n"), std::string::npos);
    EXPECT_EQ(m_worker.GetJobKind(), AVI_EVENT_NONE);
}

TEST_F(KmlJobTest, FailuresReachTheUserInterface) {
    m_playList.firstPlayer = false;
    Run({MakeGroupRecord(0, 0, 1, (m_folder / "a").string())});
    // Without a first player the error is the sole message, with no progress before it.
    EXPECT_EQ(m_target.arrivals(), (std::vector<Arrival>{{WM_ENGINE_ERROR, false}}));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "a.kml"));

    // A file that cannot be created: the other groups are still written.
    m_playList.firstPlayer = true;
    const std::string written = (m_folder / "b").string();
    // Taken before the start, so the error of the run above cannot satisfy the wait below.
    const size_t from = m_target.arrivals().size();
    const std::vector<GroupJobRecord> records = {
        MakeGroupRecord(0, 0, 1, (m_folder / "missing" / "c").string()), MakeGroupRecord(0, 1, 1, written)};
    ASSERT_TRUE(m_worker.SetGroupJob(records.data(), 2, AVI_EVENT_KML_BY_GROUP));
    ASSERT_TRUE(m_worker.Start());
    ASSERT_TRUE(m_target.waitForAny({WM_ENGINE_ERROR}, from, 30s));
    EXPECT_TRUE(m_worker.Stop(CMyThread::kInfinite));
    const std::vector<Arrival> all = m_target.arrivals();
    EXPECT_EQ(std::vector<Arrival>(all.begin() + long(from), all.end()),
              (std::vector<Arrival>{{WM_JOB_PROGRESS, false},
                                    {WM_JOB_PROGRESS, false},
                                    {WM_JOB_PROGRESS, false},
                                    {WM_ENGINE_ERROR, false}}));
    EXPECT_TRUE(std::filesystem::exists(written + ".kml"));
    // The report names the failed file with its .kml ending, while the group that succeeded is not
    // listed.
    EXPECT_EQ(m_target.reportOf(WM_ENGINE_ERROR).incomplete,
              std::vector<std::string>{(m_folder / "missing" / "c.kml").string()});

    // A file that cannot be written to its end (a full disk) is not left behind,
    // and an earlier track of its name stays as it was.
    const std::filesystem::path earlier = m_folder / "d.kml";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // job starts.
    std::ofstream(earlier) << "an earlier track";
    const std::filesystem::path full = m_folder / "d.kml.part";
    // Linux's /dev/full can be opened, but writes to it fail for lack of space. The link sits at
    // the .part name, so the job's output goes through it to the device.
    std::filesystem::create_symlink("/dev/full", full);
    const size_t fullFrom = m_target.arrivals().size();
    const std::vector<GroupJobRecord> fullRecord = {MakeGroupRecord(0, 0, 1, (m_folder / "d").string())};
    ASSERT_TRUE(m_worker.SetGroupJob(fullRecord.data(), 1, AVI_EVENT_KML_BY_GROUP));
    ASSERT_TRUE(m_worker.Start());
    ASSERT_TRUE(m_target.waitForAny({WM_ENGINE_ERROR}, fullFrom, 30s));
    EXPECT_TRUE(m_worker.Stop(CMyThread::kInfinite));
    // symlink_status looks at the link itself. A plain exists would follow it to /dev/full and be
    // true even for a link left behind.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(full)));
    EXPECT_EQ(ReadText(earlier.string()), "an earlier track");
}

} // namespace
