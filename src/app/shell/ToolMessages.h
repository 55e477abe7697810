#pragma once

#include "core/EngineMessages.h"

#include <cstdint>

// The ToolBox's own messages (WM_USER + 8000 ...), beside the engine's: its card-tool
// worker posts one of them as its last act; payload: the worker's outcome.
constexpr uint32_t kToolMessageBase = 0x0400 + 8000;
constexpr uint32_t WM_FORMAT_DONE = kToolMessageBase + 0;
constexpr uint32_t WM_TOOL_DONE = kToolMessageBase + 1;
constexpr uint32_t WM_SPEEDTEST_DONE = kToolMessageBase + 2;
static_assert(WM_FORMAT_DONE == 0x2340 && WM_SPEEDTEST_DONE == 0x2342);
