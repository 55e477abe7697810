// The card tools as jobs of the card-job worker, without a window.
#include "CSourceBoxCtx.h"
#include "CardImage.h"
#include "CardLayout.h"
#include "CardStatus.h"
#include "JobTestSupport.h"
#include "QDiskSystem.h"
#include "ToolReportTarget.h"

#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Holds the tool at its first progress report until released.
struct ProgressGate {
    // Can be fulfilled once only, which is why Report guards it with the flag below.
    std::promise<void> reached;
    // Empty by default. Report then holds nobody and just records the percentage, which is what a
    // test that runs a tool straight through needs.
    std::shared_future<void> released;
    std::atomic<bool> first{true};
    // Starts below 0 so that a first report of 0 percent already raises it. It is atomic because
    // the tool's thread writes it while the test reads it.
    std::atomic<int> highest{-1};

    // Static so that it fits a plain callback; the gate comes back through the context pointer.
    // The exchange yields true for the first report alone, so later ones pass without waiting.
    static void Report(void* context, int percent) {
        auto* gate = static_cast<ProgressGate*>(context);
        gate->highest.store(std::max(gate->highest.load(), percent));
        if (gate->released.valid() && gate->first.exchange(false)) {
            gate->reached.set_value();
            gate->released.wait();
        }
    }
};

// The worker is given no reader, just the card tools. Messages have two possible targets, m_notify
// for the engine and m_target for the tool, so a test can tell where a result went.
class CardToolJobsTest : public ::testing::Test {
protected:
    void TearDown() override { m_worker.Close(); }

    // Points the job at the fixture's own gate and target, which must therefore exist for as long
    // as the tool runs. Only a format gets a head image to write.
    CardToolJob Job(CardTool tool, const std::string& password = {}) {
        CardToolJob job;
        job.tool = tool;
        job.drive = m_image.string();
        job.password = password;
        if (tool == CardTool::Format) {
            job.image = card::BuildCardHeadImage();
        }
        job.progress = &ProgressGate::Report;
        job.context = &m_gate;
        job.reportTo = &m_target;
        return job;
    }

    ScratchFile m_image{"tbk-tool-job"};
    JobMessageTarget m_notify;
    TestEngine m_engine{"", &m_notify};
    CDiskSystem m_tools;
    CSourceBoxCtx m_worker{m_engine.get(), nullptr, &m_tools};
    ToolReportTarget m_target;
    ProgressGate m_gate;
};

TEST_F(CardToolJobsTest, AFormatRunsOnTheWorkerAndReportsToItsOwnTargetOnly) {
    std::ofstream(m_image.path(), std::ios::binary).close();
    // Grows the empty file to 0x1000000 sectors of 512 bytes. The factor is an off_t so that the
    // product is not computed as an int, which it would overflow.
    ASSERT_EQ(::truncate(m_image.path().c_str(), off_t{0x1000000} * 512), 0); // 8 GiB
    ASSERT_TRUE(m_worker.SetCardToolJob(Job(CardTool::Format)));
    ASSERT_TRUE(m_worker.Start());
    const std::optional<CardToolOutcome> outcome = m_target.WaitFor(WM_FORMAT_DONE, 120s);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->ok);
    EXPECT_EQ(outcome->tool, CardTool::Format);
    EXPECT_FALSE(outcome->cardGone);
    EXPECT_EQ(m_gate.highest.load(), 100);
    // The tool has ended, yet the next job is still refused below: not running and ready for a new
    // job are two different states.
    EXPECT_FALSE(m_worker.JobRunning());
    EXPECT_TRUE(m_notify.arrivals().empty()) << "a tool reports to its target, not to the engine's window";
    // One job per start: the ended tool's thread is held until a stop.
    EXPECT_FALSE(m_worker.SetCardToolJob(Job(CardTool::SpeedTest)));
    EXPECT_TRUE(m_worker.Stop(CMyThread::kInfinite));
    // A separate reader opens the image, so the result does not depend on anything the worker
    // still holds.
    QDiskSystem reader;
    EXPECT_EQ(reader.Init(m_image.string()), kCardOk);
    reader.CloseAll();
}

