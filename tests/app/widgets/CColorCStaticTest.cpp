/*
 * Exercises the video panel as a child of an owner widget: its context menu, its full-screen mode
 * and its pictures. The owner hands over its state through a callback, which PrepareContextMenu
 * turns into item texts and enable states. What the user chooses comes back as signals, collected
 * in m_commands. A test that needs an owner calls Own() first, and one that changes m_state or the
 * language prepares the menu again before it looks at the items.
 */
#include "CColorCStatic.h"

#include "AppServices.h"
#include "GuiEvents.h"
#include "LangString.h"
#include "WidgetTestApp.h"

#include <QAction>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

class VideoPanelTest : public testing::Test, private WidgetApplicationFirst {
protected:
    void SetUp() override {
        EnsureWidgetApplication();
        m_owner.resize(600, 400);
        // Its Qt parent m_owner deletes it, so no test may do so.
        m_panel = new CColorCStatic(&m_owner);
        m_panel->setGeometry(10, 20, 300, 200);
        m_owner.show();
        QObject::connect(m_panel, &CColorCStatic::command, [this](int id) { m_commands.push_back(id); });
        // -1 marks this signal in the same list as the command ids, so that a stray one would
        // break the exact comparisons below.
        QObject::connect(m_panel, &CColorCStatic::nextDisplayMode, [this] { m_commands.push_back(-1); });
    }
    // The language belongs to the application object, which outlives the test; without the reset
    // Japanese would carry over into later tests.
    void TearDown() override { TheApp().m_wLangId = CKVPLAYApp::kEnglish; }
    void Own() {
        // The callback returns a copy of m_state as it is at the call, so a test can change the
        // state without registering again. SetUp leaves this out because one test starts without
        // an owner.
        m_panel->SetOwnerDlg(&m_owner, [this] { return m_state; });
    }
    bool Enabled(int id) const { return m_panel->MenuAction(id)->isEnabled(); }

    QWidget m_owner;
    CColorCStatic* m_panel = nullptr;
    VideoPanelOwnerState m_state;
    std::vector<int> m_commands;
};

} // namespace

TEST_F(VideoPanelTest, MenuTextsComeFromTheStringTablesOfTheCurrentLanguage) {
    Own();
    m_state.paused = true;
    QMenu* menu = m_panel->PrepareContextMenu();
    EXPECT_EQ(menu->actions()[0]->text().toStdString(), LoadLangString(108)) << "Play while paused";
    EXPECT_EQ(m_panel->MenuAction(CColorCStatic::kRatioKeep)->text().toStdString(), LoadLangString(152));
    m_state.paused = false;
    TheApp().m_wLangId = CKVPLAYApp::kJapanese;
    // Texts are looked up again here. The menu pointer from the first call is still read below, so
    // preparing must refill the same menu rather than replace it.
    m_panel->PrepareContextMenu();
    EXPECT_EQ(m_panel->MenuAction(CColorCStatic::kPlayPause)->text().toStdString(),
              LoadLangStringIn(1041, 107));
    EXPECT_EQ(m_panel->MenuAction(CColorCStatic::kStop)->text().toStdString(), LoadLangStringIn(1041, 109));
    EXPECT_EQ(menu->actions()[9]->text().toStdString(), LoadLangStringIn(1041, 227)) << "View Setting";
    EXPECT_EQ(m_panel->MenuAction(CColorCStatic::kRatioOneToOne)->text(), QStringLiteral("1 : 1"));

    // A chosen item reaches the owner as its command.
    m_panel->MenuAction(CColorCStatic::kOpen)->trigger();
    EXPECT_EQ(m_commands, std::vector<int>{CColorCStatic::kOpen});
}

