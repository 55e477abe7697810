/*
 * Sends messages from a second thread and checks what the target recorded: order, payloads and
 * waiting. With blocking sends switched on, a send returns only after the test has taken it, as
 * with a window's message loop.
 */
#include "RecordingMessageTarget.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

TEST(RecordingMessageTarget, KeepsOrderAndCopiesPayloadsAcrossThreads) {
    RecordingMessageTarget target;
    std::vector<int> source = {1, 2, 3};
    std::thread sender([&] {
        target.post({8024, 1, 0, {}});
        target.post({8031, 1, 7, source}); // the message owns its copy
        target.send({8026, 1, 0, {}});
    });
    ASSERT_TRUE(target.waitForCount(3, std::chrono::seconds(5)));
    sender.join();
    // Emptied before the payload is checked, so a message that merely referred to the vector would
    // show.
    source.clear();

    const auto messages = target.messages();
    EXPECT_EQ(target.ids(), (std::vector<uint32_t>{8024, 8031, 8026}));
    EXPECT_EQ(messages[1].lParam, 7);
    EXPECT_EQ(std::any_cast<std::vector<int>>(messages[1].payload), (std::vector<int>{1, 2, 3}));
    // A limit of 0 is enough for a message that has already arrived.
    EXPECT_TRUE(target.waitForId(8026, std::chrono::milliseconds(0)));
    EXPECT_FALSE(target.waitForId(8045, std::chrono::milliseconds(10)));
}

TEST(RecordingMessageTarget, ABlockingSendWaitsForTheReceivingLoop) {
    RecordingMessageTarget target;
    target.SetBlockingSends(true);
    std::atomic<bool> returned{false};
    std::thread sender([&] {
        target.post({8024, 1, 0, {}});
        target.send({8026, 1, 0, {}});
        returned = true;
    });
    ASSERT_TRUE(target.waitForId(8024, std::chrono::seconds(5)));
    // Until the sender is waiting inside send, a false "returned" would prove nothing.
    while (target.WaitingSends() == 0) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(returned.load());
    EXPECT_EQ(target.ids(), (std::vector<uint32_t>{8024})) << "not taken yet";
    EXPECT_EQ(target.TakeSends(), 1u);
    sender.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(target.ids(), (std::vector<uint32_t>{8024, 8026}));
}