// The speed test is held at its first report while the engine's stops are tried, then stopped by
// its own call, and at last run once more to its end.
TEST_F(CardToolJobsTest, TheEnginesStopsLeaveARunningToolAloneAndASpeedTestStopsOnRequest) {
    ASSERT_TRUE(WriteCardImage(m_image.path(), {}));
    std::promise<void> release;
    // Must be set before Start, because Report looks at it on its first call.
    m_gate.released = release.get_future().share();
    ASSERT_TRUE(m_worker.SetCardToolJob(Job(CardTool::SpeedTest)));
    ASSERT_TRUE(m_worker.Start());
    m_gate.reached.get_future().wait();
    EXPECT_TRUE(m_worker.CardToolRunning());
    // The engine's stop would wait 10 s for a list job; a tool it leaves at once.
    std::future<bool> closing = std::async(std::launch::async, [this] {
        m_worker.Close();
        return m_worker.Stop(CMyThread::kInfinite);
    });
    // The limit of 5 s lies below the 10 s wait for a list job, so a Close that waited for the
    // tool would be noticed here.
    ASSERT_EQ(closing.wait_for(5s), std::future_status::ready);
    // Stop reports false even without a time limit, since the tool is still running.
    EXPECT_FALSE(closing.get());
    EXPECT_TRUE(m_worker.CardToolRunning());
    // Asked for before the gate opens, so the request is already there when the tool goes on.
    m_worker.StopCardTool();
    release.set_value();
    const std::optional<CardToolOutcome> outcome = m_target.WaitFor(WM_SPEEDTEST_DONE, 60s);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_TRUE(outcome->stopped);
    // A stopped tool is neither a success nor a card error: ok is false while the status stays
    // kCardOk.
    EXPECT_FALSE(outcome->ok);
    EXPECT_EQ(outcome->status, kCardOk);
    EXPECT_TRUE(m_worker.Stop(CMyThread::kInfinite));

    // Run again to its end, it measures both speeds.
    m_gate.released = {};
    // With an empty future the gate no longer holds the tool, and the promise in reached is not
    // set a second time.
    ASSERT_TRUE(m_worker.SetCardToolJob(Job(CardTool::SpeedTest)));
    ASSERT_TRUE(m_worker.Start());
    const std::optional<CardToolOutcome> second = m_target.WaitFor(WM_SPEEDTEST_DONE, 60s);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(m_target.Ids().size(), 2u);
    EXPECT_TRUE(second->ok);
    EXPECT_FALSE(second->stopped);
    EXPECT_GT(second->figures.readKiBPerSecond, 0.0);
    EXPECT_GT(second->figures.writeKiBPerSecond, 0.0);
}

// Format and restore both have to check the password before their first write, and both report
// with WM_FORMAT_DONE.
TEST_F(CardToolJobsTest, AToolThatChangesTheCardRefusesOneWhosePasswordWasNotGiven) {
    ASSERT_TRUE(WriteCardImage(m_image.path(), {}));
    ASSERT_EQ(m_tools.SetPassword(m_image.string(), "", "Secret-1"), kCardOk);
    // Taken after the password was set, so the comparison covers the card in its protected state.
    const std::vector<uint8_t> head = ReadImage(m_image.path(), 0, 1 << 20);
    for (const CardTool tool : {CardTool::Format, CardTool::Restore}) {
        ASSERT_TRUE(m_worker.SetCardToolJob(Job(tool, "Other-1")));
        ASSERT_TRUE(m_worker.Start());
        const std::optional<CardToolOutcome> outcome = m_target.WaitFor(WM_FORMAT_DONE, 60s);
        ASSERT_TRUE(outcome.has_value());
        EXPECT_FALSE(outcome->ok);
        EXPECT_EQ(outcome->error, kCardWrongPassword);
        EXPECT_FALSE(outcome->cardGone);
        // The next tool in the loop would be refused without this stop.
        EXPECT_TRUE(m_worker.Stop(CMyThread::kInfinite));
        EXPECT_EQ(ReadImage(m_image.path(), 0, 1 << 20), head) << "nothing was written";
    }
}

// A worker built without card tools refuses the job when it is set, so Start finds nothing to run.
TEST_F(CardToolJobsTest, WithoutCardToolsNoToolIsTaken) {
    CSourceBoxCtx worker(nullptr);
    EXPECT_FALSE(worker.SetCardToolJob(Job(CardTool::SpeedTest)));
    EXPECT_FALSE(worker.Start());
}

} // namespace
