#include "WidgetTestApp.h"

#include "ProgramStyle.h"
#include "WebEngineSetup.h"

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

void EnsureWidgetApplication() {
    static int argc = 1;
    static char name[] = "tbkviewer";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        PrepareWebEngine();
        // Never destroyed: the web engine's exit routines cannot run after the tests.
        new QApplication(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("tbkviewer"));
        ApplyProgramStyle();
    }
}

void EnsureWidgetApplicationOnLargeScreen() {
    if (QCoreApplication::instance() != nullptr) {
        return;
    }
    // The screen file is read once, while the application is made.
    const std::string config =
        (std::filesystem::temp_directory_path() / ("tbk-large-screen-" + std::to_string(getpid()) + ".json"))
            .string();
    std::ofstream(config) << R"({"screens": [{"name": "Large", "x": 0, "y": 0, "width": 1280, "height": 1024,
            "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).c_str(), 1);
    EnsureWidgetApplication();
    std::filesystem::remove(config);
}

// The web engine library frees some of its own objects through a base of
// another size (inside Chromium, not in our code); the sanitizer's check of
// that is turned off for the user-interface tests, every other check stays.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}
