// The daily closing and its undo: the history rows and last visit dates a
// closing writes, the frame extension, lastday, the monthly purge, the
// automatic closing by tick, failures that leave every table as it was, the
// undo, the buttons and the backup, and the speed on a large clinic.

#include "common/backup.h"
#include "common/clock.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"
#include "common/msgbox.h"
#include "common/dailyClosing.h"
#include "main/dayStatus.h"
#include "main/frmMain.h"
#include "platform/db/backup.h"
#include "platform/widgets/grid.h"
#include "reservation/booking.h"
#include "reservation/frmRsvRcpt.h"
#include "settings/frmSystem.h"
#include "windows/childwindows.h"
#include "tests/support/progresswatch.h"
#include "tests/support/cancelledbefore.h"
#include "tests/support/clinic.h"
#include "tests/support/testdb.h"
#include "tests/support/visitkinds.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <tuple>

using testsupport::Clinic;

namespace {

// A window as the closing sees it.
class FakeHost : public DailyClosingHost {
public:
    SysOpeRec settings;
    QString caption = kCaptionDaily;
    bool enabled = true;
    bool timer = true;
    int timerOffs = 0;
    bool follow = true;
    QList<bool> followDuring;  // the flag as the closing left it while running
    int maxDays = 0;
    int redraws = 0;
    int repaints = 0;
    int tickEnds = 0;
    QList<bool> todayChanges;
    QStringList backups;
    std::function<void()> onRepaint;

    SysOpeRec& dailySettings() override { return settings; }
    QString dailyCaption() const override { return caption; }
    void setDailyCaption(const QString& c) override { caption = c; }
    void setDailyEnabled(bool on) override { enabled = on; }
    void todayClosingChanged(bool closed) override { todayChanges << closed; }
    void setDailyTimerEnabled(bool on) override
    {
        timer = on;
        if (!on)
            ++timerOffs;
    }
    bool dayFollow() const override { return follow; }
    void setDayFollow(bool on) override { follow = on; }
    int setMaxDay() override
    {
        ++maxDays;
        followDuring << follow;
        return -1;
    }
    void redrawAfterClosing() override { ++redraws; }
    void repaintWindow() override
    {
        ++repaints;
        if (onRepaint) {
            auto f = std::move(onRepaint);
            f();
        }
    }
    void tickEnded() override { ++tickEnds; }
    int startBackup(const QString& logName) override
    {
        backups << logName;
        return -1;
    }
};

QString ymd(const QDate& d)
{
    return Clinic::ymd(d);
}

QVariant scalar(const QString& sql, const QVariantList& params = {})
{
    return gadoCn->scalar(sql, params);
}

int count(const QString& sql, const QVariantList& params = {})
{
    return scalar(sql, params).toInt();
}

QString text(const QVariant& v)
{
    return v.isNull() ? QStringLiteral("<null>") : v.toString();
}

QStringList rows(const QString& sql, const QVariantList& params = {})
{
    QStringList out;
    QSqlQuery q = gadoCn->query(sql, params);
    while (q.next()) {
        QStringList values;
        for (int i = 0; i < q.record().count(); ++i)
            values << text(q.value(i));
        out << values.join(QLatin1Char('|'));
    }
    return out;
}

QStringList history()
{
    return rows(QStringLiteral("SELECT ptid, rsvdate, rsvcare, rsvkbn, Result FROM PT_RSV_HST ORDER BY ptid, rsvdate"));
}

QString lastdate(const QString& ptid)
{
    return text(scalar(QStringLiteral("SELECT lastdate FROM PATIENT WHERE ptid = ?"), {ptid}));
}

QString setting(const QString& column)
{
    return text(scalar(QStringLiteral("SELECT ") + column + QStringLiteral(" FROM SYS_OPE")));
}

QString lastFrameDay()
{
    return text(scalar(QStringLiteral("SELECT MAX(tymd) FROM RESERV")));
}

// Every row a closing may touch, so that a failed one can be shown to have
// changed nothing. Error log rows stamped before `before` only: a failure adds
// its own.
QStringList everything(const QDateTime& before)
{
    QStringList out;
    out << rows(QStringLiteral("SELECT drid, tymd, stime, etime, ttno, ptid, startf, status FROM RESERV "
                               "ORDER BY drid, tymd, stime, ttno"));
    out << rows(QStringLiteral("SELECT drid, tymd, closef FROM DR_SCH ORDER BY drid, tymd"));
    out << history();
    out << rows(QStringLiteral("SELECT ptid, lastdate FROM PATIENT ORDER BY ptid"));
    out << rows(QStringLiteral("SELECT lastday, Lastym, Lastcimkymd FROM SYS_OPE"));
    out << rows(QStringLiteral("SELECT ymd, memo FROM MEMO ORDER BY ymd"));
    out << rows(QStringLiteral("SELECT hdate, fname FROM ERR_LOG_GUI WHERE hdate < ? ORDER BY hdate"),
                {before.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))});
    return out;
}

// Books frames consecutive frames of place 1 of a doctor from stime: the first
// frame has startf 0, the following ones 1.
void book(int drid, const QDate& day, const QString& stime, int frames, const QString& ptid, int status,
          const QVariant& care = QVariant(QMetaType::fromType<QString>()))
{
    static int rsvid = 0;
    ++rsvid;
    QStringList starts;
    {
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT stime FROM RESERV WHERE drid = ? AND tymd = ? AND ttno = 1 "
                                                   "AND stime >= ? ORDER BY stime"),
                                    {drid, ymd(day), stime});
        while (q.next() && starts.size() < frames)
            starts << q.value(0).toString();
    }
    QCOMPARE(starts.size(), frames);
    QCOMPARE(starts.first(), stime);
    for (int i = 0; i < starts.size(); ++i)
        gadoCn->execute(QStringLiteral("UPDATE RESERV SET ptid = ?, status = ?, startf = ?, nextcare = ?, rsvid = ? "
                                       "WHERE drid = ? AND tymd = ? AND stime = ? AND ttno = 1"),
                        {ptid, status, i == 0 ? 0 : 1, care, rsvid, drid, ymd(day), starts.at(i)});
}

QStringList texts(const msgbox::Script& script)
{
    QStringList out;
    for (const msgbox::Shown& s : script.shown())
        out << s.text;
    return out;
}

// The catalogue text of a message as shown, with its parameters.
QString message(int msgNo, const QStringList& params = {})
{
    QString t = scalar(QStringLiteral("SELECT msgstr FROM ERR_MSG WHERE msgid = ?"), {msgNo}).toString();
    t.replace(QStringLiteral("\\n"), QStringLiteral("\r"));
    for (const QString& p : params)
        t.replace(t.indexOf(QStringLiteral("%s")), 2, p);
    return t;
}

const QString kP1 = QStringLiteral("00000001");
const QString kP2 = QStringLiteral("00000002");
const QString kP3 = QStringLiteral("00000003");
const QString kP4 = QStringLiteral("00000004");

// Friday 15 March 2024: two doctors (2 places and 1), 30-minute frames Monday
// to Saturday 09:00-12:00 and 14:00-16:00, Sundays closed, a 7-day horizon,
// frames generated from Monday 11 March (to Monday 18 March).
const QDate kMon(2024, 3, 11);
const QDate kTue(2024, 3, 12);
const QDate kWed(2024, 3, 13);
const QDate kThu(2024, 3, 14);
const QDate kFri(2024, 3, 15);

Clinic clinic()
{
    Clinic c;
    c.frameCode(2)
        .horizon(7)
        .doctor(1, 2)
        .doctor(2, 1)
        .weekdays(QStringLiteral("09:00"), QStringLiteral("12:00"), QStringLiteral("14:00"), QStringLiteral("16:00"))
        .set(QStringLiteral("Lastym"), QStringLiteral("2024/03"))
        .patient(kP1)
        .patient(kP2)
        .patient(kP3)
        .patient(kP4);
    return c;
}

void setClock(const QDate& day, const QTime& time = QTime(18, 0))
{
    Clock::set(QDateTime(day, time));
}

// ---------------------------------------------------------------------------
// A second desk: this test program started again with kDeskVariable set to
// "window,rsvid,yyyy/mm/dd". It connects to the data source of the
// environment, checks in that booking (of doctor 1, place 1) with the toggle of
// the window ("main" or "book") and prints the toggle's result; with the window
// "close" it closes that day instead and prints the closing's result.
const char* const kDeskVariable = "KORVO_TEST_DESK";

int runOtherDesk()
{
    const QStringList args = qEnvironmentVariable(kDeskVariable).split(QLatin1Char(','));
    if (args.size() != 3 || GfncDbConnect(QStringLiteral("DSN=KORVO;")) != -1)
        return 2;
    if (args.at(0) == QLatin1String("close")) {
        // A closing of that day at this desk (its boxes go unanswered).
        FakeHost host;
        DailyClosing closing(host, DailyClosingProfile::mainWindow());
        printf("%d\n", closing.fncDaily(QDate::fromString(args.at(2), QStringLiteral("yyyy/MM/dd"))));
        fflush(stdout);
        return 0;
    }
    // Waits as long as the other desk holds what it needs.
    gadoCn->execute(QStringLiteral("SET lock_timeout = 0"));
    const int rsvid = args.at(1).toInt();
    int result = 0;
    if (args.at(0) == QLatin1String("book")) {
        result = RsvBooking::toggleCheckIn(1, args.at(2), rsvid, kRsvCheckedIn, RsvShown{});
    } else {
        // The main window checks in the frames its grid shows.
        QList<RsvFrameKey> frames;
        QString ptid;
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT stime, ttno, etime, ptid FROM RESERV WHERE rsvid = ? "
                                                   "AND tymd = ? ORDER BY stime"),
                                    {rsvid, args.at(2)});
        while (q.next()) {
            frames.append({q.value(0).toString(), q.value(1).toInt(), q.value(2).toString()});
            ptid = q.value(3).toString();
        }
        RsvCheckInCaller mainWindow;
        mainWindow.shownStatus = kRsvBooked;
        mainWindow.code = QStringLiteral("2296");
        mainWindow.name = QStringLiteral("frmMain.fncCmdRaiin");
        result = RsvBooking::toggleCheckIn(1, args.at(2), ptid, rsvid, frames, kRsvCheckedIn, RsvShown{}, mainWindow);
    }
    printf("%d\n", result);
    fflush(stdout);
    return 0;
}

// A pg_locks condition: a lock on this database's table. pg_locks shows the
// whole server, where other test programs wait for locks of their own.
QString thisDatabaseTable(const QString& table)
{
    return QStringLiteral("relation = '%1'::regclass AND database = "
                          "(SELECT oid FROM pg_database WHERE datname = current_database())").arg(table);
}

// Whether a backend is waiting for a lock (condition on pg_locks: this
// database's table, or the connection waited for), asked until it is or a
// minute has passed.
bool someoneWaits(db::Connection& cn, const QString& condition)
{
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        if (cn.scalar(QStringLiteral("SELECT COUNT(*) FROM pg_locks WHERE NOT granted AND ") + condition).toInt() > 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// The check-in desk of a two-desk test and the conductor that makes its steps
// and the main connection's closing overlap in a chosen order, on a thread of
// their own. A third connection holds a lock that stops the first of the two
// inside its transaction until the second one waits for it.
class OverlappingCheckIn {
public:
    OverlappingCheckIn(db::DataSource source, const QString& window, int rsvid, const QDate& day, bool checkInFirst)
        : m_program(QCoreApplication::applicationFilePath())
    {
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QString::fromLatin1(kDeskVariable),
                             window + QLatin1Char(',') + QString::number(rsvid) + QLatin1Char(',') + Clinic::ymd(day));
        m_thread = std::thread([this, source, rsvid, checkInFirst] { conduct(source, rsvid, checkInFirst); });
    }
    ~OverlappingCheckIn()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

    // Returns once the closing may start: true when the check-in holds its
    // place as the order asks.
    bool closingMayStart() { return m_mayStart.get_future().get(); }

    // Waits for the desk; its toggle's result, or the step that went wrong.
    QString result()
    {
        m_thread.join();
        return m_result;
    }

private:
    void conduct(const db::DataSource& source, int rsvid, bool checkInFirst)
    {
        bool signalled = false;
        auto signal = [&](bool ok) {
            if (!signalled)
                m_mayStart.set_value(ok);
            signalled = true;
        };
        QProcess desk;
        desk.setProcessEnvironment(m_environment);
        try {
            db::Connection blocker;
            blocker.open(source);
            blocker.begin();
            if (checkInFirst) {
                // The check-in stops at its update, holding its share lock.
                blocker.execute(QStringLiteral("SELECT ptid FROM RESERV WHERE rsvid = ? FOR UPDATE"), {rsvid});
                desk.start(m_program, {});
                if (!someoneWaits(blocker, QStringLiteral("pg_backend_pid() = ANY(pg_blocking_pids(pid))")))
                    throw std::runtime_error("the check-in did not reach its update");
                signal(true);
            } else {
                // The closing stops at the frame extension, holding the settings.
                blocker.execute(QStringLiteral("LOCK TABLE DR_SCH IN SHARE MODE"));
                signal(true);
                if (!someoneWaits(blocker, thisDatabaseTable(QStringLiteral("dr_sch"))))
                    throw std::runtime_error("the closing did not reach the frame extension");
                desk.start(m_program, {});
            }
            // The second one waits on the settings row; then the first goes on.
            if (!someoneWaits(blocker, thisDatabaseTable(QStringLiteral("sys_ope"))))
                throw std::runtime_error("nobody waited for the settings row");
            blocker.rollback();
            if (!desk.waitForFinished(120000))
                throw std::runtime_error("the check-in desk did not end");
            m_result = QString::fromLatin1(desk.readAllStandardOutput()).trimmed();
        } catch (const std::exception& e) {
            m_result = QString::fromUtf8(e.what());
            signal(false);
            desk.kill();
            desk.waitForFinished();
        }
    }

    QString m_program;
    QProcessEnvironment m_environment;
    std::promise<bool> m_mayStart;
    QString m_result;
    std::thread m_thread;
};

} // namespace

