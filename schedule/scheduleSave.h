#pragma once
// Saving a doctor's schedule: the day table of the schedule calendar and the
// database work of its save, kept apart from the window so that it can run and
// be tested without widgets.
//
// DrSchDay is one day of the shown doctor (a DR_SCH row as edited). A save
// (ScheduleSave) of one doctor runs in two halves. Before any transaction:
// prepare() reads the day rows, the week pattern and the booked frames, the
// checks ask once (message 29) when booked frames are taken away, and
// cancelledRows() names the bookings the change cancels. Inside the caller's
// transaction on gadoCn: prepare() again (the reads the writes rest on, under
// the write lock), a look whether bookings beyond the confirmed ones are now in
// the way, and write(), which adds or removes places for changed counts,
// removes and creates frames for changed statuses and absence ranges, releases
// the bookings on removed frames and writes the doctor's day rows. It never
// commits or rolls back, and it asks nothing. Everything is written with bound,
// reused statements.
//
// Desks share the rows: a save of the shown doctor takes part only with the
// days this desk changed since the window loaded them (setLoaded()), and of
// those only the fields it changed. Each such day is merged with the stored row
// (another desk's change to another field of it, or a count raised in the
// settings, stays) and its frames follow the merged day. A day whose field was
// changed here and at another desk to another value is a collision
// (collisions()): the caller writes nothing. Another doctor's day takes the
// shown doctor's whole day, compared with the row as the questions read it.
// A day whose stored status is outside 0-4 (written by another program) is
// never changed for another doctor; for the shown doctor it is a collision.

class QWidget;

#include "common/dailyClosing.h"
#include "platform/db/rowedit.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVector>

#include <functional>
#include <optional>

namespace schedule {

// A time bound: "hh:mm", the empty text, or Null (nullopt).
using Bound = std::optional<QString>;

struct DrSchDay {
    QString tymd;        // "yyyy/mm/dd"
    int status = 0;      // 0-4, or kClosedMark
    QVariant rsvmax;     // simultaneous count (Null when not stored)
    int closef = 0;      // 1: the clinic is closed that day
    QString startt[8];   // absence ranges, "hh:mm" or empty
    QString endt[8];
    int weekday = 0;     // 1 Sunday .. 7 Saturday

    // The day the stored text means, however spelt (GfncStoredDate).
    QDate date() const;
    int count() const { return rsvmax.isNull() ? 0 : rsvmax.toInt(); }
    bool rangesEmpty() const;
};
using DrSchTable = QVector<DrSchDay>;

// The status that marks a closed day whose stored status must stay.
inline constexpr int kClosedMark = 99;

// Weekday 1 Sunday .. 7 Saturday of a date.
int weekdayOf(const QDate& day);

// A day row's stored values by tymd, as they stand (times not normalised):
// the columns of dayColumns().
using RawDays = QMap<QString, db::Row>;
// The columns of a day row that a save writes: status, rsvmax, Startt1..Endt8.
const QStringList& dayColumns();
// Whether a stored status is one of the five the calendar knows (0-4).
bool knownStatus(int status);

// The doctor's day rows from a day on (up to `to` when it is valid), in date
// order (gadoCn); raw, when given, receives them as stored. Throws db::Error.
DrSchTable loadDays(int drid, const QDate& from, RawDays* raw = nullptr, const QDate& to = {});

// One WEEK row: the morning and afternoon bands (nullopt: not set).
struct WeekBands {
    Bound start1, end1, start2, end2;
};

// One frame that is held (common/bookingRow.h).
struct BookedFrame {
    QString tymd, stime, etime;
    int ttno = 0;
    int startf = 0;      // as stored; Null read as 0
    bool first = false;  // the first frame of its booking (common/bookingFrames.h)
    qint64 rsvid = 0;    // 0 when Null
    bool held = false;   // a patient, a caller or the outside system's own row holds it
    QString ptid, fname, ftelno, knjname, mtelno, htelno, jtelno;
    int status = 0;
    // The booking the frame belongs to: "#" and its number, or for a booking
    // without a number (the outside system's) its first frame's day, start,
    // place and patient (common/bookingFrames.h reads which frame that is).
    QString key;
    // The row's own spelling of its day and times, as stored.
    QString storedTymd, storedStime, storedEtime;
};

// One row of the cancelled-reservation list.
struct CancelledRow {
    QString rsvdate, ptid, knjname, telno;
    qint64 rsvid = 0;   // 0: a booking without a number
    QDateTime tymd;
    QString key;        // the booking (BookedFrame::key)
};

class ScheduleSave {
public:
    // The shown doctor and the first shown day; the table is read (and, for
    // the count box rules of the passes, only read).
    ScheduleSave(int drid, const QDate& firstDay, DrSchTable table);

