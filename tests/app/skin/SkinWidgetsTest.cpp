#include "CVxSkinButton.h"
#include "CVxSkinDialog.h"
#include "SettingsFile.h"
#include "SkinArt.h"
#include "WidgetTestApp.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class SkinWidgetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureWidgetApplication();
        ASSERT_TRUE(m_config.isValid());
        SetConfigDirectoryForTests(m_config.path().toStdString());
    }
    void TearDown() override { SetConfigDirectoryForTests({}); }
    QTemporaryDir m_config;
};

TEST_F(SkinWidgetsTest, EveryStripHasItsRoleSizeAndDistinctStatesAtBothScales) {
    const std::pair<int, QSize> roles[] = {
        {162, {45, 24}}, {1005, {45, 24}}, {153, {45, 24}}, {151, {46, 18}}, {155, {26, 18}}, {235, {26, 17}},
        {202, {30, 14}}, {224, {13, 24}},  {257, {24, 24}}, {258, {24, 24}}, {245, {24, 24}}, {276, {24, 24}},
    };
    for (const auto& [id, state] : roles) {
        SCOPED_TRACE(id);
        EXPECT_EQ(SkinStateSize(id), state);
        for (qreal scale : {1.0, 2.0}) {
            const QImage strip = LoadSkinStrip(id, scale);
            ASSERT_EQ(strip.size(), QSize(state.width() * 4, state.height()) * scale);
            EXPECT_EQ(strip.deviceIndependentSize().toSize(), QSize(state.width() * 4, state.height()));
            const QImage normal = SkinStripCell(strip, SkinState::Normal);
            for (SkinState other : {SkinState::Hover, SkinState::Pressed, SkinState::Disabled}) {
                EXPECT_NE(SkinStripCell(strip, other), normal);
            }
        }
    }
    EXPECT_TRUE(LoadSkinStrip(150).isNull());
    EXPECT_TRUE(LoadSkinStrip(1006).isNull());
    EXPECT_EQ(SkinFileName(196), nullptr);
    EXPECT_STREQ(SkinFileName(1005), "Snapshot.bmp");
}

TEST_F(SkinWidgetsTest, CompassHasOnePictureForEverySector) {
    std::vector<QImage> pictures;
    for (int id = 247; id <= 255; ++id) {
        const QImage picture = LoadSkinPicture(id);
        ASSERT_EQ(picture.size(), QSize(36, 24)) << id;
        for (const QImage& earlier : pictures) {
            EXPECT_NE(picture, earlier) << id;
        }
        pictures.push_back(picture);
    }
    EXPECT_EQ(LoadSkinPicture(343).size(), QSize(1280, 11));
    EXPECT_EQ(LoadSkinPicture(272).size(), QSize(520, 11));
    EXPECT_FALSE(LoadSkinIcon(kVolumeIconId).isNull());
}

TEST_F(SkinWidgetsTest, SkinClampsItsModesAndSizesTheButtonToOneState) {
    CVxSkinButton button(1001);
    button.SetSkin(149, 7, 0, -3, false);
    EXPECT_EQ(button.DrawMode(), 2);
    EXPECT_EQ(button.Margin(), 0);
    EXPECT_EQ(button.size(), QSize(45, 24));
    EXPECT_EQ(button.GetSkinSize(), QSize(45, 24));
    // With a mask the strip holds five images; the skin size still counts four.
    button.SetSkin(149, 0, 0, 0, true);
    EXPECT_EQ(button.size(), QSize(36, 24));
    EXPECT_EQ(button.GetSkinSize(), QSize(45, 24));
}

TEST_F(SkinWidgetsTest, CheckAndRadioButtonsShowTheCheckedImage) {
    QWidget group;
    CVxSkinButton first(1, &group);
    CVxSkinButton second(2, &group);
    for (CVxSkinButton* button : {&first, &second}) {
        button->SetSkin(257);
        button->SetButtonStyle(CVxSkinButton::RadioButton);
    }
    first.click();
    EXPECT_EQ(first.ShownState(), SkinState::Pressed);
    second.click();
    EXPECT_EQ(first.ShownState(), SkinState::Normal);
    EXPECT_EQ(second.ShownState(), SkinState::Pressed);
    CVxSkinButton box(3, &group);
    box.SetButtonStyle(CVxSkinButton::CheckBox);
    box.click();
    box.click();
    EXPECT_FALSE(box.isChecked());
    CVxSkinButton push(4, &group);
    push.click();
    EXPECT_FALSE(push.isChecked());
}

