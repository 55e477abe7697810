#include "CGSensor.h"

#include "GuiEvents.h"
#include "RecordingMessageTarget.h"
#include "WidgetTestApp.h"
#include "core/EngineMessages.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <cstring>
#include <gtest/gtest.h>

namespace {

// One sample per frame with the same value on every axis (in the recorder's sense).
std::vector<uint8_t> Series(int count, double xG, int firstStamp = 0, int stampStep = 1) {
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * sizeof(GSensorRecord));
    for (int i = 0; i < count; ++i) {
        const GSensorRecord record{static_cast<uint16_t>(firstStamp + i * stampStep),
                                   static_cast<int16_t>(xG * kGSensorUnitsPerG), 0, 0};
        std::memcpy(bytes.data() + static_cast<size_t>(i) * sizeof record, &record, sizeof record);
    }
    return bytes;
}

class GraphWindowTest : public testing::Test {
protected:
    void SetUp() override {
        EnsureWidgetApplication();
        m_graph = std::make_unique<CGSensor>(nullptr, &m_owner, &m_settings);
        m_graph->resize(620, 54);
        m_graph->SetHooks({[this](int frame) { m_seeks.push_back(frame); }, {}, {}});
    }
    void Load(const std::vector<uint8_t>& raw) {
        m_graph->ResetHeader(GSensorHeader{static_cast<uint32_t>(raw.size()), {0, 0, 0}});
        m_graph->SetSamples(raw);
        m_graph->BuildGraph();
    }
    QImage Render() { return m_graph->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    RecordingMessageTarget m_owner;
    CrashLevelSettings m_settings;
    std::unique_ptr<CGSensor> m_graph;
    std::vector<int> m_seeks;
};

TEST_F(GraphWindowTest, StepFollowsTheWindowWidthAndSampleCount) {
    EXPECT_EQ(m_graph->XStep(), CGSensor::kNoGraphStep);
    Load(Series(300, 0.1));
    EXPECT_DOUBLE_EQ(m_graph->XStep(), 2.0); // narrow drawing
    Load(Series(150, 0.1));
    EXPECT_DOUBLE_EQ(m_graph->XStep(), 4.0);
    m_graph->resize(320, 54);
    EXPECT_DOUBLE_EQ(m_graph->XStep(), 2.0);
    Load({});
    EXPECT_EQ(m_graph->DisplayCount(), 0);
    EXPECT_EQ(m_graph->XStep(), CGSensor::kNoGraphStep);
}

TEST_F(GraphWindowTest, ReadoutSignsAndHeldLargeValues) {
    struct Case {
        double x;
        const char* sign;
        const char* magnitude;
    };
    const Case cases[] = {{-0.25, "-", "0.250G"}, {0.0, "  ", "0.000G"}, {1.2, "+", "1.200G"},
                          {2.5, "+", "1.200G"},   {3.0, "+", "2.500G"},  {0.5, "+", "0.500G"}};
    for (const Case& c : cases) {
        m_graph->DrawValueLabels(c.x, 0.0, 0.0);
        EXPECT_EQ(m_graph->CurrentReadout().signs[0].toStdString(), c.sign) << c.x;
        EXPECT_EQ(m_graph->CurrentReadout().magnitudes[0].toStdString(), c.magnitude) << c.x;
    }
}

TEST_F(GraphWindowTest, CursorFollowsFramesAndStopsOutsideTheStamps) {
    Load(Series(100, 0.1, 10, 2)); // stamps 10, 12, ..., 208
    m_graph->MoveCursor(50.0, 30);
    EXPECT_EQ(m_graph->CursorIndex(), 10);
    EXPECT_EQ(m_graph->CursorX(), 50);
    m_graph->MoveCursor(60.0, 33);
    EXPECT_EQ(m_graph->CursorIndex(), 11);
    m_graph->MoveCursor(600.0, 500); // beyond the last stamp: unchanged
    EXPECT_EQ(m_graph->CursorIndex(), 11);
    m_graph->MoveCursor(21.0, 3); // before the first: back to the start
    EXPECT_EQ(m_graph->CursorIndex(), 0);
    m_graph->ResetHeader(GSensorHeader{800, {0, 0, 0}});
    EXPECT_EQ(m_graph->CursorIndex(), 0);
}

TEST_F(GraphWindowTest, CurvesMarkersAndCursorArePainted) {
    m_settings.enables[0] = 1;
    m_settings.showLockPoints = 0;
    std::vector<uint8_t> raw = Series(100, 0.5);
    const std::vector<uint8_t> spike = Series(1, 1.5, 60);
    std::memcpy(raw.data() + 60 * sizeof(GSensorRecord), spike.data(), spike.size());
    Load(raw); // 6 pixels a sample: wide drawing
    m_graph->MoveCursor(200.0, 30);

    const QImage image = Render();
    const int curve = 54 / 2 + 7 - 1; // baseline
    // 0.5 G is 7 pixels above the baseline, 1.5 G is cut at 14.
    EXPECT_GE(qRed(image.pixel(100, curve - 7)), 0xF0);
    EXPECT_GE(qRed(image.pixel(20 + 60 * 6, curve - 14)), 0xF0);
    // The steering marker at the spike and the yellow cursor.
    const QRgb marker = image.pixel(20 + 60 * 6, 48);
    EXPECT_GE(qRed(marker), 0xF0);
    EXPECT_LE(qGreen(marker), 0x40);
    const QRgb cursor = image.pixel(200, 45);
    EXPECT_GE(qRed(cursor), 0xF0);
    EXPECT_GE(qGreen(cursor), 0xF0);
    EXPECT_LE(qBlue(cursor), 0x40);
    ASSERT_EQ(m_graph->CrashMarkers().size(), 1u);
    EXPECT_EQ(m_graph->CrashMarkers()[0].frame, 60);
}

// User data of `seconds` entries of 64 bytes, `tag` at `offset` in the last one.
void AdoptUserData(CUserData& userData, int seconds, const char* tag, size_t offset) {
    auto* index = new uint32_t[static_cast<size_t>(seconds) * 3];
    auto* data = new uint8_t[static_cast<size_t>(seconds) * 64];
    std::memset(data, ' ', static_cast<size_t>(seconds) * 64);
    for (int e = 0; e < seconds; ++e) {
        index[e * 3] = static_cast<uint32_t>(e);
        index[e * 3 + 1] = static_cast<uint32_t>(e * 64);
        index[e * 3 + 2] = 64;
    }
    std::memcpy(data + static_cast<size_t>(seconds - 1) * 64 + offset, tag, 3);
    userData.Adopt(index, static_cast<uint32_t>(seconds) * 12, data, static_cast<uint32_t>(seconds) * 64);
}

TEST_F(GraphWindowTest, TheLastSecondsMarkIsDrawnAgainAtTheEndOfAWideGraph) {
    const struct {
        const char* tag;
        size_t offset;
        QRgb colour;
    } cases[] = {{"ML1", 32, 0xFFFFFF}, {"DH1", 40, 0xFFFF00}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        m_settings.showDriveAssistPoints = 1;
        CUserData userData;
        AdoptUserData(userData, 10, c.tag, c.offset);
        Load(Series(100, 0.1)); // 6 pixels a sample, frames 0..99: seconds 0..9 at 10 a second
        m_graph->SetUserData(&userData, 10);
        const QImage image = Render();
        // Marker lines are or-ed into the dark ground.
        const QRgb expected = c.colour | 0x141428;
        EXPECT_EQ(image.pixel(20 + 90 * 6, 45) & 0xFFFFFF, expected) << "where the second begins";
        EXPECT_EQ(image.pixel(20 + 99 * 6, 45) & 0xFFFFFF, expected) << "and at the last sample";
        m_graph->SetUserData(nullptr, 0);
    }
}

// The curves are drawn once and kept while only the cursor moves: what the window
// shows is still what a graph drawn afresh for the same state shows, after the
// cursor moved, after the thresholds changed and in the narrow drawing.
TEST_F(GraphWindowTest, AMovedCursorPaintsAsAFreshGraph) {
    m_settings.showLockPoints = 0; // no marker until a threshold is switched on
    std::vector<uint8_t> raw = Series(100, 0.5);
    const std::vector<uint8_t> spike = Series(1, 1.5, 60);
    std::memcpy(raw.data() + 60 * sizeof(GSensorRecord), spike.data(), spike.size());
    const auto freshImage = [&] {
        CGSensor fresh(nullptr, &m_owner, &m_settings);
        fresh.resize(m_graph->size());
        fresh.ResetHeader(GSensorHeader{static_cast<uint32_t>(raw.size()), {0, 0, 0}});
        fresh.SetSamples(raw);
        fresh.BuildGraph();
        fresh.MoveCursor(m_graph->CursorX(), m_graph->DisplaySamples()[m_graph->CursorIndex()].stamp);
        return fresh.grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    Load(raw);
    m_graph->MoveCursor(80.0, 10);
    Render();
    m_graph->MoveCursor(200.0, 30);
    EXPECT_EQ(Render(), freshImage());
    const QImage unmarked = Render();
    m_settings.enables[0] = 1;
    m_graph->MoveCursor(260.0, 40);
    EXPECT_NE(Render().pixel(20 + 60 * 6, 48), unmarked.pixel(20 + 60 * 6, 48));
    EXPECT_EQ(Render(), freshImage()) << "a threshold switched on marks the spike at the next paint";
    m_settings.enables[0] = 0;

    raw = Series(300, 0.2); // narrow: drawn around the cursor sample
    Load(raw);
    m_graph->MoveCursor(100.0, 0);
    Render();
    m_graph->MoveCursor(300.0, 150);
    EXPECT_EQ(Render(), freshImage());
}

TEST_F(GraphWindowTest, ClickAndDragSeekToTheFrameUnderTheMouse) {
    Load(Series(100, 0.1, 0, 3)); // 6 pixels a sample, frames 0, 3, 6, ...
    m_graph->show();
    SendMouse(m_graph.get(), QEvent::MouseButtonPress, QPoint(20 + 10 * 6, 30), Qt::LeftButton,
              Qt::LeftButton);
    SendMouse(m_graph.get(), QEvent::MouseMove, QPoint(20 + 40 * 6, 30), Qt::NoButton, Qt::LeftButton);
    SendMouse(m_graph.get(), QEvent::MouseButtonRelease, QPoint(20 + 40 * 6, 30), Qt::LeftButton,
              Qt::NoButton);
    EXPECT_EQ(m_seeks, (std::vector<int>{30, 120}));
    EXPECT_EQ(m_graph->FrameAtX(0), 0);
    EXPECT_EQ(m_graph->FrameAtX(5000), 99 * 3);
}

TEST_F(GraphWindowTest, NarrowDrawingSeeksAroundTheCursorSample) {
    Load(Series(300, 0.1)); // 2 pixels a sample: drawn 3 apart around the cursor
    m_graph->MoveCursor(300.0, 100);
    ASSERT_EQ(m_graph->CursorIndex(), 100);
    Render(); // the drawing keeps the cursor sample at x 300
    SendMouse(m_graph.get(), QEvent::MouseButtonPress, QPoint(330, 30), Qt::LeftButton, Qt::LeftButton);
    SendMouse(m_graph.get(), QEvent::MouseButtonPress, QPoint(270, 30), Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(m_seeks, (std::vector<int>{110, 90}));
}

TEST_F(GraphWindowTest, ClosingAndDoubleClickReportToTheOwner) {
    m_graph->show();
    QCloseEvent close;
    QCoreApplication::sendEvent(m_graph.get(), &close);
    EXPECT_FALSE(close.isAccepted()); // the owner deletes the window
    SendMouse(m_graph.get(), QEvent::MouseButtonDblClick, QPoint(30, 30), Qt::LeftButton, Qt::LeftButton);
    ASSERT_EQ(m_owner.ids(), (std::vector<uint32_t>{WM_GSENSOR_CLOSED, WM_CHILD_DBLCLK}));
    EXPECT_EQ(m_owner.messages()[1].wParam, CGSensor::kWindowId);
}

TEST_F(GraphWindowTest, TooltipShowsTheValuesUnderTheMouse) {
    Load(Series(100, -0.5)); // recorder x -0.5 G
    m_graph->show();
    SendMouse(m_graph.get(), QEvent::MouseMove, QPoint(20 + 50 * 6, 30), Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(m_graph->ToolTip().IsShown());
    EXPECT_EQ(m_graph->ToolTip().Rows()[0].sign.toStdString(), "-");
    EXPECT_EQ(m_graph->ToolTip().Rows()[0].magnitude.toStdString(), "0.500G");
    EXPECT_EQ(m_graph->ToolTip().Rows()[1].sign.toStdString(), "+");
}

} // namespace
