#include "CMyThread.h"
#include "GinThread.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

// A body that loops until asked to stop, counting its passes.
class LoopingThread : public GinThread<LoopingThread> {
public:
    ~LoopingThread() override { Stop(); }
    std::atomic<int> passes{0};
    std::atomic<int> entries{0};
    LoopingThread* seenData = nullptr;

protected:
    void ThreadFunction(LoopingThread* data) override {
        seenData = data;
        ++entries;
        while (!StopRequested()) {
            ++passes;
            std::this_thread::sleep_for(1ms);
        }
    }
};

class ImmediateThread : public GinThread<ImmediateThread> {
public:
    ~ImmediateThread() override { Stop(); }
    std::atomic<int> runs{0};

protected:
    void ThreadFunction(ImmediateThread*) override { ++runs; }
};

// One object owning two threads through tag types.
class TwoThreads : public GinThread<int>, public GinThread<char> {
public:
    ~TwoThreads() override {
        GinThread<int>::Stop();
        GinThread<char>::Stop();
    }
    std::atomic<int> intRuns{0};
    std::atomic<int> charRuns{0};

protected:
    void ThreadFunction(int* data) override {
        EXPECT_EQ(data, nullptr);
        ++intRuns;
    }
    void ThreadFunction(char*) override { ++charRuns; }
};

std::atomic<uint32_t> g_exitArgument{0};
void RecordExit(uint32_t argument) {
    g_exitArgument = argument;
}

} // namespace

TEST(GinThread, StartEntersBodyAndStopEndsItCooperatively) {
    LoopingThread thread;
    EXPECT_EQ(thread.GetState(), LoopingThread::StartRequested);
    ASSERT_TRUE(thread.Start());
    EXPECT_NE(thread.GetState(), LoopingThread::StartRequested);
    EXPECT_TRUE(thread.IsAlive());
    // The state turns to running just before the body is called.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (thread.entries.load() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(thread.entries.load(), 1);
    EXPECT_EQ(thread.seenData, &thread);

    // A second start of a live thread creates no second thread.
    ASSERT_TRUE(thread.Start());
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(thread.entries.load(), 1);

    thread.Stop();
    EXPECT_FALSE(thread.IsAlive());
    EXPECT_EQ(thread.GetState(), LoopingThread::Finished);
    const int passes = thread.passes.load();
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(thread.passes.load(), passes);
}

TEST(GinThread, StopOfIdleOrFinishedThreadReturnsAndRestartRunsAgain) {
    ImmediateThread thread;
    thread.Stop(); // never started
    ASSERT_TRUE(thread.Start());
    thread.Stop(); // finished
    EXPECT_EQ(thread.GetState(), ImmediateThread::Finished);
    ASSERT_TRUE(thread.Start());
    thread.Stop();
    EXPECT_EQ(thread.runs.load(), 2);
}

TEST(GinThread, ExitCallbackRunsAfterBody) {
    ImmediateThread thread;
    thread.SetExitCallback(&RecordExit, 42);
    ASSERT_TRUE(thread.Start());
    thread.Stop();
    EXPECT_EQ(g_exitArgument.load(), 42u);
}

TEST(GinThread, TagTypesGiveOneObjectSeparateThreads) {
    TwoThreads threads;
    ASSERT_TRUE(threads.GinThread<int>::Start());
    ASSERT_TRUE(threads.GinThread<char>::StartNoWait());
    threads.GinThread<int>::Stop();
    threads.GinThread<char>::Stop();
    EXPECT_EQ(threads.intRuns.load(), 1);
    EXPECT_EQ(threads.charRuns.load(), 1);
}

namespace {

class Worker : public CMyThread {
public:
    explicit Worker(std::chrono::milliseconds reaction) : m_reaction(reaction) {}
    ~Worker() override { CMyThread::Stop(kInfinite); }
    std::atomic<int> passes{0};

protected:
    uint32_t ThreadFunction() override {
        while (IsRunning()) {
            ++passes;
            std::this_thread::sleep_for(1ms);
        }
        std::this_thread::sleep_for(m_reaction);
        return 0;
    }

private:
    std::chrono::milliseconds m_reaction;
};

} // namespace

TEST(CMyThread, StopWithinTimeoutJoinsTheWorker) {
    Worker worker(0ms);
    ASSERT_TRUE(worker.Start());
    EXPECT_TRUE(worker.IsRunning());
    while (worker.passes.load() == 0) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(worker.Stop(5000));
    EXPECT_FALSE(worker.HasThread());
    EXPECT_TRUE(worker.Stop(5000)); // no thread: returns at once
}

TEST(CMyThread, StopPastTimeoutKeepsThreadUntilItEnds) {
    Worker worker(200ms);
    ASSERT_TRUE(worker.Start());
    EXPECT_FALSE(worker.Stop(1));
    EXPECT_TRUE(worker.HasThread()); // not detached: the next stop still joins it
    EXPECT_TRUE(worker.Stop(CMyThread::kInfinite));
    EXPECT_FALSE(worker.HasThread());
}

TEST(CMyThread, WaitWhileRunningReturnsAtDeadlineOrWhenFlagClears) {
    Worker worker(0ms);
    const auto start = std::chrono::steady_clock::now();
    worker.WaitWhileRunning(1000); // not running: no wait
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    ASSERT_TRUE(worker.Start());
    worker.WaitWhileRunning(0);
    EXPECT_TRUE(worker.IsRunning());
    worker.Stop(CMyThread::kInfinite);
}
