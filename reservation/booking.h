#pragma once
// The booking steps of the reservation book without its widgets: the free
// span of a start in the week cell table, the booking transaction, the
// booking-number draw, the deletion, the check-in toggle and the care type's
// last-use stamp. All work on the main connection gadoCn.
//
// Results keep the book's meanings: -1 done; 0 failed (logged where it
// happened); -9 refused (already booked, no free place, a frame row changed by
// another desk) or busy (message 34); 103 only where said.
//
// No double booking: a frame is claimed by one conditional update whose WHERE
// holds the full frame key, "still free" and "no booked row of that place
// overlaps its time" (however that row spells its day and times, on whatever
// grid: another frame length, the outside system's "9:40"), and the number of
// rows it changed is checked. A place that another desk took between the search and the claim
// is skipped for the next free place at that start; a busy database (another
// desk holds the write lock, also as the step begins or commits), a lost race
// on PostgreSQL (serialization failure) or no place left ends the whole step
// with message 34, rolled back.
//
// A booking is its frames as the database holds them now: a deletion, cut,
// move or check-in reads the booking inside its transaction (its patient's
// frames of that doctor's day, which of them make the booking decided by
// common/bookingFrames) and acts on all of its frames or none. When those are
// not the frames the desk was shown (split or merged by a settings save,
// moved, freed or taken in part at another desk) the step is refused as
// changed (kRsvChanged, message 4974) and the book reads its week again. A
// booking, paste or move books exactly the minutes asked or is refused the
// same way. Days and starts are read as the week reads them ("2024/5/14",
// "2024/05/14 ", " 9:00", "09:00:00"); each frame is written by its stored
// key.

#include "platform/db/connection.h"
#include "reservation/weekTable.h"

#include <QDate>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

// Refusals of a booking step because another desk changed what it works on.
// The step has shown its box (after its transaction ended) and changed
// nothing; the book shows the database as it is now.
// - the booking was checked in (message 4973), cancelled (4977), changed or
//   deleted (4974), or the frames there would hold other minutes than it
//   (4978):
inline constexpr int kRsvChanged = -8;
// - the patient was deleted (message 4971):
inline constexpr int kRsvPatientGone = -7;
// - the doctor or item was removed in the settings (message 4972):
inline constexpr int kRsvDoctorGone = -6;
// - the doctor's or item's number holds another one than the book shows (by
//   its key RsvBookingValues::strDrKey, a row without that key another one;
//   by its name strDrShown only where the desk read no key): given to
//   another, or its row rewritten by another program (message 4976):
inline constexpr int kRsvDoctorOther = -3;
// - the patient's number holds another patient than the desk was shown (by
//   her key RsvBookingValues::strPtKey, a row without that key another one; by
//   her name strPtShown only where the desk read no key, an empty name
//   matching nobody): another patient took the number, or another program
//   rewrote her row (message 4975):
inline constexpr int kRsvPatientOther = -4;
// A cut whose booking could not be held (see rsvCutKeep.h): the
// frames stay booked (the keeper's box shown after the roll-back).
inline constexpr int kRsvNotKept = -5;
// The step's commit was sent but its answer lost with the connection, and
// what the database kept could not be read back (a fixed text says so): the desk
// keeps what it holds (a cut booking stays in its buffer and held for it) and
// reads the book again once the database answers.
inline constexpr int kRsvOutcomeUnknown = -10;

// One frame of a booking by its key within the booking's doctor or item and
// day: start and place, and its end as the desk was shown it.
struct RsvFrameKey {
    QString stime;            // "HH:mm"
    qint32 ttno = 0;
    QString etime;            // "HH:mm" as stored; empty: not compared
};

// One frame of a booking as RESERV held it: its stored key and the values of
// RsvBooking::clearedColumns(), in that order (Null kept as Null).
struct RsvFrameRow {
    qint32 drid = 0;
    QString tymd;             // as stored
    QString stime;            // as stored
    QString etime;
    qint32 ttno = 0;
    QVariantList values;
};

