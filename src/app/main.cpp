#include "FolderChoice.h"
#include "ProgramRun.h"
#include "ProgramStyle.h"
#include "StartupConsole.h"
#include "WebEngineSetup.h"

#include <QApplication>

int main(int argc, char** argv) {
    if (!HasGraphicalSession()) {
        ExitWithoutGraphicalSession(argv[0]);
    }
    InstallConsoleFilter(argv[0]);
    PrepareWebEngine();
    PrepareDesktopDialogs();
    QApplication application(argc, argv);
    StartupDone();
    QCoreApplication::setApplicationName(QStringLiteral("tbkviewer"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tbkviewer"));
    ApplyProgramStyle();
    RunProgramWindow();
    return 0;
}