    // Another doctor takes the shown doctor's days: a day without a stored
    // row of that doctor is left alone (no check, no frame, no row), and only
    // the table's days are read.
    void setOtherDoctor(bool on) { m_other = on; }
    // The doctor's name as the questions name him (message 29); empty: the
    // shown doctor, whom the window names.
    void setDoctorName(const QString& name) { m_doctorName = name.trimmed(); }

    // The shown doctor's days as the window loaded them: the same days as the
    // table, as read (normalised) and as stored. Without it every day of the
    // table takes part whole (another doctor's day).
    void setLoaded(const DrSchTable& loaded, const RawDays& raw);

    // Inside the save's transaction, after prepare(): the fields of the days
    // taking part that another desk changed to other values since they were
    // loaded (for another doctor: since the first prepare()), the days deleted
    // meanwhile, and the shown doctor's days changed here whose stored status
    // is no longer one of 0-4 (kind Field, column "status"). Reads the rows
    // with the lock; writes nothing. Throws db::Error.
    std::vector<db::Collision> collisions();

    // Reads the frame length, the week pattern, the stored day rows and the
    // booked frames. Throws db::Error; false when the frame length code is
    // unknown (message 3 shown).
    bool prepare();

    // Booked-frame checks: 0 nothing booked is taken away, 1 booked frames are
    // and the user declined message 29, 2 the user answered Yes.
    int checkReserve();
    int checkRsvMax();

    // The bookings that the table cancels from the first day on, one row per
    // booking in start order (not yet padded), bookings without a number and
    // the outside system's (startf Null) included. Before write(): those that
    // the status, ranges and counts of the table take away. After write():
    // exactly the bookings whose frames write() deleted or released, read
    // from the rows it deleted and from the rows it locked before releasing
    // them, so that a booking another desk committed while the save ran is
    // either kept or on the list.
    QList<CancelledRow> cancelledRows() const;
    // The booking numbers of cancelledRows() (bookings with a number).
    QSet<qint64> cancelledIds() const;
    // The frames of the bookings of cancelledRows(), each told by its day,
    // start, end, place, number and patient (a caller not yet registered also
    // by name and telephone): before write() as prepare() read them, after it
    // as write() took them. A save takes no booking but those its desk was
    // asked about: inside the transaction, a frame here (before or after
    // write()) that is not among the frames the questions covered is a
    // booking another desk made, moved or changed meanwhile, and the caller
    // rolls back and asks again.
    QSet<QString> cancelledFrames() const;

    // A checked-in booking is never released. The first day up to today that
    // the daily closing has not yet taken in and on which the table would
    // release a booking checked in there; invalid when there is none. Reads
    // the doctor's visits not yet taken in (GfncUnclosedVisits); lockFirst
    // inside the save's transaction, before write(). Throws db::Error.
    QDate refusedDay(bool lockFirst);
    // After write(), in the same transaction: the first such day among the
    // visits read by the last refusedDay() that write() released or whose
    // first frame it took away (also of a booking without a number); invalid
    // when there is none. Throws db::Error.
    QDate releasedVisitDay() const;

    // The table rows taking part in the save (the days this desk changed;
    // another doctor: the days with a stored row of a known status) whose
    // count or status (for a partly absent day: its set of ranges) differs
    // from the stored row, in table order.
    QList<int> changedRows() const;