// What a booking writes on each of its frames (besides ptid, rsvid, startf,
// firstf, status, ludate and gid).
struct RsvBookingValues {
    qint32 lngDrId = 0;       // one doctor or item, never 9999
    QString strDrName;        // its name as the book shows it (for a box); not written
    QString strYmd;           // "yyyy/MM/dd"
    QString strTime;          // first frame's start "HH:mm"
    qint32 lngRsvFrm = 0;     // number of frames the desk was shown (at least 1)
    QString strPtid;          // kRsvUnregisteredPtid for a patient not yet registered
    // Who the desk was shown under the numbers (common/identity.h), checked
    // inside the transaction. The patient (not a caller not yet registered)
    // is compared unless blnPtCompared is false (a kept cut booking, whose
    // paste compares its own); an empty name shown matches nobody. The
    // doctor's or item's empty name and key: not compared (the kept booking).
    QString strPtShown;       // the patient's name
    QString strPtKey;         // and her key (PATIENT.ptkey) read with the name
                              // (common/identity.h: the read gave her one);
                              // empty: none read (told by the name)
    bool blnPtCompared = true;
    QString strDrShown;       // the doctor's or item's name
    QString strDrKey;         // and its key (DOCTOR.drkey) read with the name;
                              // empty: none read (told by the name)
    qint32 lngNextTmin = 0;   // the whole booking's length, on every frame: the
                              // minutes booked, exactly (frames are claimed
                              // from strTime until they hold it)
    QString strNextCare;
    QString strMemo;
    QString strFTelNo;
    QString strFName;
    qint32 lngFAge = 0;
    bool blnGikobutu = false;
    QDate dteGikobutu;
    qint32 lngCareId = 0;
};

// What the desk was shown of a booking besides its frames (RsvFrameKey),
// compared inside the action's transaction with the booking as the database
// holds it now, all in one place: what differs refuses the action by name
// (checked in: message 4973; cancelled: 4977; else changed: 4974), nothing
// changed. A booking cancelled at another desk is so never moved, cut,
// deleted or checked in as the booked one the desk showed.
//
// And who the desk was shown under the booking's numbers, read with it: every
// action on a booking (deletion, cut, check-in, slip) checks inside its
// transaction that the numbers still hold them (common/identity.h), whether
// or not the booking has a number, and is refused by name otherwise (4975,
// 4976), nothing changed: a number freed and given to someone else, and a
// booking of hers on the same frames, is never taken for the one shown.
struct RsvShown {
    int status = -1;  // 0 booked, 1 checked in, 2 cancelled; below 0: not compared
    QString ptName;   // the patient's name (PATIENT.KnjName); a caller not yet
                      // registered: his name stored with the booking (fname)
    QString ptKey;    // and her key (PATIENT.ptkey) read with the name; both
                      // blank: no patient row was shown under the number
    QString drName;   // the doctor's or item's name
    QString drKey;    // and its key (DOCTOR.drkey); both blank: not compared
    // Made from what a desk showed (the book's cells, the main window's
    // rows): a patient's number shown with no name and no key was shown with
    // nobody under it, and the booking is acted on only while nobody is (a
    // patient registered under the number since is someone the desk never
    // saw). Not set: a step no desk showed, whose patient is not compared.
    bool byDesk = false;

    // Anyone shown under the numbers (none: a step no desk showed, nobody
    // compared).
    bool anyone() const;
    // Whether the people under the numbers are compared at all.
    bool compared() const { return byDesk || anyone(); }
    // The same without anyone: what a step compares whose people are checked
    // otherwise (a move, by its booking values).
    RsvShown statusOnly() const { return RsvShown{status, {}, {}, {}, {}, false}; }
};

