#include "WebEngineSetup.h"

#include <QCoreApplication>
#include <cstdlib>
#include <string>
#include <unistd.h>

void PrepareWebEngine() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0) {
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    }
    // Chromium's own log lines are for developers.
    if (std::getenv("TBK_DEBUG") == nullptr) {
        const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
        std::string quiet = flags != nullptr ? std::string(flags) + " " : std::string();
        quiet += "--log-level=3";
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", quiet.c_str(), 1);
    }
}
