/*
 * Checks that a picture holder loads an image, measures it and paints it. Each test encodes the
 * same small PNG in memory, so expected sizes and pixel colours follow from known input. Loading
 * is tried from memory, an open stream and a path, and failures must leave the holder empty.
 * Drawing is judged by reading single pixels back from a canvas.
 */
#include "video/CPictureCtx.h"

#include "HeadlessGuiApp.h"

#include <QBuffer>
#include <QByteArray>
#include <QPainter>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace {

// A 4 x 2 picture, red on the left column, blue elsewhere, at 96 dots per inch.
QByteArray PngPicture() {
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    image.setPixelColor(0, 0, Qt::red);
    image.setPixelColor(0, 1, Qt::red);
    // PNG stores resolution in dots per metre, so this value survives encoding and the size checks
    // can rely on it.
    image.setDotsPerMeterX(3780);
    image.setDotsPerMeterY(3780);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class PictureTest : public ::testing::Test {
protected:
    void SetUp() override { EnsureGuiApplication(); }
};

} // namespace

TEST_F(PictureTest, LoadsFromMemoryStreamAndPathAndMeasures) {
    const QByteArray png = PngPicture();
    CPictureCtx picture;
    EXPECT_EQ(picture.SizeInHimetric(), QSize(0, 0));
    ASSERT_TRUE(picture.LoadFromMemory(reinterpret_cast<const uint8_t*>(png.constData()), png.size()));
    // 4 pixels at 3780 dots per metre are 1.058 mm.
    EXPECT_EQ(picture.SizeInHimetric(), QSize(106, 53));
    QImage device(10, 10, QImage::Format_RGB32);
    // Twice the picture's density, so keeping the physical size takes twice the pixels: 4 x 2
    // becomes 8 x 4.
    device.setDotsPerMeterX(3780 * 2);
    device.setDotsPerMeterY(3780 * 2);
    EXPECT_EQ(picture.SizeInPixels(&device), QSize(8, 4));

    QByteArray copy = png;
    QBuffer stream(&copy);
    ASSERT_TRUE(stream.open(QIODevice::ReadOnly));
    CPictureCtx fromStream;
    EXPECT_TRUE(fromStream.LoadFromStream(stream));

    const std::string path = ::testing::TempDir() + "picture_holder_test.png";
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(png.constData(), 1, static_cast<size_t>(png.size()), file);
    std::fclose(file);
    CPictureCtx fromPath;
    EXPECT_TRUE(fromPath.LoadFromPath(path));
    std::remove(path.c_str());
}

TEST_F(PictureTest, FailedLoadsLeaveNoPicture) {
    const QByteArray png = PngPicture();
    CPictureCtx picture;
    ASSERT_TRUE(picture.LoadFromMemory(reinterpret_cast<const uint8_t*>(png.constData()), png.size()));
    const uint8_t garbage[] = {1, 2, 3, 4, 5};
    // The holder is already loaded here, so this shows that a failed load also drops the earlier
    // picture.
    EXPECT_FALSE(picture.LoadFromMemory(garbage, sizeof(garbage)));
    EXPECT_FALSE(picture.HasPicture());
    EXPECT_FALSE(picture.LoadFromMemory(nullptr, 10));
    EXPECT_FALSE(picture.LoadFromPath(::testing::TempDir() + "no_such_picture.png"));
    QImage canvas(4, 2, QImage::Format_RGB32);
    QPainter painter(&canvas);
    EXPECT_FALSE(picture.Draw(&painter, QRect()));
}

TEST_F(PictureTest, DrawsUprightOrTurned) {
    const QByteArray png = PngPicture();
    CPictureCtx picture;
    ASSERT_TRUE(picture.LoadFromMemory(reinterpret_cast<const uint8_t*>(png.constData()), png.size()));
    EXPECT_FALSE(picture.Draw(nullptr, QRect(0, 0, 4, 2)));

    QImage canvas(8, 4, QImage::Format_RGB32);
    // The canvas matches the picture's density, so a draw without a size covers exactly 4 x 2
    // pixels.
    canvas.setDotsPerMeterX(3780);
    canvas.setDotsPerMeterY(3780);
    canvas.fill(Qt::black);
    {
        // The painter's scope ends before the pixels are read, which finishes painting on the
        // canvas.
        QPainter painter(&canvas);
        // The empty size makes the picture use its own: columns 2 to 5, rows 1 and 2.
        EXPECT_TRUE(picture.Draw(&painter, QRect(QPoint(2, 1), QSize())));
        EXPECT_TRUE(picture.DrawTurned(&painter, QRect(4, 2, 4, 2)));
    }
    EXPECT_EQ(canvas.pixelColor(2, 1), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(5, 1), QColor(Qt::blue));
    EXPECT_EQ(canvas.pixelColor(1, 1), QColor(Qt::black));
    // Turned by 180 degrees within columns 4 to 7, the red left column lands at x = 7.
    EXPECT_EQ(canvas.pixelColor(7, 3), QColor(Qt::red));
    EXPECT_EQ(canvas.pixelColor(4, 3), QColor(Qt::blue));
}