class TestDailyClosing : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void manualClosingWritesHistoryAndLastVisits_data();
    void manualClosingWritesHistoryAndLastVisits();
    void manualClosingTakesInEarlierDays();
    void closingShowsItsProgress();
    void manualClosingDoesNothing_data();
    void manualClosingDoesNothing();
    void monthlyPurge_data();
    void monthlyPurge();
    void missingMonthlyMessageIsLoggedAndClosingGoesOn();
    void timerClosesTheBacklogInOneTick();
    void timerWalksTheDaysByTheCalendar();
    void backlogIsBackedUpOnceWhileTheWindowAnswers();
    void noClosingUnderAManualBackup();
    void purgeNoticeOnlyForAClosingThatCanRun();
    void purgeNoticeNotAskedForADayClosedAtAnotherDesk_data();
    void purgeNoticeNotAskedForADayClosedAtAnotherDesk();
    void timerReportsBadLastdayOnce();
    void timerReportsFailedDayOnce();
    void settingsSavedFromTheBookRetryTheFailedDay();
    void busyDatabaseIsReportedAndRetried();
    void checkInWhileClosingRuns_data();
    void checkInWhileClosingRuns();
    void forcedFailureChangesNothing_data();
    void forcedFailureChangesNothing();
    void noClosingStartsWhileOneRuns();
    void undoTakesBackToday_data();
    void undoTakesBackToday();
    void undoFindsNearestEarlierDay_data();
    void undoFindsNearestEarlierDay();
    void undoReadsADayNotZeroPadded();
    void undoDeclinedChangesNothing();
    void undoAnsweredAfterTheNextDayClosedUndoesNothing();
    void buttonFollowsShownDayAndLastday_data();
    void buttonFollowsShownDayAndLastday();
    void largeClinicClosesQuickly();
    void timerAnnouncesOnlyDaysStillToClose();
    void noPurgeNoticeForANullPlaceCount();
    void lostCommitIsTriedAgain();
    void outsideBookingsReachTheHistory_data();
    void outsideVisitsSeenBeforeTheClosing();
    void undoAfterMidnightNamesTheDay();
    void outsideBookingsReachTheHistory();
    void closingBesideDaysNotZeroPadded();
    void emptyLastdayCopiesNoVisitTwice();
    void numberWithAByteOrderMarkClosedOnce_data();
    void numberWithAByteOrderMarkClosedOnce();
    void guardReadsTheVisitsTheClosingCopies_data();
    void guardReadsTheVisitsTheClosingCopies();
    void checkedInRightAfterACancelledBooking_data();
    void checkedInRightAfterACancelledBooking();
    void bookingsReadFromTheirFrames_data();
    void bookingsReadFromTheirFrames();
    void eachDayOfTheRangeReadAsStored();
    void visitOfClosedDayReadsTheStoredLastVisit_data();
    void visitOfClosedDayReadsTheStoredLastVisit();
    void visitOfClosedDayOnlyOfAPatient_data();
    void visitOfClosedDayOnlyOfAPatient();

private:
    void connect();
};

void TestDailyClosing::init()
{
    DailyClosing::forgetFailures();
    msgbox::unattended().clear();
}

void TestDailyClosing::cleanup()
{
    childWindows() = defaultChildWindows();
    Clock::set({});
    gadoCn.reset();
}

void TestDailyClosing::connect()
{
    QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
}

// ---------------------------------------------------------------------------

void TestDailyClosing::manualClosingWritesHistoryAndLastVisits_data()
{
    QTest::addColumn<int>("autobkupf");
    QTest::addColumn<bool>("mainWindow");
    QTest::newRow("main window, no backup") << 0 << true;
    QTest::newRow("main window, backup") << 1 << true;
    QTest::newRow("reservation book, backup") << 1 << false;
}

void TestDailyClosing::manualClosingWritesHistoryAndLastVisits()
{
    QFETCH(int, autobkupf);
    QFETCH(bool, mainWindow);
    KORVO_FRESH_DB(tdb);
    connect();
    clinic().lastDay(kThu).set(QStringLiteral("autobkupf"), autobkupf).build();
    QCOMPARE(Clinic::generateFrames(kMon), -1);
    // Friday: a checked-in booking of 2 frames with its care, a cancelled one,
    // one still booked, one of a patient not registered yet and pseudo rows.
    book(1, kFri, QStringLiteral("09:30"), 2, kP1, 1, QStringLiteral("定期検診"));
    book(2, kFri, QStringLiteral("10:00"), 1, kP2, 2);
    book(1, kFri, QStringLiteral("14:00"), 1, kP3, 0);
    book(2, kFri, QStringLiteral("14:00"), 1, QStringLiteral("XXXXXXXX"), 1);
    book(2, kFri, QStringLiteral("15:00"), 1, QStringLiteral("ATCALL"), 1);
    book(2, kFri, QStringLiteral("15:30"), 1, QStringLiteral("CANCELL"), 2);
    book(1, kFri, QStringLiteral("15:30"), 1, QStringLiteral("RECALL "), 1);  // a mark with a blank after it
    // Thursday is closed already: its booking is not copied again.
    book(1, kThu, QStringLiteral("09:00"), 1, kP4, 1);
    setClock(kFri);

    FakeHost host;
    DailyClosing closing(host, mainWindow ? DailyClosingProfile::mainWindow() : DailyClosingProfile::reservationBook());
    msgbox::Script script({msgbox::Yes});
    QCOMPARE(closing.fncCmdDaily(), -1);

    QCOMPARE(history(), QStringList({kP1 + "|2024/03/15 09:30|定期検診|0|1", kP2 + "|2024/03/15 10:00|<null>|0|2"}));
    QCOMPARE(lastdate(kP1), QStringLiteral("2024/03/15"));
    QCOMPARE(lastdate(kP2), QStringLiteral("<null>"));
    QCOMPARE(lastdate(kP3), QStringLiteral("<null>"));
    QCOMPARE(lastdate(kP4), QStringLiteral("<null>"));
    QCOMPARE(setting("lastday"), QStringLiteral("2024/03/15"));
    QCOMPARE(lastFrameDay(), ymd(kFri.addDays(7)));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH WHERE tymd = ?"), {ymd(kFri.addDays(7))}), 2);

    QCOMPARE(texts(script), QStringList({message(18), message(43)}));
    QCOMPARE(host.caption, kCaptionDailyCancel);
    QVERIFY(host.enabled);
    QCOMPARE(host.todayChanges, QList<bool>{true});
    QCOMPARE(host.maxDays, 1);
    QCOMPARE(host.redraws, 1);
    QCOMPARE(host.followDuring, QList<bool>{false});
    QVERIFY(host.follow);
    QCOMPARE(host.timerOffs, mainWindow ? 1 : 0);
    QVERIFY(host.timer);
    QCOMPARE(host.settings.lastday, QStringLiteral("2024/03/15"));
    const QString logName = (mainWindow ? QStringLiteral("frmMain") : QStringLiteral("frmRsvRcpt"))
                            + QStringLiteral(".fncDbBackup");
    QCOMPARE(host.backups, autobkupf == 1 ? QStringList{logName} : QStringList());
}

// A closing that makes the frames of a horizon raised to 90 days shows how far
// it has come while it runs: a modal window, painted at each step, its bar up
// to the end; gone before its question is answered and before it says it is
// done.
void TestDailyClosing::closingShowsItsProgress()
{
    KORVO_FRESH_DB(tdb);
    connect();
    clinic().lastDay(kThu).build();
    QCOMPARE(Clinic::generateFrames(kMon), -1);
    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET maxrsv = ?"), {90});
    book(1, kFri, QStringLiteral("09:30"), 1, kP1, 1);
    setClock(kFri);

    FakeHost host;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    testsupport::ProgressWatch watch;
    msgbox::Script script({msgbox::Yes});
    script.onShown([&](const msgbox::Shown&) { watch.boxShown(); });
    QCOMPARE(closing.fncCmdDaily(), -1);
    const QString wrong = watch.problems();
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    QCOMPARE(texts(script), QStringList({message(18), message(43)}));
    QCOMPARE(lastFrameDay(), ymd(kFri.addDays(90)));
}

void TestDailyClosing::manualClosingTakesInEarlierDays()
{
    // Unclosed Wednesday and Thursday are taken in by the closing of Friday;
    // each patient gets the day of his latest visit in them.
    KORVO_FRESH_DB(tdb);
    connect();
    clinic().lastDay(kTue).build();
    QCOMPARE(Clinic::generateFrames(kMon), -1);
    book(1, kTue, QStringLiteral("09:00"), 1, kP4, 1);  // closed already
    book(1, kWed, QStringLiteral("09:00"), 1, kP1, 1);
    book(1, kThu, QStringLiteral("11:00"), 1, kP1, 1);
    book(2, kThu, QStringLiteral("09:00"), 1, kP2, 1);
    book(2, kThu, QStringLiteral("10:00"), 1, kP3, 2);
    book(1, kFri, QStringLiteral("09:00"), 1, kP3, 1);
    book(1, kFri.addDays(1), QStringLiteral("09:00"), 1, kP2, 1);  // tomorrow: not yet
    setClock(kFri);

    FakeHost host;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    msgbox::Script script({msgbox::Yes});
    QCOMPARE(closing.fncCmdDaily(), -1);

    QCOMPARE(history(), QStringList({kP1 + "|2024/03/13 09:00|<null>|0|1", kP1 + "|2024/03/14 11:00|<null>|0|1",
                                     kP2 + "|2024/03/14 09:00|<null>|0|1", kP3 + "|2024/03/14 10:00|<null>|0|2",
                                     kP3 + "|2024/03/15 09:00|<null>|0|1"}));
    QCOMPARE(lastdate(kP1), QStringLiteral("2024/03/14"));
    QCOMPARE(lastdate(kP2), QStringLiteral("2024/03/14"));
    QCOMPARE(lastdate(kP3), QStringLiteral("2024/03/15"));
    QCOMPARE(lastdate(kP4), QStringLiteral("<null>"));
    QCOMPARE(setting("lastday"), QStringLiteral("2024/03/15"));
}

void TestDailyClosing::manualClosingDoesNothing_data()
{
    QTest::addColumn<QVariant>("lastday");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QList<int>>("shown");
    QTest::addColumn<QString>("closedNote"); // the last closed day named by the box saying today is closed already, "" for none
    QTest::addColumn<QString>("captionAfter");
    QTest::newRow("message 18 answered No") << QVariant(ymd(kThu)) << kCaptionDaily << QList<int>{msgbox::No}
                                            << QList<int>{18} << QString() << kCaptionDaily;
    // The button still offered the closing: the press says the day is closed
    // and the button turns to the undo.
    QTest::newRow("today closed at another desk")
        << QVariant(ymd(kFri)) << kCaptionDaily << QList<int>{} << QList<int>{}
        << ymd(kFri)
        << kCaptionDailyCancel;
    QTest::newRow("lastday later than today")
        << QVariant(ymd(kFri.addDays(2))) << kCaptionDaily << QList<int>{} << QList<int>{}
        << ymd(kFri.addDays(2))
        << kCaptionDaily;
    QTest::newRow("other caption") << QVariant(ymd(kThu)) << QStringLiteral("閉じる") << QList<int>{}
                                   << QList<int>{} << QString() << QStringLiteral("閉じる");
}

void TestDailyClosing::manualClosingDoesNothing()
{
    QFETCH(QVariant, lastday);
    QFETCH(QString, caption);
    QFETCH(QList<int>, answers);
    QFETCH(QList<int>, shown);
    QFETCH(QString, closedNote);
    QFETCH(QString, captionAfter);
    KORVO_FRESH_DB(tdb);
    connect();
    clinic().set(QStringLiteral("lastday"), lastday).build();
    QCOMPARE(Clinic::generateFrames(kMon), -1);
    book(1, kFri, QStringLiteral("09:00"), 1, kP1, 1);
    setClock(kFri);
    const QStringList before = everything(Clock::now());

    FakeHost host;
    host.caption = caption;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    msgbox::Script script(answers);
    QCOMPARE(closing.fncCmdDaily(), -1);

    QList<int> expected;
    for (int m : shown)
        expected << m;
    QStringList expectedTexts;
    for (int m : expected)
        expectedTexts << message(m);
    if (!closedNote.isEmpty())
        expectedTexts << message(4911, {closedNote});   // the catalogue row, with the last closed day
    QCOMPARE(texts(script), expectedTexts);
    QCOMPARE(everything(Clock::now()), before);
    QCOMPARE(host.caption, captionAfter);
    QVERIFY(host.timer);
    QVERIFY(host.backups.isEmpty());
}

// ---------------------------------------------------------------------------

void TestDailyClosing::monthlyPurge_data()
{
    QTest::addColumn<QVariant>("lastym");
    QTest::addColumn<bool>("purges");
    QTest::newRow("first closing in March") << QVariant(QStringLiteral("2024/02")) << true;
    QTest::newRow("after a gap of months") << QVariant(QStringLiteral("2023/10")) << true;
    QTest::newRow("never purged") << QVariant() << true;
    QTest::newRow("March purged already") << QVariant(QStringLiteral("2024/03")) << false;
}

