/*
 * Checks a progress bar that paints its share in colour with a text, and repaints only when the
 * bar's width in pixels changes. SetPos drives it: it returns the previous position, works out the
 * new width and decides on the repaint. The fixture waits until the window is exposed and only
 * then counts paint events, so the tests can compare counts around single calls.
 */
#include "CTextProgressCtrl.h"

#include "WidgetTestApp.h"

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        // The base class returns false, so the event goes on to the bar and counting does not stop
        // the painting.
        return QObject::eventFilter(watched, event);
    }
};

class CTextProgressCtrlTest : public testing::Test {
protected:
    void SetUp() override {
        m_bar.resize(201, 20);
        m_bar.show();
        // Qt sends paint events only to an exposed window, and exposure arrives through the event
        // loop. The loop gives up after 100 rounds rather than hang.
        for (int i = 0; i < 100 && !(m_bar.windowHandle() != nullptr && m_bar.windowHandle()->isExposed());
             ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        m_bar.installEventFilter(&m_counter);
    }
    QImage Picture() { return m_bar.grab().toImage(); }

    struct Application {
        Application() { EnsureWidgetApplication(); }
    } m_application; // before any widget
    CTextProgressCtrl m_bar;
    PaintCounter m_counter;
};

TEST_F(CTextProgressCtrlTest, TheBarCoversItsShareAndShowsThePercentage) {
    m_bar.SetRange(0, 100);
    EXPECT_EQ(m_bar.SetPos(50), 0);
    // 201 * 50 / 100 = 100.5, cut to 100: columns 0 to 99 are coloured and column 100 is the first
    // white one.
    EXPECT_EQ(m_bar.BarWidth(), 100);
    EXPECT_EQ(m_bar.ShownText(), QStringLiteral("50%"));
    const QImage picture = Picture();
    EXPECT_EQ(picture.pixelColor(2, 2), QColor(0x80, 0x80, 0xFF));
    EXPECT_EQ(picture.pixelColor(99, 2), QColor(0x80, 0x80, 0xFF));
    EXPECT_EQ(picture.pixelColor(100, 2), QColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(picture.pixelColor(198, 2), QColor(0xFF, 0xFF, 0xFF));

    EXPECT_EQ(m_bar.SetPos(100), 50);
    EXPECT_EQ(m_bar.ShownText(), QStringLiteral("100%"));
    EXPECT_EQ(Picture().pixelColor(200, 2), QColor(0x80, 0x80, 0xFF));
    m_bar.SetPos(42);
    EXPECT_EQ(m_bar.ShownText(), QStringLiteral("42%"));
}

TEST_F(CTextProgressCtrlTest, OnlyAChangedBarWidthRepaintsAndAResizeForgetsTheWidth) {
    m_bar.SetRange(0, 1000);
    m_bar.SetPos(500);
    const int paints = m_counter.paints;
    m_bar.SetPos(500);
    // 201 * 501 / 1000 = 100.7 is still 100 pixels, while 520 gives 104 and repaints.
    m_bar.SetPos(501); // less than a pixel
    EXPECT_EQ(m_counter.paints, paints);
    m_bar.SetPos(520);
    // No events are processed in between, so SetPos has to paint before it returns.
    EXPECT_EQ(m_counter.paints, paints + 1);
    m_bar.resize(300, 20);
    // -1 matches no real width, so the next SetPos repaints even at an unchanged position: 300 *
    // 520 / 1000 = 156.
    EXPECT_EQ(m_bar.BarWidth(), -1);
    const int afterResize = m_counter.paints;
    m_bar.SetPos(520);
    EXPECT_EQ(m_counter.paints, afterResize + 1);
    EXPECT_EQ(m_bar.BarWidth(), 156);
}

TEST_F(CTextProgressCtrlTest, AnOwnTextReplacesThePercentageUntilItIsEmptied) {
    m_bar.SetRange(0, 100);
    m_bar.SetPos(30);
    m_bar.SetWindowText(QStringLiteral("Copying"));
    EXPECT_EQ(m_bar.ShownText(), QStringLiteral("Copying"));
    EXPECT_EQ(m_bar.GetWindowText(), QStringLiteral("Copying"));
    m_bar.SetWindowText(QString());
    EXPECT_EQ(m_bar.ShownText(), QStringLiteral("30%"));
    // An empty range paints nothing and shows no percentage.
    m_bar.SetRange(5, 5);
    // Returns 30, the position from before: SetRange did not pull it into the new range.
    EXPECT_EQ(m_bar.SetPos(5), 30);
    EXPECT_EQ(m_bar.ShownText(), QString());
}

} // namespace
