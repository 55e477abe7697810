#include "CGoogleMapDlg.h"
#include "CKVPLAYDlg.h"
#include "CVxSkinButton.h"
#include "MapConnectivity.h"
#include "MapTestSupport.h"
#include "OutsideTool.h"
#include "PromptRecorder.h"
#include "RecordingSynth.h"
#include "SettingsFile.h"
#include "WidgetTestApp.h"
#include "core/EngineMessages.h"

#include <QImage>
#include <QPainter>
#include <QWebEngineView>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The main window over a synthetic group with GPS in the southern and western
// hemispheres, opened through the player interface as the sources topic does.
class MainWindowMapTest : public testing::Test {
protected:
    void SetUp() override {
        EnsureWidgetApplication();
        m_config = UniqueTempPath("window-map-config");
        m_folder = UniqueTempPath("window-map-group");
        fs::create_directories(m_config);
        fs::create_directories(m_folder);
        SetConfigDirectoryForTests(m_config);
        for (int k = 0; k < 2; ++k) {
            RecordingSynthOptions clip = SynthGroupClip(0, 3 * k, 30, 10);
            clip.gps = {SynthGpsFix(0, -34.6037 + 0.002 * k, -58.3816, 36, 45),
                        SynthGpsFix(10, -34.6027 + 0.002 * k, -58.3806, 54, 45),
                        SynthGpsFix(20, -34.6017 + 0.002 * k, -58.3796, 72, 45)};
            ASSERT_TRUE(WriteRecording(m_folder / ("m" + std::to_string(k) + ".avi"), clip));
        }
    }
    void TearDown() override {
        m_window.reset();
        SetConfigDirectoryForTests({});
        fs::remove_all(m_folder);
        fs::remove_all(m_config);
    }

    void StartWindow(const std::string& checkAddress, const std::string& tileUrl) {
        const ProfileFile file = SettingsFile();
        ASSERT_TRUE(file.WriteString(settings::kGoogleMap, settings::kEnable, "1"));
        ASSERT_TRUE(file.WriteString(settings::kGoogleMap, MapSettings::kCheckAddressKey, checkAddress));
        ASSERT_TRUE(file.WriteString(settings::kGoogleMap, MapSettings::kTileServerKey, tileUrl));
        ASSERT_TRUE(file.WriteString(settings::kGSensor, settings::kEnable, "0"));
        m_window = std::make_unique<CKVPLAYDlg>();
        ASSERT_TRUE(m_window->OnInitDialog());
        m_window->show();
        m_map = m_window->MapWindow();
        ASSERT_NE(m_map, nullptr);
        ASSERT_TRUE(m_window->MapWindowEnabled()) << "enabled in the settings file";
        ASSERT_TRUE(m_window->GpsPanelShown());
        ASSERT_TRUE(SpinUntil([&] { return m_map->IsPageReady(); }));

        KVPlayerHandle player = m_window->Player();
        KV_SetSourceType(player, 1);
        ASSERT_EQ(KV_OpenFolder(player, {m_folder.string()}), 2);
        m_window->m_fileTable = BuildFileTable(ReadPlayListEntries(player));
        ASSERT_EQ(m_window->m_fileTable.rows.size(), 2u);
        m_window->m_nCurGroup = m_window->m_fileTable.rows[0].nGroup;
        m_window->m_nCurLine = 1;
        ASSERT_EQ(KV_SeekList(player, 0), 0);
        m_window->RedrawMapMarks(1, 0);
        ASSERT_TRUE(SpinUntil([&] { return PageState(m_map->View()).value("trackCount").toInt() == 3; }));
    }

    void SendGps(const _GpsValEntry& point) {
        m_window->OnEngineMessage(WindowMessage{WM_PLAYER_GPS, 0, 0, point});
    }