TEST_F(VideoPanelTest, EnableStatesFollowTheOwnersStateAndStayForStatesThatSetNone) {
    Own();
    m_state.uiState = 0;
    m_panel->PrepareContextMenu();
    EXPECT_TRUE(Enabled(CColorCStatic::kOpen));
    for (int id : {CColorCStatic::kPlayPause, CColorCStatic::kStop, CColorCStatic::kSnapshot,
                   CColorCStatic::kFaster, CColorCStatic::kSlower, CColorCStatic::kToolBox}) {
        EXPECT_FALSE(Enabled(id)) << id;
    }
    // State 1 sets nothing, so Stop keeps what state 0 gave it. The order matters: coming after
    // state 3, which enables Stop, the same check would expect the opposite.
    m_state.uiState = 1;
    m_panel->PrepareContextMenu();
    EXPECT_FALSE(Enabled(CColorCStatic::kStop)) << "state 1 leaves the last states";
    m_state.uiState = 3;
    m_panel->PrepareContextMenu();
    EXPECT_TRUE(Enabled(CColorCStatic::kStop));
    m_state.uiState = 8;
    m_panel->PrepareContextMenu();
    EXPECT_FALSE(Enabled(CColorCStatic::kBothCameras));
    m_state.uiState = 9;
    m_panel->PrepareContextMenu();
    EXPECT_TRUE(Enabled(CColorCStatic::kBothCameras));
}

TEST_F(VideoPanelTest, DoubleClickFillsThePanelsScreenAndTheNextOneDocksItAgain) {
    SendMouse(m_panel, QEvent::MouseButtonDblClick, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    EXPECT_FALSE(m_panel->IsFullScreen()) << "no owner, no full screen";

    Own();
    // Read when full screen ends: mode 2 is what makes kSubCamera the last command expected below.
    m_state.displayMode = 2;
    // Taken before the double click, since the panel's geometry is the screen's while it fills it.
    const QRect docked = m_panel->geometry();
    SendMouse(m_panel, QEvent::MouseButtonDblClick, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
    ASSERT_TRUE(m_panel->IsFullScreen());
    EXPECT_TRUE(CColorCStatic::AnyPanelFullScreen());
    EXPECT_TRUE(m_panel->isWindow());
    const QRect screen = m_panel->screen()->geometry();
    EXPECT_EQ(m_panel->geometry(), screen);
    // The engine takes a view four pixels smaller than the screen as full screen.
    EXPECT_EQ(m_panel->ClientRectOnScreen().size(), screen.size() - QSize(4, 4));
    // A different menu from the docked one, which has at least ten items, as the first test reads
    // index 9.
    EXPECT_EQ(m_panel->PrepareContextMenu()->actions().size(), 7) << "the full-screen popup";
    // Entering sends no command, so both commands found at the end come from leaving.
    EXPECT_TRUE(m_commands.empty());

    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(m_panel, &escape);
    EXPECT_FALSE(m_panel->IsFullScreen());
    EXPECT_FALSE(CColorCStatic::AnyPanelFullScreen());
    // Full screen made the panel a window of its own; leaving has to give it back to its parent,
    // or the docked geometry would be taken as screen coordinates.
    EXPECT_EQ(m_panel->parentWidget(), &m_owner);
    EXPECT_EQ(m_panel->geometry(), docked);
    // Leaving sets the ratio to 1:1 and lays out the owner's display mode again.
    EXPECT_EQ(m_commands, (std::vector<int>{CColorCStatic::kRatioOneToOne, CColorCStatic::kSubCamera}));
}

TEST_F(VideoPanelTest, APicturePresentedFromAnEngineThreadIsPaintedOnTheGuiThread) {
    // As large as the panel, so the pixel sampled at (150, 100) is the picture's centre without
    // any scaling.
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 90));
    // The thread uses picture by reference; the join keeps it from outliving the picture and
    // ensures that ShowPicture has returned before the check.
    std::thread engine([&] { m_panel->ShowPicture(picture); });
    engine.join();
    EXPECT_EQ(m_panel->CurrentPicture(), picture);
    // The picture is stored at once, but painting needs the GUI thread's event loop, which has not
    // run since the call.
    ProcessEventsFor(std::chrono::milliseconds(20));
    EXPECT_EQ(m_panel->grab().toImage().pixelColor(150, 100), QColor(200, 30, 90));
}