void TestDailyClosing::monthlyPurge()
{
    QFETCH(QVariant, lastym);
    QFETCH(bool, purges);
    KORVO_FRESH_DB(tdb);
    connect();
    const QDate first(2024, 3, 1);
    clinic().lastDay(QDate(2024, 2, 29)).set(QStringLiteral("Lastym"), lastym).build();
    QCOMPARE(Clinic::generateFrames(first), -1);
    // Rows on both sides of the cut-off, 31 January.
    db::Connection& cn = *gadoCn;
    for (const QString& day : {QStringLiteral("2024/01/31"), QStringLiteral("2024/02/01")}) {
        cn.execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno, ptid, status, startf) "
                                  "VALUES (1, ?, '09:00', '09:30', 1, ?, 1, 0)"),
                   {day, kP4});
        cn.execute(QStringLiteral("INSERT INTO DR_SCH (drid, tymd, closef, status, rsvmax) VALUES (1, ?, 0, 0, 2)"), {day});
        cn.execute(QStringLiteral("INSERT INTO MEMO (ymd, memo) VALUES (?, ?)"), {day, QStringLiteral("メモ")});
    }
    // The cut day as the outside system may spell it: a blank after it (on
    // PostgreSQL, whose VARCHAR(10) drops it, the day before), no zero padding.
    const QString blankDay = cn.engine() == db::Engine::SQLite ? QStringLiteral("2024/01/31 ")
                                                                : QStringLiteral("2024/01/30 ");
    for (const QString& day : {blankDay, QStringLiteral("2024/1/31 ")}) {
        cn.execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno, ptid, status, startf) "
                                  "VALUES (1, ?, '10:00', '10:30', 1, ?, 1, 0)"),
                   {day, kP4});
        cn.execute(QStringLiteral("INSERT INTO DR_SCH (drid, tymd, closef, status, rsvmax) VALUES (1, ?, 0, 0, 2)"), {day});
        cn.execute(QStringLiteral("INSERT INTO MEMO (ymd, memo) VALUES (?, ?)"), {day, QStringLiteral("メモ")});
    }
    // A stamp of another program: its day and time apart by a tab.
    const QString tabStamp = QStringLiteral("2024/1/31\t23:00:00");
    for (const QString& stamp : {QStringLiteral("2024/01/31 23:59:59"), QStringLiteral("2024/02/01 00:00:00"), tabStamp})
        cn.execute(QStringLiteral("INSERT INTO ERR_LOG_GUI (hdate, fname, errstr) VALUES (?, 'x', 'y')"), {stamp});
    cn.execute(QStringLiteral("INSERT INTO PT_RSV_HST (ptid, rsvdate, rsvkbn, Result) VALUES (?, '2023/12/01 09:00', 0, 1)"),
               {kP4});
    book(1, first, QStringLiteral("09:00"), 1, kP1, 1);
    setClock(first);

    FakeHost host;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    msgbox::Script script({msgbox::Yes, msgbox::OK});
    QCOMPARE(closing.fncCmdDaily(), -1);

    QStringList shown{message(18)};
    if (purges)
        shown << message(20);
    shown << message(43);
    QCOMPARE(texts(script), shown);
    const QString kept = purges ? QStringLiteral("2024/02/01") : GfncNormalDate(blankDay);
    QCOMPARE(GfncNormalDate(text(scalar(QStringLiteral("SELECT MIN(tymd) FROM RESERV")))), kept);
    QCOMPARE(GfncNormalDate(text(scalar(QStringLiteral("SELECT MIN(tymd) FROM DR_SCH")))), kept);
    QCOMPARE(GfncNormalDate(text(scalar(QStringLiteral("SELECT MIN(ymd) FROM MEMO")))), kept);
    QCOMPARE(text(scalar(QStringLiteral("SELECT MIN(hdate) FROM ERR_LOG_GUI"))),
             purges ? QStringLiteral("2024/02/01 00:00:00") : QStringLiteral("2024/01/31 23:59:59"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI WHERE hdate = ?"), {tabStamp}), purges ? 0 : 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd = '2024/02/01'")), 1);
    for (const char* table : {"RESERV", "DR_SCH"})
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE RTRIM(tymd) IN (?, ?)").arg(QLatin1String(table)),
                       {blankDay.trimmed(), QStringLiteral("2024/1/31")}) > 0,
                 !purges);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MEMO WHERE RTRIM(ymd) IN (?, ?)"),
                   {blankDay.trimmed(), QStringLiteral("2024/1/31")}) > 0,
             !purges);
    QCOMPARE(history(), QStringList({kP1 + "|2024/03/01 09:00|<null>|0|1", kP4 + "|2023/12/01 09:00|<null>|0|1"}));
    QCOMPARE(setting("Lastym"), purges ? QStringLiteral("2024/03") : text(lastym));
    QCOMPARE(setting("lastday"), QStringLiteral("2024/03/01"));

    // The next closing in March purges nothing.
    setClock(first.addDays(1));
    script.clear();
    host.caption = kCaptionDaily;
    script.queue(msgbox::Yes);
    QCOMPARE(closing.fncCmdDaily(), -1);
    QCOMPARE(texts(script), QStringList({message(18), message(43)}));
    QCOMPARE(GfncNormalDate(text(scalar(QStringLiteral("SELECT MIN(tymd) FROM RESERV")))), kept);
}

void TestDailyClosing::missingMonthlyMessageIsLoggedAndClosingGoesOn()
{
    KORVO_FRESH_DB(tdb);
    connect();
    const QDate first(2024, 3, 1);
    clinic().lastDay(QDate(2024, 2, 29)).set(QStringLiteral("Lastym"), QStringLiteral("2024/02")).build();
    QCOMPARE(Clinic::generateFrames(first), -1);
    gadoCn->execute(QStringLiteral("INSERT INTO MEMO (ymd, memo) VALUES ('2024/01/31', 'x')"));
    gadoCn->execute(QStringLiteral("DELETE FROM ERR_MSG WHERE msgid = 20"));
    setClock(first);

    FakeHost host;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    msgbox::Script script;
    QCOMPARE(closing.fncDaily(first), -1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI WHERE fname = 'GfncDlg' AND errstr LIKE '%20%'")), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM MEMO")), 0);
    QCOMPARE(setting("Lastym"), QStringLiteral("2024/03"));
    QCOMPARE(setting("lastday"), QStringLiteral("2024/03/01"));
    QCOMPARE(texts(script).last(), message(43));
}

// ---------------------------------------------------------------------------

void TestDailyClosing::timerClosesTheBacklogInOneTick()
{
    KORVO_FRESH_DB(tdb);
    connect();
    clinic().lastDay(QDate(2024, 3, 10)).set(QStringLiteral("autobkupf"), 1).build();
    QCOMPARE(Clinic::generateFrames(kMon), -1);
    gadoCn->execute(QStringLiteral("DELETE FROM RESERV WHERE tymd = ?"), {ymd(kTue)});  // no frames on Tuesday
    book(1, kMon, QStringLiteral("09:00"), 1, kP1, 1);
    book(1, kWed, QStringLiteral("09:00"), 1, kP2, 1);
    book(1, kFri, QStringLiteral("09:00"), 1, kP3, 1);  // today
    setClock(kFri, QTime(0, 0, 10));

    FakeHost host;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    msgbox::Script script;

    // One tick closes Monday, Wednesday and Thursday in date order, each
    // announced and closed, Tuesday without frames skipped; one backup after
    // the last.
    closing.tmrDaily_Timer();
    QCOMPARE(texts(script), QStringList({message(76, {ymd(kMon)}), message(43), message(76, {ymd(kWed)}), message(43),
                                         message(76, {ymd(kThu)}), message(43)}));
    QCOMPARE(setting("lastday"), ymd(kThu));
    QCOMPARE(lastFrameDay(), ymd(kThu.addDays(7)));
    QCOMPARE(history().size(), 2);
    QCOMPARE(lastdate(kP1), ymd(kMon));
    QCOMPARE(lastdate(kP2), ymd(kWed));
    QCOMPARE(host.maxDays, 3);
    QCOMPARE(host.backups, QStringList{QStringLiteral("frmMain.fncDbBackup")});
    QCOMPARE(host.tickEnds, 1);

    // Nothing is due any more: today is never closed by the timer, and no
    // backup is made without a closing.
    script.clear();
    closing.tmrDaily_Timer();
    QVERIFY(script.shown().isEmpty());
    QCOMPARE(setting("lastday"), ymd(kThu));
    QCOMPARE(host.tickEnds, 2);
    QCOMPARE(host.backups.size(), 1);
    QCOMPARE(host.caption, kCaptionDaily);
    QVERIFY(host.todayChanges.isEmpty());
    QCOMPARE(lastdate(kP3), QStringLiteral("<null>"));
}

// The last closed day has a frame stored "2024/03/11 " (sorting after
// "2024/03/11") and the next day's frames are all spelt "2024/3/12": the tick
// announces and closes Tuesday and Wednesday once each, in date order, never
// the closed Monday again, and ends.
void TestDailyClosing::timerWalksTheDaysByTheCalendar()
{
    KORVO_FRESH_DB(tdb);
    connect();
    clinic().lastDay(kMon).build();
    QCOMPARE(Clinic::generateFrames(kMon), -1);
    book(1, kMon, QStringLiteral("09:00"), 1, kP1, 1);
    book(1, kTue, QStringLiteral("10:00"), 1, kP2, 1);
    book(1, kWed, QStringLiteral("11:00"), 1, kP3, 1);
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET tymd = ? WHERE tymd = ? AND ptid = ?"),
                    {ymd(kMon) + QStringLiteral(" "), ymd(kMon), kP1});
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET tymd = ? WHERE tymd = ?"), {QStringLiteral("2024/3/12"), ymd(kTue)});
    setClock(kThu, QTime(0, 0, 10));

    FakeHost host;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    msgbox::Script script;
    closing.tmrDaily_Timer();
    QCOMPARE(texts(script), QStringList({message(76, {ymd(kTue)}), message(43), message(76, {ymd(kWed)}), message(43)}));
    QCOMPARE(setting("lastday"), ymd(kWed));
    QCOMPARE(history(), QStringList({kP2 + "|2024/03/12 10:00|<null>|0|1", kP3 + "|2024/03/13 11:00|<null>|0|1"}));
    QCOMPARE(host.tickEnds, 1);

    script.clear();
    closing.tmrDaily_Timer();
    QVERIFY(script.shown().isEmpty());
    QCOMPARE(setting("lastday"), ymd(kWed));
    QCOMPARE(host.tickEnds, 2);
}

void TestDailyClosing::backlogIsBackedUpOnceWhileTheWindowAnswers()
{
    // After a holiday three past days are due, with automatic backups on. The
    // main window's tick closes them and backs up once; the backup runs off
    // the window's thread behind a progress window, and the window's event
    // loop answers meanwhile: a timer of the window fires while the backup is
    // held until it has.
    KORVO_FRESH_DB(tdb);
    connect();
    QTemporaryDir folder;
    clinic()
        .lastDay(kMon)
        .set(QStringLiteral("autobkupf"), 1)
        .set(QStringLiteral("BkupDir"), folder.path())
        .build();
    QCOMPARE(Clinic::generateFrames(kMon), -1);
    book(1, kTue, QStringLiteral("09:00"), 1, kP1, 1);
    book(1, kThu, QStringLiteral("09:00"), 1, kP2, 2);
    setClock(kFri, QTime(0, 0, 10));

    frmMain main;
    main.Form_Load();
    main.show();
    std::atomic<int> fired{0};
    std::atomic<bool> progressShown{false};
    QTimer ticker(&main);
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, &main, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String("BackupProgress") && w->isVisible())
                progressShown = true;
        ++fired;
    });
    std::atomic<int> backups{0};
    std::atomic<int> firedWhileHeld{0};
    std::atomic<bool> offTheWindowsThread{false};
    QThread* const windowsThread = QThread::currentThread();
    GsubSetBackupGate([&] {
        ++backups;
        offTheWindowsThread = QThread::currentThread() != windowsThread;
        // The copy waits until the window's thread has answered its timer.
        const int before = fired;
        const QDeadlineTimer deadline(20000);
        while (fired < before + 3 && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        firedWhileHeld = fired - before;
    });
    const auto ungate = qScopeGuard([] { GsubSetBackupGate({}); });

    msgbox::Script script;
    ticker.start();
    main.tmrDaily_Timer();
    ticker.stop();

    QCOMPARE(texts(script), QStringList({message(76, {ymd(kTue)}), message(43), message(76, {ymd(kWed)}), message(43),
                                         message(76, {ymd(kThu)}), message(43)}));
    QCOMPARE(setting("lastday"), ymd(kThu));
    QCOMPARE(history(), QStringList({kP1 + "|2024/03/12 09:00|<null>|0|1", kP2 + "|2024/03/14 09:00|<null>|0|2"}));
    QCOMPARE(backups.load(), 1);
    QVERIFY(offTheWindowsThread);
    QVERIFY2(firedWhileHeld >= 3, qPrintable(QString::number(firedWhileHeld)));
    QVERIFY(progressShown);
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY(!(w->objectName() == QLatin1String("BackupProgress") && w->isVisible()));
    const QString file = QDir(folder.path()).filePath(QStringLiteral("Korvo.bak"));
    QString error;
    QVERIFY2(db::inspectBackup(testsupport::engine(), file, nullptr, &error), qPrintable(error));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")), 0);
    main.hide();
}

void TestDailyClosing::noClosingUnderAManualBackup()
{
    // A tick of the daily timer that arrives while the backup button's copy is
    // written closes nothing (the copy would miss it); the next tick does.
    KORVO_FRESH_DB(tdb);
    connect();
    QTemporaryDir folder;
    clinic().lastDay(kWed).set(QStringLiteral("BkupDir"), folder.path()).build();
    QCOMPARE(Clinic::generateFrames(kMon), -1);
    setClock(kFri);

    FakeHost host;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    std::atomic<bool> ticked{false};
    QTimer tick;
    tick.setSingleShot(true);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        closing.tmrDaily_Timer();
        ticked = true;
    });
    GsubSetBackupGate([&] {
        const QDeadlineTimer deadline(20000);
        while (!ticked && !deadline.hasExpired())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    const auto ungate = qScopeGuard([] { GsubSetBackupGate({}); });

    msgbox::Script script({msgbox::Yes});
    tick.start(0);
    QCOMPARE(GfncConfirmDbBackup(), -1);
    QVERIFY(ticked);
    QCOMPARE(setting("lastday"), ymd(kWed));
    QCOMPARE(script.shown().size(), 2);  // message 15 and the backup's success
    QVERIFY2(script.lastText().contains(QStringLiteral("Korvo.bak")), qPrintable(script.lastText()));

    script.clear();
    closing.tmrDaily_Timer();
    QCOMPARE(texts(script), QStringList({message(76, {ymd(kThu)}), message(43)}));
    QCOMPARE(setting("lastday"), ymd(kThu));
}

void TestDailyClosing::purgeNoticeOnlyForAClosingThatCanRun()
{
    // The first closing of March asks nothing about the purge when the frames
    // cannot be extended (a weekday without its weekly row): the failure is
    // reported before any transaction and nothing changes. When the notice
    // was shown and the closing fails after it, the closing says so.
    KORVO_FRESH_DB(tdb);
    connect();
    const QDate first(2024, 3, 1);
    clinic().lastDay(QDate(2024, 2, 29)).set(QStringLiteral("Lastym"), QStringLiteral("2024/02")).build();
    QCOMPARE(Clinic::generateFrames(QDate(2024, 2, 26)), -1);  // frames up to 4 March
    gadoCn->execute(QStringLiteral("INSERT INTO MEMO (ymd, memo) VALUES ('2024/01/31', 'x')"));
    gadoCn->execute(QStringLiteral("DELETE FROM WEEK WHERE day = 4"));
    setClock(first);
    const QStringList before = everything(Clock::now());

    FakeHost host;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    msgbox::Script script({msgbox::Yes});
    QCOMPARE(closing.fncCmdDaily(), 0);
    QStringList shown = texts(script);
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.first(), message(18));
    QVERIFY2(shown.last().contains(QStringLiteral("WEEK day=4")), qPrintable(shown.last()));
    QCOMPARE(everything(Clock::now()), before);

    // The automatic closing likewise: announced, not noticed.
    setClock(first.addDays(1), QTime(0, 0, 10));
    script.clear();
    closing.tmrDaily_Timer();
    shown = texts(script);
    QVERIFY2(!shown.contains(message(20)), qPrintable(shown.join(" / ")));
    QCOMPARE(shown.first(), message(76, {ymd(first)}));
    QCOMPARE(setting("lastday"), QStringLiteral("2024/02/29"));
}

