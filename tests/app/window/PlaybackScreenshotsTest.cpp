#include "PlaybackWindowFixture.h"

#include <chrono>
#include <cstdlib>

using namespace std::chrono_literals;

// The window playing both channels, then with the main camera turned, then the
// main camera's panel filling the screen.
TEST_F(PlaybackWindowTest, Screenshots) {
    const char* dir = std::getenv("TBK_SCREENSHOT_DIR");
    if (dir == nullptr) {
        GTEST_SKIP() << "TBK_SCREENSHOT_DIR is not set";
    }
    const std::filesystem::path out(dir);
    const auto save = [&](QWidget* widget, const char* name) {
        EXPECT_TRUE(widget->grab().save(QString::fromStdString((out / name).string()))) << name;
    };
    Click(1002);
    ASSERT_TRUE(ProcessEventsUntil([&] { return m_window->m_nPlayPos >= 12; }));
    save(m_window.get(), "playback-both-channels.png");

    m_window->OnRotateMain();
    ASSERT_TRUE(ProcessEventsUntil([&] {
        const PanelLook look = LookAt(Picture(0));
        return look.found && !LeftToRight(look);
    }));
    ProcessEventsFor(100ms);
    save(m_window.get(), "playback-main-camera-turned.png");
    m_window->OnRotateMain();

    m_window->Panel(0)->OnLButtonDblClk();
    ASSERT_TRUE(m_window->Panel(0)->IsFullScreen());
    ProcessEventsFor(400ms);
    save(m_window->Panel(0), "playback-full-screen.png");
    m_window->Panel(0)->OnLButtonDblClk();
    Click(1002);
}