// Who checks a booking in: the week book (the defaults) or the main window.
// The main window gives the status it shows (0 booked, 1 checked in, 2
// cancelled): every frame must hold it still, else the step is refused as
// changed, and a cancelled booking it shows goes back to booked; it logs a
// failure under its own code and name.
struct RsvCheckInCaller {
    int shownStatus = -1;  // below 0: not compared, and a cancelled frame refuses
    // Receives, when given, the box of a kRsvChanged refusal (4973, 4974 or
    // 4977, see RsvShown), for the caller to show.
    int* message = nullptr;
    QString code = QStringLiteral("3439");
    QString name = QStringLiteral("frmRsvRcpt.toggleCheckIn");
};

// The claim of a free frame: its row, by its stored key, still free, and no
// row of its place that holds it meeting its time, however that row spells
// its day and times or whatever grid it stands on (another frame length, the
// outside system's "9:40"), as the one reading of a row decides
// (common/bookingRow.h, whose SQL form the statement is written from): an
// end not after its start holds the start's minute, a start that is no time
// of day holds the place all day, the outside system's marks hold like
// bookings. On PostgreSQL the rows of the place that meet the time are locked
// as they are read. Every path that books a frame (a
// booking, a move, a paste, a cut booking put back) claims through it, inside
// its write transaction.
class RsvFrameClaim {
public:
    // Why the last claim took nothing.
    enum class Refusal {
        None,
        Held,    // a row of a patient or caller holds the time
        Pseudo,  // the outside system's own row holds the time
        Taken,   // the frame's row is no longer free (or its start is no time)
    };
    // set: the columns written, "column = ?, ..." (program text, no value);
    // the frames claimed are doctor or item drid's on day.
    RsvFrameClaim(db::Connection& cn, const QString& set, qint32 drid, const QDate& day);
    // Claims the frame stored as (tymd, stime, etime, ttno), whose start and
    // end are the minutes given, writing values in the order of set. True
    // when claimed; else refusal() tells why. Throws db::Error.
    bool claim(const QVariantList& values, const QString& tymd, const QString& stime, const QString& etime,
               qint32 ttno, int start, int end);
    Refusal refusal() const { return m_refusal; }

private:
    db::Connection& m_cn;
    qint32 m_drid = 0;
    QVariantList m_lead;  // the doctor and the values of the day
    QString m_day;        // the condition on the day
    QString m_near;       // the rows of the place that meet a time
    QSqlQuery m_query;
    Refusal m_refusal = Refusal::None;
};

class RsvBooking {
public:
    // The free span of a booking start in the week table: from (dteYmd,
    // dteHms) on, frames of kind 0 or 6 at consecutive starts until
    // intNextTmin minutes are reached; several free places at one start count
    // once. cols/rows receive the table cells (column, row) of the first
    // match at each start. True when the span is reached (no message here).
    // own: the frames of the booking being moved, as the move read them and
    // frees them; those cells count as free (see isOwnFrame).
    static bool freeSpan(const RsvWeekTable& table, const QDate& dteYmd, const QTime& dteHms, int intNextTmin,
                         QList<int>* cols = nullptr, QList<int>* rows = nullptr, const QList<RsvCellRec>& own = {});

    // Whether booked cell c is one of a booking's frames: the same frame
    // (day, start and place) still holding the same patient, caller and
    // number. A booking is told by its frames, not by its number alone: the
    // outside system's bookings have none, and 0 would match them all.
    static bool isOwnFrame(const RsvCellRec& c, const QList<RsvCellRec>& frames);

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
    // rows (nothing changed); 103 busy, or the draw's commit not read back
    // (nothing of the booking written: it is made again with a new number)
    // (nothing shown); 0 other failure (logged 3414).
    static int fncDBGetRsvId(qint32& lngRsvID);

