#pragma once
// Applying the clinic calendar's pending changes, without the window: the
// outside telephone system's guards, the writes of HOLIDAY and OPENDAY, the
// removal of the frames of days that close (with the list of the bookings they
// held) and the frames of days that open, all in one transaction on the main
// connection gadoCn.
//
// The window (calendar/frmHoliday.cpp) asks the guards, hands its pending
// entries and the weekly hours read at load to HolidayApply::apply(), shows the
// confirmation when apply() asks for it, and prints the list of cancelled
// bookings once apply() has committed.
//
// Desks share the calendar: a date is written only when this desk edited it,
// and only as far as it changed what the window loaded (setLoaded()). Inside
// the transaction the date's HOLIDAY and OPENDAY rows are read again and
// compared field by field (db::RowWriter): another desk's change to another
// field of the date is kept; a date changed here and at another desk to
// something else is refused (Result::Collided, collidedDays()) with nothing
// written.
//
// What one entry writes, by its type index:
//   0 national holiday, 1 other closed day: the date's HOLIDAY/OPENDAY rows are
//     replaced by one HOLIDAY row (htype 0 or 1); all RESERV rows of the date are
//     deleted, booked or free; per doctor DR_SCH.closef of the date becomes 1;
//   2 regular closed day: the same without a new row (the weekly pattern closes
//     the date);
//   3 working day, clinic set up (Initf 1): the date's rows are replaced by one
//     OPENDAY row (htype 2) and the date gets the frames it lacks (see
//     addOpenDayFrames); with Initf other than 1 only the old rows go.

#include "platform/db/connection.h"
#include "platform/db/rowedit.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <array>
#include <functional>

namespace holiday {

// Type index of the calendar (the item index of the type box).
enum TypeIndex : int { kNationalHoliday = 0, kOtherClosed = 1, kRegularClosed = 2, kWorkingDay = 3 };

// One pending change.
struct PendingEntry {
    QDate day;
    int type = kWorkingDay;
    QString name;   // written as it stands; may be empty
};

// One booking of a closed day, as the cancelled-reservation report lists it.
struct CancelledRow {
    QString rsvdate;   // "yyyy年MM月dd日 hh:mm"
    QString ptid;
    QString knjname;   // at most 20 Shift-JIS bytes
    QString telno;
    QDateTime tymd;    // date and start: the sort key
};

inline constexpr int kRowsPerPage = 46;

// The report's rows: ordered by date and start (bookings of one start keep
// their order), then padded with blank rows (tymd 3000/12/31 23:59) to a
// multiple of 46. An empty list stays empty.
QList<CancelledRow> reportRows(QList<CancelledRow> rows);

// The dated rows as a window loaded them: "yyyy/mm/dd" -> hname, htype.
struct LoadedDays {
    QMap<QString, db::Row> holiday;   // HOLIDAY
    QMap<QString, db::Row> openday;   // OPENDAY
};
// The HOLIDAY and OPENDAY rows dated from a day on. Throws db::Error.
LoadedDays readDays(db::Connection& cn, const QDate& from);

// Opening hours of one weekday (WEEK.start1 .. end2; Null read as empty).
struct WeekHours {
    QString start1, end1, start2, end2;
};
// Index day - 1 (Sunday first).
using WeekTable = std::array<WeekHours, 7>;
// Reads WEEK (rows that are missing stay empty). Throws db::Error.
WeekTable readWeek(db::Connection& cn);

// The slots of one band: from start, one after the other, each ending at or
// before end; none when start or end is empty or no time, or minutes < 1. No
// slot runs past midnight. Pairs of "hh:mm" texts.
QList<QPair<QString, QString>> bandSlots(const QString& start, const QString& end, int minutes);

// A doctor's day as the frames of an opened day need it (DR_SCH.status,
// places, absence ranges 1-8; empty texts unless status is 4).
struct DoctorDay {
    int status = 0;
    int places = 0;
    std::array<QString, 8> starts, ends;
};
// Whether a slot of a band (1 morning, 2 afternoon) gets frames for the day:
// status 0 both bands, 3 the morning only, 2 the afternoon only, 4 both bands
// except a slot lying wholly inside a range whose start and end are both set
// (compared as "hh:mm" texts); any other status none.
bool slotKept(const DoctorDay& day, int band, const QString& stime, const QString& etime);

// The last day up to which an opened day gets frames on the item basis: the
// last frame date (the day before loadDay when there is none), carried over the
// following days while each is closed by its WEEK week flag or by a HOLIDAY row,
// never past loadDay + maxrsv. Throws db::Error.
QDate itemFrameEnd(db::Connection& cn, const QDate& loadDay, int maxrsv);

// The outside telephone reservation system's state, asked before an apply.
enum class Guard {
    Free,
    ReceptionActive,   // ATRSV_INIT.status 1: message 32
    LineBusy,          // SYS_OPE.Atrsvf 1 and its line or a call batch busy: message 56
};
// Throws db::Error.
Guard guard(db::Connection& cn);

class HolidayApply {
public:
    // loadDay: the day the window was loaded; frameEnd: the item basis's frame
    // end (ignored per doctor); week: the opening hours read at load.
    HolidayApply(const QDate& loadDay, const QDate& frameEnd, const WeekTable& week);

