#include "windows/childwindows.h"

#include "mail/frmRcMain.h"
#include "main/frmMain.h"
#include "patient/frmPtInfo.h"
#include "reservation/frmRsvRcpt.h"
#include "schedule/frmDrInfoCal.h"
#include "settings/frmSystem.h"

// One line per window as each becomes part of the program, for example
//     w.frmRsvRcpt = [](frmMain& main) { frmRsvRcpt book(&main); book.exec(); };
ChildWindows defaultChildWindows()
{
    ChildWindows w;
    w.frmRsvRcpt = [](frmMain& main) {
        frmRsvRcpt book(&main);
        book.exec();
    };
    w.frmPtInfo = [](frmMain& main) {
        frmPtInfo dlg(&main);
        dlg.exec();
    };
    w.frmSystem = [](frmMain& main) { frmSystem::openModal(&main); };
    w.frmDrInfoCal = [](frmMain& main) { frmDrInfoCal::openFor(main); };
    w.frmRcMain = [](frmMain& main) { frmRcMain::openModal(&main); };
    w.frmSystemFirstSetup = [] { frmSystem::openFirstSetup(); };
    return w;
}

ChildWindows& childWindows()
{
    static ChildWindows table = defaultChildWindows();
    return table;
}
