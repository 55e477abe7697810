#include "JobMessageBox.h"

#include "DebugLog.h"

#include <mutex>

namespace {

std::mutex g_boxMutex;
JobMessageBoxCallback g_box;

} // namespace

void SetJobMessageBox(JobMessageBoxCallback callback) {
    const std::lock_guard<std::mutex> lock(g_boxMutex);
    g_box = std::move(callback);
}

void ShowJobMessageBox(const std::string& text) {
    JobMessageBoxCallback box;
    {
        const std::lock_guard<std::mutex> lock(g_boxMutex);
        box = g_box;
    }
    // Called outside the lock: the box may block for as long as the user likes.
    if (box) {
        box(text);
    } else {
        DebugPrint("%s\n", text.c_str());
    }
}
