#pragma once

#include <QGuiApplication>
#include <cstdlib>

// Font rendering and screens need a QGuiApplication; tests make one on first
// use, headless unless the caller chose a platform.
inline void EnsureGuiApplication() {
    static int argc = 1;
    static char name[] = "tbk_engine_tests";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static QGuiApplication app(argc, argv);
    }
}
