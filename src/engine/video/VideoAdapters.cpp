/*
 * Gathers the desktop's screens into one process-wide list, a single time, and reports how many
 * there are. The list and its mutex are function-local statics, built on first use, and both
 * public functions take the lock before they touch the list.
 */
#include "video/VideoAdapters.h"

#include "DebugLog.h"

#include <QGuiApplication>
#include <QScreen>
#include <mutex>

namespace {

std::mutex& AdapterLock() {
    static std::mutex lock;
    return lock;
}

std::vector<VideoAdapter>& Adapters() {
    static std::vector<VideoAdapter> adapters;
    return adapters;
}

} // namespace

void EnumVideoAdapters() {
    std::lock_guard<std::mutex> guard(AdapterLock());
    // Without a GUI application the list stays empty, so a later call can still fill it.
    if (!Adapters().empty() || qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return;
    }
    for (const QScreen* screen : QGuiApplication::screens()) {
        VideoAdapter adapter{screen->name().toStdString(), screen->geometry()};
        const QRect& g = adapter.geometry;
        DebugPrint("detect video adapter: <%s> - <%s>: %d %d %d %d\n", adapter.name.c_str(),
                   screen->model().toStdString().c_str(), g.left(), g.top(), g.left() + g.width(),
                   g.top() + g.height());
        Adapters().push_back(std::move(adapter));
    }
}

int GetVideoAdapterCount() {
    std::lock_guard<std::mutex> guard(AdapterLock());
    return static_cast<int>(Adapters().size());
}
