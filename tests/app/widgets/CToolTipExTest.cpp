/*
 * Checks the tooltip's formatting of three axis values and its life on screen. A tip must be
 * created with a parent and given a text before Show succeeds; it then hides on a timer or through
 * Hide, and can be shown again after either.
 */
#include "CToolTipEx.h"

#include "GuiEvents.h"
#include "WidgetTestApp.h"

#include <gtest/gtest.h>

namespace {

TEST(CToolTipEx, ValueRowsCarrySignAndMagnitude) {
    // The sign is split from the magnitude, and zero counts as positive.
    const auto rows = CToolTipEx::ValueRows(-0.5, 0.0, 1.25);
    EXPECT_EQ(rows[0].caption.toStdString(), "X :");
    EXPECT_EQ(rows[0].sign.toStdString(), "-");
    EXPECT_EQ(rows[0].magnitude.toStdString(), "0.500G");
    EXPECT_EQ(rows[1].sign.toStdString(), "+");
    EXPECT_EQ(rows[1].magnitude.toStdString(), "0.000G");
    EXPECT_EQ(rows[2].caption.toStdString(), "Z :");
    EXPECT_EQ(rows[2].magnitude.toStdString(), "1.250G");
}

TEST(CToolTipEx, ShowNeedsTextAndHidesItselfAfterASecond) {
    EnsureWidgetApplication();
    QWidget parent;
    parent.resize(200, 100);
    parent.show();
    for (bool valueMode : {false, true}) {
        SCOPED_TRACE(valueMode);
        // Declared after parent, so it is destroyed first in each round.
        CToolTipEx tip;
        EXPECT_FALSE(tip.Show(QPoint(5, 5))); // not created
        tip.Create(&parent, valueMode);
        tip.SetText(QStringLiteral("   "));
        EXPECT_TRUE(tip.Text().isEmpty()); // trailing blanks go
        EXPECT_FALSE(tip.Show(QPoint(5, 5)));
        tip.SetText(QStringLiteral("(5,5)  "));
        tip.SetValues(1.0, -1.0, 0.0);
        EXPECT_TRUE(tip.Show(QPoint(5, 5)));
        EXPECT_FALSE(tip.Show(QPoint(6, 6))); // already shown
        EXPECT_TRUE(tip.isVisible());
        // Three seconds is only an upper limit, with slack for a slow machine; the wait ends as
        // soon as the tip hides.
        EXPECT_TRUE(ProcessEventsUntil([&] { return !tip.IsShown(); }, std::chrono::seconds(3)));
        EXPECT_FALSE(tip.isVisible());
        EXPECT_TRUE(tip.Show(QPoint(6, 6)));
        tip.Hide();
        EXPECT_FALSE(tip.IsShown());
    }
}

} // namespace