    // The booking transaction. Settings read afresh; with recaref 0 a
    // registered patient already booked that day is refused (message 33, -9);
    // then the number is drawn and the frames claimed in one transaction at
    // REPEATABLE READ, each at the lowest free place at its start that no
    // booked row of the place overlaps (RsvFrameClaim; the next start is the
    // claimed frame's end), until they hold v.lngNextTmin minutes. -1 booked and committed (lngRsvID set); -9 refused (busy or no
    // place left: message 34); kRsvChanged when the frames there now make
    // other minutes than asked (longer frames since the desk read its week:
    // message 4978 naming the minutes, nothing booked); kRsvPatientGone or kRsvDoctorGone when
    // the patient (other than "XXXXXXXX") or the doctor or item no longer
    // exists, kRsvPatientOther or kRsvDoctorOther when its number holds
    // another one than v.strPtShown or v.strDrKey (v.strDrShown) names,
    // tested before
    // a number is drawn and again inside the transaction, where the patient's
    // row is locked (a deletion at another desk waits for the booking, or the
    // booking for the deletion); any other value a failure. Nothing is
    // booked unless -1.
    //
    // One booking a day holds between desks: the test is made again inside
    // the transaction under lockPatientDay, so two desks booking the same
    // patient on the same day at the same moment give one booking and one
    // message 33 (shown after the roll-back), whether or not their frames
    // meet. The test before the transaction only spares a number.
    // alsoWrite, when given, runs inside the transaction once every frame is
    // claimed, before the commit, so that what it writes commits with the
    // booking or not at all (a paste deletes the mark of its cut booking); it
    // throws db::Error as the booking's own writes do, and returns -1 to go
    // on, else a refusal of its own, which is the result, rolled back with
    // nothing shown. claimed, when given,
    // receives the frames booked (start and place, in time order) when the
    // booking is made: the database's choice of places, which the book's
    // table may not have foreseen.
    static int fncDBInsReserve(const RsvBookingValues& v, qint32& lngRsvID,
                               const std::function<int(db::Connection&)>& alsoWrite = {},
                               QList<RsvFrameKey>* claimed = nullptr);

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

    // Frees a booking's frames in one transaction at REPEATABLE READ: the
    // booking whose frames the desk was shown (start, place and end on drid's
    // day ymd), holding the booking's patient and number (rsvid 0: a booking
    // without a number, as the outside system writes them), read inside the
    // transaction as the database holds it now and freed whole. -1 cleared and
    // committed; kRsvChanged a frame is checked in (message 4973), or the
    // booking's frames now are not the frames given because another desk
    // deleted, moved, split or changed it (message 4974); -9 busy, also when
    // another desk holds the write lock (message 34); 0 other failure (logged
    // 3412). Nothing changes unless -1.
    //
    // A cut passes keep: inside the transaction, once the frames are cleared
    // and before the commit lets them go, it is given each frame as it stood
    // before (RsvFrameRow) to write the booking down; it returns -1 when
    // written, else the message to show after the roll-back (0 none), and the
    // result is then kRsvNotKept with nothing changed.
    // shown: what else the desk was shown of the booking (RsvShown); a
    // difference in its state is refused as kRsvChanged, its box naming what
    // the booking is now; the patient or the doctor or item under its numbers
    // not the one shown (deleted, or the number given to another) as
    // kRsvPatientOther or kRsvDoctorOther (message 4975 or 4976 naming the one
    // shown).
    using KeepRows = std::function<int(const QList<RsvFrameRow>&)>;
    static int fncDBDelReserve(qint32 drid, const QString& ymd, const QString& ptid, qint32 rsvid,
                               const QList<RsvFrameKey>& frames, const KeepRows& keep = {},
                               const RsvShown& shown = {});

    // The columns of a frame that the release of a booking clears (and a cut
    // booking put back writes again), and whether the index-th holds a number.
    static const QStringList& clearedColumns();
    static bool clearedColumnIsNumber(int index);

