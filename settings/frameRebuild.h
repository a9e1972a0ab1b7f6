#pragma once
// The reservation frame rebuild of the settings save on a clinic in use: when
// the frame length, the reservation basis, the weekly pattern, the doctors or
// items or their simultaneous counts change, the frames (RESERV) and doctor
// day rows (DR_SCH) already generated are brought in line with the new
// settings, the bookings that no longer fit are released or deleted and
// listed, and the frames are extended up to the horizon.
//
// The save (settings/systemSave.cpp) uses it in this order:
//   FrameRebuild rb(cn, stored, input, procDate);  // comparison, reads only
//   if (rb.needed() && !rb.PfncBlnCheckSet(ask))   // the questions, outside any transaction
//       -> declined, nothing written
//   begin transaction
//   rb.PfncBlnDelRsv();      // removal; before SYS_OPE, WEEK and DOCTOR are written
//   ... the settings writers (SYS_OPE, WEEK; DOCTOR for a new basis) ...
//   rb.PfncBlnCrtRsv();      // split, added doctors/items, counts, missing frames
//   rb.PfncCrateReseave();   // the days after the last generated day
//   commit
// Every step throws db::Error on a failure; the save rolls back and logs it.
//
// Day types are worked out here from HOLIDAY, OPENDAY and the weekly pattern
// (read once for the whole range): the removal compares the stored pattern
// with the new one, the frames are made by the new one.

#include "common/doctorDay.h"
#include "settings/systemSave.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <array>
#include <functional>
#include <optional>

namespace settingsave {

class FrameRebuild {
public:
    // The comparison of the stored settings with the window's: frame lengths,
    // bases, weekly patterns, doctor or item lists. Reads maxrsv, the last
    // generated day and the dated closed and open days. Throws db::Error.
    FrameRebuild(db::Connection& cn, const StoredSettings& stored, const SystemInput& in, const QDate& procDate);

    // Whether anything changes that touches the frames.
    bool needed() const;

    // The impact check: asks each question of a change that hits a booking from
    // the processing date on (27/28 basis, 29 with the kind of change, 30 a
    // removed doctor with bookings, 45 a shorter frame length); ask returns the
    // button (6 Yes). False at the first answer that is not Yes. Reads only.
    using Ask = std::function<int(int msgNo, const QVariantList& params)>;
    bool PfncBlnCheckSet(const Ask& ask);

    // Removal, inside the save's transaction and before the new settings are
    // written: lists and releases or deletes what the new settings no longer allow.
    void PfncBlnDelRsv();
    // After the new settings are written: splits frames for a shorter divisor
    // length, writes added doctors or items (their ids go back into the list),
    // raised counts and closed-day marks, and adds the missing frames of the
    // generated days by the new settings.
    void PfncBlnCrtRsv();
    // Doctor day rows and frames from the day after the last generated day (at
    // the earliest the processing date) up to the processing date + maxrsv.
    void PfncCrateReseave();

    const QList<RemovedReservation>& removed() const { return m_removed; }
    // The bookings in what the removal takes away (every frame, or a removed
    // doctor's or item's) whose day no reader places: left as stored,
    // neither listed nor deleted, and named here.
    const QList<UnreadReservation>& unread() const { return m_unread; }

    // Tests: called inside the removal after a step has read the bookings it
    // releases and before it deletes frames: "week" (the weekly pattern),
    // "count" (a lowered count, with the doctor's id), "doctor" (a removed
    // doctor or item, with its id), "all" (a new basis or frame length).
    static std::function<void(const QString& step, int id)>& removalHook();
    // Tests: called in the split of a shorter frame length after it has read
    // the frames it splits and before it writes anything.
    static std::function<void()>& splitHook();

    // The first day up to the processing date that the daily closing has not
    // yet taken in and whose checked-in bookings the removal would delete: any
    // such day for a new basis or frame length (they delete the frames before
    // the processing date, and a regeneration or a basis change every frame),
    // the processing date of the removed doctors or items otherwise (their
    // frames from then on go), and of the bookings that a new weekly pattern
    // or a lowered count releases. Invalid when there is
    // none. lockFirst: inside the save's transaction, before anything is
    // written (see GfncFirstUnclosedVisitDay). Throws db::Error.
    QDate firstUnclosedVisitDay(bool lockFirst);
    // Inside a save's transaction, as its first statement: takes the lock of
    // the unclosed-visit rule (on PostgreSQL the settings table, as the
    // closing's guard takes it), so that every later read sees a check-in or a
    // closing that another desk committed before. Throws db::Error.
    static void lockAgainstClosing(db::Connection& cn, const QDate& procDate);

    // Comparison results (also for tests).
    bool basisChanged() const { return m_oldBasis != m_newBasis; }
    int oldLength() const { return m_oldLen; }
    int newLength() const { return m_newLen; }
    bool weekChanged() const { return m_weekChanged; }

private:
    struct Day {
        int closef = 0;
        std::array<int, 5> weeks{};
        int s1 = -1, e1 = -1, s2 = -1, e2 = -1;  // minutes; -1 when the band is not set
        bool hoursChanged = false;
        bool band1() const { return s1 >= 0 && e1 > s1; }
        bool band2() const { return s2 >= 0 && e2 > s2; }
    };
    using Week = std::array<Day, 7>;  // 0 Sunday .. 6 Saturday
    struct Entry {
        int id = 0;  // 0: added in the window, not yet numbered
        bool fixedId = false;  // carries a number that DOCTOR does not know
        QString name;
        int count = 1;
        int dispNo = 0;
    };
    struct OldEntry {
        int id = 0;
        int count = 0;
    };
    struct DrDay {
        int drid = 0;
        QDate day;
        int status = 0;
        int rsvmax = 0;
        QList<QPair<int, int>> ranges;  // absence ranges (minutes), both ends set
    };