void TestDailyClosing::purgeNoticeNotAskedForADayClosedAtAnotherDesk_data()
{
    QTest::addColumn<bool>("whileStarting");
    // Another desk (a process of its own) closed the day before this desk's
    // closing starts.
    QTest::newRow("closed before") << false;
    // Another desk's closing of the day is committing as this desk's closing
    // starts: its settings row is held and written, committed half a second
    // later (a connection of its own on a thread of its own).
    QTest::newRow("closing while this desk starts") << true;
}

void TestDailyClosing::purgeNoticeNotAskedForADayClosedAtAnotherDesk()
{
    // This desk still offers the closing of the first of March; another desk
    // closes it first, purge included. This desk's closing then asks nothing
    // and changes nothing: the button turns to the undo.
    QFETCH(bool, whileStarting);
    KORVO_FRESH_DB(tdb);
    connect();
    const QDate first(2024, 3, 1);
    clinic().lastDay(QDate(2024, 2, 29)).set(QStringLiteral("Lastym"), QStringLiteral("2024/02")).build();
    QCOMPARE(Clinic::generateFrames(first), -1);
    book(1, first, QStringLiteral("09:00"), 1, kP1, 1);
    setClock(first);

    FakeHost host;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    QCOMPARE(GfncGetSysOpe(host.settings, gadoCn), -1);  // what this desk saw

    std::thread otherDesk;
    const auto joinOther = qScopeGuard([&otherDesk] {
        if (otherDesk.joinable())
            otherDesk.join();
    });
    std::promise<QString> holding;
    if (!whileStarting) {
        QProcess desk;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kDeskVariable), QStringLiteral("close,0,") + ymd(first));
        desk.setProcessEnvironment(env);
        desk.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(desk.waitForFinished(120000));
        QCOMPARE(QString::fromLatin1(desk.readAllStandardOutput()).trimmed(), QStringLiteral("-1"));
    } else {
        // The other desk's closing at its end: the history row, the purge and
        // the settings row written, the commit to come.
        const db::DataSource source = tdb.source();
        otherDesk = std::thread([source, first, &holding] {
            bool held = false;
            try {
                db::Connection cn;
                cn.open(source);
                db::Transaction tx(cn);
                if (cn.engine() == db::Engine::PostgreSQL)
                    cn.execute(QStringLiteral("LOCK TABLE SYS_OPE IN EXCLUSIVE MODE"));
                cn.execute(QStringLiteral("INSERT INTO PT_RSV_HST (ptid, rsvdate, rsvkbn, Result) VALUES (?, ?, 0, 1)"),
                           {kP1, Clinic::ymd(first) + QStringLiteral(" 09:00")});
                cn.execute(QStringLiteral("DELETE FROM RESERV WHERE tymd <= '2024/01/31'"));
                cn.execute(QStringLiteral("UPDATE SYS_OPE SET lastday = ?, Lastym = ?"),
                           {Clinic::ymd(first), QStringLiteral("2024/03")});
                holding.set_value(QString());
                held = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                testsupport::commit(tx);
            } catch (const std::exception& e) {
                if (!held)
                    holding.set_value(QString::fromUtf8(e.what()));
            }
        });
        const QString error = holding.get_future().get();
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // This desk waits for it longer than the tests' short busy time-out.
        gadoCn->execute(gadoCn->engine() == db::Engine::SQLite ? QStringLiteral("PRAGMA busy_timeout = 10000")
                                                               : QStringLiteral("SET lock_timeout = 10000"));
    }

    msgbox::Script script;
    QCOMPARE(closing.fncDaily(first), -1);
    if (otherDesk.joinable())
        otherDesk.join();
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
    QCOMPARE(setting("lastday"), ymd(first));
    QCOMPARE(setting("Lastym"), QStringLiteral("2024/03"));
    QCOMPARE(history(), QStringList{kP1 + "|2024/03/01 09:00|<null>|0|1"});
    QCOMPARE(host.caption, kCaptionDailyCancel);
    QVERIFY(host.backups.isEmpty());
}

void TestDailyClosing::timerReportsBadLastdayOnce()
{
    KORVO_FRESH_DB(tdb);
    connect();
    clinic().build();  // lastday Null
    QCOMPARE(Clinic::generateFrames(kMon), -1);
    setClock(kFri);

    FakeHost host;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    msgbox::Script script;
    auto reports = [] {
        return count(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI WHERE fname = 'frmMain.tmrDaily_Timer' "
                                    "AND errstr LIKE '%lastday=%(2261)'"));
    };
    closing.tmrDaily_Timer();
    closing.tmrDaily_Timer();
    QCOMPARE(script.shown().size(), 1);
    QCOMPARE(reports(), 1);

    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET lastday = '2024/02/30'"));
    closing.tmrDaily_Timer();
    closing.tmrDaily_Timer();
    QCOMPARE(script.shown().size(), 2);
    QVERIFY(script.lastText().contains(QStringLiteral("lastday=2024/02/30")));
    QCOMPARE(reports(), 2);
    QCOMPARE(setting("lastday"), QStringLiteral("2024/02/30"));
    QCOMPARE(history().size(), 0);
}

void TestDailyClosing::timerReportsFailedDayOnce()
{
    KORVO_FRESH_DB(tdb);
    connect();
    clinic().lastDay(kWed).build();
    QCOMPARE(Clinic::generateFrames(kMon), -1);
    book(1, kThu, QStringLiteral("09:00"), 1, kP1, 1);
    // Wednesday lost its weekly row: extending the frames over Wednesday
    // 20 March cannot be done.
    gadoCn->execute(QStringLiteral("DELETE FROM WEEK WHERE day = 4"));
    setClock(kFri);
    const QStringList before = everything(Clock::now());

    FakeHost host;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    msgbox::Script script;
    closing.tmrDaily_Timer();
    QCOMPARE(script.shown().size(), 2);
    QCOMPARE(script.shown().first().text, message(76, {ymd(kThu)}));
    QVERIFY(script.lastText().contains(QStringLiteral("WEEK day=4")));
    QCOMPARE(everything(Clock::now()), before);

    // Further ticks neither announce nor report the same day again.
    for (int i = 0; i < 3; ++i)
        closing.tmrDaily_Timer();
    QCOMPARE(script.shown().size(), 2);
    QCOMPARE(host.tickEnds, 0);

    // Once the pattern is mended and the settings change, the day is closed.
    gadoCn->execute(QStringLiteral("INSERT INTO WEEK (day, CLOSEF, week1, week2, week3, week4, week5, start1, end1, "
                                   "start2, end2) VALUES (4, 0, 0, 0, 0, 0, 0, '09:00', '12:00', NULL, NULL)"));
    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET maxrsv = 8"));
    script.clear();
    closing.tmrDaily_Timer();
    QCOMPARE(texts(script), QStringList({message(76, {ymd(kThu)}), message(43)}));
    QCOMPARE(setting("lastday"), ymd(kThu));
    QCOMPARE(lastFrameDay(), ymd(kThu.addDays(8)));
    QCOMPARE(history(), QStringList{kP1 + "|2024/03/14 09:00|<null>|0|1"});
}

void TestDailyClosing::settingsSavedFromTheBookRetryTheFailedDay()
{
    // The reservation book's timer fails to close Thursday: Wednesday's
    // weekly start is no time, so the frames cannot reach Wednesday 20 March.
    // The receptionist mends Wednesday's hours in the settings window opened
    // from the book; the book's next tick closes Thursday.
    KORVO_FRESH_DB(tdb);
    connect();
    // The settings as the window saves them, so that only the weekly hours
    // change.
    clinic()
        .lastDay(kWed)
        .set(QStringLiteral("Dentkana"), QStringLiteral("ﾃｽﾄｼｶ"))
        .set(QStringLiteral("chairnum"), 1)
        .build();
    QCOMPARE(Clinic::generateFrames(kMon), -1);
    book(1, kThu, QStringLiteral("09:00"), 1, kP1, 1);
    gadoCn->execute(QStringLiteral("UPDATE WEEK SET start1 = '9時' WHERE day = 4"));
    setClock(kFri, QTime(9, 0));

    msgbox::Script script;
    frmMain main;
    frmRsvRcpt rsvBook(&main);
    rsvBook.Form_Load();
    rsvBook.tmrDaily_Timer();
    QCOMPARE(script.shown().first().text, message(76, {ymd(kThu)}));
    QVERIFY(script.lastText().contains(QStringLiteral("9時")));
    script.clear();
    rsvBook.tmrDaily_Timer();
    QVERIFY(script.shown().isEmpty());

    int saved = 0;
    childWindows().frmSystem = [&](frmMain&) {
        frmSystem settings;
        settings.Form_Load();
        const int wednesday = frmSystem::weekRowOfDay(4);
        settings.grdWeek->setText(frmSystem::kWeekColStart1, wednesday, QStringLiteral("09:00"));
        settings.grdWeek->setText(frmSystem::kWeekColEnd1, wednesday, QStringLiteral("12:00"));
        settings.cmdSave_Click();
        saved = count(QStringLiteral("SELECT COUNT(*) FROM WEEK WHERE day = 4 AND start1 = '09:00'"));
    };
    rsvBook.cmdSetBasic_Click();
    QCOMPARE(saved, 1);
    QCOMPARE(setting("lastday"), ymd(kWed));

    script.clear();
    rsvBook.tmrDaily_Timer();
    QCOMPARE(texts(script), QStringList({message(76, {ymd(kThu)}), message(43)}));
    QCOMPARE(setting("lastday"), ymd(kThu));
    QCOMPARE(history(), QStringList{kP1 + "|2024/03/14 09:00|<null>|0|1"});
    rsvBook.cmdClose_Click();
}

void TestDailyClosing::busyDatabaseIsReportedAndRetried()
{
    KORVO_FRESH_DB(tdb);
    connect();
    clinic().lastDay(kWed).build();
    QCOMPARE(Clinic::generateFrames(kMon), -1);
    book(1, kThu, QStringLiteral("09:00"), 1, kP1, 1);
    setClock(kFri);

    // Another desk holds the settings row in a transaction of its own.
    auto other = std::make_unique<db::Connection>();
    other->open(tdb.source());
    other->begin();
    other->execute(QStringLiteral("UPDATE SYS_OPE SET maxrsv = maxrsv"));

    FakeHost host;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    msgbox::Script script;
    closing.tmrDaily_Timer();
    QCOMPARE(texts(script), QStringList({message(76, {ymd(kThu)}), message(34)}));
    closing.tmrDaily_Timer();
    QCOMPARE(script.shown().size(), 2);
    QCOMPARE(setting("lastday"), ymd(kWed));

    // The manual closing says so too.
    script.clear();
    script.queue(msgbox::Yes);
    QCOMPARE(closing.fncCmdDaily(), 0);
    QCOMPARE(texts(script), QStringList({message(18), message(34)}));
    QCOMPARE(host.caption, kCaptionDaily);
    QVERIFY(host.timer);

    // Once the other desk is done, the next tick closes the day it announced.
    other->rollback();
    other.reset();
    script.clear();
    closing.tmrDaily_Timer();
    QCOMPARE(texts(script), QStringList{message(43)});
    QCOMPARE(setting("lastday"), ymd(kThu));
    QCOMPARE(history(), QStringList{kP1 + "|2024/03/14 09:00|<null>|0|1"});
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")), 0);
}

// ---------------------------------------------------------------------------
// Two desks

void TestDailyClosing::checkInWhileClosingRuns_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("checkInFirst");
    QTest::addColumn<QString>("toggle");
    QTest::addColumn<QString>("statuses");
    QTest::addColumn<QStringList>("copied");
    QTest::addColumn<QString>("visit");
    QTest::newRow("check-in first: waited for and copied")
        << QStringLiteral("main") << true << QStringLiteral("-1") << QStringLiteral("1,1") << QStringList{kP1 + "|2024/03/15 09:30|<null>|0|1"}
        << QStringLiteral("2024/03/15");
    QTest::newRow("book's check-in first: waited for and copied")
        << QStringLiteral("book") << true << QStringLiteral("-1") << QStringLiteral("1,1")
        << QStringList{kP1 + "|2024/03/15 09:30|<null>|0|1"} << QStringLiteral("2024/03/15");
    QTest::newRow("closing first: the check-in finds the day closed")
        << QStringLiteral("main") << false << QStringLiteral("1") << QStringLiteral("0,0") << QStringList{} << QStringLiteral("<null>");
    QTest::newRow("closing first: the book's check-in finds the day closed")
        << QStringLiteral("book") << false << QStringLiteral("1") << QStringLiteral("0,0") << QStringList{} << QStringLiteral("<null>");
}

void TestDailyClosing::checkInWhileClosingRuns()
{
    // A check-in at another desk while today's closing runs ends in the
    // history with its last visit date, or is refused; it is never committed
    // after the closing's reads and lost.
    QFETCH(QString, window);
    QFETCH(bool, checkInFirst);
    QFETCH(QString, toggle);
    QFETCH(QString, statuses);
    QFETCH(QStringList, copied);
    QFETCH(QString, visit);
    if (testsupport::engine() != db::Engine::PostgreSQL)
        QSKIP("SQLite: a transaction holds the write lock from its start; the two desks cannot overlap");
    KORVO_FRESH_DB(tdb);
    connect();
    clinic().lastDay(kThu).build();
    QCOMPARE(Clinic::generateFrames(kMon), -1);
    book(1, kFri, QStringLiteral("09:30"), 2, kP1, 0);
    const int rsvid = scalar(QStringLiteral("SELECT rsvid FROM RESERV WHERE ptid = ? AND startf = 0"), {kP1}).toInt();
    setClock(kFri);
    gadoCn->execute(QStringLiteral("SET lock_timeout = 0"));

    FakeHost host;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    msgbox::Script script;
    OverlappingCheckIn desk(tdb.source(), window, rsvid, kFri, checkInFirst);
    const bool started = desk.closingMayStart();
    const int closed = started ? closing.fncDaily(kFri) : 0;
    const QString result = desk.result();
    QVERIFY2(started, qPrintable(result));
    QCOMPARE(closed, -1);
    QCOMPARE(result, toggle);

    QCOMPARE(setting("lastday"), ymd(kFri));
    QStringList frames;
    for (const QString& row : rows(QStringLiteral("SELECT status FROM RESERV WHERE rsvid = ? ORDER BY stime"), {rsvid}))
        frames << row;
    QCOMPARE(frames.join(QLatin1Char(',')), statuses);
    QCOMPARE(history(), copied);
    QCOMPARE(lastdate(kP1), visit);
    QCOMPARE(texts(script), QStringList{message(43)});
}

