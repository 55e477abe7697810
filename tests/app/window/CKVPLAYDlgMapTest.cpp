#include "CBitmapSlider.h"
#include "CGSensor.h"
#include "CGridCtrl.h"
#include "CKVPLAYDlg.h"
#include "CVxSkinButton.h"
#include "GuiEvents.h"
#include "MainWindowHarness.h"
#include "MapConnectivity.h"
#include "MapTestSupport.h"
#include "MapView.h"
#include "OutsideTool.h"
#include "PromptRecorder.h"
#include "RecordingSynth.h"
#include "SettingsFile.h"
#include "WidgetTestApp.h"
#include "core/EngineMessages.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <QWindow>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uint32_t kRate = 10;
constexpr uint32_t kFrames = 30; // three seconds a file
constexpr int kFiles = 3;
constexpr int16_t kImpactRawX = 1000; // 1.953 G: an abrupt steering event

// What each file of the group holds: three fixes at frames 0, 10 and 20 in the
// southern and western hemispheres, a file of its own, and its steering events
// over a level of its own on the X axis.
struct GroupFile {
    std::array<std::pair<double, double>, 3> fixes; // latitude, longitude
    std::vector<int> impacts;                       // frames
    int16_t levelRawX;
    const char* levelText; // the graph's read-out of that level
};

const std::array<GroupFile, kFiles>& Files() {
    static const std::array<GroupFile, kFiles> files = {{
        {{{{-34.6037, -58.3816}, {-34.6027, -58.3806}, {-34.6017, -58.3796}}}, {12}, 40, "0.078G"},
        {{{{-34.6007, -58.3786}, {-34.5997, -58.3776}, {-34.5987, -58.3766}}}, {5, 25}, 100, "0.195G"},
        {{{{-34.5977, -58.3756}, {-34.5967, -58.3746}, {-34.5957, -58.3736}}}, {18}, 150, "0.293G"},
    }};
    return files;
}

// The name of the group's file k, "m<k>.avi" (appended, not prefixed: GCC 12 at -O3
// warns wrongly on a literal + std::string).
template <typename Number> std::string GroupFileName(Number k) {
    return std::string("m").append(std::to_string(k)).append(".avi");
}

const GroupFile& FileOfLine(int line) {
    return Files()[static_cast<size_t>(std::clamp(line, 1, kFiles) - 1)];
}

bool SamePoint(const QVariant& point, const std::pair<double, double>& fix) {
    const QVariantList p = point.toList();
    return p.size() == 2 && std::fabs(p[0].toDouble() - fix.first) < 1e-9 &&
           std::fabs(p[1].toDouble() - fix.second) < 1e-9;
}

bool PointOfFile(const QVariant& point, const GroupFile& file) {
    return std::any_of(file.fixes.begin(), file.fixes.end(),
                       [&](const auto& fix) { return SamePoint(point, fix); });
}

// The main window over a generated group of three files, opened as dropped
// files, with the map and the graph on.
class MainWindowMapTest : public testing::Test {
protected:
    void SetUp() override {
        EnsureWidgetApplication();
        m_config = UniqueTempPath("window-map-config");
        m_folder = UniqueTempPath("window-map-group");
        fs::create_directories(m_config);
        fs::create_directories(m_folder);
        SetConfigDirectoryForTests(m_config);
        for (int k = 0; k < kFiles; ++k) {
            const GroupFile& file = Files()[static_cast<size_t>(k)];
            RecordingSynthOptions clip = SynthGroupClip(0, 3 * k, kFrames, kRate);
            clip.gps.clear();
            for (size_t i = 0; i < file.fixes.size(); ++i) {
                clip.gps.push_back(SynthGpsFix(static_cast<uint16_t>(10 * i), file.fixes[i].first,
                                               file.fixes[i].second, 36 + 18 * static_cast<double>(i), 45));
            }
            clip.gsensorXyz = {0, 0, 0}; // no scaling by the engine
            for (uint32_t frame = 0; frame < kFrames; ++frame) {
                const bool impact = std::find(file.impacts.begin(), file.impacts.end(),
                                              static_cast<int>(frame)) != file.impacts.end();
                clip.gsensor.push_back(
                    {static_cast<uint16_t>(frame), impact ? kImpactRawX : file.levelRawX, -20, 30});
            }
            const fs::path path = m_folder / GroupFileName(k);
            ASSERT_TRUE(WriteRecording(path, clip));
            m_paths.push_back(path.string());
        }
    }
    void TearDown() override {
        m_window.reset();
        SetConfigDirectoryForTests({});
        fs::remove_all(m_folder);
        fs::remove_all(m_config);
    }

