#include "ProgramRun.h"

#include "CKVPLAYDlg.h"
#include "TerminationSignals.h"

void RunProgramWindow() {
    CKVPLAYDlg window;
    TerminationSignals termination;
    bool ending = false;
    QObject::connect(&termination, &TerminationSignals::requested, &window, [&] {
        ending = true;
        window.RequestClose(false);
    });
    // A signal during start-up ends the program as soon as the window is ready.
    if (window.OnInitDialog() && !ending) {
        window.DoModal();
    }
}
