#pragma once

#include "core/EngineMessages.h"

// Messages among the program's own windows, numbered after the engine's.
// lParam 0; payload: the text (std::string) of a card job's message for the user.
constexpr uint32_t WM_UI_JOB_MESSAGE = kEngineMessageBase + 100;
