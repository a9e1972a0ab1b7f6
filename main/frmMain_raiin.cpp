// The check-in toggle of the main window (cmdRaiin, guard code 19): the
// booking in the active row of the day grid goes from booked to checked in, or
// back. Every frame of the booking changes in one statement inside one
// transaction; only then do its rows show the new state. The toggle works on
// today's bookings only, and only until today's daily closing has run, which
// copies them into the visit history.

#include "main/frmMain.h"

#include "common/clock.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "main/dayStatus.h"
#include "platform/widgets/grid.h"

#include <QPushButton>

namespace {

// The shown day is not today, or today has been closed meanwhile.
constexpr int kMsgRaiinNotToday = 4201;

} // namespace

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
    try {
        PfncRunGuarded(kCmdRaiin, [this] { fncCmdRaiin(); });
    } catch (const std::exception& e) {
        if (gadoCn && gadoCn->isOpen() && gadoCn->inTransaction())
            GfncRollBackTran(gadoCn);
        PsubLogError("2240", "frmMain.cmdRaiin_Click", e);
    }
}

int frmMain::fncCmdRaiin()
{
    try {
        // 1. The booking of the active row and its present state.
        const int row = grdRsvStat->activeRow();
        if (row < 1)
            return 0;
        const QString rsvidText = grdRsvStat->text(kColRsvId, row);
        bool ok = false;
        const int rsvid = rsvidText.toInt(&ok);
        if (!ok)
            return 0;
        const QDate day = QDate::fromString(grdRsvStat->text(kColYmd, row), QStringLiteral("yyyy/MM/dd"));
        // Booked becomes checked in; checked in or cancelled becomes booked.
        const int newStatus = grdRsvStat->text(kColStatus, row).isEmpty() ? kRsvCheckedIn : kRsvBooked;

        // 2. Still today, and today still open: the button may have been
        // enabled before midnight or before another desk closed the day.
        if (GfncGetSysOpe(PVsysOpe, gadoCn) != -1)
            return 0;
        if (day != PfncShownDay() || !DayStatus::checkInAllowed(day, PVsysOpe)) {
            cmdRaiin->setEnabled(false);
            GfncDlg(kMsgRaiinNotToday);
            return 0;
        }

        // 3. Every frame of the booking, in one transaction.
        const int rc = DayStatus::toggleCheckIn(rsvid, day, newStatus);
        if (rc == kBusy) {
            GfncDlg(34);
            return 0;
        }
        if (rc == 1) {
            // The booking has gone, or the day was closed, meanwhile: show the
            // day as it is now.
            fncRedrawRsvStat();
            if (!DayStatus::checkInAllowed(day, PVsysOpe))
                GfncDlg(kMsgRaiinNotToday);
            return 0;
        }
        if (rc != -1)
            return 0;

        // 4. Committed: every row of the booking shows the new state.
        const QString status = newStatus == kRsvCheckedIn ? kStatusCheckedIn : QString();
        for (int r = 1; r <= grdRsvStat->rowCount(); ++r) {
            if (grdRsvStat->text(kColRsvId, r) == rsvidText && PfncSetStatusCell(r, status) != -1)
                break;
        }
        return -1;
    } catch (const std::exception& e) {
        if (gadoCn && gadoCn->isOpen() && gadoCn->inTransaction())
            GfncRollBackTran(gadoCn);
        GfncIsoLation0(gadoCn);
        PsubLogError("2296", "frmMain.fncCmdRaiin", e);
        return 0;
    }
}
