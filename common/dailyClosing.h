#pragma once
// The daily closing and its undo, shared by the main window and the
// reservation book. A window owns one DailyClosing, implements the small
// DailyClosingHost interface (its settings copy, its closing button cmdDaily,
// the date limit, the redraw, the repaint, the backup) and calls:
//
//   tmrDaily tick          -> tmrDaily_Timer()      automatic closing of one past day
//   cmdDaily click         -> cmdDaily_Click()      manual closing of today, or its undo
//   shown day changed/load -> fncEnabledDaily(day)  button state (main window)
//
// The closing of a day d copies the finished bookings (checked in or
// cancelled; first frames only; no pseudo numbers) dated after the last closed
// day up to d into the visit history PT_RSV_HST, sets each patient checked in
// within those days to the day of his latest visit there, extends the frames
// to d + maxrsv days, records d in SYS_OPE.lastday and, at the first closing in
// a new month, purges frames, doctor days, error log rows and memos up to the
// end of the month before the previous one. All of it is one transaction on
// gadoCn; the result is what its commit says. After a commit: the date limit,
// the redraw, message 43 and the buttons (when d is today). With autobkupf 1
// the backup follows once the tick's or the press's closings are done: a
// backlog of past days is closed in one tick and backed up once.
//
// Rows the program did not write are read as what they mean: a day stored
// as "2024/5/2" or a start as "9:00" belongs to its day and time (history
// rows are written zero-padded), a frame whose startf is Null (the outside
// system's) starts a booking unless it continues one (common/bookingFrames.h:
// the booking of its number wherever it stands, or without a number the frame
// of the same patient, doctor or item, day, place and status that ends where
// it starts, within that booking's nexttmin), a visit the history holds already is not copied
// again, and a value that is no date is skipped and logged, never stopping the
// closing.
//
// The purge notice (message 20) comes before the transaction and only for a
// closing that can run: a day closed meanwhile at another desk is not
// announced, and the frame generation's checks that need no write are made
// first. A closing that fails after the notice says so (message 4931).
//
// The undo of today deletes the history from today on, puts today's cancelled
// bookings back to booked and moves lastday back to the nearest earlier day
// with frames. A checked-in frame continues only a checked-in one, so the
// cancelled booking turned back to booked changes no visit: the next closing
// copies the checked-in visits exactly as the undone one did, each once.
//
// Only one closing or undo runs at a time in the program, also while one waits
// on one of its messages: a tick or click meanwhile does nothing. Between
// desks, a closing or undo and every write its "day not closed" guard protects
// serialise on the settings row (GfncLockAgainstClosing below): nothing another
// desk commits meanwhile is lost.

#include "common/mdlDB.h"
#include "common/sysope.h"

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>

// The captions of cmdDaily: the record of whether today is closed.
inline const QString kCaptionDaily = QStringLiteral("日次処理(&N)");
inline const QString kCaptionDailyCancel = QStringLiteral("日次処理取消(&N)");

// Catalogue messages of the closing and its undo.
inline constexpr int kMsgDailyConfirm = 18;        // close today? (Yes/No)
inline constexpr int kMsgMonthly = 20;             // the monthly purge follows
inline constexpr int kMsgDailyDone = 43;           // the closing is done
inline constexpr int kMsgDailyAnnounce = 76;       // the automatic closing of %s starts
inline constexpr int kMsgDailyCancelConfirm = 92;  // undo today's closing? (Yes/No)
inline constexpr int kMsgDailyCancelDone = 93;     // the undo is done
inline constexpr int kMsgDailyCancelDayConfirm = 5183;  // undo the closing of %s, not today? (Yes/No)

// Where the two windows' copies differ in the closing itself.
struct DailyClosingProfile {
    QString window;                 // "frmMain" or "frmRsvRcpt": the logged procedure names
    QString codeTickLastday;        // lastday is no date (message 3)
    QString codeTick;               // any other failure of a tick
    QString codeDaily;              // failure of a closing
    QString codeCmdDaily;           // failure of the button action
    QString codeClick;              // failure of the click handler
    QString codeEnabled;            // failure of fncEnabledDaily
    QString codeCancel;             // failure of the undo
    bool stopTimerDuringManual = false;  // tmrDaily off while the manual closing or undo runs
    bool setsLastcimkymd = false;        // the undo moves Lastcimkymd with lastday

    static DailyClosingProfile mainWindow();
    static DailyClosingProfile reservationBook();
};

// What a window gives the closing. Everything is called on the window's thread.
class DailyClosingHost {
public:
    virtual ~DailyClosingHost() = default;