    static Week weekOf(const std::array<WeekDay, 7>& w);
    int dayType(const Week& w, const QDate& d) const;
    bool splits() const { return m_newLen < m_oldLen && m_oldLen % m_newLen == 0; }
    bool regenerates() const { return m_newLen > m_oldLen || (m_newLen < m_oldLen && m_oldLen % m_newLen != 0); }
    int newIndexOf(int id) const;
    QString ymd(const QDate& d) const;

    // A booking is its frames, read as common/bookingFrames.h reads them: the
    // first frame (startf 0, or Null where no frame of the same booking ends
    // at its start) and the frames that follow it (an outside booking may
    // carry no number, or one that a booking of the program also carries).
    struct Frame {
        QString stime, etime;  // as stored
        int ttno = 0;
        bool gone = false;     // deleted by the step that lists the booking
    };
    struct Booking {
        int drid = 0;
        QString tymd;  // as stored
        QDate day;     // the day it means
        Frame first;
        QVariant rsvid;  // Null for an outside booking without a number
        QString ptid, ftelno, fname;
        QString knjname, htelno, mtelno, jtelno;
        int status = 0;
        QList<Frame> frames;  // the first one included
        QString key() const;
    };
    // One booked frame as read or as a deletion returned it.
    struct Row {
        int drid = 0;
        QString tymd;
        QDate day;
        Frame frame;
        QVariant startf, rsvid;
        QString ptid, ftelno, fname;
        int status = 0;
        int nexttmin = 0;
        QString knjname, htelno, mtelno, jtelno;
    };
    static Row rowOf(const QSqlQuery& q, bool withPatient);
    // The bookings the rows make, in day and start order: one per first
    // frame with the frames that follow it; a frame that follows no first
    // frame among the rows is a booking of its own.
    static QList<Booking> bookingsOf(const QList<Row>& rows);
    // Deletes the frames of RESERV that cond picks (the free ones first, then
    // the booked ones, which the deletion returns): every booking that loses
    // a frame there, also one another desk committed after this save read its
    // list, is listed and the rest of it released.
    void removeFrames(const QString& cond, const QVariantList& params, bool withPtid = true);
    // Notes the booked frames whose day no reader places (RESERV rows, extra
    // narrowing them as in readBookings), one entry per booking as stored:
    // the removal leaves them as they are.
    void noteUnread(const QString& extra = {}, const QVariantList& params = {});
    // A condition on column (of RESERV) for the frames dated from `from` on,
    // or before day, however their days are spelt ("2024/5/13"); the values
    // are appended to params.
    QString framesFrom(const QDate& from, const QString& column, QVariantList& params);
    // The same for the doctor days (DR_SCH.tymd) from `from` on.
    QString drDaysFrom(const QDate& from, QVariantList& params);
    // The doctors' days (of doctor drid, or of all) from `from` on, the day's
    // row of each (common/doctorDay.h), with columns.
    QList<DoctorDayRow> doctorDaysFrom(const QDate& from, const QStringList& columns, qint64 drid = kEveryDoctor);
    QString framesBefore(const QDate& day, QVariantList& params);
    // The bookings with a frame from the processing date on, in day and start
    // order; extra narrows the frames read ("AND RESERV.drid = ?").
    QList<Booking> readBookings(const QString& extra = {}, const QVariantList& params = {});

    // Bookings hit by the weekly pattern change, and which kinds of question
    // they raise, in the order met ('C' closed day, 'H' hours).
    QList<Booking> weekHits(QString* kinds);
    // Bookings with a frame above a lowered count.
    QList<Booking> countHits(int id, int oldCount, int newCount);
    // The doctor's working days from the processing date whose day row still
    // carries the stored count.
    QList<QDate> countDays(int id, int oldCount);
    QList<DrDay> readDrDays(const QDate& from, const QDate& to);

    // withPtid false (addRow): the row's patient number is left empty (the
    // bookings taken by a changed weekly pattern are listed without it).
    // Frees every frame of each booking, by its frame keys, and lists the
    // bookings of which a frame was freed (one changed or moved at another
    // desk meanwhile is left as it is now, and not listed).
    void listAndRelease(const QList<Booking>& bookings, bool withPtid = true);
    // Frees the frames of b that are still stored; the number freed.
    int release(const Booking& b, bool onlyKept);
    void addRow(const Booking& b, bool withPtid);
    // The missing frames of the days from..to by the new settings (doctor days
    // as stored in DR_SCH: status, absence ranges, count).
    void fill(const QDate& from, const QDate& to);
    void split();
    // The absence ranges of the doctors' days from the processing date,
    // widened to the grid of the new frame length.
    void widenRanges();

    db::Connection& m_cn;
    QDate m_proc;
    int m_oldLen = 0, m_newLen = 0;
    int m_oldBasis = 0, m_newBasis = 0;
    Week m_oldWeek{}, m_newWeek{};
    bool m_weekChanged = false;
    QList<OldEntry> m_oldDr;
    QList<Entry> m_newDr;
    QDate m_lastDay;  // invalid when nothing was generated
    int m_maxrsv = 0;
    QString m_itemWord;
    QHash<QString, int> m_holidays;  // ymd -> htype
    QSet<QString> m_openDays;
    bool m_framesKept = true;
    QList<RemovedReservation> m_removed;
    QList<UnreadReservation> m_unread;
    QSet<QString> m_unreadKeys;
    QSet<QString> m_listed;  // Booking::key() of the bookings listed
    QString m_stamp;
    std::optional<QSqlQuery> m_releaseNumbered, m_releaseNumberless;
};

} // namespace settingsave
