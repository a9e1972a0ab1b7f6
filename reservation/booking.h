#pragma once
// The booking steps of the reservation book without its widgets: the free
// span of a start in the week cell table, the booking transaction, the
// booking-number draw, the deletion, the check-in toggle and the care type's
// last-use stamp. All work on the main connection gadoCn.
//
// Results keep the book's meanings: -1 done; 0 failed (logged where it
// happened); -9 refused (already booked, no free place, a frame row changed by
// another desk); 103 only where said.
//
// No double booking: a frame is claimed by a conditional update whose WHERE
// holds the full frame key and "still free", and the number of rows it changed
// is checked. A place that another desk took between the search and the claim
// is skipped for the next free place at that start; a busy database, a lost
// race on PostgreSQL (serialization failure) or no place left ends the whole
// booking with message 34, rolled back.

#include "platform/db/connection.h"
#include "reservation/weekTable.h"

#include <QDate>
#include <QList>
#include <QString>

#include <functional>

// What a booking writes on each of its frames (besides ptid, rsvid, startf,
// firstf, status, ludate and gid).
struct RsvBookingValues {
    qint32 lngDrId = 0;       // one doctor or item, never 9999
    QString strYmd;           // "yyyy/MM/dd"
    QString strTime;          // first frame's start "HH:mm"
    qint32 lngRsvFrm = 0;     // number of frames
    QString strPtid;          // kRsvUnregisteredPtid for a patient not yet registered
    qint32 lngNextTmin = 0;   // the whole booking's length, on every frame
    QString strNextCare;
    QString strMemo;
    QString strFTelNo;
    QString strFName;
    qint32 lngFAge = 0;
    bool blnGikobutu = false;
    QDate dteGikobutu;
    qint32 lngCareId = 0;
};

class RsvBooking {
public:
    // The free span of a booking start in the week table: from (dteYmd,
    // dteHms) on, frames of kind 0 or 6 at consecutive starts until
    // intNextTmin minutes are reached; several free places at one start count
    // once. cols/rows receive the table cells (column, row) of the first
    // match at each start. True when the span is reached (no message here).
    // ownRsvId: the frames of that booking count as free (a move).
    static bool freeSpan(const RsvWeekTable& table, const QDate& dteYmd, const QTime& dteHms, int intNextTmin,
                         QList<int>* cols = nullptr, QList<int>* rows = nullptr, qint32 ownRsvId = 0);

    // Whether RESERV holds any row of ptid on ymd (whatever its status).
    // -1 booked, -9 none, 0 failed (busy: message 34 shown; else logged 3417).
    static int fncDBIsReserv(const QString& ptid, const QString& ymd);

    // Places of the doctor or item on ymd: 1 under the item basis, else
    // DR_SCH.rsvmax. -1, or 0 (missing row logged 3423, Null logged 3318,
    // busy: message 34).
    static int fncDBGetRsvMaxx(const QString& ymd, qint32 drid, int rsvbasef, qint32& places);

    // Draws the next booking number with one atomic statement in a short
    // transaction of its own, stored at once (outside the booking's): rsvid + 1, 1 after 2147483647 or
    // after a Null or negative value. -1 drawn; -9 RSV_ID has no row or several
    // rows (nothing changed); 103 busy (nothing shown); 0 other failure
    // (logged 3414).
    static int fncDBGetRsvId(qint32& lngRsvID);

    // The booking transaction. Settings read afresh; with recaref 0 a
    // registered patient already booked that day is refused (message 33, -9);
    // then the number is drawn and every frame claimed in one transaction at
    // REPEATABLE READ, each at the lowest free place at its start (the next
    // start is the claimed frame's end). -1 booked and committed (lngRsvID set);
    // -9 refused; any other value a failure. Nothing is booked unless -1.
    //
    // One booking a day holds between desks: the test is made again inside
    // the transaction under lockPatientDay, so two desks booking the same
    // patient on the same day at the same moment give one booking and one
    // message 33 (shown after the roll-back), whether or not their frames
    // meet. The test before the transaction only spares a number.
    static int fncDBInsReserve(const RsvBookingValues& v, qint32& lngRsvID);

    // Inside a write transaction of cn: takes the lock that serialises the
    // bookings of patient ptid (a write on the PATIENT row; on SQLite the
    // transaction's write lock does it already) and then looks whether RESERV
    // holds any row of ptid on ymd. -1 none, -9 booked (nothing shown). Throws
    // db::Error; on PostgreSQL a desk that waited for another one's booking of
    // the patient gets a serialization conflict (busy), and its transaction is
    // to be run again, which then sees that booking. A number without a
    // PATIENT row locks nothing.
    static int lockPatientDay(db::Connection& cn, const QString& ptid, const QString& ymd);

    // The one-booking-a-day test before asking anything else (the move asks
    // it before the lab-work question): settings read afresh; with recaref 0
    // and a registered patient, -9 when the patient has a row on ymd (message
    // 33 shown); -1 when the booking may go on; 0 on failure (reported).
    static int fncChkOneADay(const QString& ptid, const QString& ymd);

    // Frees a booking's frames in one transaction at REPEATABLE READ: frame i
    // is the row of the booking (drid, ymd, start, ptid, rsvid) on place
    // ttnos[i] whose start is the previous frame's end. -1 cleared and
    // committed; -9 a frame row is no longer the booking's (message 34 first
    // when the database was busy); 0 other failure (logged 3412). Nothing
    // changes unless -1.
    static int fncDBDelReserve(qint32 drid, const QString& ymd, const QString& stime, int frames,
                               const QString& ptid, qint32 rsvid, const QList<int>& ttnos);

    // Moves a booking: its frames (old day, first start, the place of each
    // old frame in order, patient and number) are freed and v booked under a new number, in one
    // transaction at REPEATABLE READ, so the new frames may reuse the old
    // ones. With recaref 0 and another day, a registered patient already booked
    // on the new day is refused (message 33). -1 moved (lngRsvID the new
    // number); -9 refused or changed meanwhile (message 34 when busy or no
    // place is left); else a failure (logged 3330). Nothing changes unless -1.
    // The one-booking-a-day test is made again inside the transaction, as for
    // a booking.
    static int fncDBMoveReserve(const QString& oldYmd, const QString& oldStime, const QList<int>& oldTtnos,
                                qint32 oldRsvId, const RsvBookingValues& v, qint32& lngRsvID);

    // Sets status (check-in 1 or 0) on every frame of the booking (drid, ymd,
    // rsvid), whatever place each frame lies on, in a transaction of the
    // shared helpers at the connection's current level. A cancelled frame
    // (status 2) is left as it is. A daily closing running at another desk is
    // waited for, and a day it has closed is no longer changed: 1 (rolled
    // back, nothing shown), because such a check-in would never reach the
    // visit history. -1 done; else the failing helper's value (rolled back,
    // nothing changed; busy: message 34 shown).
    static int toggleCheckIn(qint32 drid, const QString& ymd, qint32 rsvid, int newStatus);

    // Stamps CARE_TYPE.lastdate of careid with now. No row (careid 0) changes
    // nothing and succeeds. -1, or 0 (busy: message 34; else logged 3919).
    static int fncDBUpdateCateTimeLastDate(qint32 careid);

    // Tests: called inside the booking transaction of fncDBInsReserve after
    // the free place of a frame was found and before it is claimed.
    static std::function<void(int frame)>& beforeClaimHook();
};