    // The window's own copy of the settings row, reread by the closing.
    virtual SysOpeRec& dailySettings() = 0;

    // The window's cmdDaily.
    virtual QString dailyCaption() const = 0;
    virtual void setDailyCaption(const QString& caption) = 0;
    virtual void setDailyEnabled(bool enabled) = 0;

    // After a committed closing (closed true) or undo (false) of today, once the
    // window's own cmdDaily has been set: the main window disables cmdRaiin when
    // today is closed; the book writes the same caption on the main window's
    // cmdDaily.
    virtual void todayClosingChanged(bool closed) { Q_UNUSED(closed); }

    // The window's tmrDaily (the main window stops it during a manual closing).
    virtual void setDailyTimerEnabled(bool enabled) = 0;

    // The day-follow flag (main window: PVblnDayFollow). It is off while a
    // closing or undo runs and gets back the value it had before.
    virtual bool dayFollow() const { return false; }
    virtual void setDayFollow(bool on) { Q_UNUSED(on); }

    // The date limit after new frames (PfncSetMaxDay): -1, or 0 after its own
    // report.
    virtual int setMaxDay() = 0;
    // After a committed closing: the main window redraws its day grid.
    virtual void redrawAfterClosing() {}
    // Repaints the window.
    virtual void repaintWindow() = 0;
    // End of a tick that found no day to close or closed one (the book repaints
    // itself when today differs from the day in its date box).
    virtual void tickEnded() {}
    // The automatic backup after a committed closing with autobkupf 1; logName
    // is "<window>.fncDbBackup". The default runs fncDbBackup, success not shown.
    virtual int startBackup(const QString& logName);
};

class DailyClosing {
public:
    DailyClosing(DailyClosingHost& host, DailyClosingProfile profile);

    const DailyClosingProfile& profile() const { return m_profile; }

    // The tick of tmrDaily: every past day after lastday that has frames is
    // announced with message 76 and closed, in date order, until one does not
    // commit; then the backup, once. Today is never closed here; days without
    // frames are skipped. A day whose closing failed is reported once
    // and not tried again until the settings row or the calendar day changes
    // or forgetFailures() is called; a busy database is reported once
    // (message 34) and the day tried again at the next tick. A lastday that is
    // no date is reported once until it changes. After each day the next one
    // is taken from lastday as stored, so days closed at another desk
    // meanwhile are neither announced nor tried.
    void tmrDaily_Timer();

    // The click of cmdDaily: fncCmdDaily, failures logged (the main window runs
    // it under its command guard, code 18).
    void cmdDaily_Click();

    // The button action chosen by the caption: "日次処理(&N)" closes today after
    // message 18 when lastday is earlier, "日次処理取消(&N)" undoes today after
    // message 92. -1 when it ran, when nothing was to do or the user declined;
    // 0 when a step failed.
    int fncCmdDaily();

    // Closes day d: -1 when committed (or when d turned out to be closed
    // already by another desk), else 0 (failures are reported; nothing starts
    // while another closing or undo runs).
    int fncDaily(const QDate& d);

    // Undoes the closing of day d (today): -1 when committed (or when d was not
    // closed, nothing to undo), else 0 (also while another closing or undo runs).
    // A later day closed since d (the question answered after midnight while
    // another desk closed the new day) is never undone with it: the undo is
    // refused with a box that names both days, nothing changed.
    int fncDailyCancel(const QDate& d);

    // Main window: enables cmdDaily for today, with the caption from lastday,
    // and disables it for any other shown day (caption unchanged). -1, or 0
    // when the settings could not be read or another failure was reported.
    int fncEnabledDaily(const QDate& shownDay);

    // Whether a closing or undo is running anywhere in the program.
    static bool running();

    // Forgets the failed day and the reported lastday, so that the next tick
    // tries again and reports again. Called wherever a change of the settings
    // or of the clinic calendar commits (the settings save, the calendar's
    // apply), whichever window opened them, so that a cause mended there is
    // retried at the next tick of either window's timer.
    static void forgetFailures();

private:
    // Unconfirmed: the commit's answer was lost and could not be read back;
    // the desk has been told so, and the next tick tries the day again (and
    // finds it closed when it did commit).
    enum class Outcome { Committed, AlreadyDone, Busy, Failed, Unconfirmed };
    // Ends a closing or undo early with an outcome whose cause has been reported.
    struct Stop {
        Outcome outcome;
    };

    // The result of the commit (GfncCommitTran): a commit the database did not
    // take because it was busy, or that was lost with the connection, counts
    // as busy, so that the next tick tries the day again.
    static Outcome commitOutcome(int committed);
    Outcome closeDay(const QDate& d);
    void backupAfterClosing();
    Outcome undoDay(const QDate& d);
    QString name(const char* procedure) const;

