#include "PlaybackWindowFixture.h"
#include "PromptRecorder.h"

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What exiftool reads of a snapshot's position, as signed decimal degrees.
std::string ExifPosition(const fs::path& jpeg) {
    return RunOutsideTool("exiftool -n -s3 -GPSLatitude -GPSLongitude " + ShellQuoted(jpeg)).value_or("");
}

// ffprobe's codec and size of a picture file, as "mjpeg,640,480".
std::string ProbedPicture(const fs::path& jpeg) {
    std::string out =
        RunOutsideTool("ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 " +
                       ShellQuoted(jpeg))
            .value_or("");
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

class SnapshotCommandTest : public PlaybackWindowTest {
protected:
    void SetUp() override {
        PlaybackWindowTest::SetUp();
        ASSERT_TRUE(OutsideToolAvailable("ffprobe") && OutsideToolAvailable("exiftool"))
            << "ffprobe and exiftool are needed";
        m_shots = m_dir / "shots";
        fs::create_directories(m_shots);
        m_window->SetSnapshotFileChooser([this](QWidget*, const std::string& proposed) {
            m_proposed.push_back(proposed);
            return m_choice;
        });
    }

    fs::path m_shots;
    std::string m_choice;
    std::vector<std::string> m_proposed;
    PromptRecorder m_prompts;
};

} // namespace

TEST_F(SnapshotCommandTest, BothChannelsGiveTwoPicturesAndTheMainCamerasCarriesItsSouthWestPosition) {
    m_window->PositionSlider()->setValue(10);
    m_window->OnSliderMoved(1088, 10);
    ASSERT_TRUE(ProcessEventsUntil([&] { return BothShow(10); }));
    m_choice = (m_shots / "both.jpg").string();
    Click(1004);
    ASSERT_EQ(m_proposed.size(), 1u);
    EXPECT_EQ(m_proposed[0], "snapshot-001-001-000010.jpg");
    EXPECT_TRUE(m_prompts.Prompts().empty());
    EXPECT_TRUE(m_window->isEnabled());
    EXPECT_FALSE(Playing()) << "taken while paused, it stays paused";
    // Channel 0, the main camera, is named "-ch2", as the engine names it everywhere.
    for (const char* name : {"both-ch1.jpg", "both-ch2.jpg"}) {
        EXPECT_EQ(ProbedPicture(m_shots / name), "mjpeg,640,480") << name;
    }
    EXPECT_FALSE(fs::exists(m_shots / "both.jpg"));
    // The seconds keep their fractions: within a metre of the recorded fix.
    std::istringstream position(ExifPosition(m_shots / "both-ch2.jpg"));
    double latitude = 0;
    double longitude = 0;
    ASSERT_TRUE(position >> latitude >> longitude) << position.str();
    EXPECT_NEAR(latitude, -33.8688, 1e-5);
    EXPECT_NEAR(longitude, -151.2093, 1e-5);
}

TEST_F(SnapshotCommandTest, OneCameraGivesOneFileAndTakenWhilePlayingPlayOnAfterwards) {
    m_window->OnShowMainCamera();
    Click(1002);
    ASSERT_TRUE(Playing());
    m_choice = (m_shots / "main").string(); // no ".jpg": the engine adds it
    Click(1004);
    EXPECT_TRUE(Playing()) << "playback resumes";
    EXPECT_EQ(ProbedPicture(m_shots / "main.jpg"), "mjpeg,640,480");
    EXPECT_FALSE(fs::exists(m_shots / "main-ch1.jpg"));
    EXPECT_FALSE(fs::exists(m_shots / "main-ch2.jpg"));
    EXPECT_EQ(ExifPosition(m_shots / "main.jpg").rfind("-33.8", 0), 0u);
}

TEST_F(SnapshotCommandTest, AFileThatExistsIsAskedAboutAndKeptOnNo) {
    m_window->OnShowSubCamera();
    const fs::path shot = m_shots / "sub.jpg";
    m_choice = shot.string();
    Click(1004);
    ASSERT_TRUE(fs::exists(shot));
    const auto written = fs::last_write_time(shot);
    EXPECT_TRUE(m_prompts.Prompts().empty());

    m_prompts.AnswerNext(PromptAnswer::No);
    Click(1004);
    EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{356});
    EXPECT_EQ(fs::last_write_time(shot), written) << "kept";

    m_prompts.Clear();
    m_prompts.AnswerNext(PromptAnswer::Yes);
    Click(1004);
    EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{356});
    EXPECT_NE(fs::last_write_time(shot), written) << "replaced";

    // Both cameras: the two channel files are the ones asked about.
    m_window->OnShowBothCameras();
    m_prompts.Clear();
    Click(1004);
    EXPECT_TRUE(m_prompts.Prompts().empty()) << "sub-ch1.jpg and sub-ch2.jpg do not exist yet";
    EXPECT_TRUE(fs::exists(m_shots / "sub-ch1.jpg"));

    // Cancelling the file choice writes nothing.
    m_choice.clear();
    Click(1004);
    EXPECT_TRUE(m_window->isEnabled());
}

TEST_F(SnapshotCommandTest, WithoutAFixThereIsNoGpsBlockAndAFailedWriteIsReported) {
    SeekRow(1);
    m_window->OnShowMainCamera();
    m_choice = (m_shots / "nofix.jpg").string();
    Click(1004);
    ASSERT_EQ(ProbedPicture(m_shots / "nofix.jpg"), "mjpeg,640,480");
    const std::string gps =
        RunOutsideTool("exiftool -s -GPS:all " + ShellQuoted(m_shots / "nofix.jpg")).value_or("?");
    EXPECT_EQ(gps, "") << gps;
    EXPECT_TRUE(m_prompts.Prompts().empty());

    m_choice = (m_shots / "no-such-folder" / "x.jpg").string();
    Click(1004);
    EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{353});
    EXPECT_TRUE(m_window->isEnabled());

    // The engine takes the next snapshot again.
    m_prompts.Clear();
    m_choice = (m_shots / "again.jpg").string();
    Click(1004);
    EXPECT_TRUE(fs::exists(m_shots / "again.jpg"));
    EXPECT_TRUE(m_prompts.Prompts().empty());
}
