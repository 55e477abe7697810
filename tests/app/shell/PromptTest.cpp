// The real message boxes of the prompt service: where they come up.
#include "Prompt.h"

#include "WidgetTestApp.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Shows a box for `raiser` as the program does and returns where it stood;
// the box is answered with a click on its button.
QRect BoxPlaceFor(QWidget* raiser) {
    QRect place;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        place = box->frameGeometry();
        QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
    });
    ShowPrompt(raiser, 0, PromptIcon::Warning, PromptCaption::Program, "Cannnot find setting file.");
    return place;
}

TEST(PromptTest, EveryBoxIsCentredOnTheWindowThatRaisedIt) {
    EnsureWidgetApplication();
    const QRect screen = QApplication::primaryScreen()->availableGeometry();
    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window.setGeometry(screen.left() + 100, screen.top() + 80, 420, 320);
    window.show();
    QApplication::processEvents();
    const QPoint centre = window.frameGeometry().center();

    // The window itself, a dialog of it that is still being set up (not shown
    // yet, as a ToolBox that reports while it opens), and one of its controls.
    QDialog opening(&window);
    opening.resize(575, 480);
    QPushButton control(&window);
    for (QWidget* raiser :
         {static_cast<QWidget*>(&window), static_cast<QWidget*>(&opening), static_cast<QWidget*>(&control)}) {
        const QRect place = BoxPlaceFor(raiser);
        ASSERT_FALSE(place.isEmpty()) << "no box came up";
        EXPECT_LE((place.center() - centre).manhattanLength(), 2)
            << raiser->metaObject()->className() << " box at " << place.x() << "," << place.y();
    }

    // A window near the screen's edge: the box stays on the screen.
    window.move(screen.right() - 150, screen.bottom() - 100);
    QApplication::processEvents();
    const QRect place = BoxPlaceFor(&opening);
    EXPECT_TRUE(screen.contains(place)) << place.x() << "," << place.y();
}

} // namespace