    // The three passes: count change, status change, and the day rows'
    // changed fields (db::RowWriter). Throws db::Error, also when a day
    // collides (collisions() is asked first).
    void write();

    // Frame operations of one day (see the .cpp for the modes).
    void delRecord(int mode, int idx, const Bound& s, const Bound& e);
    void addRecord(int mode, int idx, const Bound& s, const Bound& e);

    int frameLength() const { return m_length; }
    const QMap<int, WeekBands>& week() const { return m_week; }

private:
    struct Stored {
        int status = 0;
        QVariant rsvmax;
        QVariant startt[8], endt[8];
    };
    int reserveRec(int idx, const Bound& s, const Bound& e);
    bool active(int idx) const { return idx >= 0 && idx < m_active.size() && m_active.at(idx); }
    // The fields of day idx this desk wants written (only the changed ones
    // for the shown doctor); empty when it changed none.
    db::Row wantedFields(int idx) const;
    std::vector<db::RowChange> rowChanges() const;
    bool statusChanges(int idx, const Stored& old) const;
    WeekBands bands(int idx) const;
    void statusTransition(int idx, const Stored& old);
    void releaseAndDelete(const QString& tymd, const QString& cond, const QVariantList& condParams);
    // A condition on the doctor's frames of day tymd (a day of the table)
    // that picks those whose start and end, in minutes as they mean them,
    // pass pick: their stored spellings, the values appended to params.
    // Empty when none is picked.
    QString framesWhere(const QString& tymd, QVariantList& params, const std::function<bool(int, int)>& pick) const;
    // Names and telephones of the patients of m_removed.
    void nameRemoved();
    // The first day of m_unclosed among these bookings; invalid when none is there.
    QDate firstUnclosedDay(const QSet<qint64>& rsvids) const;

    int m_drid;
    QDate m_first;
    DrSchTable m_wanted;               // the table as the desk left it
    DrSchTable m_table;                // taking part: merged with the stored rows
    QVector<bool> m_active;            // by table row: takes part in the save
    bool m_hasLoaded = false;
    DrSchTable m_loaded;               // the shown doctor's days as loaded
    QHash<QString, int> m_loadedRow;   // tymd -> m_loaded row
    RawDays m_loadedRaw;               // as loaded (shown doctor) or first read (another doctor)
    bool m_rawTaken = false;
    RawDays m_storedRaw;
    int m_length = 0;
    QMap<int, WeekBands> m_week;
    QMap<QString, Stored> m_stored;   // by tymd
    QList<BookedFrame> m_booked;      // ptid set or rsvid > 0, in stime, ttno order
    QSet<qint64> m_released;          // bookings write() released
    QList<BookedFrame> m_removed;     // booked frames write() deleted or released, as they were
    bool m_written = false;           // write() has run since prepare()
    QMap<qint64, QDate> m_unclosed;   // checked-in bookings the closing has not taken in -> day
    QList<UnclosedVisit> m_unclosedVisits;  // the same visits, numbered or not
    QString m_stamp;
    bool m_other = false;
    QString m_doctorName;
    QString questionSubject() const;
};

// Shows the list through the cancelled-reservation report; -1 shown or
// nothing to show or the paper could not be set, 0 on a failure (logged).
int showCancelled(const QList<CancelledRow>& rows, QWidget* parent);

} // namespace schedule

namespace schedule {

// Tests one absence range for a frame length of unit minutes, as the save and
// the absence-range dialog do. A bound that is empty or no time, or an end not
// after the start, is refused with message 16. A start or an end whose minutes
// are off the frame grid asks message 16 with Yes and No; Yes goes on. The
// message's parameter is what (rangeName() names the range's row). True when
// the range is accepted.
bool checkRange(const QString& title, const QString& start, const QString& end, int unit, const QString& what);

// The name of absence range k (0-7) in the messages: "2行目の時間設定" for k 1.
QString rangeName(int k);

} // namespace schedule