    // The window shown with the map and the graph on, its page still loading.
    void ShowWindowWithMap(const std::string& checkAddress, const std::string& tileUrl) {
        const ProfileFile file = SettingsFile();
        ASSERT_TRUE(file.WriteString(settings::kGoogleMap, settings::kEnable, "1"));
        ASSERT_TRUE(file.WriteString(settings::kGoogleMap, MapSettings::kCheckAddressKey, checkAddress));
        ASSERT_TRUE(file.WriteString(settings::kGoogleMap, MapSettings::kTileServerKey, tileUrl));
        ASSERT_TRUE(file.WriteString(settings::kGSensor, settings::kEnable, "1"));
        m_window = std::make_unique<CKVPLAYDlg>();
        ASSERT_TRUE(m_window->OnInitDialog());
        m_window->show();
        m_map = m_window->MapWindow();
        ASSERT_NE(m_map, nullptr);
        ASSERT_TRUE(m_window->MapWindowEnabled()) << "enabled in the settings file";
        ASSERT_TRUE(m_window->GpsPanelShown());
        ASSERT_NE(m_window->GSensorWindow(), nullptr);
    }
    // The window with the map on, the group opened as the drop does.
    void StartWindow(const std::string& checkAddress, const std::string& tileUrl) {
        ShowWindowWithMap(checkAddress, tileUrl);
        if (HasFatalFailure()) {
            return;
        }
        ASSERT_TRUE(SpinUntil([&] { return m_map->IsPageReady(); }));

        m_window->OpenDroppedPaths(m_paths);
        ASSERT_EQ(m_window->Table().rows.size(), static_cast<size_t>(kFiles));
        ASSERT_EQ(m_window->Table().rows.back().nGroup, m_window->Table().rows.front().nGroup) << "one group";
        ASSERT_TRUE(SpinUntil([&] { return Mismatch(1).empty(); })) << Mismatch(1);
    }

    QVariantMap State() { return PageState(m_map->View()); }
    CGSensor* Graph() const { return m_window->GSensorWindow(); }

    // What of the page, the GPS panel and the graph does not belong to the file
    // on grid line `line`; empty when everything does.
    std::string Mismatch(int line) {
        std::ostringstream out;
        const GroupFile& file = FileOfLine(line);
        const QVariantMap state = State();
        const QVariantList track = state.value("track").toList();
        if (track.size() != static_cast<int>(file.fixes.size())) {
            out << "track of " << track.size() << " points; ";
        } else {
            for (size_t i = 0; i < file.fixes.size(); ++i) {
                if (!SamePoint(track[static_cast<int>(i)], file.fixes[i])) {
                    out << "track point " << i << " of another file; ";
                }
            }
        }
        for (const QVariant& point : state.value("drawn").toList()) {
            if (!PointOfFile(point, file)) {
                out << "a drawn point of another file; ";
                break;
            }
        }
        if (const QVariant marker = state.value("marker"); !marker.isNull() && !PointOfFile(marker, file)) {
            out << "position marker on another file's point; ";
        }
        std::set<std::pair<int, int>> events;
        for (const QVariant& event : state.value("eventList").toList()) {
            events.insert({event.toList().value(0).toInt(), event.toList().value(1).toInt()});
        }
        std::set<std::pair<int, int>> expected;
        for (int frame : file.impacts) {
            expected.insert({line, frame});
        }
        if (events != expected) {
            out << "events " << testing::PrintToString(events) << "; ";
        }
        // The panel's latitude ("34.6027 S        "): the file's fix of the frame
        // shown, the one before it or the one after it.
        const int frame = SliderPosition();
        const QString latitude = m_window->GpsPanelText(1).trimmed();
        const double shown = -latitude.section(QLatin1Char(' '), 0, 0).toDouble();
        const auto fix = std::find_if(file.fixes.begin(), file.fixes.end(),
                                      [&](const auto& f) { return std::fabs(f.first - shown) < 5e-5; });
        const int fixFrame = 10 * static_cast<int>(fix - file.fixes.begin());
        if (fix == file.fixes.end() || fixFrame < frame - 10 || fixFrame > frame + 10) {
            out << "panel latitude " << latitude.toStdString() << " at frame " << frame << "; ";
        }
        // The graph reads out the file's level, and the impact at (or a frame beside) its frame.
        const QString readout = Graph()->CurrentReadout().magnitudes[0];
        const bool nearImpact = std::any_of(file.impacts.begin(), file.impacts.end(),
                                            [&](int impact) { return std::abs(impact - frame) <= 1; });
        if (readout != QLatin1String(file.levelText) && !(nearImpact && readout == QLatin1String("1.953G"))) {
            out << "graph read-out " << readout.toStdString() << " at frame " << frame << "; ";
        }
        return out.str();
    }

