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

// Whether two booked rows can be frames of one booking: the same doctor or
// item, number (or none) and patient.
bool sameBooking(const widgets::Grid& g, int a, int b)
{
    return rowBooked(g, a) && rowBooked(g, b) && g.text(frmMain::kColDrId, a) == g.text(frmMain::kColDrId, b)
           && g.text(frmMain::kColRsvId, a) == g.text(frmMain::kColRsvId, b)
           && g.text(frmMain::kColPtid, a) == g.text(frmMain::kColPtid, b)
           && g.text(frmMain::kColName, a) == g.text(frmMain::kColName, b);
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
    // A booking is its frames: its first frame, then the frames of the same
    // doctor or item, number and patient that continue it slot by slot, as far
    // as the booking's length goes (with no length stored, as far as such
    // frames go). A frame continues the one before when its startf is 1, or
    // Null (the outside system's) and it starts where that one ends. Rows of
    // other bookings between them (the all view) are passed over; two
    // bookings that share a number, or have none, stay apart.
    const widgets::Grid& g = *grdRsvStat;
    QVector<int> rows;
    if (lngRow < 1 || lngRow > g.rowCount() || !rowBooked(g, lngRow))
        return rows;
    auto startOf = [&g](int r) { return GfncTimeToMinutes(g.text(kColStime, r)); };
    auto minutesOf = [&g](int r) { return g.text(kColMiniTime, r).trimmed().toInt(); };
    auto startfOf = [&g](int r) { return g.text(kColStartf, r).trimmed(); };

    // Up to the first frame.
    int first = lngRow;
    while (startfOf(first) != QLatin1String("0")) {
        int before = 0;
        for (int r = first - 1; r >= 1; --r) {
            if (sameBooking(g, r, first) && startOf(r) + minutesOf(r) == startOf(first)) {
                before = r;
                break;
            }
        }
        if (before == 0) {
            if (startfOf(first) == QLatin1String("1"))
                return rows;  // its first frame is not in the grid
            break;            // a Null startf with nothing before it starts the booking
        }
        first = before;
    }

    // Down through the frames that continue it.
    const int length = g.text(kColTmin, first).trimmed().toInt();
    int total = 0;
    int next = startOf(first);
    for (int r = first; r <= g.rowCount(); ++r) {
        if (length > 0 && total >= length)
            break;
        const int start = startOf(r);
        if (r != first) {
            if (start > next)
                break;  // the booking has no frame in the slot that follows
            if (start != next || !sameBooking(g, r, first) || startfOf(r) == QLatin1String("0"))
                continue;
        }
        const int minutes = minutesOf(r);
        if (minutes <= 0)
            break;
        rows.append(r);
        total += minutes;
        next = start + minutes;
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
        const int first = rows.first();
        const QDate day = QDate::fromString(grdRsvStat->text(kColYmd, first), QStringLiteral("yyyy/MM/dd"));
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

        // 3. Every frame of the booking, by its key, in one transaction.
        QVector<DayStatus::CheckInFrame> frames;
        for (int r : rows)
            frames.append({grdRsvStat->text(kColDrId, r).toInt(), grdRsvStat->text(kColStime, r),
                           grdRsvStat->text(kColTtno, r).toInt(), grdRsvStat->text(kColRsvId, r)});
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
