// The check-in toggle of the main window (cmdRaiin, guard code 19): the
// booking in the active row of the day grid goes from booked to checked in, or
// back. A booking's frames are those the day's reading tells apart
// (DayView::framesOf, the reading the closing uses too); every one of them
// changes inside one transaction, and only then do its rows show the new
// state. The toggle works on
// today's bookings only, and only until today's daily closing has run, which
// copies them into the visit history.

#include "main/frmMain.h"

#include "common/clock.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"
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
        // 1. The booking of the active row, its frames and its present state.
        const int row = grdRsvStat->activeRow();
        const QVector<int> rows = PfncBookingRows(row);
        if (rows.isEmpty())
            return 0;
        const DayView& view = m_dayStatus->shown();
        const QVector<int> members = view.framesOf(frameAt(*grdRsvStat, view, row));
        const QDate day = view.day;
        // Booked becomes checked in; checked in or cancelled becomes booked.
        const QString shown = grdRsvStat->text(kColStatus, row);
        const int newStatus = shown.isEmpty() ? kRsvCheckedIn : kRsvBooked;
        // The state this desk shows: a frame another desk checked in or
        // cancelled since is left as it is.
        const int shownStatus = shown.isEmpty()                 ? kRsvBooked
                                : shown == kStatusCheckedIn     ? kRsvCheckedIn
                                : shown == kStatusCancelled     ? kRsvCancelled
                                                                : -1;

        // 2. Still today, and today still open: the button may have been
        // enabled before midnight or before another desk closed the day.
        if (GfncGetSysOpe(PVsysOpe, gadoCn) != -1)
            return 0;
        if (day != PfncShownDay() || !DayStatus::checkInAllowed(day, PVsysOpe)) {
            cmdRaiin->setEnabled(false);
            GfncDlg(kMsgRaiinNotToday);
            return 0;
        }

        // 3. Every frame of the booking, by its key, in one transaction.
        // Frames of the booking that have no row of their own change with
        // it: the closing reads the booking's frames by their status.
        QVector<DayStatus::CheckInFrame> frames;
        for (int m : members) {
            const BookedFrame& b = view.bookings.at(m);
            const QString normal = GfncNormalTime(b.stime);
            frames.append({b.drid, normal.isEmpty() ? b.stime : normal, b.ttno, b.rsvidText, b.ptid, shownStatus});
        }
        const int rc = DayStatus::toggleCheckIn(frames, day, newStatus);
        if (rc == kBusy) {
            GfncDlg(34);
            return 0;
        }
        if (rc == 1) {
            // The booking has changed, or the day was closed, meanwhile: show
            // the day as it is now.
            fncRedrawRsvStat();
            if (!DayStatus::checkInAllowed(day, PVsysOpe))
                GfncDlg(kMsgRaiinNotToday);
            return 0;
        }
        if (rc != -1)
            return 0;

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