    DailyClosingHost& m_host;
    DailyClosingProfile m_profile;
};

// The writes that a closing's "day not closed" guard protects (the check-in
// toggles of the main window and of the book, and any other write that
// changes a booking's state only while its day is open) call this first in
// their transaction, before the guard reads lastday, so that no such write is
// lost to a closing that runs at the same time at another desk: either the
// write commits first and the closing, which waits for it, copies it into the
// history, or the write waits for the closing and its guard then finds the day
// closed. On PostgreSQL it takes a share lock on the settings row; the guard's
// own read must come after it at READ COMMITTED (at REPEATABLE READ a write
// that waited for a closing ends in a serialization failure, reported as
// busy). On SQLite it does nothing: the transaction already holds the write
// lock. -1 done; 103 busy (not reported); 0 other failure (logged).
int GfncLockAgainstClosing(ConnectionPtr& cn);

// A finished booking (checked in or cancelled) that a writer other than the
// closing brings back into its frames (a cut booking put back), inside the
// writer's transaction after GfncLockAgainstClosing: when its day is closed
// already (on or before lastday), no later closing takes it in, so the
// history row and the last visit date are written as the closing writes them
// for a booking standing in its frames. Nothing when the day is not closed,
// the history holds that visit already, or the booking is no visit (booked,
// a patient not yet registered, a pseudo number). stime and care are the
// first frame's. Throws db::Error.
void GfncRecordVisitOfClosedDay(db::Connection& cn, const QString& ptid, const QDate& day, const QString& stime,
                                const QVariant& care, int status);

// ---- Visits the closing has not yet taken in ----
//
// The daily closing copies the visits of every day after SYS_OPE.lastday up
// to the day it closes into the visit history and sets the patients' last
// visit dates from them. Until it has run, the frames of those days are the
// only record of the visits: a change that deletes or releases them (the
// clinic calendar closing such a day, the settings rebuild, a doctor schedule
// that takes the frames away) is refused instead, and the user is told to run
// the closing first.
//
// A visit here is what the closing copies (one reading, in the closing's
// code): the first frame of a booking of a patient's number (no pseudo
// number, no patient not yet registered), with or without a booking number;
// a first frame as common/bookingFrames.h reads it (startf 0, or startf Null
// unless the frame continues a booking); days
// and times read as the normaliser reads them ("2024/5/13",
// "9:00"). The guards ask for the checked-in ones (status 1) whose visit the
// history does not hold yet.
struct UnclosedVisitScope {
    int drid = 0;              // 0: every doctor or item; below 0: none (the lock alone)
    QDate day;                 // invalid: every day up to today
    QSet<qint64> rsvids;       // empty: every booking (a booking without a number has 0)
};

// One such visit: its first frame, day and start normalised.
struct UnclosedVisit {
    QDate day;
    qint64 rsvid = 0;  // 0: the booking has no number
    int drid = 0;
    QString ptid;
    QString stime;     // "hh:mm"
    int ttno = 0;
    // The visit, told apart from every other (a booking without a number by
    // its first frame).
    QString key() const
    {
        return QStringLiteral("%1|%2|%3|%4|%5|%6")
            .arg(day.toString(QStringLiteral("yyyy/MM/dd")), stime, ptid)
            .arg(drid)
            .arg(ttno)
            .arg(rsvid);
    }
};

// The checked-in visits up to today after the last closed day that the
// history does not hold yet, within scope, in day and start order.
// lockFirst (inside a write transaction, before anything is written): on
// PostgreSQL the settings row is first taken as the closing takes it, so that
// a check-in at another desk either committed before and is seen here, or
// waits until this transaction ends (on SQLite the transaction holds the write
// lock already). Throws db::Error.
QList<UnclosedVisit> GfncUnclosedVisits(db::Connection& cn, const QDate& today, const UnclosedVisitScope& scope = {},
                                        bool lockFirst = false);
// The day of the first of them; an invalid date when there is none.
QDate GfncFirstUnclosedVisitDay(db::Connection& cn, const QDate& today, const UnclosedVisitScope& scope = {},
                                bool lockFirst = false);
// Inside a write transaction, after its writes: the day of the first visit of
// `before` (read by GfncUnclosedVisits with the same scope before the writes)
// that is no longer there as a visit (its first frame deleted, released or
// changed); invalid when every one stands. Throws db::Error.
QDate GfncFirstLostVisitDay(db::Connection& cn, const QDate& today, const QList<UnclosedVisit>& before,
                            const UnclosedVisitScope& scope = {});
