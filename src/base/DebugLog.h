#pragma once

#include <filesystem>

// Engine diagnostics: one printf-style line at a time, to standard error when
// TBK_DEBUG is set and to the engine log once it has been opened. Lines longer
// than 511 characters are cut. Passwords must never be passed here.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Diagnostics of the player base and card storage: the source file and line go
// in front, and they reach standard error only, never the log file.
void DebugTraceAt(const char* file, int line, const char* format, ...) __attribute__((format(printf, 3, 4)));
#define DEBUG_TRACE(...) DebugTraceAt(__FILE__, __LINE__, __VA_ARGS__)

// Milliseconds on the system's monotonic clock (CLOCK_MONOTONIC), so that a
// line can be timed against the clock of the process that started this one.
long long DebugMonotonicMs();

// Opens (and empties) the engine log when it is not open yet. A log that cannot be
// created leaves the engine running with diagnostics on standard error only.
void OpenDebugLog();
// Closes the log, so that a test can open it again elsewhere; no thread may print meanwhile.
void CloseDebugLogForTests();

// $XDG_STATE_HOME/tbkviewer/debug.txt, by default ~/.local/state/tbkviewer/debug.txt;
// empty (no log) when the user has no home folder.
std::filesystem::path DebugLogPath();
