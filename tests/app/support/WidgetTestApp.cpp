#include "WidgetTestApp.h"

#include "WebEngineSetup.h"

#include <QApplication>
#include <cstdlib>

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
    }
}
