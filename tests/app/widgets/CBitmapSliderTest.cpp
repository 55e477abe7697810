/*
 * Drives a CBitmapSlider with synthetic mouse, key and wheel events and checks what it reports and
 * paints. The fixture connects both signals, moving and moved, to one list, so their order is kept
 * along with the slider's own value at each moment. The first two tests compare that list with
 * expected positions; the last one reads pixels from a grab of the widget.
 */
#include "CBitmapSlider.h"

#include "GuiEvents.h"
#include "WidgetTestApp.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

struct Report {
    bool moved; // false: moving
    int id;
    int position;
    // Read inside the signal handler, so it shows whether the value was stored before the signal
    // went out; a read after the event could not tell.
    int storedPosition; // the slider's own value when it reported
};

// Base classes are constructed before members, so WidgetApplicationFirst comes ahead of m_slider,
// a widget held by value. Qt wants its application object before any widget, and SetUp runs too
// late for that.
class BitmapSliderTest : public testing::Test, private WidgetApplicationFirst {
protected:
    void SetUp() override {
        EnsureWidgetApplication();
        // 110 pixels less the 10 of the thumb leave 100 for 100 steps: one pixel a position.
        m_slider.setGeometry(0, 0, 110, 11);
        m_slider.setRange(0, 100);
        m_slider.SetBitmapThumb(PlainSliderThumb(QSize(10, 11), false), PlainSliderThumb(QSize(10, 11), true),
                                true);
        QObject::connect(&m_slider, &CBitmapSlider::moving, [this](int id, int position) {
            m_reports.push_back({false, id, position, m_slider.value()});
        });
        QObject::connect(&m_slider, &CBitmapSlider::moved, [this](int id, int position) {
            m_reports.push_back({true, id, position, m_slider.value()});
        });
    }
    void Key(int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(&m_slider, &press);
    }

    CBitmapSlider m_slider{1088};
    std::vector<Report> m_reports;
};

} // namespace

TEST_F(BitmapSliderTest, DragReportsMovingWithTheStoredPositionThenMovedOnRelease) {
    // Thumb 10 wide: position p has its centre at 5 + p.
    EXPECT_EQ(m_slider.ThumbCenterX(0), 5);
    EXPECT_EQ(m_slider.ThumbCenterX(100), 105);
    SendMouse(&m_slider, QEvent::MouseButtonPress, QPoint(45, 5), Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(m_slider.IsDragging());
    SendMouse(&m_slider, QEvent::MouseMove, QPoint(75, 5), Qt::NoButton, Qt::LeftButton);
    // Far right of the widget: the position stops at the range's end, 100, while the drag goes on.
    SendMouse(&m_slider, QEvent::MouseMove, QPoint(500, 5), Qt::NoButton, Qt::LeftButton);
    SendMouse(&m_slider, QEvent::MouseButtonRelease, QPoint(500, 5), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(m_slider.IsDragging());
    // Fatal on a mismatch, because the loop indexes expected by the report's number.
    ASSERT_EQ(m_reports.size(), 4u);
    // The press itself already reports: x 45 less the half thumb of 5 gives 40, then 75 gives 70.
    // Only the release adds a moved.
    const std::pair<bool, int> expected[] = {{false, 40}, {false, 70}, {false, 100}, {true, 100}};
    for (size_t i = 0; i < m_reports.size(); ++i) {
        EXPECT_EQ(m_reports[i].moved, expected[i].first) << i;
        EXPECT_EQ(m_reports[i].position, expected[i].second) << i;
        EXPECT_EQ(m_reports[i].storedPosition, m_reports[i].position) << i;
        EXPECT_EQ(m_reports[i].id, 1088);
    }
}

TEST_F(BitmapSliderTest, KeysReportMovedWithinTheRangeAndTheWheelDoesNothing) {
    m_slider.setValue(50);
    m_slider.setPageStep(25);
    Key(Qt::Key_Right);
    Key(Qt::Key_PageDown);
    Key(Qt::Key_PageDown);
    Key(Qt::Key_Home);
    Key(Qt::Key_Left);
    ASSERT_EQ(m_reports.size(), 5u);
    // 50 + 1 = 51, 51 + 25 = 76, and 76 + 25 is cut to 100. Left at 0 changes nothing but still
    // reports.
    const int expected[] = {51, 76, 100, 0, 0};
    for (size_t i = 0; i < m_reports.size(); ++i) {
        EXPECT_TRUE(m_reports[i].moved);
        EXPECT_EQ(m_reports[i].position, expected[i]) << i;
    }
    // One notch upwards, which would raise an ordinary QSlider. From 0 a downward notch would
    // prove nothing, as the range stops it anyway.
    QWheelEvent wheel(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&m_slider, &wheel);
    EXPECT_EQ(m_slider.value(), 0);
}

TEST_F(BitmapSliderTest, TransparentBitmapsShowTheGroundThroughTheirMagenta) {
    QPixmap channel(110, 11);
    channel.fill(CBitmapSlider::kTransparentColor);
    m_slider.SetBitmapChannel(channel, QPixmap(), true);
    m_slider.SetBitmapThumb(QPixmap(), QPixmap(), false);
    QPalette ground = m_slider.palette();
    ground.setColor(QPalette::Window, QColor(10, 200, 10));
    m_slider.setPalette(ground);
    // Makes Qt fill the widget with the palette's Window colour before it paints, which is the
    // ground expected to show through.
    m_slider.setAutoFillBackground(true);
    const QImage shown = m_slider.grab().toImage();
    EXPECT_EQ(shown.pixelColor(50, 5), QColor(10, 200, 10));
}