    void ClickGridLine(int line) {
        CGridCtrl* grid = m_window->Grid();
        const QRect cell = grid->visualItemRect(grid->item(line - 1, 1));
        ASSERT_FALSE(cell.isEmpty());
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    }
    // A real click on the page's event marker of `frame`.
    void ClickEventMarker(int frame) {
        const QVariantList at =
            RunPageScript(m_map->View(),
                          QStringLiteral("(function () {"
                                         "  var r = MarkerList.find(function (m) {"
                                         "    return m.ipos === %1 && m.marker; });"
                                         "  if (!r) { return null; }"
                                         "  var p = map.latLngToContainerPoint(r.marker.getLatLng());"
                                         "  return [p.x, p.y];"
                                         "})()")
                              .arg(frame))
                .toList();
        ASSERT_EQ(at.size(), 2) << "no marker for frame " << frame;
        // The pin stands on its point: its 22-pixel square lies right of it and above.
        const QPoint point(static_cast<int>(at[0].toDouble()) + 11, static_cast<int>(at[1].toDouble()) - 11);
        QWidget* page = m_map->View()->focusProxy();
        ASSERT_NE(page, nullptr);
        QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, point);
    }
    int SliderPosition() const { return m_window->PositionSlider()->value(); }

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

    void SendGps(const _GpsValEntry& point) {
        m_window->OnEngineMessage(WindowMessage{WM_PLAYER_GPS, 0, 0, point});
    }

    PromptRecorder m_prompts;
    fs::path m_config, m_folder;
    std::vector<std::string> m_paths;
    std::unique_ptr<CKVPLAYDlg> m_window;
    MapView* m_map = nullptr;
};

TEST_F(MainWindowMapTest, PlayingTheGroupTheMapGraphAndPanelFollowEveryFile) {
    StartWindow("http://127.0.0.1:9/", "http://127.0.0.1:9/{z}/{x}/{y}.png");
    QTest::mouseClick(m_window->PlaybackButton(1002), Qt::LeftButton);
    ASSERT_TRUE(KV_IsPlaying(m_window->Player()));

    // Sampled all through the play, once the file shown has been on screen for a
    // moment (the page draws a new track asynchronously).
    QElapsedTimer clock;
    clock.start();
    int line = m_window->Recordings().CurrentLine();
    qint64 lineSince = 0;
    std::set<int> checked;
    std::vector<std::string> mismatches;
    ASSERT_TRUE(SpinUntil(
        [&] {
            if (m_window->Recordings().CurrentLine() != line) {
                line = m_window->Recordings().CurrentLine();
                lineSince = clock.elapsed();
            }
            if (clock.elapsed() - lineSince >= 300) {
                const std::string mismatch = Mismatch(line);
                if (m_window->Recordings().CurrentLine() == line && !m_window->Playback().Paused()) {
                    if (mismatch.empty()) {
                        checked.insert(line);
                    } else {
                        mismatches.push_back("line " + std::to_string(line) + " at " +
                                             std::to_string(SliderPosition()) + ": " + mismatch);
                    }
                }
            }
            return m_window->Playback().Paused();
        },
        60s))
        << "the group plays to its end";
    EXPECT_EQ(checked, (std::set<int>{1, 2, 3}));
    EXPECT_TRUE(mismatches.empty()) << testing::PrintToString(mismatches);
}