// ---------------------------------------------------------------------------

void TestDailyClosing::forcedFailureChangesNothing_data()
{
    QTest::addColumn<QString>("cause");
    QTest::newRow("frame generator") << QStringLiteral("generator");
    QTest::newRow("commit") << QStringLiteral("commit");
}

void TestDailyClosing::forcedFailureChangesNothing()
{
    QFETCH(QString, cause);
    KORVO_FRESH_DB(tdb);
    connect();
    // The first closing of a month, so that a purge is part of what is undone.
    const QDate first(2024, 3, 1);
    clinic()
        .lastDay(QDate(2024, 2, 28))
        .set(QStringLiteral("Lastym"), QStringLiteral("2024/02"))
        .set(QStringLiteral("autobkupf"), 1)
        .build();
    QCOMPARE(Clinic::generateFrames(QDate(2024, 2, 26)), -1);
    book(1, QDate(2024, 2, 29), QStringLiteral("09:00"), 1, kP2, 1);
    book(1, first, QStringLiteral("09:00"), 2, kP1, 1);
    book(2, first, QStringLiteral("09:00"), 1, kP3, 2);
    db::Connection& cn = *gadoCn;
    cn.execute(QStringLiteral("INSERT INTO MEMO (ymd, memo) VALUES ('2024/01/05', 'x')"));
    cn.execute(QStringLiteral("INSERT INTO ERR_LOG_GUI (hdate, fname, errstr) VALUES ('2024/01/05 10:00:00', 'x', 'y')"));
    cn.execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno) VALUES (1, '2024/01/05', '09:00', '09:30', 1)"));

    QString failure;
    if (cause == QLatin1String("generator")) {
        cn.execute(QStringLiteral("DELETE FROM WEEK WHERE day = 4"));  // Wednesday
        failure = QStringLiteral("WEEK day=4");
    } else {
        // A check that the database makes only at the commit.
        cn.execute(QStringLiteral("CREATE TABLE FAIL_REF (id INTEGER PRIMARY KEY)"));
        cn.execute(QStringLiteral("CREATE TABLE FAIL_CHK (ref INTEGER REFERENCES FAIL_REF (id) DEFERRABLE INITIALLY DEFERRED)"));
        if (cn.engine() == db::Engine::SQLite) {
            cn.execute(QStringLiteral("PRAGMA foreign_keys = ON"));
            cn.execute(QStringLiteral("CREATE TRIGGER fail_at_commit AFTER UPDATE ON SYS_OPE "
                                      "BEGIN INSERT INTO FAIL_CHK (ref) VALUES (999); END"));
        } else {
            cn.execute(QStringLiteral("CREATE FUNCTION fail_at_commit() RETURNS trigger LANGUAGE plpgsql AS "
                                      "$$ BEGIN INSERT INTO FAIL_CHK (ref) VALUES (999); RETURN NEW; END $$"));
            cn.execute(QStringLiteral("CREATE TRIGGER fail_at_commit AFTER UPDATE ON SYS_OPE "
                                      "FOR EACH ROW EXECUTE FUNCTION fail_at_commit()"));
        }
        failure = QStringLiteral("(207)");
    }
    setClock(first);
    const QStringList before = everything(Clock::now());

    FakeHost host;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    msgbox::Script script({msgbox::Yes, msgbox::OK});
    QCOMPARE(closing.fncCmdDaily(), 0);

    QCOMPARE(everything(Clock::now()), before);
    const QStringList shown = texts(script);
    QVERIFY2(!shown.contains(message(43)), qPrintable(shown.join(" / ")));
    if (cause == QLatin1String("generator")) {
        // Found before the purge notice, which is not shown.
        QVERIFY2(!shown.contains(message(20)), qPrintable(shown.join(" / ")));
        QVERIFY2(shown.last().contains(failure), qPrintable(shown.join(" / ")));
    } else {
        // After the notice: the failure, then that the closing did not take place.
        QVERIFY2(shown.contains(message(20)), qPrintable(shown.join(" / ")));
        QVERIFY2(shown.at(shown.size() - 2).contains(failure), qPrintable(shown.join(" / ")));
        QCOMPARE(shown.last(), message(4931, {ymd(first)}));
    }
    QCOMPARE(host.caption, kCaptionDaily);
    QVERIFY(host.todayChanges.isEmpty());
    QCOMPARE(host.maxDays, 0);
    QVERIFY(host.backups.isEmpty());
    QVERIFY(host.follow);
    QVERIFY(host.timer);
    QVERIFY(!gadoCn->inTransaction());
    // The failure is in the error log, written after the roll-back.
    QVERIFY(count(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI WHERE errstr LIKE ?"),
                  {QStringLiteral("%") + failure + QStringLiteral("%")})
            >= 1);
}

void TestDailyClosing::noClosingStartsWhileOneRuns()
{
    KORVO_FRESH_DB(tdb);
    connect();
    clinic().lastDay(kWed).build();
    QCOMPARE(Clinic::generateFrames(kMon), -1);
    book(1, kThu, QStringLiteral("09:00"), 1, kP1, 1);
    book(1, kFri, QStringLiteral("09:00"), 1, kP2, 1);
    setClock(kFri);

    FakeHost host, bookHost;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    DailyClosing bookClosing(bookHost, DailyClosingProfile::reservationBook());
    bool sawRunning = false;
    // While the manual closing runs, ticks and clicks of both windows arrive
    // (Thursday is due for the timer).
    host.onRepaint = [&] {
        sawRunning = DailyClosing::running();
        closing.tmrDaily_Timer();
        bookClosing.tmrDaily_Timer();
        QCOMPARE(bookClosing.fncCmdDaily(), -1);
        QCOMPARE(closing.fncDaily(kThu), 0);
    };
    msgbox::Script script({msgbox::Yes});
    QCOMPARE(closing.fncCmdDaily(), -1);
    QVERIFY(sawRunning);
    QVERIFY(!DailyClosing::running());
    QCOMPARE(texts(script), QStringList({message(18), message(43)}));
    QCOMPARE(history(), QStringList({kP1 + "|2024/03/14 09:00|<null>|0|1", kP2 + "|2024/03/15 09:00|<null>|0|1"}));
    QCOMPARE(setting("lastday"), ymd(kFri));
    QCOMPARE(bookHost.caption, kCaptionDaily);
    QCOMPARE(bookHost.repaints, 0);
}

// ---------------------------------------------------------------------------

void TestDailyClosing::undoTakesBackToday_data()
{
    QTest::addColumn<bool>("mainWindow");
    QTest::newRow("main window") << true;
    QTest::newRow("reservation book") << false;
}

void TestDailyClosing::undoTakesBackToday()
{
    QFETCH(bool, mainWindow);
    KORVO_FRESH_DB(tdb);
    connect();
    clinic().lastDay(kThu).set(QStringLiteral("Lastcimkymd"), ymd(kFri)).build();
    QCOMPARE(Clinic::generateFrames(kMon), -1);
    gadoCn->execute(QStringLiteral("INSERT INTO PT_RSV_HST (ptid, rsvdate, rsvkbn, Result) VALUES (?, '2024/03/14 09:00', 0, 1)"),
                    {kP4});
    book(1, kFri, QStringLiteral("09:00"), 2, kP1, 1);
    book(1, kFri, QStringLiteral("10:00"), 2, kP2, 2);
    book(2, kFri, QStringLiteral("09:00"), 1, QStringLiteral("XXXXXXXX"), 2);
    book(2, kFri, QStringLiteral("10:00"), 1, QStringLiteral("CANCELL"), 2);
    book(2, kFri, QStringLiteral("11:00"), 1, QStringLiteral(" CNFRM"), 2);  // a mark with a blank before it
    book(2, kThu, QStringLiteral("10:00"), 1, kP3, 2);  // an earlier day stays as it is
    setClock(kFri);

    FakeHost host;
    DailyClosing closing(host, mainWindow ? DailyClosingProfile::mainWindow() : DailyClosingProfile::reservationBook());
    msgbox::Script script({msgbox::Yes});
    QCOMPARE(closing.fncCmdDaily(), -1);
    QCOMPARE(history().size(), 3);
    QCOMPARE(host.caption, kCaptionDailyCancel);

    script.clear();
    script.queue(msgbox::Yes);
    host.todayChanges.clear();
    const int timerOffs = host.timerOffs;
    QCOMPARE(closing.fncCmdDaily(), -1);
    QCOMPARE(texts(script), QStringList({message(92), message(93)}));
    QCOMPARE(history(), QStringList{kP4 + "|2024/03/14 09:00|<null>|0|1"});
    QCOMPARE(rows(QStringLiteral("SELECT ptid, stime, startf, status FROM RESERV WHERE tymd = ? AND ptid IS NOT NULL "
                                 "ORDER BY drid, stime"),
                  {ymd(kFri)}),
             QStringList({kP1 + "|09:00|0|1", kP1 + "|09:30|1|1", kP2 + "|10:00|0|0", kP2 + "|10:30|1|0",
                          "XXXXXXXX|09:00|0|0", "CANCELL|10:00|0|2", " CNFRM|11:00|0|2"}));
    QCOMPARE(count(QStringLiteral("SELECT status FROM RESERV WHERE tymd = ? AND ptid = ?"), {ymd(kThu), kP3}), 2);
    QCOMPARE(setting("lastday"), ymd(kThu));
    QCOMPARE(setting("Lastcimkymd"), mainWindow ? ymd(kThu) : ymd(kFri));
    QCOMPARE(lastdate(kP1), ymd(kFri));
    QCOMPARE(host.caption, kCaptionDaily);
    QVERIFY(host.enabled);
    QCOMPARE(host.todayChanges, QList<bool>{false});
    QCOMPARE(host.timerOffs, timerOffs + (mainWindow ? 1 : 0));
    QVERIFY(host.timer);
    QVERIFY(host.follow);

    // Today can be closed again; the booking put back is not copied.
    script.clear();
    script.queue(msgbox::Yes);
    QCOMPARE(closing.fncCmdDaily(), -1);
    QCOMPARE(history(), QStringList({kP1 + "|2024/03/15 09:00|<null>|0|1", kP4 + "|2024/03/14 09:00|<null>|0|1"}));
}

void TestDailyClosing::undoAnsweredAfterTheNextDayClosedUndoesNothing()
{
    // Monday is closed; at 23:58 the undo of today (Monday) is asked and the
    // box stays open past midnight, while another desk (a process of its own)
    // closes Tuesday. Yes then undoes nothing: Tuesday's closing was never
    // named, and Monday's cannot be taken back under it.
    KORVO_FRESH_DB(tdb);
    connect();
    clinic().lastDay(kMon.addDays(-1)).build();
    QCOMPARE(Clinic::generateFrames(kMon), -1);
    book(1, kMon, QStringLiteral("09:00"), 1, kP1, 1);
    book(1, kMon, QStringLiteral("10:00"), 1, kP3, 2);
    book(1, kTue, QStringLiteral("09:00"), 1, kP2, 1);
    setClock(kMon, QTime(23, 58));

    FakeHost host;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    msgbox::Script script({msgbox::Yes});
    QCOMPARE(closing.fncCmdDaily(), -1);
    QCOMPARE(setting("lastday"), ymd(kMon));
    QCOMPARE(host.caption, kCaptionDailyCancel);

    QString otherDesk;
    script.clear();
    script.queue(msgbox::Yes);
    script.onShown([&](const msgbox::Shown& box) {
        if (box.text != message(92) || !otherDesk.isEmpty())
            return;
        setClock(kTue, QTime(0, 1));
        QProcess desk;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kDeskVariable), QStringLiteral("close,0,") + ymd(kTue));
        desk.setProcessEnvironment(env);
        desk.start(QCoreApplication::applicationFilePath(), {});
        otherDesk = desk.waitForFinished(120000) ? QString::fromLatin1(desk.readAllStandardOutput()).trimmed()
                                                 : QStringLiteral("the other desk did not end");
    });
    QCOMPARE(closing.fncCmdDaily(), 0);
    QCOMPARE(otherDesk, QStringLiteral("-1"));
    QCOMPARE(history(), QStringList({kP1 + "|2024/03/11 09:00|<null>|0|1", kP2 + "|2024/03/12 09:00|<null>|0|1",
                                     kP3 + "|2024/03/11 10:00|<null>|0|2"}));
    QCOMPARE(setting("lastday"), ymd(kTue));
    QCOMPARE(rows(QStringLiteral("SELECT status FROM RESERV WHERE tymd = ? AND ptid = ?"), {ymd(kMon), kP3}),
             QStringList{"2"});
    // The question, then a plain box naming both days; no "done".
    QCOMPARE(script.shown().size(), 2);
    QCOMPARE(script.shown().at(0).text, message(92));
    const QString refusal = script.shown().at(1).text;
    QVERIFY2(refusal.contains(ymd(kMon)) && refusal.contains(ymd(kTue)), qPrintable(refusal));
    QVERIFY(refusal != message(93));
    // Today (Tuesday) is closed: the button still offers its undo.
    QCOMPARE(host.caption, kCaptionDailyCancel);
    QVERIFY(host.enabled);
}

void TestDailyClosing::undoFindsNearestEarlierDay_data()
{
    QTest::addColumn<QString>("removeFrames");  // frames deleted before the undo
    QTest::addColumn<QVariant>("lastday");
    QTest::addColumn<QString>("expected");
    // Undo on Monday 18 March.
    QTest::newRow("Friday, no frames on the weekend")
        << QStringLiteral("tymd IN ('2024/03/16', '2024/03/17')") << QVariant(QStringLiteral("2024/03/18"))
        << QStringLiteral("2024/03/15");
    QTest::newRow("Saturday has frames") << QStringLiteral("tymd = '2024/03/17'")
                                         << QVariant(QStringLiteral("2024/03/18")) << QStringLiteral("2024/03/16");
    QTest::newRow("frames start today") << QStringLiteral("tymd < '2024/03/18'")
                                        << QVariant(QStringLiteral("2024/03/18")) << QStringLiteral("2024/03/17");
    QTest::newRow("lastday Null is not written") << QStringLiteral("tymd = '2024/03/17'") << QVariant()
                                                 << QStringLiteral("<null>");
}

