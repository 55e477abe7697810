/*
 * Checks that a message target carries messages from worker threads to a handler on the GUI
 * thread. Posting returns at once, while sending blocks until the handler has answered or the
 * target is closed. The tests therefore have to decide when the GUI event loop runs: it delivers
 * the messages, and leaving it idle keeps a sender waiting.
 */
#include "QtMessageTarget.h"

#include "WidgetTestApp.h"
#include "core/EngineMessages.h"

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(QtMessageTargetTest, PostedAndSentMessagesArriveOnTheGuiThreadWithTheirCopies) {
    EnsureWidgetApplication();
    std::vector<std::string> seen;
    std::vector<bool> onGuiThread;
    QtMessageTarget target([&](const WindowMessage& message) {
        onGuiThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
        seen.push_back(std::any_cast<std::string>(message.payload));
        // The doubled lParam is the answer to the sender: 21 comes back as 42.
        return static_cast<intptr_t>(message.lParam * 2);
    });
    intptr_t sentResult = 0;
    std::thread worker([&] {
        std::string text = "first";
        target.post({WM_PLAYER_GPS, 0, 1, text});
        // The payload must have been copied when posted, so this change may not reach the handler.
        text = "changed after posting";
        sentResult = target.send({WM_JOB_PROGRESS, 0, 21, std::string("second")});
    });
    while (sentResult == 0) {
        // The wait runs the event loop. Blocking in join here instead would lock up, as the worker
        // waits for this thread to handle its message.
        QTest::qWait(1);
    }
    worker.join();
    EXPECT_EQ(sentResult, 42);
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(onGuiThread, (std::vector<bool>{true, true}));
}

TEST(QtMessageTargetTest, CloseReleasesABlockedSenderAndDropsLaterMessages) {
    EnsureWidgetApplication();
    int handled = 0;
    QtMessageTarget target([&](const WindowMessage&) { return ++handled; });
    std::thread worker([&] { EXPECT_EQ(target.send({WM_JOB_PROGRESS, 0, 0, {}}), 0); });
    // The GUI loop does not run: only Close lets the sender go.
    QThread::msleep(50);
    // Close comes before join, because the worker cannot finish while its send is waiting.
    target.Close();
    worker.join();
    EXPECT_FALSE(target.post({WM_PLAYER_END, 0, 0, {}}));
    QCoreApplication::processEvents();
    EXPECT_EQ(handled, 0);
}

TEST(QtMessageTargetTest, PendingPlayIndexesAreDroppedAndTheRestHandled) {
    EnsureWidgetApplication();
    std::vector<uint32_t> ids;
    QtMessageTarget target([&](const WindowMessage& message) {
        ids.push_back(message.id);
        return 0;
    });
    target.post({WM_PLAYER_INDEX, 0, 1, {}});
    target.post({WM_PLAYER_POSITION, 0, 5, {}});
    target.post({WM_PLAYER_INDEX, 0, 2, {}});
    // The position message is handled inside this call and both index messages are discarded, not
    // put off: the next event run brings just the one posted afterwards.
    target.DispatchPendingExcept(WM_PLAYER_INDEX);
    EXPECT_EQ(ids, std::vector<uint32_t>{WM_PLAYER_POSITION});
    target.post({WM_PLAYER_INDEX, 0, 3, {}});
    QCoreApplication::processEvents();
    EXPECT_EQ(ids, (std::vector<uint32_t>{WM_PLAYER_POSITION, WM_PLAYER_INDEX}));
}

} // namespace
