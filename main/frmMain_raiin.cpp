// The check-in toggle of the main window (cmdRaiin, guard code 19): the
// booking in the active row of the day grid goes from booked to checked in, or
// back. A booking's frames are those the day's reading tells apart
// (DayView::framesOf, the reading the closing uses too). The toggle is the
// week book's (RsvBooking::toggleCheckIn): inside one transaction the booking
// is read as the database holds it now; when its frames are the ones this
// desk shows every one of them changes, else nothing does and the day is
// read again (message 4974). Only then do its rows show the new state. The
// toggle works on today's bookings only, and only until today's daily closing
// has run, which copies them into the visit history.

#include "main/frmMain.h"

#include "common/clock.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"
#include "main/dayStatus.h"
#include "reservation/booking.h"
#include "platform/widgets/grid.h"

#include <QPushButton>

namespace {

// The shown day is not today, or today has been closed meanwhile.
constexpr int kMsgRaiinNotToday = 4201;
// The booking is not what this desk shows any more (the week book's refusal).
constexpr int kMsgBookingChanged = 4974;

} // namespace

void frmMain::PsubWireRaiin()
{
    connect(cmdRaiin, &QPushButton::clicked, this, &frmMain::cmdRaiin_Click);
    cmdRaiin->setEnabled(false);
}

namespace {

// Whether a row of the day grid holds a booked frame: a number, a patient or a
// name (an outside booking may have no number, a patient not yet registered
// shows no patient number).
bool rowBooked(const widgets::Grid& g, int row)
{
    return !g.text(frmMain::kColRsvId, row).trimmed().isEmpty() || !g.text(frmMain::kColPtid, row).isEmpty()
           || !g.text(frmMain::kColName, row).isEmpty();
}

// The index into view.bookings of the frame in grid row `row`, when the row
// shows what view placed there (else -1).
int frameAt(const widgets::Grid& g, const DayView& view, int row)
{
    if (row < 1 || row > g.rowCount() || row > view.rows.size())
        return -1;
    const DayRow& r = view.rows.at(row - 1);
    const BookedFrame* b = view.bookingOf(row - 1);
    if (!b || g.text(frmMain::kColYmd, row) != view.ymd() || g.text(frmMain::kColDrId, row) != QString::number(r.drid)
        || g.text(frmMain::kColStime, row) != r.stime || g.text(frmMain::kColTtno, row) != QString::number(r.ttno)
        || g.text(frmMain::kColRsvId, row) != b->rsvidText)
        return -1;
    return r.booking;
}

} // namespace

void frmMain::PsubSetRaiinEnabled()
{
    const int row = grdRsvStat->activeRow();
    const bool booked = row > 0 && row <= grdRsvStat->rowCount() && rowBooked(*grdRsvStat, row);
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

QVector<int> frmMain::PfncBookingRows(int lngRow) const
{
    // A booking is its frames, as the day's reading told them apart
    // (DayView::framesOf): the grid rows that show one of them, in order.
    // Rows of other bookings between them (the all view) are not among them;
    // a frame whose first frame is not shown belongs to no booking here.
    QVector<int> rows;
    if (!m_dayStatus)
        return rows;
    const DayView& view = m_dayStatus->shown();
    const QVector<int> frames = view.framesOf(frameAt(*grdRsvStat, view, lngRow));
    if (frames.isEmpty())
        return rows;
    for (int i = 0; i < view.rows.size() && i < grdRsvStat->rowCount(); ++i) {
        if (frames.contains(view.rows.at(i).booking))
            rows.append(i + 1);
    }
    return rows;
}

int frmMain::fncCmdRaiin()
{
    try {
        // 1. The booking of the active row and its frames as this desk shows
        // them.
        const int row = grdRsvStat->activeRow();
        const QVector<int> rows = PfncBookingRows(row);
        if (rows.isEmpty())
            return 0;
        const DayView& view = m_dayStatus->shown();
        const QVector<int> members = view.framesOf(frameAt(*grdRsvStat, view, row));
        if (members.isEmpty())
            return 0;
        const QDate day = view.day;
        // Booked becomes checked in; checked in or cancelled becomes booked.
        const QString shown = grdRsvStat->text(kColStatus, row);
        const int newStatus = shown.isEmpty() ? kRsvCheckedIn : kRsvBooked;
        // The state this desk shows: a booking another desk checked in or
        // cancelled since is left as it is.
        const int shownStatus = shown.isEmpty()             ? kRsvBooked
                                : shown == kStatusCheckedIn ? kRsvCheckedIn
                                : shown == kStatusCancelled ? kRsvCancelled
                                                            : -1;
        if (shownStatus < 0)
            return 0;

        // 2. Still today, and today still open: the button may have been
        // enabled before midnight or before another desk closed the day.
        if (GfncGetSysOpe(PVsysOpe, gadoCn) != -1)
            return 0;
        if (day != PfncShownDay() || !DayStatus::checkInAllowed(day, PVsysOpe)) {
            cmdRaiin->setEnabled(false);
            GfncDlg(kMsgRaiinNotToday);
            return 0;
        }

        // 3. The week book's check-in: the booking as the database holds it
        // now must be the frames this desk shows (each start, place and end,
        // those without a row of their own too), and all of them change or
        // none.
        const BookedFrame& first = view.bookings.at(members.first());
        QList<RsvFrameKey> keys;
        for (int m : members) {
            const BookedFrame& b = view.bookings.at(m);
            keys.append({b.stime, b.ttno, b.etime});
        }
        int refusal = kMsgBookingChanged;
        // Who this desk shows under the booking's numbers, as read with it.
        RsvShown shownTo;
        shownTo.byDesk = true;
        shownTo.ptName = first.ptName;
        shownTo.ptKey = first.ptKey;
        shownTo.drName = first.drName;
        shownTo.drKey = first.drKey;
        RsvCheckInCaller caller;
        caller.shownStatus = shownStatus;
        caller.message = &refusal;
        caller.code = QStringLiteral("2296");
        caller.name = QStringLiteral("frmMain.fncCmdRaiin");
        const int rc = RsvBooking::toggleCheckIn(first.drid, day.toString(QStringLiteral("yyyy/MM/dd")), first.ptid,
                                                 first.rsvidText.trimmed().isEmpty() ? 0 : first.rsvid, keys,
                                                 newStatus, shownTo, caller);
        if (rc == 1) {
            // The day was closed meanwhile: show the day as it is now.
            cmdRaiin->setEnabled(false);
            fncRedrawRsvStat();
            GfncDlg(kMsgRaiinNotToday);
            return 0;
        }
        if (rc == kRsvPatientOther || rc == kRsvDoctorOther) {
            // Another patient or doctor under the numbers now (its box
            // shown): nothing changed; the day as the database holds it.
            fncRedrawRsvStat();
            return 0;
        }
        if (rc == kRsvChanged) {
            // Another desk changed, moved, deleted, checked in or cancelled
            // the booking meanwhile: nothing changed; the day as the
            // database holds it now.
            GfncDlg(refusal, {QStringLiteral("受付／取消")});
            fncRedrawRsvStat();
            return 0;
        }
        if (rc != -1)
            return 0;  // busy (told) or failed (logged)

        // 4. Committed: every frame of the booking shows the new state.
        const QString status = newStatus == kRsvCheckedIn ? kStatusCheckedIn : QString();
        for (int r : rows) {
            if (PfncSetStatusCell(r, status) != -1)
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
