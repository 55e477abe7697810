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
        // Kept to the end of the process: destroying it among the other statics
        // at exit meets Qt's own input-device registry already gone.
        new QApplication(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("tbkviewer"));
    }
}
