#include "ProgramRun.h"
#include "ProgramStyle.h"
#include "WebEngineSetup.h"

#include <QApplication>

int main(int argc, char** argv) {
    PrepareWebEngine();
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tbkviewer"));
    ApplyProgramStyle();
    RunProgramWindow();
    return 0;
}