void TestDailyClosing::undoFindsNearestEarlierDay()
{
    QFETCH(QString, removeFrames);
    QFETCH(QVariant, lastday);
    QFETCH(QString, expected);
    KORVO_FRESH_DB(tdb);
    connect();
    clinic().set(QStringLiteral("lastday"), lastday).build();  // Lastcimkymd Null
    QCOMPARE(Clinic::generateFrames(kMon), -1);
    gadoCn->execute(QStringLiteral("DELETE FROM RESERV WHERE ") + removeFrames);
    const QDate monday(2024, 3, 18);
    setClock(monday);

    FakeHost host;
    host.caption = kCaptionDailyCancel;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    msgbox::Script script({msgbox::Yes});
    QCOMPARE(closing.fncCmdDaily(), -1);
    QCOMPARE(setting("lastday"), expected);
    QCOMPARE(setting("Lastcimkymd"), QStringLiteral("<null>"));
    QCOMPARE(host.caption, kCaptionDaily);
}

// Undo on Monday 11 March while Friday's frames are stored "2024/03/8" by
// another program: Friday is the nearest earlier day with frames, not
// Thursday.
void TestDailyClosing::undoReadsADayNotZeroPadded()
{
    KORVO_FRESH_DB(tdb);
    connect();
    clinic().lastDay(kMon).build();
    QCOMPARE(Clinic::generateFrames(QDate(2024, 3, 7)), -1);   // Thursday to Monday
    gadoCn->execute(QStringLiteral("DELETE FROM RESERV WHERE tymd IN ('2024/03/09', '2024/03/10')"));
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET tymd = '2024/03/8' WHERE tymd = '2024/03/08'"));
    setClock(kMon);
    FakeHost host;
    host.caption = kCaptionDailyCancel;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    msgbox::Script script({msgbox::Yes});
    QCOMPARE(closing.fncCmdDaily(), -1);
    QCOMPARE(setting("lastday"), QStringLiteral("2024/03/08"));
}

void TestDailyClosing::undoDeclinedChangesNothing()
{
    KORVO_FRESH_DB(tdb);
    connect();
    clinic().lastDay(kFri).build();
    QCOMPARE(Clinic::generateFrames(kMon), -1);
    book(1, kFri, QStringLiteral("09:00"), 1, kP1, 2);
    gadoCn->execute(QStringLiteral("INSERT INTO PT_RSV_HST (ptid, rsvdate, rsvkbn, Result) VALUES (?, '2024/03/15 09:00', 0, 2)"),
                    {kP1});
    setClock(kFri);
    const QStringList before = everything(Clock::now());

    FakeHost host;
    host.caption = kCaptionDailyCancel;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    msgbox::Script script({msgbox::No});
    QCOMPARE(closing.fncCmdDaily(), -1);
    QCOMPARE(texts(script), QStringList{message(92)});
    QCOMPARE(everything(Clock::now()), before);
    QCOMPARE(host.caption, kCaptionDailyCancel);
    QVERIFY(host.timer);
}

// ---------------------------------------------------------------------------

void TestDailyClosing::buttonFollowsShownDayAndLastday_data()
{
    QTest::addColumn<QDate>("shown");
    QTest::addColumn<QVariant>("lastday");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("caption");
    QTest::newRow("today, not closed") << kFri << QVariant(ymd(kThu)) << true << kCaptionDaily;
    QTest::newRow("today, closed") << kFri << QVariant(ymd(kFri)) << true << kCaptionDailyCancel;
    QTest::newRow("today, lastday later") << kFri << QVariant(ymd(kFri.addDays(1))) << true << kCaptionDaily;
    QTest::newRow("today, lastday Null") << kFri << QVariant() << true << kCaptionDaily;
    QTest::newRow("another day: caption kept") << kThu << QVariant(ymd(kFri)) << false << QStringLiteral("前の表示");
}

void TestDailyClosing::buttonFollowsShownDayAndLastday()
{
    QFETCH(QDate, shown);
    QFETCH(QVariant, lastday);
    QFETCH(bool, enabled);
    QFETCH(QString, caption);
    KORVO_FRESH_DB(tdb);
    connect();
    clinic().set(QStringLiteral("lastday"), lastday).build();
    setClock(kFri, QTime(9, 0));

    FakeHost host;
    host.caption = QStringLiteral("前の表示");
    host.enabled = !enabled;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    QCOMPARE(closing.fncEnabledDaily(shown), -1);
    QCOMPARE(host.enabled, enabled);
    QCOMPARE(host.caption, caption);
}

// ---------------------------------------------------------------------------

void TestDailyClosing::largeClinicClosesQuickly()
{
    // 10 doctors with 3 places, 10-minute frames, a 180-day horizon, 20,000
    // patients with a year of history, and 400 finished bookings today.
    KORVO_FRESH_DB(tdb);
    connect();
    Clinic c;
    c.frameCode(4).horizon(180).lastDay(kThu).set(QStringLiteral("Lastym"), QStringLiteral("2024/03"));
    c.weekdays(QStringLiteral("09:00"), QStringLiteral("12:30"), QStringLiteral("14:00"), QStringLiteral("18:00"));
    for (int d = 1; d <= 10; ++d)
        c.doctor(d, 3);
    c.build();
    QCOMPARE(Clinic::generateFrames(kThu), -1);

    db::Connection& cn = *gadoCn;
    {
        db::Transaction tx(cn);
        BulkInsert pt(cn, QStringLiteral("PATIENT"), {QStringLiteral("ptid")}, 200);
        BulkInsert hst(cn, QStringLiteral("PT_RSV_HST"),
                       {QStringLiteral("ptid"), QStringLiteral("rsvdate"), QStringLiteral("rsvkbn"), QStringLiteral("Result")},
                       200);
        for (int i = 1; i <= 20000; ++i) {
            const QString ptid = QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0'));
            pt.add({ptid});
            for (int k = 0; k < 5; ++k)
                hst.add({ptid, ymd(QDate(2023, 3, 1).addDays((i * 7 + k * 61) % 360)) + QStringLiteral(" 10:00"), 0, 1});
        }
        pt.flush();
        hst.flush();
        // 400 bookings today: 2 frames each on places 1 and 2 of every doctor.
        QSqlQuery booking = cn.prepare(QStringLiteral("UPDATE RESERV SET ptid = ?, status = ?, startf = ?, rsvid = ? "
                                                   "WHERE drid = ? AND tymd = ? AND stime = ? AND ttno = ?"));
        QStringList starts;
        {
            QSqlQuery q = cn.query(QStringLiteral("SELECT stime FROM RESERV WHERE drid = 1 AND tymd = ? AND ttno = 1 "
                                                  "ORDER BY stime"),
                                   {ymd(kFri)});
            while (q.next())
                starts << q.value(0).toString();
        }
        int n = 0;
        for (int drid = 1; drid <= 10 && n < 400; ++drid)
            for (int ttno = 1; ttno <= 2 && n < 400; ++ttno)
                for (int s = 0; s + 1 < starts.size() && n < 400; s += 2) {
                    ++n;
                    const QString ptid = QStringLiteral("%1").arg(n * 37, 8, 10, QLatin1Char('0'));
                    const int status = n % 10 == 0 ? 2 : 1;
                    cn.run(booking, {ptid, status, 0, n, drid, ymd(kFri), starts.at(s), ttno});
                    cn.run(booking, {ptid, status, 1, n, drid, ymd(kFri), starts.at(s + 1), ttno});
                }
        QCOMPARE(n, 400);
        testsupport::commit(tx);
    }
    const int historyBefore = count(QStringLiteral("SELECT COUNT(*) FROM PT_RSV_HST"));
    setClock(kFri);

    FakeHost host;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    msgbox::Script script;
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(closing.fncDaily(kFri), -1);
    const qint64 ms = timer.elapsed();
    qInfo("closing of 400 bookings on %s: %lld ms", qPrintable(testsupport::engineName()), ms);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PT_RSV_HST")), historyBefore + 400);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM PATIENT WHERE lastdate = ?"), {ymd(kFri)}), 360);
    QCOMPARE(lastFrameDay(), ymd(kFri.addDays(180)));
}

// ---------------------------------------------------------------------------
// Closings at two desks, lost commits, rows the program did not write

void TestDailyClosing::timerAnnouncesOnlyDaysStillToClose()
{
    // Monday, Wednesday and Thursday are due. While this desk's message 76 for
    // Monday is open, another desk (a process of its own) closes up to
    // Thursday. This desk then announces nothing more and closes nothing.
    KORVO_FRESH_DB(tdb);
    connect();
    clinic().lastDay(QDate(2024, 3, 10)).build();
    QCOMPARE(Clinic::generateFrames(kMon), -1);
    book(1, kMon, QStringLiteral("09:00"), 1, kP1, 1);
    book(1, kWed, QStringLiteral("09:00"), 1, kP2, 1);
    book(1, kThu, QStringLiteral("09:00"), 1, kP3, 2);
    setClock(kFri, QTime(0, 0, 10));

    FakeHost host;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    msgbox::Script script;
    QString otherDesk;
    script.onShown([&](const msgbox::Shown& shown) {
        if (!otherDesk.isNull() || shown.text != message(76, {ymd(kMon)}))
            return;
        QProcess desk;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kDeskVariable), QStringLiteral("close,0,") + ymd(kThu));
        desk.setProcessEnvironment(env);
        desk.start(QCoreApplication::applicationFilePath(), {});
        otherDesk = desk.waitForFinished(120000) ? QString::fromLatin1(desk.readAllStandardOutput()).trimmed()
                                                 : QStringLiteral("timed out");
    });
    closing.tmrDaily_Timer();
    QCOMPARE(otherDesk, QStringLiteral("-1"));
    QCOMPARE(texts(script), QStringList{message(76, {ymd(kMon)})});
    QCOMPARE(setting("lastday"), ymd(kThu));
    QCOMPARE(history(), QStringList({kP1 + "|2024/03/11 09:00|<null>|0|1", kP2 + "|2024/03/13 09:00|<null>|0|1",
                                     kP3 + "|2024/03/14 09:00|<null>|0|2"}));
    QCOMPARE(host.maxDays, 0);
    QVERIFY(host.backups.isEmpty());
    QCOMPARE(host.tickEnds, 1);
}

void TestDailyClosing::noPurgeNoticeForANullPlaceCount()
{
    // The first closing of March would purge, but the frame generator refuses
    // a doctor whose place count is Null: the check before message 20 asks
    // what the generator asks, so the desk sees the failure alone.
    KORVO_FRESH_DB(tdb);
    connect();
    const QDate first(2024, 3, 1);
    clinic().lastDay(QDate(2024, 2, 29)).set(QStringLiteral("Lastym"), QStringLiteral("2024/02")).build();
    QCOMPARE(Clinic::generateFrames(QDate(2024, 2, 26)), -1);  // frames up to 4 March
    gadoCn->execute(QStringLiteral("UPDATE DOCTOR SET rsvmax = NULL WHERE drid = 2"));
    setClock(first);
    const QStringList before = everything(Clock::now());

    FakeHost host;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    msgbox::Script script({msgbox::Yes});
    QCOMPARE(closing.fncCmdDaily(), 0);
    const QStringList shown = texts(script);
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.first(), message(18));
    QVERIFY2(shown.last().contains(QStringLiteral("rsvmax")) && shown.last().endsWith(QStringLiteral("(503)")),
             qPrintable(shown.last()));
    QCOMPARE(everything(Clock::now()), before);
}

void TestDailyClosing::lostCommitIsTriedAgain()
{
    // The session is lost as the closing commits (the server ends it from a
    // trigger deferred to the commit): nothing was committed, the desk is told
    // the database is busy, and the next tick closes the day without a second
    // announcement.
    if (testsupport::engine() != db::Engine::PostgreSQL)
        QSKIP("a session lost at its commit is a PostgreSQL case");
    KORVO_FRESH_DB(tdb);
    connect();
    clinic().lastDay(kWed).build();
    QCOMPARE(Clinic::generateFrames(kMon), -1);
    book(1, kThu, QStringLiteral("09:00"), 1, kP1, 1);
    gadoCn->execute(QStringLiteral("CREATE FUNCTION end_session() RETURNS trigger AS $$ BEGIN "
                                   "PERFORM pg_terminate_backend(pg_backend_pid()); RETURN NULL; END $$ LANGUAGE plpgsql"));
    gadoCn->execute(QStringLiteral("CREATE CONSTRAINT TRIGGER end_session AFTER UPDATE ON SYS_OPE "
                                   "DEFERRABLE INITIALLY DEFERRED FOR EACH ROW EXECUTE FUNCTION end_session()"));
    setClock(kFri, QTime(0, 0, 10));

    FakeHost host;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    msgbox::Script script;
    closing.tmrDaily_Timer();
    QCOMPARE(texts(script), QStringList({message(76, {ymd(kThu)}), message(34)}));
    QCOMPARE(setting("lastday"), ymd(kWed));
    QVERIFY(history().isEmpty());

    gadoCn->execute(QStringLiteral("DROP TRIGGER end_session ON SYS_OPE"));
    script.clear();
    closing.tmrDaily_Timer();
    QCOMPARE(texts(script), QStringList{message(43)});
    QCOMPARE(setting("lastday"), ymd(kThu));
    QCOMPARE(history(), QStringList{kP1 + "|2024/03/14 09:00|<null>|0|1"});
}