TEST_F(MainWindowMapTest, GridClickMarkerClickAndEventNavigationMoveEverythingTogether) {
    StartWindow("http://127.0.0.1:9/", "http://127.0.0.1:9/{z}/{x}/{y}.png");

    // A click on another file's grid line.
    ClickGridLine(3);
    ASSERT_TRUE(SpinUntil([&] { return m_window->Recordings().CurrentLine() == 3 && Mismatch(3).empty(); }))
        << Mismatch(3);
    SaveScreenshot("map-grid-click.png");

    // A click on the file's event marker: the player, the slider, the graph's
    // read-out, the panel and the position marker go to the event.
    ClickEventMarker(18);
    ASSERT_TRUE(SpinUntil([&] { return SliderPosition() == 18; })) << SliderPosition();
    const GroupFile& third = FileOfLine(3);
    EXPECT_EQ(Graph()->CurrentReadout().magnitudes[0], QStringLiteral("1.953G"));
    // The panel and the position marker leave the file's first fix for the
    // event's: the marker's own point, or the fix the engine has at that frame.
    const auto nearTheEvent = [&](const QVariant& point) {
        return SamePoint(point, third.fixes[1]) || SamePoint(point, third.fixes[2]);
    };
    EXPECT_TRUE(SpinUntil([&] { return nearTheEvent(State().value("marker")); }, 5s));
    const QString panel = m_window->GpsPanelText(1);
    EXPECT_TRUE(panel == QStringLiteral("34.5967 S        ") || panel == QStringLiteral("34.5957 S        "))
        << panel.toStdString();
    EXPECT_TRUE(Mismatch(3).empty()) << Mismatch(3);
    EXPECT_FALSE(KV_IsPlaying(m_window->Player())) << "play stays paused at the marker";

    // Next and previous event from the graph: right click, and Shift with it.
    ClickGridLine(2);
    ASSERT_TRUE(SpinUntil([&] { return m_window->Recordings().CurrentLine() == 2 && Mismatch(2).empty(); }))
        << Mismatch(2);
    ASSERT_EQ(SliderPosition(), 0);
    const struct {
        Qt::KeyboardModifiers modifiers;
        int frame;
    } steps[] = {{Qt::NoModifier, 5},
                 {Qt::NoModifier, 25},
                 {Qt::NoModifier, 5},
                 {Qt::ShiftModifier, 25},
                 {Qt::ShiftModifier, 5}};
    for (const auto& step : steps) {
        QTest::mouseClick(Graph(), Qt::RightButton, step.modifiers, QPoint(100, 30));
        // The system's menu request that follows the right button stays with the graph.
        bool menuShown = false;
        QTimer::singleShot(50, [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                menuShown = true;
                popup->close();
            }
        });
        QContextMenuEvent menuRequest(QContextMenuEvent::Mouse, QPoint(100, 30),
                                      Graph()->mapToGlobal(QPoint(100, 30)), step.modifiers);
        QCoreApplication::sendEvent(Graph(), &menuRequest);
        SpinUntil([] { return false; }, 100ms);
        EXPECT_FALSE(menuShown) << "the window's menu opened";
        EXPECT_TRUE(SpinUntil([&] { return SliderPosition() == step.frame; }, 5s))
            << "expected frame " << step.frame << ", at " << SliderPosition();
        EXPECT_EQ(m_window->Recordings().CurrentLine(), 2);
        EXPECT_EQ(Graph()->CurrentReadout().magnitudes[0], QStringLiteral("1.953G"));
    }

    // The graph button takes the events off the map and brings them back.
    QTest::mouseClick(m_window->SkinButton(1114), Qt::LeftButton);
    ASSERT_EQ(Graph(), nullptr);
    EXPECT_TRUE(SpinUntil([&] { return State().value("eventList").toList().isEmpty(); }));
    QTest::mouseClick(m_window->SkinButton(1114), Qt::LeftButton);
    ASSERT_NE(Graph(), nullptr);
    EXPECT_TRUE(SpinUntil([&] { return Mismatch(2).empty(); })) << Mismatch(2);

    // A new unit redraws the panel and the graph with it.
    int graphPaints = 0;
    struct PaintCounter : QObject {
        int* count;
        explicit PaintCounter(int* c) : count(c) {}
        bool eventFilter(QObject*, QEvent* event) override {
            *count += event->type() == QEvent::Paint ? 1 : 0;
            return false;
        }
    } counter(&graphPaints);
    SpinUntil([] { return false; }, 100ms);
    Graph()->installEventFilter(&counter);
    QTest::mouseClick(m_window->SkinButton(1119), Qt::LeftButton);
    SpinUntil([] { return false; }, 100ms);
    Graph()->removeEventFilter(&counter);
    EXPECT_GT(graphPaints, 0);
}

TEST_F(MainWindowMapTest, DraggingThePositionSliderMovesTheGraphReadoutThePanelAndTheMarker) {
    StartWindow("http://127.0.0.1:9/", "http://127.0.0.1:9/{z}/{x}/{y}.png");
    ClickGridLine(2);
    ASSERT_TRUE(SpinUntil([&] { return m_window->Recordings().CurrentLine() == 2 && Mismatch(2).empty(); }))
        << Mismatch(2);
    const GroupFile& second = FileOfLine(2);
    CBitmapSlider* slider = m_window->PositionSlider();
    ASSERT_TRUE(slider->isEnabled());
    const int y = slider->height() / 2;
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(slider->ThumbCenterX(0), y));
    // Held over the event at frame 25, then over frame 8: the fix of each is the
    // first at or after it (at 20 the file's last, at 10 its middle one).
    const struct {
        int frame;
        const char* readout;
        size_t fix;
        const char* latitude;
    } stops[] = {{25, "1.953G", 2, "34.5987 S        "}, {8, "0.195G", 1, "34.5997 S        "}};
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.frame);
        QTest::mouseMove(slider, QPoint(slider->ThumbCenterX(stop.frame), y));
        ASSERT_EQ(slider->value(), stop.frame);
        EXPECT_EQ(Graph()->CurrentReadout().magnitudes[0], QLatin1String(stop.readout));
        EXPECT_EQ(m_window->GpsPanelText(1), QLatin1String(stop.latitude));
        EXPECT_EQ(m_map->Inputs().map_rel_jpg_num, static_cast<uint32_t>(stop.frame));
        EXPECT_DOUBLE_EQ(m_map->Inputs().map_y, second.fixes[stop.fix].first);
        // The page then draws it, until the engine reports the whole second it shows.
        EXPECT_TRUE(SpinUntil([&] { return PointOfFile(State().value("marker"), second); }, 5s));
        EXPECT_TRUE(m_window->Playback().Dragging()) << "still held";
    }
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(slider->ThumbCenterX(8), y));
    EXPECT_EQ(slider->value(), 8);
    EXPECT_FALSE(KV_IsPlaying(m_window->Player())) << "a drag begun while paused leaves play paused";
    EXPECT_TRUE(SpinUntil([&] { return Mismatch(2).empty(); })) << Mismatch(2);
}

