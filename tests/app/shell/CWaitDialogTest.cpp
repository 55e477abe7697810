#include "CWaitDialog.h"

#include "WidgetTestApp.h"

#include <QTimer>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

TEST(CWaitDialogTest, AQuickTaskNeverShowsTheWindow) {
    EnsureWidgetApplication();
    CWaitDialog wait;
    bool shown = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { shown = shown || wait.isVisible(); });
    probe.start(5);
    EXPECT_EQ(wait.RunWaitTask([](CWaitDialog&) { return 7; }, 100, false), 7);
    EXPECT_FALSE(shown);
    EXPECT_FALSE(wait.isVisible());
}

TEST(CWaitDialogTest, ALongTaskShowsTheWindowAfterASecondWhileTheGuiThreadServesEvents) {
    EnsureWidgetApplication();
    CWaitDialog wait;
    bool shown = false;
    int ticks = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        ++ticks;
        shown = shown || wait.isVisible();
    });
    probe.start(10);
    const int result = wait.RunWaitTask(
        [](CWaitDialog&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            return 1;
        },
        100, false);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(shown);
    EXPECT_GT(ticks, 20) << "the GUI thread kept running";
    EXPECT_FALSE(wait.isVisible());
}

TEST(CWaitDialogTest, CancelIsSeenByTheTaskButTheDialogWaitsForItsEnd) {
    EnsureWidgetApplication();
    CWaitDialog wait;
    QTimer::singleShot(50, &wait, [&] { wait.reject(); });
    std::atomic<int> steps{0};
    const int result = wait.RunWaitTask(
        [&](CWaitDialog& dialog) {
            while (dialog.Step(steps)) {
                ++steps;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            return -1;
        },
        1000000, true);
    EXPECT_EQ(result, -1);
    EXPECT_TRUE(wait.Cancelled());
    EXPECT_GT(steps.load(), 0);
}

} // namespace