    // Moves a booking: its frames (old day, the start, place and end of each
    // old frame, patient and number), read as the database holds them now, are
    // freed whole and v booked under a new number, in one transaction at
    // REPEATABLE READ, so the new frames may reuse the old ones. The new
    // frames hold exactly v.lngNextTmin minutes, written as nexttmin, or the
    // move is refused (kRsvChanged). With recaref 0 and another day, a
    // registered patient already booked on the new day is refused (message
    // 33). -1 moved
    // (lngRsvID the new number); -9 refused (message 34 when busy or no place
    // is left); kRsvChanged, kRsvPatientGone, kRsvPatientOther, kRsvDoctorGone,
    // kRsvDoctorOther as for the deletion and the booking (a checked-in booking is never moved); else a
    // failure (logged 3330). Nothing changes unless -1.
    // The one-booking-a-day test is made again inside the transaction, as for
    // a booking.
    // shown: what else the desk was shown of the booking moved, as for the
    // deletion.
    static int fncDBMoveReserve(const QString& oldYmd, const QList<RsvFrameKey>& oldFrames, qint32 oldRsvId,
                                const RsvBookingValues& v, qint32& lngRsvID, const RsvShown& shown = {});

    // Sets status (check-in 1 or 0) on the booking's frames, read as the
    // database holds the booking now (as for the deletion: the frames given
    // must be its frames, start, place and end) and each written by its stored
    // key, holding the booking's patient and number (rsvid 0: none), in a
    // transaction of the shared helpers at the connection's current level. A
    // daily closing running at another desk is waited for, and a day it has
    // closed is no longer changed: 1 (rolled back, nothing shown), because
    // such a check-in would never reach the visit history. kRsvChanged
    // (rolled back, nothing shown) when the booking's frames are not the
    // frames given or are cancelled (for the main window: not in the status
    // it shows). kRsvPatientOther or kRsvDoctorOther (rolled back, message
    // 4975 or 4976 shown) when the patient or doctor under its numbers is not
    // the one shown (shown's people; its state is the caller's shownStatus).
    // -1 done; else the failing helper's value
    // (rolled back, nothing changed; busy: message 34 shown).
    // The main window's check-in (受付／取消) is this one too, with its own
    // differences (RsvCheckInCaller).
    static int toggleCheckIn(qint32 drid, const QString& ymd, const QString& ptid, qint32 rsvid,
                             const QList<RsvFrameKey>& frames, int newStatus, const RsvShown& shown,
                             const RsvCheckInCaller& caller = {});
    // The same for a booking of this program known by its number alone
    // (rsvid above 0): its frames on that doctor's day are read first, then
    // toggled as above. kRsvChanged when it has no frame there.
    static int toggleCheckIn(qint32 drid, const QString& ymd, qint32 rsvid, int newStatus, const RsvShown& shown);

    // The reservation slip of a booking as the database holds it now: in one
    // transaction the booking's frames must be the frames given (as for the
    // deletion) and the patient and doctor under its numbers the ones shown;
    // then the patient's kana name is read (a caller not yet registered, or a
    // number no patient is registered under, as the outside system books
    // callers: the caller's name stored with the booking). -1 with kana set;
    // kRsvChanged (message 4974), kRsvPatientOther or kRsvDoctorOther (4975,
    // 4976) when not: nothing printed; 1 the number has no PATIENT row and the
    // booking names no caller (told: message 4995, nothing logged, nothing
    // printed); -9 busy (message 34); 0 other failure (logged 4026).
    static int slipNow(qint32 drid, const QString& ymd, const QString& ptid, qint32 rsvid,
                       const QList<RsvFrameKey>& frames, const RsvShown& shown, QString& kana);

    // Stamps CARE_TYPE.lastdate of careid with now. No row (careid 0) changes
    // nothing and succeeds. -1, or 0 (busy: message 34; else logged 3919).
    static int fncDBUpdateCateTimeLastDate(qint32 careid);

    // Tests: called inside the booking transaction of fncDBInsReserve after
    // the free place of a frame was found and before it is claimed.
    static std::function<void(int frame)>& beforeClaimHook();
};