TEST_F(MainWindowMapTest, GpsPanelFollowsTheShownFrameAndTheMapFollowsOnlineStyle) {
    LocalTileServer tiles;
    StartWindow(tiles.Address(), tiles.TileUrl());
    ASSERT_TRUE(SpinUntil([&] { return m_window->MapTileCheck()->Answer() == std::optional<bool>(true); }));

    SendGps(GpsFix(10, -34.6027, -58.3806, 100.0, 45.0));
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
    // The badge stands right of the speed figure in the panel, and the other one in its place.
    const QWidget* speedText = m_window->findChild<QWidget*>(QStringLiteral("gpsSpeed"));
    ASSERT_NE(speedText, nullptr);
    EXPECT_GE(mph->x(), speedText->geometry().right());
    EXPECT_LT(mph->geometry().bottom(), 40);
    QTest::mouseClick(mph, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(m_window->GpsPanelText(2), QStringLiteral("62.1      "));
    EXPECT_FALSE(mph->isVisible());
    EXPECT_TRUE(kmh->isVisible());
    EXPECT_EQ(kmh->geometry(), mph->geometry());
    QTest::mouseClick(kmh, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(m_window->GpsPanelText(2), QStringLiteral("100.0      "));

    // The page's poll moves the marker to the frame of the point, over tiles.
    ASSERT_TRUE(SpinUntil([&] {
        const QVariantMap s = State();
        return s.value("tiles").toBool() && s.value("pastCount").toInt() == 2 && tiles.TilesServed() > 0;
    })) << "online: the tile layer loads from the configured server";
    EXPECT_FALSE(State().value("noteShown").toBool());
    SaveScreenshot("map-online.png");

    // A frame without a GPS record clears the panel and the map's position.
    m_window->OnEngineMessage(WindowMessage{WM_PLAYER_GPS_CLEAR, 0, 0, {}});
    EXPECT_EQ(m_window->GpsPanelText(0), QStringLiteral("-"));
    EXPECT_EQ(m_window->GpsPanelText(1), QStringLiteral("-"));
    EXPECT_EQ(m_window->GpsPanelText(2), QStringLiteral("-"));
    EXPECT_FALSE(compass->isVisible());
    EXPECT_EQ(m_map->Inputs().map_status, "ready");
    EXPECT_TRUE(m_prompts.Ids().empty());

    // The map button hides map and panel, and shows them again.
    m_window->OnMapRefresh();
    EXPECT_FALSE(m_window->MapWindowEnabled());
    EXPECT_FALSE(m_window->GpsPanelShown());
    EXPECT_EQ(m_window->MapWindow(), nullptr);
    m_window->OnMapRefresh();
    EXPECT_TRUE(m_window->MapWindowEnabled());
    ASSERT_NE(m_window->MapWindow(), nullptr);
    m_map = m_window->MapWindow();
    EXPECT_TRUE(m_map->isVisible());
    EXPECT_TRUE(SpinUntil([&] { return Mismatch(1).empty(); })) << Mismatch(1);
}

TEST_F(MainWindowMapTest, OfflineTheTrackDrawsOnAPlainGroundAndThePaneTellsTheLoss) {
    // Nothing listens on the check address: the service does not answer.
    StartWindow("http://127.0.0.1:9/", "http://127.0.0.1:9/{z}/{x}/{y}.png");
    ASSERT_TRUE(SpinUntil([&] { return m_window->MapTileCheck()->Answer() == std::optional<bool>(false); }));
    ASSERT_TRUE(m_map->isVisible());

    // The map on screen says it in its note: no box over the playing video.
    for (int i = 0; i < 3; ++i) {
        SendGps(GpsFix(20, -34.6017, -58.3796, 72.0, 200.0));
    }
    EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{});
    EXPECT_TRUE(m_window->MapWindowEnabled()) << "the map stays, without tiles";
    ASSERT_TRUE(SpinUntil([&] {
        const QVariantMap s = State();
        return s.value("noteShown").toBool() && s.value("pastCount").toInt() == 3 &&
               s.value("marker").toList().size() == 2;
    }));
    EXPECT_FALSE(State().value("tiles").toBool());
    SaveScreenshot("map-offline.png");

    // While a source opens, a position message is ignored.
    m_window->Source().SetOpening(true);
    SendGps(GpsFix(0, 10.0, 10.0, 5.0, 0.0));
    EXPECT_EQ(m_window->GpsPanelText(0), QStringLiteral("58.3796 W      "));
    m_window->Source().SetOpening(false);
    _GpsValEntry noFix;
    SendGps(noFix);
    EXPECT_EQ(m_window->GpsPanelText(0), QStringLiteral("-"));
    EXPECT_EQ(m_map->Inputs().map_valid, 0);
    ASSERT_TRUE(SpinUntil([&] { return State().value("marker").isNull(); }))
        << "a sample without a fix gets no marker";
}

TEST_F(MainWindowMapTest, OfflineBeforeThePageHasLoadedNoBoxShowsAndTheNoteTellsTheLoss) {
    ShowWindowWithMap("http://127.0.0.1:9/", "http://127.0.0.1:9/{z}/{x}/{y}.png");
    // The refused check answers long before the web engine has drawn the page.
    ASSERT_TRUE(SpinUntil([&] { return m_window->MapTileCheck()->Answer() == std::optional<bool>(false); }));
    SendGps(GpsFix(20, -34.6017, -58.3796, 72.0, 200.0));
    SendGps(GpsFix(30, -34.6007, -58.3786, 72.0, 200.0));
    ASSERT_TRUE(SpinUntil([&] { return m_map->IsPageReady() && State().value("noteShown").toBool(); }));
    SendGps(GpsFix(40, -34.5997, -58.3776, 72.0, 200.0));
    EXPECT_EQ(m_prompts.Ids(), std::vector<uint32_t>{});
}

// The window over one group of five files: north-east, south-east, a file
// without a fix, south-west and north-west, with the map on and offline.
class MainWindowQuadrantsTest : public testing::Test {
protected:
    void SetUp() override {
        EnsureWidgetApplication();
        m_root = UniqueTempPath("window-map-quadrants");
        fs::create_directories(m_root / "config");
        fs::create_directories(m_root / "group");
        SetConfigDirectoryForTests(m_root / "config");
        const std::vector<std::vector<GpsRecord>>& gps = QuadrantGroupGps();
        std::vector<std::string> paths;
        for (size_t k = 0; k < gps.size(); ++k) {
            RecordingSynthOptions clip = SynthGroupClip(0, 3 * static_cast<int>(k), kFrames, kRate);
            clip.gps = gps[k];
            paths.push_back((m_root / "group" / GroupFileName(k)).string());
            ASSERT_TRUE(WriteRecording(paths.back(), clip));
        }
        const ProfileFile file = SettingsFile();
        ASSERT_TRUE(file.WriteString(settings::kGoogleMap, settings::kEnable, "1"));
        ASSERT_TRUE(
            file.WriteString(settings::kGoogleMap, MapSettings::kCheckAddressKey, m_silent.Address()));
        ASSERT_TRUE(file.WriteString(settings::kGSensor, settings::kEnable, "0"));
        m_window = std::make_unique<CKVPLAYDlg>();
        ASSERT_TRUE(m_window->OnInitDialog());
        m_window->show();
        m_map = m_window->MapWindow();
        ASSERT_NE(m_map, nullptr);
        ASSERT_TRUE(SpinUntil([&] { return m_map->IsPageReady(); }));
        m_window->OpenDroppedPaths(paths);
        ASSERT_EQ(m_window->Table().rows.size(), gps.size());
    }
    void TearDown() override {
        m_window.reset();
        SetConfigDirectoryForTests({});
        fs::remove_all(m_root);
    }
    QVariantMap State() { return PageState(m_map->View()); }

    SilentServer m_silent;
    PromptRecorder m_prompts;
    fs::path m_root;
    std::unique_ptr<CKVPLAYDlg> m_window;
    MapView* m_map = nullptr;
};

std::pair<int, int> Quadrant(double latitude, double longitude) {
    return {latitude < 0 ? -1 : 1, longitude < 0 ? -1 : 1};
}

TEST_F(MainWindowQuadrantsTest, TheOpenedGroupShowsTheFileSplitAtTheFrameAndTheRepairedGroupTrack) {
    EXPECT_EQ(static_cast<int32_t>(m_map->Inputs().map_rel_jpg_num), -1)
        << "a new track starts at its first point";
    ASSERT_TRUE(SpinUntil([&] {
        const QVariantMap s = State();
        return s.value("trackCount").toInt() == 3 && s.value("groupCount").toInt() == 12;
    })) << "three fixes of the file, twelve of the group (the file without a fix adds none)";
    QVariantMap state = State();
    EXPECT_EQ(state.value("pastCount").toInt(), 1);
    EXPECT_EQ(state.value("futureCount").toInt(), 3);
    const QVariantList marker = state.value("marker").toList();
    ASSERT_EQ(marker.size(), 2);
    EXPECT_DOUBLE_EQ(marker[0].toDouble(), 35.6);
    EXPECT_DOUBLE_EQ(marker[1].toDouble(), 139.7);
    EXPECT_TRUE(state.value("noteShown").toBool()) << "offline: plain ground with a note";
    EXPECT_FALSE(state.value("tiles").toBool());

    // A frame past the middle fix splits the track there at the page's next poll.
    _GpsValEntry point;
    point.valid = 1;
    point.frameIndex = 15;
    point.latitude = 35.602;
    point.longitude = 139.702;
    m_window->OnEngineMessage(WindowMessage{WM_PLAYER_GPS, 0, 0, point});
    ASSERT_TRUE(SpinUntil([&] { return State().value("pastCount").toInt() == 3; }));
    EXPECT_EQ(State().value("futureCount").toInt(), 1);
}

TEST_F(MainWindowQuadrantsTest, PlaybackMovesTheMarkerThroughEveryQuadrantWithoutStallingTheGuiThread) {
    ASSERT_TRUE(SpinUntil([&] { return State().value("trackCount").toInt() == 3; }));
    // The GUI thread's longest pause, seen by a fast timer.
    QElapsedTimer sinceTick;
    qint64 longestPause = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longestPause = std::max(longestPause, sinceTick.restart()); });
    std::set<std::pair<int, int>> quadrants;
    bool hiddenWithoutFix = false;
    QElapsedTimer sinceState;
    // Measured from the moment play has started (starting it is the engine's own work).
    QTest::mouseClick(m_window->PlaybackButton(1002), Qt::LeftButton);
    ASSERT_TRUE(KV_IsPlaying(m_window->Player()));
    ticker.start();
    sinceTick.start();
    sinceState.start();
    ASSERT_TRUE(SpinUntil(
        [&] {
            if (sinceState.elapsed() > 150) {
                const QVariantList marker = State().value("marker").toList();
                if (marker.size() == 2) {
                    quadrants.insert(Quadrant(marker[0].toDouble(), marker[1].toDouble()));
                }
                hiddenWithoutFix =
                    hiddenWithoutFix || (m_window->Recordings().CurrentLine() == 3 && !m_map->isVisible());
                sinceState.restart();
                sinceTick.restart(); // the state query itself waits on the page
            }
            return m_window->Playback().Paused();
        },
        60s))
        << "the whole group plays to its end";
    ticker.stop();

    const std::set<std::pair<int, int>> all = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    EXPECT_EQ(quadrants, all) << "fixes of every hemisphere show the marker";
    EXPECT_TRUE(hiddenWithoutFix) << "a file without GPS points hides the map";
    EXPECT_TRUE(m_map->isVisible()) << "shown again with the next file's track";
    EXPECT_EQ(m_window->MapTileCheck()->Answer(), std::optional<bool>(false));
    const qint64 framePeriodMs = 1000 / kRate;
    EXPECT_LT(longestPause, framePeriodMs) << "the GUI thread never waited a frame period";
}

