/*
 * Runs one card tool to its end on the calling thread and gathers the result in an outcome, which
 * CardToolEndMessage wraps for posting. Progress and stop requests meet in a relay whose address
 * is passed to the tool as its callback context. After a failure the card is opened again to tell
 * a lost card from a failed tool.
 */
#include "CardToolJob.h"

#include "CardStatus.h"
#include "DebugLog.h"

namespace {

// After a failure: whether the card is still attached (or its image still there).
bool CardStillThere(const std::string& device) {
    CardOpenResult opened = OpenCardToolDevice(device, CardAccess::ReadOnly);
    // Denied access still proves that a card is there; a device that opens with size 0 counts as
    // gone.
    return opened.accessDenied || (opened.device && opened.device->SizeBytes() > 0);
}

// The tool's progress, passed on; a stop asked for before the speed test began
// listening is repeated while it runs.
struct ProgressRelay {
    // The relay holds only references and lives on RunCardTool's stack, so it is valid only while
    // the tool call runs.
    CDiskSystem& tools;
    const CardToolJob& job;
    const std::atomic<bool>& stopRequested;

    static void Report(void* context, int percent) {
        auto* relay = static_cast<ProgressRelay*>(context);
        if (relay->job.tool == CardTool::SpeedTest && relay->stopRequested.load()) {
            relay->tools.SetSpeedTestRunning(0);
        }
        if (relay->job.progress != nullptr) {
            relay->job.progress(relay->job.context, percent);
        }
    }
};

} // namespace

CardToolOutcome RunCardTool(CDiskSystem& tools, const CardToolJob& job,
                            const std::atomic<bool>& stopRequested) {
    CardToolOutcome outcome;
    outcome.tool = job.tool;
    ProgressRelay relay{tools, job, stopRequested};
    // A tool that changes the card refuses one whose password was not given.
    const bool changesCard = job.tool != CardTool::SpeedTest;
    if (changesCard && tools.CheckPassword(job.drive, job.password) == kCardWrongPassword) {
        DebugPrint("KV card tool refused: the card's password was not given\n");
        outcome.error = kCardWrongPassword;
        return outcome;
    }
    switch (job.tool) {
    case CardTool::Format:
        // Preset so that a format failing without storing a code of its own still reports an
        // error.
        outcome.error = kCardFailed;
        outcome.ok = tools.FormatCard(job.drive, job.image.data(), job.image.size(), &ProgressRelay::Report,
                                      &relay, &outcome.error);
        break;
    case CardTool::Restore:
        outcome.ok = tools.RestorePcFormat(job.drive, &ProgressRelay::Report, &relay);
        break;
    case CardTool::SpeedTest:
        outcome.status = tools.SpeedTest(job.drive, &ProgressRelay::Report, &relay);
        // Read after the test returns, so a stop that comes just at the end still makes the
        // outcome stopped, not ok, and without figures.
        outcome.stopped = stopRequested.load();
        outcome.ok = outcome.status == kCardOk && !outcome.stopped;
        if (outcome.ok) {
            outcome.figures = tools.LastSpeedFigures();
        }
        break;
    }
    // A stopped speed test is no failure, so the card is not opened again for it.
    if (!outcome.ok && !outcome.stopped) {
        outcome.cardGone = !CardStillThere(job.drive);
    }
    return outcome;
}

WindowMessage CardToolEndMessage(const CardToolOutcome& outcome) {
    WindowMessage message;
    // A restore also ends with WM_FORMAT_DONE; the receiver tells the two apart by the outcome's
    // tool field.
    message.id = outcome.tool == CardTool::SpeedTest ? WM_SPEEDTEST_DONE : WM_FORMAT_DONE;
    message.payload = outcome;
    return message;
}