TEST_F(SkinWidgetsTest, HoverFollowsThePointerUnlessSwitchedOff) {
    CVxSkinButton button(1116);
    button.SetSkin(237);
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_EQ(button.ShownState(), SkinState::Hover);
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_EQ(button.ShownState(), SkinState::Normal);
    button.SetNoHover(true);
    QCoreApplication::sendEvent(&button, &enter);
    EXPECT_EQ(button.ShownState(), SkinState::Normal);
    button.SetSelected(true);
    QCoreApplication::sendEvent(&button, &leave);
    EXPECT_EQ(button.ShownState(), SkinState::Hover);
    button.setEnabled(false);
    EXPECT_EQ(button.ShownState(), SkinState::Disabled);
}

// A dialog whose hook marks the painting.
class HookedDialog : public CVxSkinDialog {
protected:
    void DrawBackground(QPainter& painter) override {
        painter.fillRect(QRect(100, 100, 10, 10), Qt::magenta);
    }
};

TEST_F(SkinWidgetsTest, DialogPaintsNinePartsThenTheHookAndRoundsItsCorners) {
    HookedDialog dialog;
    dialog.SetRoundCorners(11, 11);
    EXPECT_TRUE(dialog.SetSkin(148));
    const QImage background = LoadSkinBackground();
    ASSERT_EQ(dialog.BackgroundSize(), background.size());
    dialog.show();
    for (QSize size : {QSize(1148, 585), QSize(300, 200), QSize(1400, 900)}) {
        SCOPED_TRACE(size.width());
        dialog.resize(size);
        const QImage shown = dialog.grab().toImage();
        // The top-left corner comes from the picture as it is (unless the
        // window is too low for it), the bottom bar stays at the bottom.
        if (size.height() > background.height() / 2) {
            EXPECT_EQ(shown.pixelColor(5, 5), background.pixelColor(5, 5));
        }
        EXPECT_EQ(shown.pixelColor(size.width() / 3, size.height() - 10),
                  background.pixelColor(background.width() / 3, background.height() - 9));
        EXPECT_EQ(shown.pixelColor(105, 105), QColor(Qt::magenta));
        EXPECT_FALSE(dialog.mask().contains(QPoint(0, 0)));
        EXPECT_FALSE(dialog.mask().contains(QPoint(size.width() - 1, size.height() - 1)));
        EXPECT_TRUE(dialog.mask().contains(QPoint(size.width() / 2, 0)));
        EXPECT_TRUE(dialog.mask().contains(QPoint(size.width() - 1, size.height() / 2)));
    }
    dialog.SetRoundCorners(0, 0);
    dialog.resize(400, 300);
    EXPECT_TRUE(dialog.mask().isEmpty());
}

TEST_F(SkinWidgetsTest, SkinFolderBackgroundWinsAndDragMovesTheWindow) {
    const std::filesystem::path ui = SkinFolderPath();
    std::filesystem::create_directories(ui);
    QImage ground(200, 100, QImage::Format_RGB32);
    ground.fill(QColor(10, 120, 30));
    ASSERT_TRUE(ground.save(QString::fromStdString((ui / "bg.bmp").string()), "BMP"));
    CVxSkinDialog dialog;
    dialog.SetSkin(148);
    EXPECT_EQ(dialog.BackgroundSize(), QSize(200, 100));
    dialog.setGeometry(50, 60, 400, 300);
    dialog.show();
    EXPECT_EQ(dialog.grab().toImage().pixelColor(3, 3), QColor(10, 120, 30));

    const QPoint start = dialog.pos();
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(start + QPoint(10, 10)),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &press);
    QMouseEvent drag(QEvent::MouseMove, QPointF(40, 30), QPointF(start + QPoint(40, 30)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &drag);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(40, 30), QPointF(start + QPoint(40, 30)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&dialog, &release);
    EXPECT_EQ(dialog.pos(), start + QPoint(30, 20));
}

} // namespace
