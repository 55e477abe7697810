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
        // Never destroyed: at exit the web engine's clean-up would run after
        // Qt's thread storage is gone.
        new QApplication(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("tbkviewer"));
    }
}