void TestDailyClosing::outsideBookingsReachTheHistory_data()
{
    // How the outside system stored its checked-in booking of patient 1 at
    // 09:30 on Friday (two frames), and a cancelled one of patient 2 at 10:30.
    QTest::addColumn<QString>("day");
    QTest::addColumn<QString>("firstStart");
    QTest::addColumn<QVariant>("startf");
    QTest::addColumn<QVariant>("rsvid");
    const QVariant nullInt(QMetaType::fromType<int>());
    QTest::newRow("startf Null, no number") << QStringLiteral("2024/03/15") << QStringLiteral("09:30") << nullInt
                                            << nullInt;
    QTest::newRow("startf Null, number 0") << QStringLiteral("2024/03/15") << QStringLiteral("09:30") << nullInt
                                           << QVariant(0);
    QTest::newRow("dated 2024/3/15, started 9:30")
        << QStringLiteral("2024/3/15") << QStringLiteral("9:30") << QVariant(0) << QVariant(77);
    QTest::newRow("dated 2024/3/15, startf Null")
        << QStringLiteral("2024/3/15") << QStringLiteral("09:30") << nullInt << nullInt;
    // The closed day is the range's last day: a blank after it, as the
    // outside system pads it, and starts with seconds (SQLite keeps what is
    // written; PostgreSQL's columns take neither).
    QTest::newRow("dated '2024/03/15 '") << QStringLiteral("2024/03/15 ") << QStringLiteral("09:30") << QVariant(0)
                                         << QVariant(77);
    QTest::newRow("dated '2024/3/15 ', startf Null")
        << QStringLiteral("2024/3/15 ") << QStringLiteral("09:30") << nullInt << nullInt;
    QTest::newRow("started 09:30:00") << QStringLiteral("2024/03/15") << QStringLiteral("09:30:00") << QVariant(0)
                                      << QVariant(77);
    QTest::newRow("dated '2024/03/15 ', started 9:30:00, startf Null")
        << QStringLiteral("2024/03/15 ") << QStringLiteral("9:30:00") << nullInt << nullInt;
}

void TestDailyClosing::outsideBookingsReachTheHistory()
{
    QFETCH(QString, day);
    QFETCH(QString, firstStart);
    QFETCH(QVariant, startf);
    QFETCH(QVariant, rsvid);
    if (testsupport::engine() == db::Engine::PostgreSQL && (day.endsWith(QLatin1Char(' ')) || firstStart.size() > 5))
        QSKIP("PostgreSQL's columns hold no blank after the day and no seconds");
    KORVO_FRESH_DB(tdb);
    connect();
    clinic().lastDay(kThu).build();
    QCOMPARE(Clinic::generateFrames(kMon), -1);
    book(1, kFri, QStringLiteral("09:30"), 2, kP1, 1);
    book(2, kFri, QStringLiteral("10:30"), 1, kP2, 2);
    // Rewritten as the outside system writes them.
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET gid = 'C', tymd = ?, rsvid = ?, startf = ? "
                                   "WHERE tymd = ? AND ptid IS NOT NULL"),
                    {day, rsvid, startf, ymd(kFri)});
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET startf = 1 WHERE stime = '10:00' AND drid = 1 AND tymd = ? "
                                   "AND ptid IS NOT NULL AND startf IS NOT NULL"),
                    {day});
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET stime = ? WHERE stime = '09:30' AND drid = 1 AND tymd = ?"),
                    {firstStart, day});
    setClock(kFri);

    FakeHost host;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    msgbox::Script script({msgbox::Yes});
    QCOMPARE(closing.fncCmdDaily(), -1);
    QCOMPARE(history(), QStringList({kP1 + "|2024/03/15 09:30|<null>|0|1", kP2 + "|2024/03/15 10:30|<null>|0|2"}));
    QCOMPARE(lastdate(kP1), ymd(kFri));
    QCOMPARE(lastdate(kP2), QStringLiteral("<null>"));

    // The unclosed-visits check sees none left.
    QVERIFY(GfncUnclosedVisits(*gadoCn, kFri.addDays(1)).isEmpty());

    // The undo takes them back out, by the day they mean, and puts the
    // cancelled booking back to booked.
    script.queue(msgbox::Yes);
    host.caption = kCaptionDailyCancel;
    QCOMPARE(closing.fncCmdDaily(), -1);
    QVERIFY(history().isEmpty());
    QCOMPARE(rows(QStringLiteral("SELECT DISTINCT status FROM RESERV WHERE ptid = ?"), {kP2}), QStringList{"0"});
}

void TestDailyClosing::outsideVisitsSeenBeforeTheClosing()
{
    // Thursday's checked-in visit of the outside system, its day stored with
    // a blank after it: the unclosed-visits check names it, and Friday's
    // closing takes it in with the unclosed Thursday.
    if (testsupport::engine() == db::Engine::PostgreSQL)
        QSKIP("PostgreSQL's columns hold no blank after the day");
    KORVO_FRESH_DB(tdb);
    connect();
    clinic().lastDay(kWed).build();
    QCOMPARE(Clinic::generateFrames(kMon), -1);
    book(1, kThu, QStringLiteral("09:30"), 1, kP1, 1);
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET tymd = ?, stime = '9:30:00' WHERE ptid = ?"),
                    {ymd(kThu) + QLatin1Char(' '), kP1});
    const QList<UnclosedVisit> unclosed = GfncUnclosedVisits(*gadoCn, kFri);
    QCOMPARE(unclosed.size(), 1);
    QCOMPARE(unclosed.first().day, kThu);
    QCOMPARE(unclosed.first().stime, QStringLiteral("09:30"));
    setClock(kFri);
    FakeHost host;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    msgbox::Script script({msgbox::Yes});
    QCOMPARE(closing.fncCmdDaily(), -1);
    QCOMPARE(setting("lastday"), ymd(kFri));
    QCOMPARE(history(), QStringList{kP1 + "|2024/03/14 09:30|<null>|0|1"});
    QCOMPARE(lastdate(kP1), ymd(kThu));
}

void TestDailyClosing::undoAfterMidnightNamesTheDay()
{
    // Friday is closed; after midnight the button still offers the undo.
    // The box names Friday, not "本日", and Yes takes back Friday's closing
    // and only it.
    KORVO_FRESH_DB(tdb);
    connect();
    clinic().lastDay(kThu).build();
    QCOMPARE(Clinic::generateFrames(kMon), -1);
    book(1, kFri, QStringLiteral("09:00"), 1, kP1, 1);
    book(1, kFri, QStringLiteral("10:00"), 1, kP2, 2);
    setClock(kFri, QTime(23, 50));
    FakeHost host;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    msgbox::Script script({msgbox::Yes});
    QCOMPARE(closing.fncCmdDaily(), -1);
    QCOMPARE(setting("lastday"), ymd(kFri));
    QCOMPARE(host.caption, kCaptionDailyCancel);

    setClock(kFri.addDays(1), QTime(0, 5));
    for (const int answer : {msgbox::No, msgbox::Yes}) {
        script.clear();
        script.queue(answer);
        QCOMPARE(closing.fncCmdDaily(), -1);
        QCOMPARE(texts(script).value(0), message(5183, {ymd(kFri)}));
        QVERIFY(!texts(script).value(0).contains(QStringLiteral("本日")));
        if (answer == msgbox::No) {
            QCOMPARE(setting("lastday"), ymd(kFri));
            QCOMPARE(history().size(), 2);
        }
    }
    QCOMPARE(texts(script).value(1), message(93));
    QCOMPARE(setting("lastday"), ymd(kThu));
    QVERIFY(history().isEmpty());
    QCOMPARE(rows(QStringLiteral("SELECT DISTINCT status FROM RESERV WHERE ptid = ?"), {kP2}), QStringList{"0"});
    QCOMPARE(host.caption, kCaptionDaily);
}

void TestDailyClosing::closingBesideDaysNotZeroPadded()
{
    // A doctor day dated "2024/3/9" and a frame dated "2024/3/2" (both sort
    // after every padded day of March), and a doctor day that is no date at
    // all: the closings of Friday and of the first day of April go on, extend
    // the frames from the true last day, and the purge takes the old rows by
    // the day they mean.
    KORVO_FRESH_DB(tdb);
    connect();
    clinic().lastDay(kThu).set(QStringLiteral("Lastym"), QStringLiteral("2024/03")).build();
    QCOMPARE(Clinic::generateFrames(kMon), -1);
    gadoCn->execute(QStringLiteral("INSERT INTO DR_SCH (drid, tymd, status, closef, rsvmax) VALUES (1, '2024/3/9', 0, 0, 2)"));
    gadoCn->execute(QStringLiteral("INSERT INTO DR_SCH (drid, tymd, status, closef, rsvmax) VALUES (1, 'unknown', 0, 0, 2)"));
    gadoCn->execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno, status, startf) "
                                   "VALUES (1, '2024/3/2', '9:00', '9:30', 1, 0, 0)"));
    book(1, kFri, QStringLiteral("09:00"), 1, kP1, 1);
    setClock(kFri);

    FakeHost host;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    msgbox::Script script({msgbox::Yes});
    QCOMPARE(closing.fncCmdDaily(), -1);
    QCOMPARE(texts(script), QStringList({message(18), message(43)}));
    QCOMPARE(setting("lastday"), ymd(kFri));
    QCOMPARE(history(), QStringList{kP1 + "|2024/03/15 09:00|<null>|0|1"});
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH WHERE tymd = ?"), {ymd(kFri.addDays(7))}), 2);
    // The value that is no date was logged, not shown.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI WHERE errstr LIKE '%unknown%'")), 1);

    // May: the purge of everything up to the end of March, the two rows
    // spelt otherwise included; the row that is no date stays.
    const QDate may(2024, 5, 1);
    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET lastday = ?"), {ymd(may.addDays(-1))});
    QCOMPARE(Clinic::generateFrames(may), -1);
    setClock(may);
    host.caption = kCaptionDaily;
    script.clear();
    script.queue(msgbox::Yes);
    QCOMPARE(closing.fncCmdDaily(), -1);
    QCOMPARE(texts(script), QStringList({message(18), message(20), message(43)}));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd = '2024/3/2'")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH WHERE tymd = '2024/3/9'")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM DR_SCH WHERE tymd = 'unknown'")), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd <= '2024/03/31'")), 0);
    QCOMPARE(setting("Lastym"), QStringLiteral("2024/05"));
}

void TestDailyClosing::emptyLastdayCopiesNoVisitTwice()
{
    // Thursday was closed, then lastday was emptied (a database tool, a
    // restore). The manual closing of Friday takes in every earlier finished
    // booking, but not Thursday's visit a second time.
    KORVO_FRESH_DB(tdb);
    connect();
    clinic().lastDay(kWed).build();
    QCOMPARE(Clinic::generateFrames(kMon), -1);
    book(1, kThu, QStringLiteral("09:00"), 1, kP1, 1);
    book(1, kFri, QStringLiteral("09:00"), 1, kP2, 1);
    setClock(kThu);
    FakeHost host;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    {
        msgbox::Script script({msgbox::Yes});
        QCOMPARE(closing.fncCmdDaily(), -1);
    }
    QCOMPARE(history(), QStringList{kP1 + "|2024/03/14 09:00|<null>|0|1"});
    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET lastday = ''"));

    setClock(kFri);
    host.caption = kCaptionDaily;
    msgbox::Script script({msgbox::Yes});
    QCOMPARE(closing.fncCmdDaily(), -1);
    QCOMPARE(history(), QStringList({kP1 + "|2024/03/14 09:00|<null>|0|1", kP2 + "|2024/03/15 09:00|<null>|0|1"}));
    QCOMPARE(setting("lastday"), ymd(kFri));
}

// A patient number the outside system stored with a byte order mark before
// it: its visit reaches the history once, as stored, and a closing that
// reaches back over the day (lastday emptied) finds it there, whether the
// day is spelt as the program writes it or not.
void TestDailyClosing::numberWithAByteOrderMarkClosedOnce_data()
{
    QTest::addColumn<QString>("tymd");   // Thursday's booked frame's day as stored
    QTest::newRow("zero-padded") << QStringLiteral("2024/03/14");
    QTest::newRow("not zero-padded") << QStringLiteral("2024/3/14");
}

void TestDailyClosing::numberWithAByteOrderMarkClosedOnce()
{
    QFETCH(QString, tymd);
    KORVO_FRESH_DB(tdb);
    connect();
    clinic().lastDay(kWed).build();
    QCOMPARE(Clinic::generateFrames(kMon), -1);
    const QString marked = QChar(0xFEFF) + QStringLiteral("0000009");
    book(1, kThu, QStringLiteral("09:00"), 1, kP1, 1);
    // Written as the outside system writes it, not through a desk's binding.
    const QString mark = gadoCn->engine() == db::Engine::PostgreSQL ? QStringLiteral("CHR(65279)")
                                                                     : QStringLiteral("CHAR(65279)");
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET ptid = ") + mark + QStringLiteral(" || '0000009', tymd = ? "
                                                                                          "WHERE ptid = ?"),
                    {tymd, kP1});
    QCOMPARE(scalar(QStringLiteral("SELECT ptid FROM RESERV WHERE rsvid IS NOT NULL AND drid = 1 AND stime = '09:00' "
                                   "AND ptid <> ?"),
                    {kP2})
                 .toString(),
             marked);
    book(1, kFri, QStringLiteral("09:00"), 1, kP2, 1);
    FakeHost host;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    setClock(kThu);
    {
        msgbox::Script script({msgbox::Yes});
        QCOMPARE(closing.fncCmdDaily(), -1);
    }
    const QString visit = QStringLiteral("SELECT COUNT(*) FROM PT_RSV_HST WHERE ptid = ? AND rsvdate = ?");
    QCOMPARE(scalar(visit, {marked, QStringLiteral("2024/03/14 09:00")}).toInt(), 1);
    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET lastday = ''"));

    setClock(kFri);
    host.caption = kCaptionDaily;
    msgbox::Script script({msgbox::Yes});
    QCOMPARE(closing.fncCmdDaily(), -1);
    QCOMPARE(scalar(visit, {marked, QStringLiteral("2024/03/14 09:00")}).toInt(), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM PT_RSV_HST")).toInt(), 2);
}

// The guards ask for the visits not yet in the history as the closing reads
// them: a checked-in booking of the program and one stored as the outside
// system stores it are both visits before the closing, each once, and both
// reach the history; once there, neither is a visit still to close.
void TestDailyClosing::guardReadsTheVisitsTheClosingCopies_data()
{
    testsupport::visitkinds::addRows(true);
}