    enum class Result {
        Stored,     // committed; cancelled() holds the listed bookings
        Declined,   // the confirmation was not answered Yes: rolled back
        Refused,    // a date to be closed holds checked-in bookings: rolled back (refusedDay())
        Failed,     // rolled back; logged ("2102")
        Busy,       // rolled back; the database was busy (not logged: say "try again")
        Collided,   // a date was changed here and at another desk: rolled back (collidedDays())
        // the commit's answer was lost and could not be read back: stored or
        // not, the desk has been told to look; cancelled() holds the bookings
        // it cancelled if it was stored
        Unconfirmed,
    };

    // Asked once per apply, at the first date to be closed that holds bookings;
    // returns the button pressed (6 Yes goes on).
    using Confirm = std::function<int()>;

    // The dated rows as the window loaded them; without it, apply() takes
    // them as they stand when it begins.
    void setLoaded(const LoadedDays& days)
    {
        m_loaded = days;
        m_hasLoaded = true;
    }

    // Applies the entries in one transaction on gadoCn, the last entry first.
    Result apply(const QList<PendingEntry>& entries, const Confirm& confirm);

    // The dates that made the apply Collided, in date order.
    const QList<QDate>& collidedDays() const { return m_collided; }

    // The confirmation's answer (0 when it was not asked).
    int answer() const { return m_answer; }
    // The date that made the apply Refused: a date on or before today to be
    // closed while it holds bookings checked in (status 1) of registered
    // patients that the daily closing has not yet copied into the visit history
    // PT_RSV_HST. Closing it would delete the only record of those visits.
    const QDate& refusedDay() const { return m_refusedDay; }
    // The bookings of the closed dates, in the order found (see reportRows()).
    const QList<CancelledRow>& cancelled() const { return m_cancelled; }

    // Tests: called inside the transaction after each entry has been written
    // (with its date "yyyy/mm/dd"); a db::Error thrown from it fails the apply.
    static std::function<void(const QString& ymd)>& stepHook();

private:
    void closeDate(db::Connection& cn, const PendingEntry& e, const QString& ymd, int rsvbasef);
    // Writes the entries' HOLIDAY and OPENDAY rows (only what changed); on a
    // collision writes nothing, fills m_collided and returns false.
    bool writeDayRows(db::Connection& cn, const QList<PendingEntry>& entries, int initf);
    void addOpenDayFrames(db::Connection& cn, const QDate& day, const QString& ymd, int minutes, int rsvbasef);

    QDate m_loadDay;
    QDate m_frameEnd;
    WeekTable m_week;
    int m_answer = 0;
    QDate m_refusedDay;
    QList<CancelledRow> m_cancelled;
    LoadedDays m_loaded;
    bool m_hasLoaded = false;
    QList<QDate> m_collided;
};

} // namespace holiday
