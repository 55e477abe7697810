/*
 * Paints gradients into a small black image and compares single pixels at and just beyond the
 * rectangle's edges. Any pixel that is no longer black was painted, which also serves to show that
 * empty rectangles leave no mark.
 */
#include "DrawGradientRect.h"

#include "WidgetTestApp.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

QImage Painted(const QRect& rect, const QColor& first, const QColor& second, bool horizontal) {
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    DrawGradientRect(painter, rect, first, second, horizontal);
    return image;
}

} // namespace

TEST(DrawGradientRect, VerticalRunsFromTheFirstColourAtTheTopToTheSecondAtTheBottom) {
    EnsureWidgetApplication();
    const QColor first(200, 100, 0);
    const QColor second(0, 40, 250);
    const QImage image = Painted(QRect(5, 5, 10, 24), first, second, false);
    // 24 rows from 5 cover 5 to 28, so rows 4 and 29 stay black. Row 28 is one step short of the
    // second colour: (8, 42, 240).
    EXPECT_EQ(image.pixelColor(7, 5), first);
    // One pixel from the bottom edge: the second colour moved by floor(difference / 24).
    EXPECT_EQ(image.pixelColor(7, 28), QColor(0 + 200 / 24, 40 + 60 / 24, 250 - 250 / 24));
    EXPECT_EQ(image.pixelColor(7, 4), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(7, 29), QColor(Qt::black));
}

TEST(DrawGradientRect, HorizontalRunsFromLeftToRightAndEmptyRectanglesPaintNothing) {
    EnsureWidgetApplication();
    const QImage image = Painted(QRect(0, 0, 30, 4), QColor(255, 0, 0), QColor(0, 0, 255), true);
    EXPECT_EQ(image.pixelColor(0, 0), QColor(255, 0, 0));
    // 255 / 30 = 8, so the last of the 30 columns is (8, 0, 247).
    EXPECT_EQ(image.pixelColor(29, 0), QColor(255 / 30, 0, 255 - 255 / 30));
    for (const QRect& empty : {QRect(3, 3, 0, 10), QRect(3, 3, 10, 0), QRect(3, 3, -4, -4)}) {
        for (bool horizontal : {true, false}) {
            // White at both ends, so even one painted pixel would differ from the black image.
            const QImage blank = Painted(empty, Qt::white, Qt::white, horizontal);
            QImage black(40, 40, QImage::Format_RGB32);
            black.fill(Qt::black);
            EXPECT_EQ(blank, black);
        }
    }
}