void TestDailyClosing::guardReadsTheVisitsTheClosingCopies()
{
    QFETCH(QString, kind);
    KORVO_FRESH_DB(tdb);
    connect();
    clinic().lastDay(kThu).build();
    QCOMPARE(Clinic::generateFrames(kMon), -1);
    book(1, kFri, QStringLiteral("09:30"), 2, kP1, 1);  // two frames, rewritten as kind
    book(2, kFri, QStringLiteral("09:00"), 1, kP2, 1);
    book(2, kFri, QStringLiteral("10:00"), 1, kP3, 0);  // booked, not a visit
    book(1, kThu, QStringLiteral("09:00"), 1, kP4, 1);  // a closed day
    const qint64 rsvid = scalar(QStringLiteral("SELECT rsvid FROM RESERV WHERE ptid = ? AND startf = 0"), {kP1}).toLongLong();
    testsupport::visitkinds::rewrite(kind, rsvid, kFri);
    setClock(kFri);
    auto visits = [](const UnclosedVisitScope& scope = {}) {
        QStringList out;
        for (const UnclosedVisit& v : GfncUnclosedVisits(*gadoCn, kFri, scope))
            out << v.ptid + QLatin1Char(' ') + ymd(v.day) + QLatin1Char(' ') + v.stime;
        return out;
    };
    QCOMPARE(visits(), QStringList({kP2 + " 2024/03/15 09:00", kP1 + " 2024/03/15 09:30"}));
    QCOMPARE(visits({1, {}, {}}), QStringList{kP1 + " 2024/03/15 09:30"});
    QCOMPARE(visits({0, kThu, {}}), QStringList());
    QCOMPARE(GfncFirstUnclosedVisitDay(*gadoCn, kFri, {1, kFri, {}}), kFri);

    FakeHost host;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    msgbox::Script script({msgbox::Yes});
    QCOMPARE(closing.fncCmdDaily(), -1);
    QCOMPARE(history(), QStringList({kP1 + "|2024/03/15 09:30|<null>|0|1", kP2 + "|2024/03/15 09:00|<null>|0|1"}));
    QCOMPARE(lastdate(kP1), ymd(kFri));
    // In the history: no visit is left to close, also with the day open again.
    gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET lastday = ?"), {ymd(kThu)});
    QCOMPARE(visits(), QStringList());
}

// The outside system's cancelled booking and the same patient's checked-in
// one right after it: the checked-in one is a visit of its own. It reaches
// the history once, the guard lists it until then, and an undo followed by a
// second closing gives back the same visits (the undo puts the cancelled
// booking back to booked; cancelled again, it comes back too).
void TestDailyClosing::checkedInRightAfterACancelledBooking_data()
{
    testsupport::cancelledbefore::addRows();
}

void TestDailyClosing::checkedInRightAfterACancelledBooking()
{
    QFETCH(bool, unpadded);
    QFETCH(bool, otherPlace);
    KORVO_FRESH_DB(tdb);
    connect();
    clinic().lastDay(kThu).build();
    QCOMPARE(Clinic::generateFrames(kMon), -1);
    const QString start = testsupport::cancelledbefore::lay(1, kFri, QStringLiteral("09:00"), kP1, unpadded, otherPlace);
    QCOMPARE(start, QStringLiteral("09:30"));
    book(2, kFri, QStringLiteral("11:00"), 1, kP2, 1);
    setClock(kFri);
    auto visits = [] {
        QStringList out;
        for (const UnclosedVisit& v : GfncUnclosedVisits(*gadoCn, kFri))
            out << v.ptid + QLatin1Char(' ') + ymd(v.day) + QLatin1Char(' ') + v.stime + QLatin1Char('/')
                       + QString::number(v.ttno);
        return out;
    };
    const QString place = otherPlace ? QStringLiteral("/2") : QStringLiteral("/1");
    const QStringList unclosed{kP1 + " 2024/03/15 09:30" + place, kP2 + " 2024/03/15 11:00/1"};
    QCOMPARE(visits(), unclosed);
    QCOMPARE(GfncFirstUnclosedVisitDay(*gadoCn, kFri, {1, kFri, {}}), kFri);

    const QStringList closed{kP1 + "|2024/03/15 09:00|<null>|0|2", kP1 + "|2024/03/15 09:30|<null>|0|1",
                             kP2 + "|2024/03/15 11:00|<null>|0|1"};
    FakeHost host;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    msgbox::Script script;
    auto close = [&] {
        host.caption = kCaptionDaily;
        script.queue(msgbox::Yes);
        QCOMPARE(closing.fncCmdDaily(), -1);
        QCOMPARE(setting("lastday"), ymd(kFri));
    };
    auto undo = [&] {
        host.caption = kCaptionDailyCancel;
        script.queue(msgbox::Yes);
        QCOMPARE(closing.fncCmdDaily(), -1);
        QCOMPARE(setting("lastday"), ymd(kThu));
    };
    close();
    QCOMPARE(history(), closed);
    QCOMPARE(lastdate(kP1), ymd(kFri));
    QCOMPARE(visits(), QStringList());

    // Undone: the cancelled booking reads booked, the visit is one to close.
    undo();
    QVERIFY(history().isEmpty());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid = ? AND status = 0"), {kP1}), 1);
    QCOMPARE(visits(), unclosed);
    close();
    QCOMPARE(history(), QStringList({closed[1], closed[2]}));
    QCOMPARE(lastdate(kP1), ymd(kFri));

    // Undone again and the booking cancelled again: the first closing's rows.
    undo();
    gadoCn->execute(QStringLiteral("UPDATE RESERV SET status = 2 WHERE ptid = ? AND status = 0"), {kP1});
    QCOMPARE(visits(), unclosed);
    close();
    QCOMPARE(history(), closed);
    QCOMPARE(visits(), QStringList());
}

void TestDailyClosing::bookingsReadFromTheirFrames_data()
{
    // Frames of doctor 1 on Friday, all checked in: "hh:mm/place care
    // rsvid startf nexttmin" ("-" for Null).
    QTest::addColumn<bool>("unpadded");  // the day stored "2024/3/15" (read through the normaliser)
    QTest::addColumn<QStringList>("frames");
    QTest::addColumn<QStringList>("visits");  // history rows "hh:mm care"

    const QList<std::tuple<const char*, QStringList, QStringList>> cases{
        {"two bookings of one patient side by side",
         {"09:00/1 検診 - - 30", "09:30/1 抜歯 - - 30"},
         {"09:00 検診", "09:30 抜歯"}},
        {"one booking of two frames", {"09:00/1 検診 - - 60", "09:30/1 検診 - - 60"}, {"09:00 検診"}},
        {"a numbered booking across places", {"09:00/1 検診 80 0 30", "09:30/2 検診 80 - 30"}, {"09:00 検診"}},
        {"a numbered booking across places, startf Null",
         {"09:00/2 検診 80 - 60", "09:30/1 検診 80 - 60"},
         {"09:00 検診"}},
    };
    for (const auto& [name, frames, visits] : cases) {
        for (bool unpadded : {false, true})
            QTest::newRow(qPrintable(QString::fromUtf8(name) + (unpadded ? QStringLiteral(", 2024/3/15") : QString())))
                << unpadded << frames << visits;
    }
}

// The closing and its guards read a booking from its frames as the book
// does: two bookings of one patient side by side are two visits with their
// care, a numbered booking across places one, whether the day is read by SQL
// alone or through the normaliser.
void TestDailyClosing::bookingsReadFromTheirFrames()
{
    QFETCH(bool, unpadded);
    QFETCH(QStringList, frames);
    QFETCH(QStringList, visits);
    KORVO_FRESH_DB(tdb);
    connect();
    clinic().lastDay(kThu).build();
    QCOMPARE(Clinic::generateFrames(kMon), -1);
    for (const QString& f : frames) {
        const QStringList p = f.split(QLatin1Char(' '));
        const QStringList at = p.at(0).split(QLatin1Char('/'));
        auto nullable = [](const QString& t) {
            return t == QLatin1String("-") ? QVariant(QMetaType::fromType<int>()) : QVariant(t.toInt());
        };
        QCOMPARE(gadoCn->execute(QStringLiteral("UPDATE RESERV SET ptid = ?, status = 1, nextcare = ?, rsvid = ?, "
                                                "startf = ?, nexttmin = ?, gid = 'C' WHERE drid = 1 AND tymd = ? "
                                                "AND stime = ? AND ttno = ?"),
                                 {kP1, p.at(1), nullable(p.at(2)), nullable(p.at(3)), nullable(p.at(4)), ymd(kFri),
                                  at.at(0), at.at(1).toInt()}),
                 1);
    }
    if (unpadded)
        gadoCn->execute(QStringLiteral("UPDATE RESERV SET tymd = '2024/3/15' WHERE tymd = ? AND ptid IS NOT NULL"),
                        {ymd(kFri)});
    setClock(kFri);
    QCOMPARE(GfncUnclosedVisits(*gadoCn, kFri).size(), visits.size());

    FakeHost host;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    msgbox::Script script({msgbox::Yes});
    QCOMPARE(closing.fncCmdDaily(), -1);
    QStringList expected;
    for (const QString& v : visits)
        expected << kP1 + QStringLiteral("|2024/03/15 ") + v.section(QLatin1Char(' '), 0, 0) + QLatin1Char('|')
                        + v.section(QLatin1Char(' '), 1) + QStringLiteral("|0|1");
    QCOMPARE(history(), expected);
    QVERIFY(GfncUnclosedVisits(*gadoCn, kFri).isEmpty());
}

// A closing that takes in several days reads each as it is stored: a day of
// the program's bookings alone, a day with a booking the outside system left
// open (startf Null over both its frames), and a day where one booking is
// dated "2024/3/15" beside the program's "2024/03/15". Every visit reaches
// the history once and sets its patient's last visit date.
void TestDailyClosing::eachDayOfTheRangeReadAsStored()
{
    KORVO_FRESH_DB(tdb);
    connect();
    clinic().lastDay(kTue).build();
    QCOMPARE(Clinic::generateFrames(kMon), -1);
    book(1, kWed, QStringLiteral("09:00"), 2, kP4, 1);
    book(1, kThu, QStringLiteral("09:00"), 2, kP1, 1);
    QCOMPARE(gadoCn->execute(QStringLiteral("UPDATE RESERV SET startf = NULL, rsvid = NULL, gid = 'C' WHERE ptid = ?"),
                             {kP1}),
             2);
    book(1, kFri, QStringLiteral("09:00"), 2, kP2, 1);
    book(2, kFri, QStringLiteral("10:00"), 2, kP3, 1);
    QCOMPARE(gadoCn->execute(QStringLiteral("UPDATE RESERV SET tymd = '2024/3/15', gid = 'C' WHERE ptid = ?"), {kP3}),
             2);
    setClock(kFri);
    QCOMPARE(GfncUnclosedVisits(*gadoCn, kFri).size(), 4);

    FakeHost host;
    DailyClosing closing(host, DailyClosingProfile::mainWindow());
    msgbox::Script script({msgbox::Yes});
    QCOMPARE(closing.fncCmdDaily(), -1);
    QCOMPARE(history(), QStringList({kP1 + "|2024/03/14 09:00|<null>|0|1", kP2 + "|2024/03/15 09:00|<null>|0|1",
                                     kP3 + "|2024/03/15 10:00|<null>|0|1", kP4 + "|2024/03/13 09:00|<null>|0|1"}));
    QCOMPARE(lastdate(kP1), ymd(kThu));
    QCOMPARE(lastdate(kP2), ymd(kFri));
    QCOMPARE(lastdate(kP3), ymd(kFri));
    QCOMPARE(lastdate(kP4), ymd(kWed));
    QVERIFY(GfncUnclosedVisits(*gadoCn, kFri).isEmpty());
}

void TestDailyClosing::visitOfClosedDayReadsTheStoredLastVisit_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("after");
    QTest::newRow("none") << QVariant() << "2024/03/14";
    QTest::newRow("earlier, unpadded") << QVariant(QStringLiteral("2024/3/1")) << "2024/03/14";
    QTest::newRow("earlier, padded") << QVariant(QStringLiteral("2024/03/01")) << "2024/03/14";
    QTest::newRow("no day") << QVariant(QStringLiteral("2024/3/0a")) << "2024/03/14";
    QTest::newRow("later, unpadded") << QVariant(QStringLiteral("2024/3/15")) << "2024/3/15";
    QTest::newRow("later, a blank after") << QVariant(QStringLiteral("2024/3/15 ")) << "2024/3/15 ";
    QTest::newRow("the same day") << QVariant(QStringLiteral("2024/3/14")) << "2024/3/14";
}

// A visit recorded on a day already closed sets the patient's last visit
// only when it is later than the stored one read as the day it means.
void TestDailyClosing::visitOfClosedDayReadsTheStoredLastVisit()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, after);
    KORVO_FRESH_DB(tdb);
    connect();
    clinic().lastDay(kThu).build();
    gadoCn->execute(QStringLiteral("UPDATE PATIENT SET lastdate = ? WHERE ptid = ?"), {stored, kP1});
    gadoCn->begin();
    GfncRecordVisitOfClosedDay(*gadoCn, kP1, kThu, QStringLiteral("09:00"), QVariant(), 1);
    testsupport::commit(*gadoCn);
    QCOMPARE(lastdate(kP1), after);
    QCOMPARE(history(), QStringList{kP1 + "|2024/03/14 09:00|<null>|0|1"});
}

void TestDailyClosing::visitOfClosedDayOnlyOfAPatient_data()
{
    QTest::addColumn<QString>("ptid");
    QTest::newRow("free") << QString();
    QTest::newRow("a caller not registered") << "XXXXXXXX";
    QTest::newRow("a mark of the outside system") << "ATCALL";
    QTest::newRow("a mark with blanks around it") << " CNFRM\t";
    QTest::newRow("a mark with a full-width blank") << QStringLiteral("RECALL\u3000");
}

// A checked-in frame put back on a day already closed reaches the visit
// history only when a patient's number holds it: no row and no last visit
// for a free frame, a caller or the outside system's marks however spelt.
void TestDailyClosing::visitOfClosedDayOnlyOfAPatient()
{
    QFETCH(QString, ptid);
    KORVO_FRESH_DB(tdb);
    connect();
    clinic().lastDay(kThu).build();
    gadoCn->begin();
    GfncRecordVisitOfClosedDay(*gadoCn, ptid, kThu, QStringLiteral("09:00"), QVariant(), 1);
    gadoCn->commit();
    QCOMPARE(history(), QStringList());
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM PATIENT WHERE lastdate IS NOT NULL")).toInt(), 0);
}

// The test program, or the second desk of the two-desk tests.
KORVO_TEST_MAIN_WITH_DESK(TestDailyClosing, kDeskVariable, runOtherDesk)
#include "tst_dailyclosing.moc"
