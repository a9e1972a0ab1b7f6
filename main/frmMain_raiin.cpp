// The check-in toggle of the main window (cmdRaiin, guard code 19). For now
// the button's state only: enabled for a booked row of today until today's
// daily closing has run.

#include "main/frmMain.h"

#include "common/clock.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "main/dayStatus.h"
#include "platform/widgets/grid.h"

#include <QPushButton>

void frmMain::PsubWireRaiin()
{
    connect(cmdRaiin, &QPushButton::clicked, this, &frmMain::cmdRaiin_Click);
    cmdRaiin->setEnabled(false);
}

void frmMain::PsubSetRaiinEnabled()
{
    const int row = grdRsvStat->activeRow();
    bool booked = false;
    if (row > 0)
        grdRsvStat->text(kColRsvId, row).toInt(&booked);
    cmdRaiin->setEnabled(booked && DayStatus::checkInAllowed(PfncShownDay(), PVsysOpe));
}

int frmMain::fncEnabledRaiin()
{
    try {
        const QDate shown = PfncShownDay();
        if (!shown.isValid() || shown != Clock::today()) {
            cmdRaiin->setEnabled(false);
            return -1;
        }
        if (GfncGetSysOpe(PVsysOpe, gadoCn) != -1)
            return 0;
        PsubSetRaiinEnabled();
        return -1;
    } catch (const std::exception& e) {
        PsubLogError("4012", "frmMain.fncEnabledRaiin", e);
        return 0;
    }
}

void frmMain::cmdRaiin_Click()
{
}