    // The main window with its map pane in one picture.
    void SaveScreenshot(const char* name) {
        const char* folder = std::getenv("TBK_SCREENSHOT_DIR");
        if (folder == nullptr) {
            return;
        }
        SpinUntil([] { return false; }, 1500ms); // tiles and markers settle
        const QPixmap window = m_window->grab();
        // A docked map is in the window's picture already; a free one goes beside it.
        const QPixmap map = m_map->isWindow() ? m_map->grab() : QPixmap();
        QImage picture(window.width() + map.width(), std::max(window.height(), map.height()),
                       QImage::Format_RGB32);
        picture.fill(Qt::black);
        QPainter painter(&picture);
        painter.drawPixmap(0, 0, window);
        painter.drawPixmap(window.width(), 0, map);
        painter.end();
        fs::create_directories(folder);
        EXPECT_TRUE(picture.save(QString::fromStdString((fs::path(folder) / name).string())));
    }

    PromptRecorder m_prompts;
    fs::path m_config, m_folder;
    std::unique_ptr<CKVPLAYDlg> m_window;
    CGoogleMapDlg* m_map = nullptr;
};

_GpsValEntry Fix(uint32_t frame, double latitude, double longitude, double speed, double heading) {
    _GpsValEntry point;
    point.frameIndex = frame;
    point.valid = 1;
    point.latitude = latitude;
    point.longitude = longitude;
    point.speed = speed;
    point.heading = heading;
    return point;
}

TEST_F(MainWindowMapTest, GpsPanelFollowsTheShownFrameAndTheMapFollowsOnlineStyle) {
    LocalTileServer tiles;
    StartWindow(tiles.Address(), tiles.TileUrl());
    ASSERT_TRUE(SpinUntil([&] { return m_map->Connectivity().Answer() == std::optional<bool>(true); }));

    SendGps(Fix(10, -34.6027, -58.3806, 100.0, 45.0));
    EXPECT_EQ(m_window->GpsPanelText(0), QStringLiteral("58.3806 W      "));
    EXPECT_EQ(m_window->GpsPanelText(1), QStringLiteral("34.6027 S        "));
    EXPECT_EQ(m_window->GpsPanelText(2), QStringLiteral("100.0      "));
    const auto* compass = m_window->findChild<QWidget*>(QString::number(0xFFFF));
    ASSERT_NE(compass, nullptr);
    EXPECT_TRUE(compass->isVisible()) << "shown from 10 km/h";
    EXPECT_EQ(m_map->Inputs().map_status, "running");
    EXPECT_DOUBLE_EQ(m_map->Inputs().map_y, -34.6027);

    // The unit buttons: mph, then km/h again, each re-formatting the point shown.
    CVxSkinButton* mph = m_window->SkinButton(1119);
    CVxSkinButton* kmh = m_window->SkinButton(1120);
    ASSERT_TRUE(mph->isVisible());
    ASSERT_FALSE(kmh->isVisible());
    mph->click();
    EXPECT_EQ(m_window->GpsPanelText(2), QStringLiteral("62.1      "));
    EXPECT_FALSE(mph->isVisible());
    EXPECT_TRUE(kmh->isVisible());
    kmh->click();
    EXPECT_EQ(m_window->GpsPanelText(2), QStringLiteral("100.0      "));

    // The map moves its marker to the frame of the point and draws on tiles.
    m_map->CreateMaker(false);
    ASSERT_TRUE(SpinUntil([&] {
        const QVariantMap s = PageState(m_map->View());
        return s.value("tiles").toBool() && s.value("pastCount").toInt() == 2 && tiles.TilesServed() > 0;
    })) << "online: the tile layer loads from the configured server";
    EXPECT_FALSE(PageState(m_map->View()).value("noteShown").toBool());
    SaveScreenshot("map-online.png");

    // A frame without a GPS record clears the panel and the map's position.
    m_window->OnEngineMessage(WindowMessage{WM_PLAYER_GPS_CLEAR, 0, 0, {}});
    EXPECT_EQ(m_window->GpsPanelText(0), QStringLiteral("-"));
    EXPECT_EQ(m_window->GpsPanelText(1), QStringLiteral("-"));
    EXPECT_EQ(m_window->GpsPanelText(2), QStringLiteral("-"));
    EXPECT_FALSE(compass->isVisible());
    EXPECT_EQ(m_map->Inputs().map_status, "ready");
    EXPECT_TRUE(m_prompts.Ids().empty());

    // A click on an event marker of the second file moves the window and the player there.
    MapEventMark mark;
    mark.kind = 0;
    mark.group = m_window->m_nCurGroup;
    mark.line = 2;
    mark.frame = 10;
    mark.point = Fix(10, -34.6007, -58.3806, 54.0, 45.0);
    ASSERT_TRUE(m_map->AddCrashPos(mark));
    ASSERT_TRUE(SpinUntil([&] { return PageState(m_map->View()).value("eventMarkers").toInt() == 1; }));
    RunPageScript(m_map->View(), QStringLiteral("MarkerList[0].marker.fire('click'); true"));
    ASSERT_TRUE(SpinUntil([&] { return m_window->m_nCurLine == 2; })) << "the grid line of the marker's file";
    EXPECT_EQ(m_window->GpsPanelText(1), QStringLiteral("34.6007 S        "))
        << "the panel shows the marker's point";
    EXPECT_FALSE(KV_IsPlaying(m_window->Player())) << "play stays paused at the marker";

    // The map button hides map and panel, and shows them again.
    m_window->OnMapRefresh();
    EXPECT_FALSE(m_window->MapWindowEnabled());
    EXPECT_FALSE(m_window->GpsPanelShown());
    EXPECT_FALSE(m_map->isVisible());
    m_window->OnMapRefresh();
    EXPECT_TRUE(m_window->MapWindowEnabled());
    EXPECT_TRUE(m_map->isVisible());
}