// Every web view of the program, wherever it is.
int WebViewCount() {
    int views = 0;
    for (QWidget* widget : QApplication::allWidgets()) {
        views += qobject_cast<QWebEngineView*>(widget) != nullptr ? 1 : 0;
    }
    return views;
}

// The main window keeps no web view among its widgets: the map is a window of its
// own, made when the map button switches it on and gone when it switches it off.
TEST(MainWindowMapLifetimeTest, TheMapButtonMakesTheMapAndTakesItAwayAgain) {
    MainWindowHarness harness;
    LocalTileServer tiles;
    const ProfileFile file = SettingsFile();
    ASSERT_TRUE(file.WriteString(settings::kGoogleMap, settings::kEnable, "0"));
    ASSERT_TRUE(file.WriteString(settings::kGoogleMap, MapSettings::kCheckAddressKey, tiles.Address()));
    ASSERT_TRUE(file.WriteString(settings::kGoogleMap, MapSettings::kTileServerKey, tiles.TileUrl()));
    ASSERT_TRUE(file.WriteString(settings::kGSensor, settings::kEnable, "0"));
    const fs::path folder = harness.Folder() / "group";
    fs::create_directories(folder);
    for (int k = 0; k < 2; ++k) {
        RecordingSynthOptions clip = SynthGroupClip(0, 3 * k, 30, 10);
        clip.gps = {SynthGpsFix(0, 35.60 + 0.002 * k, 139.70, 36, 45),
                    SynthGpsFix(10, 35.61 + 0.002 * k, 139.71, 54, 45),
                    SynthGpsFix(20, 35.62 + 0.002 * k, 139.72, 72, 45)};
        ASSERT_TRUE(WriteRecording(folder / GroupFileName(k), clip));
    }
    CKVPLAYDlg& window = harness.Start();
    EXPECT_EQ(window.MapWindow(), nullptr) << "off in the settings: no map at start";
    EXPECT_EQ(WebViewCount(), 0);
    harness.OpenWithDialog([&](CSourcegetDlg& dialog) { dialog.ChooseFolder(folder.string()); });
    ASSERT_EQ(window.Table().rows.size(), 2u);
    ASSERT_TRUE(harness.WaitFor([&] { return window.Recordings().CurrentLine() == 1; }));

    CVxSkinButton* mapButton = window.SkinButton(1115);
    ASSERT_NE(mapButton, nullptr);
    ASSERT_TRUE(mapButton->isVisible());
    const auto pressMapButton = [&] {
        QTest::mouseClick(mapButton, Qt::LeftButton, Qt::NoModifier, mapButton->rect().center());
    };
    // The map's place in this window, on the screen.
    const auto dockedOnScreen = [&] {
        return QRect(window.mapToGlobal(window.MapPaneRect().topLeft()), window.MapPaneRect().size());
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        pressMapButton();
        MapView* map = window.MapWindow();
        ASSERT_NE(map, nullptr);
        EXPECT_TRUE(window.MapWindowEnabled());
        EXPECT_TRUE(map->isWindow());
        EXPECT_EQ(map->parentWidget(), nullptr);
        EXPECT_TRUE(window.findChildren<QWebEngineView*>().isEmpty());
        EXPECT_TRUE(map->isVisible());
        EXPECT_TRUE(map->windowFlags().testFlag(Qt::FramelessWindowHint)) << "docked";
        EXPECT_TRUE(window.frameGeometry().contains(map->geometry()));
        EXPECT_EQ(map->geometry(), dockedOnScreen());
        // A map made later draws the file's track as soon as its page is ready.
        ASSERT_TRUE(SpinUntil([&] { return PageState(map->View()).value("trackCount").toInt() == 3; }));

        pressMapButton();
        EXPECT_EQ(window.MapWindow(), nullptr);
        EXPECT_FALSE(window.MapWindowEnabled());
        EXPECT_FALSE(window.GpsPanelShown());
        ASSERT_TRUE(SpinUntil([] { return WebViewCount() == 0; })) << "the web view goes with the map";
        if (QWindow* own = window.windowHandle()) {
            EXPECT_EQ(own->surfaceType(), QSurface::RasterSurface);
        }
    }

    // Freed by a double click on its frame, the map stays free when it comes back,
    // and follows no more where the main window goes; docked again, it does.
    pressMapButton();
    ASSERT_NE(window.MapWindow(), nullptr);
    SendMouse(window.MapWindow(), QEvent::MouseButtonDblClick, QPoint(1, 1), Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(harness.WaitFor([&] { return window.MapPaneState().floating; }));
    EXPECT_FALSE(window.MapWindow()->windowFlags().testFlag(Qt::FramelessWindowHint));
    pressMapButton();
    pressMapButton();
    MapView* map = window.MapWindow();
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(map->isVisible());
    EXPECT_FALSE(map->windowFlags().testFlag(Qt::FramelessWindowHint));
    ASSERT_TRUE(SpinUntil([&] { return PageState(map->View()).value("trackCount").toInt() == 3; }));
    SendMouse(map, QEvent::MouseButtonDblClick, QPoint(1, 1), Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(harness.WaitFor([&] { return !window.MapPaneState().floating; }));
    EXPECT_TRUE(map->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(map->isVisible());
    window.move(window.pos() + QPoint(25, 15));
    EXPECT_EQ(map->geometry(), dockedOnScreen());
    EXPECT_TRUE(window.findChildren<QWebEngineView*>().isEmpty());

    // Esc on the map switches it off as the button does.
    QTest::keyClick(map, Qt::Key_Escape);
    ASSERT_TRUE(harness.WaitFor([&] { return window.MapWindow() == nullptr; }));
    EXPECT_FALSE(window.GpsPanelShown());
    EXPECT_TRUE(harness.Prompts().Ids().empty());
}

} // namespace
