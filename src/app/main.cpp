#include "CKVPLAYDlg.h"
#include "ProgramStyle.h"
#include "WebEngineSetup.h"

#include <QApplication>

int main(int argc, char** argv) {
    PrepareWebEngine();
    QApplication application(argc, argv);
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