TEST_F(MainWindowMapTest, OfflineTheTrackDrawsOnAPlainGroundAndThePaneTellsTheLoss) {
    // Nothing listens on the check address: the service does not answer.
    StartWindow("http://127.0.0.1:9/", "http://127.0.0.1:9/{z}/{x}/{y}.png");
    ASSERT_TRUE(SpinUntil([&] { return m_map->Connectivity().Answer() == std::optional<bool>(false); }));
    ASSERT_TRUE(m_map->isVisible());

    // The map on screen says it in its note: no box over the playing video.
    for (int i = 0; i < 3; ++i) {
        SendGps(Fix(20, -34.6017, -58.3796, 72.0, 200.0));
    }
    EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{});
    EXPECT_TRUE(m_window->MapWindowEnabled()) << "the map stays, without tiles";
    m_map->CreateMaker(false);
    ASSERT_TRUE(SpinUntil([&] {
        const QVariantMap s = PageState(m_map->View());
        return s.value("noteShown").toBool() && s.value("pastCount").toInt() == 3 &&
               s.value("marker").toList().size() == 2;
    }));
    EXPECT_FALSE(PageState(m_map->View()).value("tiles").toBool());
    SaveScreenshot("map-offline.png");

    // While a source opens, a position message is ignored.
    m_window->m_bOpening = true;
    SendGps(Fix(0, 10.0, 10.0, 5.0, 0.0));
    EXPECT_EQ(m_window->GpsPanelText(0), QStringLiteral("58.3796 W      "));
    m_window->m_bOpening = false;
    _GpsValEntry noFix;
    SendGps(noFix);
    EXPECT_EQ(m_window->GpsPanelText(0), QStringLiteral("-"));
    EXPECT_EQ(m_map->Inputs().map_valid, 0);
    ASSERT_TRUE(SpinUntil([&] { return PageState(m_map->View()).value("marker").isNull(); }))
        << "a sample without a fix gets no marker";
}

} // namespace
