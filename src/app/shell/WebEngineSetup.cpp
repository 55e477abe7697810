#include "WebEngineSetup.h"

#include <QCoreApplication>
#include <cstdlib>
#include <unistd.h>

void PrepareWebEngine() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0) {
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    }
}
