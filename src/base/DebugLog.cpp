/*
 * Formats printf-style diagnostics into a fixed stack buffer and passes them to standard error and
 * to a log file held in one atomic pointer. Printing takes no lock: it loads the pointer, which
 * stays null until OpenDebugLog has created the file. The mutex covers opening and closing only.
 */
#include "DebugLog.h"

#include "UserFolders.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

constexpr size_t kLineBufferSize = 512;

std::atomic<FILE*> g_log{nullptr};
std::mutex g_openMutex;

// The environment is looked up on the first call and the answer kept, so changing TBK_DEBUG later
// has no effect.
bool DebuggerOutputEnabled() {
    static const bool enabled = std::getenv("TBK_DEBUG") != nullptr;
    return enabled;
}

void Emit(const char* line, bool toLog) {
    if (DebuggerOutputEnabled()) {
        std::fputs(line, stderr);
    }
    // Loaded once, so that the null test and the write see the same stream.
    FILE* log = g_log.load();
    if (toLog && log != nullptr) {
        std::fputs(line, log);
    }
}

} // namespace

void DebugPrint(const char* format, ...) {
    char line[kLineBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    Emit(line, true);
}

void DebugTraceAt(const char* file, int lineNumber, const char* format, ...) {
    char line[kLineBufferSize];
    const int prefix = std::snprintf(line, sizeof line, "%s(%d): ", file, lineNumber);
    // snprintf returns the length it wanted, not what fitted: a wanted 600 becomes 511, which
    // leaves one byte for the terminator.
    const size_t used = prefix < 0 ? 0 : std::min(static_cast<size_t>(prefix), sizeof line - 1);
    va_list args;
    va_start(args, format);
    std::vsnprintf(line + used, sizeof line - used, format, args);
    va_end(args);
    Emit(line, false);
}

long long DebugMonotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::filesystem::path DebugLogPath() {
    const std::filesystem::path state =
        XdgUserFolder("XDG_STATE_HOME", std::filesystem::path(".local") / "state");
    return state.empty() ? state : state / "tbkviewer" / "debug.txt";
}

void OpenDebugLog() {
    std::lock_guard lock(g_openMutex);
    if (g_log.load() != nullptr) {
        return;
    }
    const std::filesystem::path path = DebugLogPath();
    if (path.empty()) {
        return;
    }
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    // A failed fopen stores null, so a later call tries again.
    g_log.store(std::fopen(path.c_str(), "w"));
}

void CloseDebugLogForTests() {
    std::lock_guard lock(g_openMutex);
    if (FILE* log = g_log.exchange(nullptr)) {
        std::fclose(log);
    }
}
