#include "WidgetTestApp.h"

#include "WebEngineSetup.h"

#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

// The web engine's shared GL context must go with the application object
// before the program's exit handlers run, so the application is deleted when
// the test program's environment ends, not as a static.
class WidgetApplicationEnvironment : public testing::Environment {
public:
    void TearDown() override { delete QCoreApplication::instance(); }
};

} // namespace

void EnsureWidgetApplication() {
    static int argc = 1;
    static char name[] = "tbkviewer";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        PrepareWebEngine();
        new QApplication(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("tbkviewer"));
        testing::AddGlobalTestEnvironment(new WidgetApplicationEnvironment);
    }
}

// The web engine library frees some of its own objects through a base of
// another size (inside Chromium, not in our code); the sanitizer's check of
// that is turned off for the user-interface tests, every other check stays.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}
