#include "CKVPLAYDlg.h"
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
    QApplication application(argc, argv);
    StartupDone();
    QCoreApplication::setApplicationName(QStringLiteral("tbkviewer"));
    ApplyProgramStyle();
    {
        CKVPLAYDlg window;
        if (window.OnInitDialog()) {
            window.DoModal();
        }
    }
    return 0;
}
