#pragma once

#include "CDiskSystem.h"
#include "MessageTarget.h"
#include "SpeedTestFigures.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// The ToolBox's end messages (WM_USER + 8000 ...): a card tool run by the card-job
// worker posts one of them to the job's report target as its last act; payload:
// the tool's CardToolOutcome.
constexpr uint32_t kToolMessageBase = 0x0400 + 8000;
constexpr uint32_t WM_FORMAT_DONE = kToolMessageBase + 0;
constexpr uint32_t WM_TOOL_DONE = kToolMessageBase + 1;
constexpr uint32_t WM_SPEEDTEST_DONE = kToolMessageBase + 2;
static_assert(WM_FORMAT_DONE == 0x2340 && WM_SPEEDTEST_DONE == 0x2342);

enum class CardTool { Format, Restore, SpeedTest };

// One card tool as a job of the card-job worker.
struct CardToolJob {
    CardTool tool = CardTool::Format;
    std::string drive;          // the card: a device, a partition or mount point of it, or an image file
    std::string password;       // the one last accepted for the card; a card holding another is refused
    std::vector<uint8_t> image; // format: the card head
    CardProgressFn progress = nullptr;
    void* context = nullptr;
    WindowHandle reportTo = nullptr; // receives the end message; it must stay until then
};

// What a tool job hands back with its end message.
struct CardToolOutcome {
    CardTool tool = CardTool::Format;
    bool ok = false;
    int error = 0;         // format: the tool's error code; kCardWrongPassword when refused
    bool cardGone = false; // the card was no longer there when the tool failed
    int status = 0;        // speed test: the tool's result
    bool stopped = false;  // speed test: ended early on request
    SpeedTestFigures figures;
};

// Runs the tool on the calling thread. `stopRequested` is looked at while a
// speed test runs and ends it.
CardToolOutcome RunCardTool(CDiskSystem& tools, const CardToolJob& job,
                            const std::atomic<bool>& stopRequested);

// The end message of a tool: WM_FORMAT_DONE or WM_SPEEDTEST_DONE with the outcome.
WindowMessage CardToolEndMessage(const CardToolOutcome& outcome);
