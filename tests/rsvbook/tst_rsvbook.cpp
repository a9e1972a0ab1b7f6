// The reservation book's window: load and closing, the week's navigation and
// bounds, the doctor list, the zoom, painting and tips, the timers and the
// hand-over with the main window.

#include "common/clock.h"
#include "common/keptfiles.h"
#include "common/upgrade.h"
#include "platform/db/upgrade.h"
#include "common/mdlDB.h"
#include "common/mdlGlobal.h"
#include "common/msgbox.h"
#include "windows/childwindows.h"
#include "common/dailyClosing.h"
#include "main/frmMain.h"
#include "memo/frmMemo.h"
#include "common/pictures.h"
#include "platform/db/connection.h"
#include "platform/process/endsignals.h"
#include "platform/process/keptfile.h"
#include "platform/widgets/datebox.h"
#include "platform/widgets/wholetext.h"
#include "platform/widgets/grid.h"
#include "platform/widgets/storedlist.h"
#include "platform/widgets/gridfit.h"
#include "reservation/frmRsvRcpt.h"
#include "reservation/rsvCutKeep.h"
#include "common/programend.h"
#include "tests/support/clinic.h"
#include "tests/support/fullfolder.h"
#include "tests/support/labelcheck.h"
#include "tests/support/pgproxy.h"
#include "tests/support/testdb.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QSysInfo>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QProcess>
#include <QDeadlineTimer>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>
#include <QtTest>

#include <csignal>
#include <functional>
#include <memory>

#include <unistd.h>

using testsupport::Clinic;

namespace {

const QString kConnect = QStringLiteral("DSN=KORVO;");
const QDate kToday(2024, 5, 13);  // a Monday; frames to today + 30 end on a Wednesday

QString ymd(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy/MM/dd"));
}

// The clinic on the fresh database, frames from today up to today + horizon.
bool buildClinic(int horizon = 30, bool frames = true, const std::function<void(Clinic&)>& tweak = {})
{
    if (GfncDbConnect(kConnect) != -1)
        return false;
    Clinic clinic;
    clinic.horizon(horizon)
        .lastDay(kToday.addDays(-1))
        .doctor(1, 2, QStringLiteral("山田"))
        .doctor(2, 1, QStringLiteral("佐藤"))
        .patient(QStringLiteral("00000001"), QStringLiteral("歯科太郎"));
    if (tweak)
        tweak(clinic);
    try {
        clinic.build();
    } catch (const db::Error& e) {
        qWarning() << e.text();
        return false;
    }
    return !frames || Clinic::generateFrames(kToday) == -1;
}

void execute(const QString& sql, const QVariantList& params = {})
{
    gadoCn->execute(sql, params);
}

// One booked frame of doctor drid.
void book(int drid, const QDate& day, const QString& stime, int ttno, const QString& ptid, int rsvid, int startf,
          int status, const QString& gid, const QString& care = QStringLiteral("検診"),
          const QString& fname = {}, const QString& ftel = {})
{
    execute(QStringLiteral("UPDATE RESERV SET ptid = ?, rsvid = ?, startf = ?, status = ?, gid = ?, nextcare = ?, "
                           "nexttmin = 60, fname = ?, ftelno = ? WHERE drid = ? AND tymd = ? AND stime = ? AND ttno = ?"),
            {ptid, rsvid, startf, status, gid, care, fname.isEmpty() ? QVariant() : QVariant(fname),
             ftel.isEmpty() ? QVariant() : QVariant(ftel), drid, ymd(day), stime, ttno});
}

// Patient 00000001's booking no. 9 of day, 10:00-11:00 on place 1 (two
// frames): the booking a cutting desk (CutDesk) cuts.
void bookNine(const QDate& day)
{
    book(1, day, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 9, 0, 0, QStringLiteral("G"));
    book(1, day, QStringLiteral("10:30"), 1, QStringLiteral("00000001"), 9, 1, 0, QStringLiteral("G"));
}

// Loads and shows the book; the first activation builds the week.
std::unique_ptr<frmRsvRcpt> openBook(frmMain* main = nullptr)
{
    auto w = std::make_unique<frmRsvRcpt>(main);
    w->Form_Load();
    if (w->isUnloaded())
        return w;
    w->show();
    (void)QTest::qWaitFor([&] { return !w->PVblnFirstActivate; }, 2000);
    return w;
}

// The grid cell of a frame in the shown week.
QPoint cellOf(frmRsvRcpt& w, const QDate& day, const QString& stime, int ttno)
{
    qint32 col = 0, row = 0;
    if (!w.PVudtRsvWeek.fncGetCellPos(day, QTime::fromString(stime, QStringLiteral("HH:mm")), ttno,
                                      w.PVudtRsvWeek.maxRow(), col, row))
        return QPoint();
    return QPoint(col, row);
}

// The frames of patient 00000001 in the database, as "yyyy/mm/dd hh:mm".
QStringList framesOfPatient()
{
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT tymd, stime FROM RESERV WHERE ptid = '00000001' "
                                               "ORDER BY tymd, stime"));
    QStringList out;
    while (q.next())
        out << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString();
    return out;
}

// Books patient 00000001 on two frames of the day (10:00 and 10:30, place 1)
// and cuts (the caller's script answers message 11) or copies the booking in
// the book.
void bookAndTake(frmRsvRcpt& w, const QDate& day, bool cut)
{
    book(1, day, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 9, 0, 0, QStringLiteral("G"));
    book(1, day, QStringLiteral("10:30"), 1, QStringLiteral("00000001"), 9, 1, 0, QStringLiteral("G"));
    w.tmrReserv_Timer();
    const QPoint first = cellOf(w, day, QStringLiteral("10:00"), 1);
    QVERIFY(w.grdRsvWeek->setActiveCell(first.x(), first.y()));
    if (cut)
        w.smn_Cut_Click();
    else
        w.smn_Copy_Click();
}

// Every column a cut clears, of patient 00000001's frames 10:00 and 10:30 on
// place 1 of doctor 1 on day, as text.
QStringList frameRows(const QDate& day)
{
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT stime, firstf, ptid, startf, status, nexttmin, nextcare, memo, "
                                               "ludate, gid, rsvid, ftelno, fname, fage, gikf, posdate, careid "
                                               "FROM RESERV WHERE drid = 1 AND tymd = ? AND stime IN ('10:00', '10:30') "
                                               "AND ttno = 1 ORDER BY stime"),
                                {ymd(day)});
    return testsupport::rowsAsText(q);
}

// Books patient 00000001 on 10:00-11:00 of day (two frames, with a memo, a
// stamp and a care type; status as given) and cuts it in the book (the
// caller's script answers message 11); beforeCut runs just before the cut.
// Returns the frames as they stood before the cut.
QStringList bookAndCut(frmRsvRcpt& w, const QDate& day, int status = 0, const std::function<void()>& beforeCut = {})
{
    book(1, day, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 9, 0, status, QStringLiteral("G"));
    book(1, day, QStringLiteral("10:30"), 1, QStringLiteral("00000001"), 9, 1, status, QStringLiteral("G"));
    execute(QStringLiteral("UPDATE RESERV SET firstf = 1, memo = '左下', ludate = '2024/05/01 09:00:00', careid = 3, "
                           "gikf = 0 WHERE rsvid = 9"));
    const QStringList before = frameRows(day);
    w.tmrReserv_Timer();
    const QPoint first = cellOf(w, day, QStringLiteral("10:00"), 1);
    if (beforeCut)
        beforeCut();
    if (w.grdRsvWeek->setActiveCell(first.x(), first.y()))
        w.smn_Cut_Click();
    return before;
}

// The kept files set aside in the kept folder, removed; their names.
QStringList removeSetAside()
{
    const QDir folder(GfncKeptFolder());
    const QStringList aside =
        folder.entryList({QFileInfo(RsvCutKeep::file()).fileName() + QStringLiteral(".damaged-*")}, QDir::Files);
    for (const QString& name : aside)
        QFile::remove(folder.filePath(name));
    return aside;
}

// The record of a cut booking as the book keeps it: the patient's one cell
// over the booking's time on the day.
RsvKeptCut keptCut(const QString& ptid, const QString& day, const QString& stime, const QString& etime)
{
    RsvKeptCut k;
    k.ptid = ptid;
    k.ymd = day;
    k.stime = stime;
    k.etime = etime;
    k.cells = {RsvCellRec{}};
    k.cells.first().ptid = ptid;
    return k;
}

// A second desk: this test program started again with kCutDeskVariable set
// to the kept folder and the day. It cuts patient 00000001's booking no. 9 of
// that day (10:00-11:00), holding it as the book does, prints "cut", then
// follows the lines it reads: "idle" lets its event loop run for a moment and
// prints "idled"; "renew" runs what the desk's timer runs while it holds a
// booking and prints "renewed <1 or 0: the database reached or not>";
// "signals" has SIGTERM end it in order, as the program's end does (after
// the line it runs, printing "ended"); "sleep <seconds>" prints "sleeping",
// runs one statement that long and prints "slept <1 or 0: it succeeded or
// not>"; "paste" pastes the booking on
// 14:00-15:00 of the same day as the book
// pastes it and prints "pasted <result>"; "end" runs the program's orderly
// end and prints "ended". The test may kill it at any point. A kept folder of
// its own makes it a desk of another machine. With a mode it is another
// desk's start or book instead (see the modes below).
const char* const kCutDeskVariable = "KORVO_RSVBOOK_CUT_DESK";

int runCutDesk()
{
    const QStringList args = qEnvironmentVariable(kCutDeskVariable).split(QLatin1Char(','));
    if (args.size() < 2 || GfncDbConnect(kConnect) != -1)
        return 2;
    GsubSetKeptFolder(args.at(0));
    Clock::set(QDateTime(kToday, QTime(10, 5)));
    const QString mode = args.value(2);
    QTextStream out(stdout);
    QTextStream in(stdin);
    QString line;
    if (mode.startsWith(QLatin1String("start"))) {
        // Another desk's start, and nothing else (as if killed then);
        // "start-end" ends in order afterwards, as the program's end does;
        // "start-stay" runs on until it reads "end", and then ends so.
        out << "started " << GfncPutBackKeptCuts() << Qt::endl;
        if (mode == QLatin1String("start-stay"))
            while (in.readLineInto(&line) && line != QLatin1String("end")) {
            }
        if (mode != QLatin1String("start"))
            ProgramEnd::runBeforeClose();
        return 0;
    }
    if (mode.startsWith(QLatin1String("take"))) {
        // Another desk's book: it takes the first held booking no living
        // desk holds into its buffer, then lets it go as a Yes to 5021 does
        // ("take-letgo", prints "let go") or pastes it on 14:00-15:00 of the
        // next day ("take-paste", prints "pasted <result>"), and ends.
        RsvKeptCut k;
        if (!RsvCutKeep::takeWaiting(k)) {
            out << "taken nothing" << Qt::endl;
            return 0;
        }
        if (mode == QLatin1String("take-letgo")) {
            RsvCutKeep::letGo(k.id);
            out << "let go" << Qt::endl;
        } else {
            RsvBookingValues v;
            v.lngDrId = 1;
            v.strYmd = ymd(QDate::fromString(args.at(1), QStringLiteral("yyyy/MM/dd")).addDays(1));
            v.strTime = QStringLiteral("14:00");
            v.lngRsvFrm = 2;
            v.strPtid = k.ptid;
            v.lngNextTmin = 60;
            v.blnPtCompared = false;
            RsvCellRec clip = k.cells.first();
            clip.KnjName = k.name;
            qint32 pasted = 0;
            const int r = RsvBooking::fncDBInsReserve(v, pasted, [&](db::Connection& cn) {
                return RsvCutKeep::pasteAsItself(cn, k.id, clip, 1, k.drName, k.drKey, v.strYmd, v.strTime);
            });
            if (r == -1)
                RsvCutKeep::drop(k.id);
            out << "pasted " << r << Qt::endl;
        }
        ProgramEnd::runBeforeClose();
        return 0;
    }
    RsvKeptCut k = keptCut(QStringLiteral("00000001"), args.at(1), QStringLiteral("10:00"), QStringLiteral("11:00"));
    const QList<RsvFrameKey> keys{{QStringLiteral("10:00"), 1, QStringLiteral("10:30")},
                                  {QStringLiteral("10:30"), 1, QStringLiteral("11:00")}};
    if (RsvBooking::fncDBDelReserve(1, k.ymd, k.ptid, 9, keys,
                                    [&](const QList<RsvFrameRow>& rows) { return RsvCutKeep::keep(k, rows); })
        != -1)
        return 3;
    out << "cut" << Qt::endl;
    while (in.readLineInto(&line)) {
        if (line == QLatin1String("paste")) {
            RsvCutKeep::renew();  // as the book does before the paste of a held booking
            RsvBookingValues v;
            v.lngDrId = 1;
            v.strYmd = k.ymd;
            v.strTime = QStringLiteral("14:00");
            v.lngRsvFrm = 2;
            v.strPtid = k.ptid;
            v.lngNextTmin = 60;
            v.blnPtCompared = false;  // the kept record compares its own
            RsvCellRec clip = k.cells.first();
            clip.KnjName = k.name;
            qint32 pasted = 0;
            const int r = RsvBooking::fncDBInsReserve(v, pasted, [&](db::Connection& cn) {
                return RsvCutKeep::pasteAsItself(cn, k.id, clip, 1, k.drName, k.drKey, v.strYmd, v.strTime);
            });
            if (r == -1)
                RsvCutKeep::drop(k.id);
            out << "pasted " << r << Qt::endl;
        } else if (line == QLatin1String("renew")) {
            out << "renewed " << (RsvCutKeep::renew() ? 1 : 0) << Qt::endl;
            QCoreApplication::processEvents();
        } else if (line == QLatin1String("signals")) {
            // SIGTERM ends the desk as the program's end does.
            process::onEndSignals({SIGTERM}, [&out](int) {
                ProgramEnd::runBeforeClose();
                out << "ended" << Qt::endl;
                ::_exit(0);
            });
            out << "signals" << Qt::endl;
        } else if (line == QLatin1String("idle")) {
            QTest::qWait(1500);
            out << "idled" << Qt::endl;
        } else if (line.startsWith(QLatin1String("sleep "))) {
            // One statement of about the seconds given on the desk's own
            // connection (SQLite: a count that takes at least that long on
            // this machine), nothing of its event loop run meanwhile.
            const int seconds = line.mid(6).toInt();
            out << "sleeping" << Qt::endl;
            bool ok = true;
            try {
                if (gadoCn->engine() == db::Engine::PostgreSQL)
                    gadoCn->execute(QStringLiteral("SELECT pg_sleep(?)"), {seconds});
                else
                    gadoCn->scalar(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                                                  "WHERE x < ?) SELECT COUNT(*) FROM c"),
                                   {seconds * 1000000});
            } catch (const db::Error&) {
                ok = false;
            }
            out << "slept " << (ok ? 1 : 0) << Qt::endl;
        } else if (line == QLatin1String("end")) {
            ProgramEnd::runBeforeClose();
            out << "ended" << Qt::endl;
            return 0;
        }
    }
    return 0;
}

// Reads the desk's standard output until it has printed text.
bool deskSays(QProcess& desk, const QString& text)
{
    QDeadlineTimer deadline(60000);
    QString seen;
    while (!seen.contains(text)) {
        if (deadline.hasExpired() || !desk.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1))))
            return false;
        seen += QString::fromUtf8(desk.readAllStandardOutput());
    }
    return true;
}

// The second desk of the tests below, started with the kept folder and the
// day; killed when the test ends.
// With mode "start" it runs a start of the program instead (prints
// "started <how many stay held>" and ends); with user, as that user of the
// machine.
struct CutDesk {
    QProcess process;
    CutDesk(const QString& folder, const QDate& day, const QString& mode = {}, const QString& user = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kCutDeskVariable),
                   folder + QLatin1Char(',') + ymd(day) + (mode.isEmpty() ? QString() : QLatin1Char(',') + mode));
        process.setProcessEnvironment(env);
        if (user.isEmpty())
            process.start(QCoreApplication::applicationFilePath(), {});
        else
            process.start(QStringLiteral("runuser"),
                          {QStringLiteral("-u"), user, QStringLiteral("--"), QCoreApplication::applicationFilePath()});
    }
    ~CutDesk()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    bool says(const QString& text) { return deskSays(process, text); }
    void tell(const char* line) { process.write(line); }
    // The next line the desk prints that starts with prefix, without it (the
    // lines before it passed over); "(nothing)" when none comes in a minute.
    QString next(const QString& prefix)
    {
        QDeadlineTimer deadline(60000);
        for (;;) {
            qsizetype end = -1;
            while ((end = pending.indexOf(QLatin1Char('\n'))) >= 0) {
                const QString line = pending.left(end);
                pending.remove(0, end + 1);
                if (line.startsWith(prefix))
                    return line.mid(prefix.size());
            }
            if (deadline.hasExpired() || !process.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1))))
                return QStringLiteral("(nothing)");
            pending += QString::fromUtf8(process.readAllStandardOutput());
        }
    }
    QString pending;
    bool kill()
    {
        process.kill();
        return process.waitForFinished();
    }
};

// Waits until no living desk holds a record (a killed desk's PostgreSQL
// session ends a moment after its process).
bool noOwnerAlive()
{
    QDeadlineTimer deadline(15000);
    for (;;) {
        bool alive = false;
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT owner FROM RSV_CUT"));
        while (q.next())
            alive = alive || RsvCutKeep::ownerAlive(*gadoCn, q.value(0).toString());
        if (!alive)
            return true;
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
}

// PostgreSQL: the lease of the desks whose session is gone has passed (their
// marks are a day old), as a minute later. A lease counts from the server's
// start when that came later (a fresh server, as a test run starts one): the
// rest of the server's first minute is waited out.
void leasePassed()
{
    if (gadoCn->engine() != db::Engine::PostgreSQL)
        return;
    execute(QStringLiteral("UPDATE RSV_DESK SET seen = '2000/01/01 00:00:00'"));
    const int age = gadoCn->scalar(QStringLiteral("SELECT CAST(EXTRACT(EPOCH FROM clock_timestamp() - "
                                                  "pg_postmaster_start_time()) AS INTEGER)"))
                        .toInt();
    if (age <= 61)
        QTest::qWait((62 - age) * 1000);
}

// The held records turned into what an earlier version left: each record in
// the kept file of this machine (its owner long gone), and in the database a
// mark holding only its id and time (marked) or nothing.
bool toEarlierVersion(bool marked)
{
    QJsonArray records;
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT rec FROM RSV_CUT WHERE rec IS NOT NULL"));
    while (q.next()) {
        QJsonObject o = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
        o[QStringLiteral("owner")] = QStringLiteral("0123456789abcdef0123456789abcdef");
        o.remove(QStringLiteral("ptKey"));
        if (!marked)
            o.remove(QStringLiteral("marked"));
        records << o;
    }
    q.finish();
    if (marked)
        execute(QStringLiteral("UPDATE RSV_CUT SET owner = NULL, ptid = NULL, ptname = NULL, ptkey = NULL, drid = NULL, "
                               "drname = NULL, drkey = NULL, tymd = NULL, stime = NULL, etime = NULL, ttno = NULL, "
                               "rec = NULL"));
    else
        execute(QStringLiteral("DELETE FROM RSV_CUT"));
    QDir().mkpath(GfncKeptFolder());
    QFile file(RsvCutKeep::file());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(QJsonDocument(records).toJson());
    return !records.isEmpty();
}

// The rows of RESERV booked for anyone, as "ptid|tymd|stime".
QStringList booked()
{
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT ptid, tymd, stime FROM RESERV WHERE ptid IS NOT NULL "
                                               "AND ptid <> '' ORDER BY ptid, tymd, stime"));
    return testsupport::rowsAsText(q);
}

// The patients' keys: each its own, or none.
void keyPatients(bool keyed)
{
    if (!db::columnExists(*gadoCn, QStringLiteral("PATIENT"), QStringLiteral("ptkey")))
        execute(QStringLiteral("ALTER TABLE PATIENT ADD COLUMN ptkey VARCHAR(40)"));
    execute(keyed ? QStringLiteral("UPDATE PATIENT SET ptkey = 'key-' || ptid")
                  : QStringLiteral("UPDATE PATIENT SET ptkey = NULL"));
}

int heldCount()
{
    return gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM RSV_CUT")).toInt();
}

} // namespace

class TestRsvBook : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loadBuildsFirstWeek();
    void headerStrip();
    void navigation_data();
    void navigation();
    void startDateBounds();
    void selfClose_data();
    void selfClose();
    void noDoctorListCloses();
    void noSettingsRowStaysEmpty();
    void zoom_data();
    void zoom();
    void zoomKeptBetweenOpenings();
    void zoomBoxKeys();
    void doctorChoice();
    void paintingAndTips();
    void tipKeepsFieldsWhole();
    void longNameWholeInTip();
    void cutBoxesNameOnOneLine();
    void redrawKeepsActiveCellAndFollowsDay();
    void reloadAfterSettingsWindow();
    void lastingRedrawFailureShowsOneBox();
    void doctorRemovedAtAnotherDesk();
    void settingsCopyHoldsNoPasswords();
    void launchersRestartRedraw_data();
    void launchersRestartRedraw();
    void dayHeaderAndMemoButtons();
    void closeStopsRedraw();
    void cutBookingThroughFailedReload_data();
    void cutBookingThroughFailedReload();
    void reloadKeepsWeekWhileBookingsHeld();
    void cutBookingThroughSelfClose_data();
    void cutBookingThroughSelfClose();
    void cutBookingKeptUntilPastedOrLetGo_data();
    void cutBookingKeptUntilPastedOrLetGo();
    void cutBookingWhoseFramesWereTaken();
    void cutBookingNeedsNoDiskOfItsOwn_data();
    void cutBookingNeedsNoDiskOfItsOwn();
    void keptRecordOfABookingThatStands_data();
    void keptRecordOfABookingThatStands();
    void keptRecordOfAnEarlierVersion_data();
    void keptRecordOfAnEarlierVersion();
    void keptBookingGoesBackOnlyToWhatItWasCutFrom_data();
    void keptBookingGoesBackOnlyToWhatItWasCutFrom();
    void cancelledBookingPutBackIntoClosedDay_data();
    void cancelledBookingPutBackIntoClosedDay();
    void damagedKeptFileNamesWhatItHolds_data();
    void damagedKeptFileNamesWhatItHolds();
    void cutBookingSurvivesEveryDamageAndEnd_data();
    void cutBookingSurvivesEveryDamageAndEnd();
    void liveDeskKeepsItsCutBooking_data();
    void liveDeskKeepsItsCutBooking();
    void deskWhoseSessionEndedKeepsItsCutBooking_data();
    void deskWhoseSessionEndedKeepsItsCutBooking();
    void deskKilledBehindDeadLink_data();
    void deskKilledBehindDeadLink();
    void deskInsideALongStatementKeepsItsBooking();
    void lostCommitAnswerReadBack_data();
    void silentLinkLeavesDeskAnswering();
    void lostCommitAnswerReadBack();
    void checkInWithLostCommitAnswerToldUnknown();
    void deskKeepsItsBookingThroughAHalfOpenSession_data();
    void deskKeepsItsBookingThroughAHalfOpenSession();
    void cutBookingToldWhereItIsNow_data();
    void cutBookingToldWhereItIsNow();
    void heldBookingThroughAnOutage_data();
    void heldBookingThroughAnOutage();
    void startWithinTheLeaseNamesWhatWillReturn();
    void cutBookingOwnedWhateverBecomesOfItsFolder_data();
    void cutBookingOwnedWhateverBecomesOfItsFolder();
    void cutBookingSeenByAnotherUser();
    void cutRefusedWithoutOwnership();
    void earlierVersionsHeldBookingSurvivesAnyOrderOfStarts_data();
    void earlierVersionsHeldBookingSurvivesAnyOrderOfStarts();
    void keptBookingOfACorrectedName_data();
    void keptBookingOfACorrectedName();
    void keptBookingPastedOnlyAsItself_data();
    void keptBookingPastedOnlyAsItself();
    void startThatCannotWriteTheKeptFile_data();
    void startThatCannotWriteTheKeptFile();
    void keptBookingPutBackIntoRespeltFrames();
    void unreadableKeptFileIsTold();
    void busyStartKeepsTheBooking();
    void dentNameAndModeTwo();
    void handOverWithMainWindow();
    void dailyClosingWritesMainCaption();
    void dailyTimerClosesPastDay();
    void largeClinicWeek();
    void bookedCellsCarryTheirDoctorsKeys();
    void allViewActionComparesTheCellsDoctor_data();
    void allViewActionComparesTheCellsDoctor();
    void screenshot();
};

void TestRsvBook::initTestCase()
{
    GsubSetPictureFolder(QStringLiteral(KORVO_IMAGE_DIR));
    // Cut bookings are kept in a folder of the test run, never the user's.
    static QTemporaryDir kept;
    GsubSetKeptFolder(kept.path());
}

void TestRsvBook::init()
{
    Clock::set(QDateTime(kToday, QTime(10, 5)));
    childWindows() = defaultChildWindows();
    glngRsvSpredSize = 100;
}

void TestRsvBook::cleanup()
{
    if (gadoCn && gadoCn->isOpen())
        GfncDbDisconnect();
    gadoCn.reset();
    childWindows() = defaultChildWindows();
    Clock::set(QDateTime());
}

void TestRsvBook::loadBuildsFirstWeek()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;

    auto w = openBook();
    QVERIFY(w->PVblnLoaded);
    QVERIFY(!w->isUnloaded());
    QCOMPARE(w->cboSymd->date(), kToday);
    QCOMPARE(w->cboSymd->minDate(), kToday);
    QCOMPARE(w->cboSymd->maxDate(), kToday.addDays(30));
    QCOMPARE(w->cboDoctor->currentText(), QStringLiteral("山田"));
    QCOMPARE(w->cboDoctor->itemData(w->cboDoctor->count() - 1).toInt(), 9999);
    QCOMPARE(w->pnlTime->text(), QStringLiteral("10:05"));
    QCOMPARE(w->sspDentname->text(), QStringLiteral("テスト歯科"));
    QCOMPARE(w->cmdDaily->text(), kCaptionDaily);
    QCOMPARE(w->txtPatientDrId->text(), QStringLiteral("0"));
    QCOMPARE(w->cboSpredSize->currentText(), QStringLiteral("100%"));
    QVERIFY(w->tmrReserv->isActive());
    QVERIFY(w->tmrSystemDisp->isActive());
    QVERIFY(w->tmrDaily->isActive());
    QVERIFY(!w->tmrUnloadTrigger->isActive());
    QVERIFY(w->tmrUpdateTime->isActive());

    // Two places of 30 minutes from 09:00 to 18:00: 18 slots, 37 rows.
    QCOMPARE(w->grdRsvWeek->colCount(), 8);
    QCOMPARE(w->grdRsvWeek->rowCount(), 37);
    QCOMPARE(w->grdRsvWeek->text(2, 1), QStringLiteral("05/13(月)"));
    QCOMPARE(w->grdMemo->text(8, 1), QStringLiteral("05/19(日)"));
    QCOMPARE(w->grdRsvWeek->text(1, 2), QStringLiteral("09:00"));
    QCOMPARE(w->grdRsvWeek->activeCol(), 2);
    QCOMPARE(w->grdRsvWeek->activeRow(), 2);
    // The day headers are buttons under the doctor basis.
    QCOMPARE(w->grdRsvWeek->cellType(3, 1), widgets::CellType::Button);
    QVERIFY(!w->grdRsvWeek->isLocked(3, 1));
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
}

void TestRsvBook::headerStrip()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    auto w = openBook();
    // The background pair is shown in its colours, under every other control.
    const QColor back(0x9C, 0xCD, 0xF5), frame(0xEB, 0xD8, 0xCB);
    QVERIFY(w->lblRsvStat->isVisible());
    QVERIFY(w->Label1->isVisible());
    QCOMPARE(w->lblRsvStat->palette().color(QPalette::Window), back);
    QCOMPARE(w->Label1->palette().color(QPalette::Window), frame);
    const QObjectList children = w->children();
    QCOMPARE(children.indexOf(w->lblRsvStat), children.indexOf(w->Label1) - 1);
    for (QWidget* over : {static_cast<QWidget*>(w->Picture1), static_cast<QWidget*>(w->cboSymd),
                          static_cast<QWidget*>(w->cboDoctor), static_cast<QWidget*>(w->cboSpredSize),
                          static_cast<QWidget*>(w->lblDrName), static_cast<QWidget*>(w->grdRsvWeek)})
        QVERIFY2(children.indexOf(over) > children.indexOf(w->Label1), qPrintable(over->objectName()));
    // The zoom box keeps its font; "100%" fits the box's text width.
    QCOMPARE(w->cboSpredSize->font().pointSizeF(), 9.75);
    QCOMPARE(w->cboSymd->font().pointSizeF(), 9.75);
    QCOMPARE(w->cboDoctor->font().pointSizeF(), 9.75);
    const QLineEdit* zoomEdit = w->cboSpredSize->lineEdit();
    QVERIFY2(QFontMetrics(zoomEdit->font()).horizontalAdvance(QStringLiteral("100%")) <= zoomEdit->width(),
             qPrintable(QString::number(zoomEdit->width())));
    QCOMPARE(w->cboSpredSize->geometry(), QRect(584, 72, 53, 21));

    // On screen: the strip behind the doctor's caption shows the frame's
    // colour, the left edge beside the grid the background's, not window grey.
    const QImage shot = w->grab().toImage();
    if (qEnvironmentVariableIsSet("KORVO_RSVBOOK_HEADER_SHOT"))
        shot.save(qEnvironmentVariable("KORVO_RSVBOOK_HEADER_SHOT"));
    QCOMPARE(shot.pixelColor(5540 / 15, 1200 / 15), frame);      // blank start of "       担当"
    QCOMPARE(shot.pixelColor(9640 / 15, 1230 / 15), frame);      // between the zoom box and the clock caption
    QCOMPARE(shot.pixelColor(330 / 15, 5000 / 15), back);        // left of the grid
    QCOMPARE(shot.pixelColor(975, 67), back);                    // right of the frame, under the clinic name
    // The 3D panels stay opaque over them.
    const QColor face = w->palette().color(QPalette::Window);
    for (QWidget* panel : {static_cast<QWidget*>(w->sspDentname), static_cast<QWidget*>(w->pnlTime),
                           static_cast<QWidget*>(w->SSPanel2)}) {
        const QPoint inside = panel->geometry().bottomLeft() + QPoint(2, -4);
        QCOMPARE(shot.pixelColor(inside), face);
    }
    // The clock runs: after the time moves on, its next tick shows it.
    Clock::advance(8 * 60);
    w->tmrUpdateTime->setInterval(20);
    QTRY_COMPARE_WITH_TIMEOUT(w->pnlTime->text(), QStringLiteral("10:13"), 2000);
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
}

void TestRsvBook::navigation_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("expected");

    QTest::newRow(">> to the last full week") << 20 << "cmdNextWeek" << 24;
    QTest::newRow(">> at the last full week") << 24 << "cmdNextWeek" << 24;
    QTest::newRow("> at the last full week") << 24 << "cmdNextYmd" << 24;
    QTest::newRow("> one day") << 3 << "cmdNextYmd2" << 4;
    QTest::newRow(">> one week") << 3 << "cmdNextWeek2" << 10;
    QTest::newRow("< on today") << 0 << "cmdPrivYmd" << 0;
    QTest::newRow("< one day") << 5 << "cmdPrivYmd2" << 4;
    QTest::newRow("<< to today") << 3 << "cmdPrivWeek" << 0;
    QTest::newRow("<< one week") << 10 << "cmdPrivWeek2" << 3;
    QTest::newRow("today") << 12 << "cmdToday" << 0;
}

void TestRsvBook::navigation()
{
    QFETCH(int, start);
    QFETCH(QString, button);
    QFETCH(int, expected);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    auto w = openBook();

    w->cboSymd->setDate(kToday.addDays(start));
    QCOMPARE(w->PfncGridFirstDay(), kToday.addDays(start));
    auto* b = w->findChild<QPushButton*>(button);
    QVERIFY(b);
    b->click();
    QCOMPARE(w->cboSymd->date(), kToday.addDays(expected));
    QCOMPARE(w->PfncGridFirstDay(), kToday.addDays(expected));
    QVERIFY(!w->isUnloaded());
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
}

void TestRsvBook::startDateBounds()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    auto w = openBook();

    // A start after the last full week moves back to it.
    w->cboSymd->setDate(kToday.addDays(28));
    QCOMPARE(w->cboSymd->date(), kToday.addDays(24));
    QCOMPARE(w->PfncGridFirstDay(), kToday.addDays(24));
    QCOMPARE(w->cboSymd->maxDate(), kToday.addDays(30));

    // A past or empty date changes nothing in the grid; leaving the box gives
    // it the shown week back.
    w->cboSymd->setDate(kToday.addDays(-2));
    QCOMPARE(w->PfncGridFirstDay(), kToday.addDays(24));
    w->cboSymd->clear();
    QCOMPARE(w->PfncGridFirstDay(), kToday.addDays(24));
    w->cboSymd_LostFocus();
    QCOMPARE(w->cboSymd->date(), kToday.addDays(24));

    // Every key in the date box is discarded but Tab.
    int key = Qt::Key_Down;
    w->cboSymd_KeyDown(key, 0);
    QCOMPARE(key, 0);
    key = Qt::Key_Tab;
    w->cboSymd_KeyDown(key, 0);
    QCOMPARE(key, int(Qt::Key_Tab));
}

void TestRsvBook::selfClose_data()
{
    QTest::addColumn<int>("horizon");
    QTest::addColumn<bool>("frames");
    QTest::addColumn<int>("lastFrameDay");  // frames after this day deleted; 99: keep all
    QTest::addColumn<bool>("closes");
    QTest::addColumn<int>("upperBound");

    QTest::newRow("frames ended before today") << 30 << true << -1 << true << 0;
    QTest::newRow("frames end three days after today") << 30 << true << 3 << true << 0;
    QTest::newRow("frames end on Saturday, five days after today") << 30 << true << 6 << true << 0;
    QTest::newRow("frames end seven days after today") << 30 << true << 7 << false << 7;
    QTest::newRow("no frames, horizon 5") << 5 << false << 99 << true << 0;
    QTest::newRow("no frames, horizon 6") << 6 << false << 99 << false << 6;
}

void TestRsvBook::selfClose()
{
    QFETCH(int, horizon);
    QFETCH(bool, frames);
    QFETCH(int, lastFrameDay);
    QFETCH(bool, closes);
    QFETCH(int, upperBound);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic(horizon, frames));
    if (frames && lastFrameDay != 99) {
        execute(QStringLiteral("DELETE FROM RESERV WHERE tymd > ?"), {ymd(kToday.addDays(lastFrameDay))});
        if (lastFrameDay < 0) {
            // Frames of the past only.
            execute(QStringLiteral("DELETE FROM RESERV"));
            execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno, gid) VALUES (1, ?, '09:00', "
                                   "'09:30', 1, 'G')"),
                    {ymd(kToday.addDays(-3))});
        }
    }
    msgbox::Script script;
    glngRsvSpredSize = 75;

    if (closes) {
        // Shown at zero size and closed by the trigger about a second later,
        // without a message; the zoom is still handed back.
        frmRsvRcpt w(nullptr);
        QElapsedTimer clock;
        clock.start();
        w.exec();
        QVERIFY(w.isUnloaded());
        QVERIFY(clock.elapsed() >= 900);
        QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
        QCOMPARE(glngRsvSpredSize, 75);
        return;
    }
    auto w = openBook();
    QVERIFY(!w->tmrUnloadTrigger->isActive());
    QVERIFY(!w->isUnloaded());
    QCOMPARE(w->cboSymd->maxDate(), kToday.addDays(upperBound));
    if (frames) {
        QCOMPARE(w->PfncGridFirstDay(), kToday);
        QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
    }
}

void TestRsvBook::noDoctorListCloses()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    execute(QStringLiteral("DROP TABLE DOCTOR"));
    msgbox::Script script;
    frmRsvRcpt w(nullptr);
    QCOMPARE(w.exec(), int(QDialog::Rejected));
    QVERIFY(w.isUnloaded());
    QVERIFY(!w.PVblnLoaded);
}

void TestRsvBook::noSettingsRowStaysEmpty()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    execute(QStringLiteral("DELETE FROM SYS_OPE"));
    msgbox::Script script;
    auto w = openBook();
    QVERIFY(!w->isUnloaded());
    QVERIFY(!w->PVblnLoaded);
    // Rebuilds do nothing and report success; the book can be closed.
    QVERIFY(w->fncRedrawRsvStat(false));
    QCOMPARE(w->grdRsvWeek->rowCount(), 2);
    w->cmdClose->click();
    QVERIFY(w->isUnloaded());
}

void TestRsvBook::zoom_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("percent");

    QTest::newRow("250") << "250" << "250%" << 250;
    QTest::newRow("10") << "10" << "10%" << 10;
    QTest::newRow("500%") << "500%" << "500%" << 500;
    QTest::newRow("75.4") << "75.4" << "75%" << 75;
    QTest::newRow("25%") << "25%" << "25%" << 25;
    // Out of range, empty or no number: back to the last zoom, no message.
    QTest::newRow("3") << "3" << "100%" << 100;
    QTest::newRow("900%") << "900%" << "100%" << 100;
    QTest::newRow("empty") << "" << "100%" << 100;
    QTest::newRow("letters") << "abc" << "100%" << 100;
}

void TestRsvBook::zoom()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, percent);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    auto w = openBook();
    const GridMetricsRec base = w->PVudtGridBase;

    w->cboSpredSize->setEditText(typed);
    bool cancel = false;
    w->cboSpredSize_Validate(cancel);
    QCOMPARE(w->cboSpredSize->currentText(), shown);
    QCOMPARE(w->PVlngRsvSpredSize, percent);
    const double a = percent / 100.0;
    QCOMPARE(w->PVudtGridZoom.dblColWidth, a * base.dblColWidth);
    QCOMPARE(w->PVudtGridZoom.dblRowHeight, a * base.dblRowHeight);
    if (percent == 25)
        QCOMPARE(w->PVudtGridZoom.dblFontSize, base.dblFontSize / 7);
    QCOMPARE(w->grdRsvWeek->colWidth(3), qRound(a * base.dblColWidth / 15.0));
    // The memo strip's buttons stay under their day columns.
    QCOMPARE(w->grdMemo->x(), w->grdRsvWeek->x());
    for (int c = 1; c <= 8; ++c)
        QCOMPARE(w->grdMemo->colWidth(c), w->grdRsvWeek->colWidth(c));
    // A week of more rows at the same zoom: the rows added take the zoomed
    // height, the day headers keep theirs.
    const int head = w->grdRsvWeek->rowHeight(1);
    const int frame = w->grdRsvWeek->rowHeight(2);
    w->cboDoctor->setCurrentIndex(w->cboDoctor->findData(9999));
    QCOMPARE(w->grdRsvWeek->rowCount(), 55);
    QCOMPARE(w->grdRsvWeek->rowHeight(1), head);
    QCOMPARE(w->grdRsvWeek->rowHeight(55), frame);
    QCOMPARE(w->grdRsvWeek->colWidth(3), qRound(a * base.dblColWidth / 15.0));
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
}

void TestRsvBook::zoomKeptBetweenOpenings()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    {
        auto w = openBook();
        w->cboSpredSize->setCurrentIndex(1);  // 75%
        w->cboSpredSize_Click();
        QCOMPARE(w->PVlngRsvSpredSize, 75);
        w->cmdClose_Click();
        QVERIFY(w->isUnloaded());
    }
    QCOMPARE(glngRsvSpredSize, 75);
    auto again = openBook();
    QCOMPARE(again->cboSpredSize->currentText(), QStringLiteral("75%"));
    QCOMPARE(again->PVudtGridZoom.dblColWidth, 0.75 * again->PVudtGridBase.dblColWidth);
}

void TestRsvBook::zoomBoxKeys()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    auto w = openBook();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));

    // Enter applies the typed zoom.
    w->cboSpredSize->setFocus();
    w->cboSpredSize->lineEdit()->selectAll();
    QTest::keyClicks(w->cboSpredSize, QStringLiteral("50"));
    QTest::keyClick(w->cboSpredSize, Qt::Key_Return);
    QCOMPARE(w->PVlngRsvSpredSize, 50);
    QCOMPARE(w->cboSpredSize->currentText(), QStringLiteral("50%"));
    QCOMPARE(w->cboSpredSize->count(), 4);

    // Leaving the box applies it too.
    w->cboSpredSize->setFocus();
    w->cboSpredSize->lineEdit()->selectAll();
    QTest::keyClicks(w->cboSpredSize, QStringLiteral("150"));
    w->cmdClose->setFocus();
    QCOMPARE(w->PVlngRsvSpredSize, 150);
    QCOMPARE(w->cboSpredSize->currentText(), QStringLiteral("150%"));

    // Letters are refused as they are typed; digits among them are taken.
    w->cboSpredSize->setFocus();
    w->cboSpredSize->lineEdit()->selectAll();
    QTest::keyClick(w->cboSpredSize, Qt::Key_Delete);
    QTest::keyClicks(w->cboSpredSize, QStringLiteral("a7x5."));
    // (the box may complete "75" from its list)
    QVERIFY2(w->cboSpredSize->currentText().startsWith(QStringLiteral("75")), qPrintable(w->cboSpredSize->currentText()));
    QTest::keyClick(w->cboSpredSize, Qt::Key_Return);
    QCOMPARE(w->PVlngRsvSpredSize, 75);
    QCOMPARE(w->cboSpredSize->currentText(), QStringLiteral("75%"));
    // Only letters: nothing is typed, Enter keeps the zoom.
    w->cboSpredSize->lineEdit()->selectAll();
    QTest::keyClicks(w->cboSpredSize, QStringLiteral("abc"));
    QCOMPARE(w->cboSpredSize->currentText(), QStringLiteral("75%"));
    QTest::keyClick(w->cboSpredSize, Qt::Key_Return);
    QCOMPARE(w->cboSpredSize->currentText(), QStringLiteral("75%"));
    // An emptied box, or a zoom out of range, goes back to the last zoom.
    w->cboSpredSize->setFocus();
    w->cboSpredSize->lineEdit()->selectAll();
    QTest::keyClick(w->cboSpredSize, Qt::Key_Delete);
    w->cmdClose->setFocus();
    QCOMPARE(w->cboSpredSize->currentText(), QStringLiteral("75%"));
    w->cboSpredSize->setFocus();
    w->cboSpredSize->lineEdit()->selectAll();
    QTest::keyClicks(w->cboSpredSize, QStringLiteral("999"));
    QTest::keyClick(w->cboSpredSize, Qt::Key_Return);
    QCOMPARE(w->cboSpredSize->currentText(), QStringLiteral("75%"));
    QCOMPARE(w->PVlngRsvSpredSize, 75);
    QCOMPARE(w->PVudtGridZoom.dblColWidth, 0.75 * w->PVudtGridBase.dblColWidth);
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
}

void TestRsvBook::doctorChoice()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    auto w = openBook();
    QCOMPARE(w->grdRsvWeek->rowCount(), 37);

    // Doctor 2 has one place: 18 slots of one row.
    w->cboDoctor->setCurrentIndex(w->cboDoctor->findData(2));
    QVERIFY(!w->PVblnAllDr);
    QCOMPARE(w->grdRsvWeek->rowCount(), 19);
    qint32 drid = 0;
    QCOMPARE(w->fncGetDrId(drid), -1);
    QCOMPARE(drid, 2);

    // All doctors: three places per slot; a day header opens no calendar.
    int calendars = 0;
    childWindows().frmDrInfoCal = [&](frmMain&) { ++calendars; };
    w->cboDoctor->setCurrentIndex(w->cboDoctor->findData(9999));
    QVERIFY(w->PVblnAllDr);
    QCOMPARE(w->grdRsvWeek->rowCount(), 55);
    w->grdRsvWeek_ButtonClicked(3, 1);
    QCOMPARE(calendars, 0);

    // A patient's doctor chosen after a lookup; the list is bound anew.
    QCOMPARE(w->fncSetcboDoctor(2), -1);
    QCOMPARE(w->cboDoctor->currentData().toInt(), 2);
    QVERIFY(!w->PVblnAllDr);
    QCOMPARE(w->fncSetcboDoctor(0), -1);
    QCOMPARE(w->cboDoctor->currentData().toInt(), 1);

    // Enter moves on, letters are ignored.
    int key = Qt::Key_A;
    w->cboDoctor_KeyDown(key, 0);
    QCOMPARE(key, 0);
    key = Qt::Key_Tab;
    w->cboDoctor_KeyDown(key, 0);
    QCOMPARE(key, int(Qt::Key_Tab));
    QVERIFY(script.shown().isEmpty());
}

void TestRsvBook::paintingAndTips()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    const QDate tue = kToday.addDays(1);
    // Checked in, booked here; two frames.
    book(1, tue, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 1, 0, 1, QStringLiteral("G"));
    book(1, tue, QStringLiteral("10:30"), 1, QStringLiteral("00000001"), 1, 1, 1, QStringLiteral("G"));
    // Booked by the outside system.
    book(1, tue, QStringLiteral("11:00"), 2, QStringLiteral("00000001"), 2, 0, 0, QStringLiteral("C"));
    book(1, tue, QStringLiteral("11:30"), 2, QStringLiteral("00000001"), 2, 1, 0, QStringLiteral("C"));
    // A patient not yet registered.
    book(1, tue, QStringLiteral("14:00"), 1, QStringLiteral("XXXXXXXX"), 3, 0, 0, QStringLiteral("G"),
         QStringLiteral("相談"), QStringLiteral("鈴木"), QStringLiteral("03-1111-2222"));
    msgbox::Script script;
    auto w = openBook();
    widgets::Grid& g = *w->grdRsvWeek;

    const QPoint first = cellOf(*w, tue, QStringLiteral("10:00"), 1);
    const QPoint follow = cellOf(*w, tue, QStringLiteral("10:30"), 1);
    QVERIFY(!first.isNull());
    QCOMPARE(g.text(first.x(), first.y()), QStringLiteral("歯科太郎"));
    QCOMPARE(g.backColor(first.x(), first.y()), QColor(159, 184, 217));   // checked in
    QCOMPARE(g.backColor(follow.x(), follow.y()), QColor(192, 255, 255));  // following frame stays
    const QPoint outside = cellOf(*w, tue, QStringLiteral("11:00"), 2);
    const QPoint outsideFollow = cellOf(*w, tue, QStringLiteral("11:30"), 2);
    QCOMPARE(g.backColor(outside.x(), outside.y()), QColor(128, 255, 255));
    QCOMPARE(g.foreColor(outside.x(), outside.y()), QColor(0, 0, 255));
    QCOMPARE(g.foreColor(outsideFollow.x(), outsideFollow.y()), QColor(128, 128, 255));
    const QPoint fresh = cellOf(*w, tue, QStringLiteral("14:00"), 1);
    QCOMPARE(g.text(fresh.x(), fresh.y()), QStringLiteral("★ 鈴木"));

    // Past frames of today (10:05): 09:00 to 10:00; a free later frame is white.
    const QPoint past = cellOf(*w, kToday, QStringLiteral("10:00"), 2);
    QCOMPARE(g.backColor(past.x(), past.y()), QColor(224, 224, 224));
    const QPoint freeCell = cellOf(*w, kToday, QStringLiteral("10:30"), 2);
    QCOMPARE(g.backColor(freeCell.x(), freeCell.y()), QColor(255, 255, 255));
    // The midday break is closed.
    const QPoint noon = cellOf(*w, tue, QStringLiteral("12:30"), 1);
    QCOMPARE(g.backColor(noon.x(), noon.y()), w->lblStat1->palette().color(QPalette::Window));

    // Tips: on booked cells only.
    widgets::TextTip tip;
    w->grdRsvWeek_TextTipFetch(first.x(), first.y(), tip);
    QVERIFY(tip.show);
    QCOMPARE(tip.text, QStringLiteral("ID：00000001  内容：検診"));
    QCOMPARE(tip.multiLine, 5);
    QCOMPARE(tip.width, 2000);
    widgets::TextTip freeTip;
    w->grdRsvWeek_TextTipFetch(freeCell.x(), freeCell.y(), freeTip);
    QVERIFY(!freeTip.show);
    widgets::TextTip outsideTip;
    w->grdRsvWeek_TextTipFetch(999, 999, outsideTip);
    QVERIFY(!outsideTip.show);
    widgets::TextTip freshTip;
    w->grdRsvWeek_TextTipFetch(fresh.x(), fresh.y(), freshTip);
    QCOMPARE(freshTip.text, QStringLiteral("医師氏名：山田  電話番号：03-1111-2222"));

    // The all-doctors view names the doctor in the tip.
    w->cboDoctor->setCurrentIndex(w->cboDoctor->findData(9999));
    bool found = false;
    for (int r = 2; r <= g.rowCount() && !found; ++r) {
        if (g.text(first.x(), r) == QStringLiteral("歯科太郎")) {
            widgets::TextTip allTip;
            w->grdRsvWeek_TextTipFetch(first.x(), r, allTip);
            QCOMPARE(allTip.text, QStringLiteral("ID：00000001  内容：検診  医師氏名：山田"));
            found = true;
        }
    }
    QVERIFY(found);
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
}

// A patient and a doctor stored with line breaks: the cut's question and
// the start's box naming a held booking it could not put back (5022) name
// each booking on one line; the box's own lines stay.
void TestRsvBook::cutBoxesNameOnOneLine()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    execute(QStringLiteral("UPDATE PATIENT SET KnjName = ? WHERE ptid = '00000001'"), {QStringLiteral("歯科\n太郎")});
    execute(QStringLiteral("UPDATE DOCTOR SET drname = ? WHERE drid = 1"), {QStringLiteral("山田\r\n先生")});
    msgbox::Script script({6});
    auto w = openBook();
    const QDate day = kToday.addDays(1);
    bookAndCut(*w, day);
    QVERIFY(w->PfncCutWaiting());
    QVERIFY(!script.shown().isEmpty());
    QVERIFY2(script.shown().first().text.startsWith(QStringLiteral("ID 00000001　歯科 太郎 様の予約を")),
             qPrintable(script.shown().first().text));
    // Killed holding it, its frames booked meanwhile: the start names it.
    w.reset();
    book(1, day, QStringLiteral("10:00"), 1, QStringLiteral("XXXXXXXX"), 20, 0, 0, QStringLiteral("G"));
    script.clear();
    QCOMPARE(GfncPutBackKeptCuts(), 1);
    QString told;
    for (const msgbox::Shown& box : script.shown())
        if (box.text.contains(QStringLiteral("元の枠に戻せませんでした")))
            told = box.text;
    const QStringList lines = told.split(QRegularExpression(QStringLiteral("[\r\n]")));
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines.at(1).startsWith(QStringLiteral("・ID 00000001　歯科 太郎 様　")), qPrintable(lines.at(1)));
    QVERIFY2(lines.at(1).endsWith(QStringLiteral("10:00～11:00　山田 先生")), qPrintable(lines.at(1)));
}

// A name too long for its cell is given whole in the cell's tip, before the
// book's own fields; the doctor list shows a name with a line break on one
// line and keeps the stored name for what acts on the choice.
void TestRsvBook::longNameWholeInTip()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    const QString name = QStringLiteral("勅使河原　左衛門三郎之助右衛門太夫兵衛守");
    execute(QStringLiteral("UPDATE PATIENT SET knjname = ? WHERE ptid = '00000001'"), {QStringLiteral("\n") + name});
    execute(QStringLiteral("UPDATE DOCTOR SET drname = ? WHERE drid = 1"), {QStringLiteral("山田\n先生")});
    const QDate tue = kToday.addDays(1);
    book(1, tue, QStringLiteral("14:00"), 1, QStringLiteral("00000001"), 3, 0, 0, QStringLiteral("G"));
    msgbox::Script script;
    auto w = openBook();
    QCOMPARE(w->cboDoctor->currentText(), QStringLiteral("山田 先生"));
    QCOMPARE(widgets::currentStoredText(w->cboDoctor), QStringLiteral("山田\n先生"));
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    const QPoint cell = cellOf(*w, tue, QStringLiteral("14:00"), 1);
    QCOMPARE(w->grdRsvWeek->text(cell.x(), cell.y()), name);
    QVERIFY(widgets::isCellClipped(*w->grdRsvWeek, cell.x(), cell.y()));
    const QString tip = name + QStringLiteral("  ID：00000001  内容：検診");
    widgets::TextTip answer;
    w->grdRsvWeek_TextTipFetch(cell.x(), cell.y(), answer);
    QVERIFY(answer.show);
    QCOMPARE(answer.text, tip);
    QVERIFY(w->grdRsvWeek->showTip(cell.x(), cell.y(), w->grdRsvWeek->mapToGlobal(QPoint(10, 10))));
    QCOMPARE(w->grdRsvWeek->tipText(), tip);
    // Broken between its fields, the name a line of its own.
    QCOMPARE(w->grdRsvWeek->tipLabel()->text().split(QLatin1Char('\n')).first(), name);
    if (qEnvironmentVariableIsSet("KORVO_SHOTS"))
        w->grdRsvWeek->tipLabel()->grab().save(qEnvironmentVariable("KORVO_SHOTS") + QStringLiteral("/book-tip.png"));
    w->grdRsvWeek->hideTip();
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
}

void TestRsvBook::tipKeepsFieldsWhole()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    execute(QStringLiteral("UPDATE DOCTOR SET drname = ? WHERE drid = 1"), {QStringLiteral("山田太郎")});
    const QDate tue = kToday.addDays(1);
    book(1, tue, QStringLiteral("14:00"), 1, QStringLiteral("XXXXXXXX"), 3, 0, 0, QStringLiteral("G"),
         QStringLiteral("相談"), QStringLiteral("ｽｽﾞｷ"), QStringLiteral("03-1111-2222"));
    msgbox::Script script;
    auto w = openBook();
    const QPoint cell = cellOf(*w, tue, QStringLiteral("14:00"), 1);
    QVERIFY(w->grdRsvWeek->showTip(cell.x(), cell.y(), w->grdRsvWeek->mapToGlobal(QPoint(10, 10))));
    QCOMPARE(w->grdRsvWeek->tipText(), QStringLiteral("医師氏名：山田太郎  電話番号：03-1111-2222"));
    // The tip's font makes the doctor's field wider than the tip's 2000
    // twips: it keeps its line whole, the break comes between the fields.
    const QLabel* tip = w->grdRsvWeek->tipLabel();
    QCOMPARE(tip->text().split(QLatin1Char('\n')),
             (QStringList{QStringLiteral("医師氏名：山田太郎"), QStringLiteral("電話番号：03-1111-2222")}));
    QVERIFY(!tip->wordWrap());
    for (const QString& line : tip->text().split(QLatin1Char('\n')))
        QVERIFY2(QFontMetrics(tip->font()).horizontalAdvance(line) <= tip->contentsRect().width() - 2 * tip->margin(),
                 qPrintable(line));
    if (qEnvironmentVariableIsSet("KORVO_RSVBOOK_TIP_SHOT"))
        const_cast<QLabel*>(tip)->grab().save(qEnvironmentVariable("KORVO_RSVBOOK_TIP_SHOT"));
    // The week's last day at the screen's right edge: the tip lies within
    // the screen's free area, moved left of the pointer and above it.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    for (const QPoint& at : {QPoint(area.right() - 2, area.center().y()), area.bottomRight() - QPoint(2, 2)}) {
        QVERIFY(w->grdRsvWeek->showTip(cell.x(), cell.y(), at));
        QVERIFY(area.contains(w->grdRsvWeek->tipLabel()->frameGeometry()));
    }
    w->grdRsvWeek->hideTip();
    QVERIFY(script.shown().isEmpty());
}

void TestRsvBook::redrawKeepsActiveCellAndFollowsDay()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    auto w = openBook();
    w->grdRsvWeek->setActiveCell(4, 10);
    book(1, kToday.addDays(2), QStringLiteral("15:00"), 1, QStringLiteral("00000001"), 9, 0, 0,
         QStringLiteral("G"));
    w->tmrReserv_Timer();
    QCOMPARE(w->grdRsvWeek->activeCol(), 4);
    QCOMPARE(w->grdRsvWeek->activeRow(), 10);
    const QPoint booked = cellOf(*w, kToday.addDays(2), QStringLiteral("15:00"), 1);
    QCOMPARE(w->grdRsvWeek->text(booked.x(), booked.y()), QStringLiteral("歯科太郎"));

    // A user's change moves the active cell to the first frame.
    w->cmdNextYmd_Click();
    QCOMPARE(w->grdRsvWeek->activeCol(), 2);
    QCOMPARE(w->grdRsvWeek->activeRow(), 2);

    // Past midnight the next tick shows the week from the new today.
    Clock::set(QDateTime(kToday.addDays(1), QTime(0, 1)));
    w->cmdToday_Click();  // the old today: the start stays before the new day
    w->tmrReserv_Timer();
    QCOMPARE(w->cboSymd->date(), kToday.addDays(1));
    QCOMPARE(w->PVdteCurDay, kToday.addDays(1));
    QCOMPARE(w->PfncGridFirstDay(), kToday.addDays(1));
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
}

void TestRsvBook::reloadAfterSettingsWindow()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    frmMain main;
    int opened = 0;
    childWindows().frmSystem = [&](frmMain&) {
        ++opened;
        execute(QStringLiteral("UPDATE SYS_OPE SET dentname = ?"), {QStringLiteral("新しい歯科")});
    };
    // A window that is not part of the program keeps its button off.
    childWindows().frmPtInfo = {};
    auto w = openBook(&main);
    QVERIFY(w->cmdSetBasic->isEnabled());
    QVERIFY(!w->cmdPatient->isEnabled());
    w->cboDoctor->setCurrentIndex(w->cboDoctor->findData(2));
    w->PVudtRsvClip[0].ptid = QStringLiteral("00000001");

    w->cmdSetBasic->click();
    QCOMPARE(opened, 1);
    QVERIFY(w->PVblnReload);
    QVERIFY(w->tmrReserv->isActive());
    // Within a second: first doctor again, copy buffer empty, new name.
    QTRY_VERIFY_WITH_TIMEOUT(!w->PVblnReload, 2500);
    QCOMPARE(w->cboDoctor->currentData().toInt(), 1);
    QCOMPARE(w->PVudtRsvClip.size(), 2);
    QVERIFY(w->PVudtRsvClip[0].ptid.isEmpty());
    QCOMPARE(w->sspDentname->text(), QStringLiteral("新しい歯科"));
    QCOMPARE(w->grdRsvWeek->rowCount(), 37);

    // A reload that fails is shown once for its trigger: the flag is
    // cleared, the grid stays as it was, and the next 20-second tick tries
    // again.
    book(1, kToday.addDays(1), QStringLiteral("15:00"), 1, QStringLiteral("00000001"), 9, 0, 0,
         QStringLiteral("G"));
    w->tmrReserv_Timer();
    const QPoint booked = cellOf(*w, kToday.addDays(1), QStringLiteral("15:00"), 1);
    QCOMPARE(w->grdRsvWeek->text(booked.x(), booked.y()), QStringLiteral("歯科太郎"));
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
    execute(QStringLiteral("ALTER TABLE DR_SCH RENAME TO DR_SCH_AWAY"));
    execute(QStringLiteral("UPDATE SYS_OPE SET dentname = ?"), {QStringLiteral("次の歯科")});
    w->PVblnReload = true;
    for (int tick = 0; tick < 3; ++tick)
        w->tmrSystemDisp_Timer();
    QVERIFY(!w->PVblnReload);
    QCOMPARE(script.shown().size(), 1);
    QCOMPARE(w->grdRsvWeek->rowCount(), 37);
    QCOMPARE(w->grdRsvWeek->text(booked.x(), booked.y()), QStringLiteral("歯科太郎"));
    QCOMPARE(w->PVsysOpe.dentname, QStringLiteral("次の歯科"));
    execute(QStringLiteral("ALTER TABLE DR_SCH_AWAY RENAME TO DR_SCH"));
    execute(QStringLiteral("UPDATE RESERV SET ptid = NULL WHERE rsvid = 9"));
    w->tmrReserv_Timer();
    QCOMPARE(script.shown().size(), 1);
    QCOMPARE(w->grdRsvWeek->text(booked.x(), booked.y()), QString());
    QCOMPARE(w->sspDentname->text(), QStringLiteral("次の歯科"));

    // A settings row that cannot be read: nothing is pending afterwards, and
    // the book's settings copy stays as it was.
    w->PVblnReload = true;
    execute(QStringLiteral("DELETE FROM SYS_OPE"));
    w->tmrSystemDisp_Timer();
    QVERIFY(!w->PVblnReload);
    QCOMPARE(w->PVsysOpe.dentname, QStringLiteral("次の歯科"));
    QCOMPARE(w->grdRsvWeek->rowCount(), 37);
    w->cmdClose_Click();
}

// A redraw that keeps failing (here the doctors' day rows cannot be read)
// shows its failure once and logs it once, however many 20-second ticks
// meet it; the real timer ticking under the open box opens no second box.
// Once a tick has run clean, a new failure is shown again.
void TestRsvBook::lastingRedrawFailureShowsOneBox()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    auto w = openBook();
    QVERIFY(w->PVblnLoaded);
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
    auto logRows = [] { return gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")).toInt(); };
    const int rowsBefore = logRows();

    // While the box is open the timer goes on ticking, fast here.
    w->tmrReserv->start(5);
    QSignalSpy ticks(w->tmrReserv, &QTimer::timeout);
    int ticksUnderBox = 0;
    script.onShown([&](const msgbox::Shown&) {
        const int before = int(ticks.count());
        QTest::qWait(100);
        ticksUnderBox += int(ticks.count()) - before;
    });

    execute(QStringLiteral("ALTER TABLE DR_SCH RENAME TO DR_SCH_AWAY"));
    for (int tick = 0; tick < 3; ++tick)
        w->tmrReserv_Timer();
    QTest::qWait(50);  // and a few real ticks more after the box
    QCOMPARE(script.shown().size(), 1);
    QVERIFY(ticksUnderBox >= 3);
    QCOMPARE(logRows(), rowsBefore + 1);

    // Cleared by a clean tick; the same failure later is shown again.
    execute(QStringLiteral("ALTER TABLE DR_SCH_AWAY RENAME TO DR_SCH"));
    w->tmrReserv_Timer();
    QCOMPARE(script.shown().size(), 1);
    execute(QStringLiteral("ALTER TABLE DR_SCH RENAME TO DR_SCH_AWAY"));
    for (int tick = 0; tick < 3; ++tick)
        w->tmrReserv_Timer();
    QCOMPARE(script.shown().size(), 2);
    QCOMPARE(script.shown().at(1).text, script.shown().at(0).text);
    QCOMPARE(logRows(), rowsBefore + 2);
    execute(QStringLiteral("ALTER TABLE DR_SCH_AWAY RENAME TO DR_SCH"));
    w->tmrReserv->stop();
    w->cmdClose_Click();
}

// The desk shows doctor 2's week while the other desk (a connection of its
// own) removes doctor 2 as the settings do: his row, his day rows and his
// frames. The next redraw binds the doctor list anew, once, and shows the
// first doctor's week; neither it nor the redraws after it log anything.
void TestRsvBook::doctorRemovedAtAnotherDesk()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    auto w = openBook();
    QVERIFY(w->PVblnLoaded);
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    // Doctor 2 chosen from the list with the mouse.
    QTest::mouseClick(w->cboDoctor, Qt::LeftButton);
    QAbstractItemView* list = w->cboDoctor->view();
    QTRY_VERIFY(list->isVisible());
    const QModelIndex second = list->model()->index(w->cboDoctor->findData(2), 0);
    const QPoint at = list->visualRect(second).center();
    QTest::qWait(QApplication::doubleClickInterval() + 50);   // the list takes no click at once
    QTest::mouseMove(list->viewport(), at);
    list->setCurrentIndex(second);   // what the pointer resting on the entry does
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTRY_COMPARE(w->cboDoctor->currentData().toInt(), 2);
    QCOMPARE(w->grdRsvWeek->rowCount(), 19);   // one place
    auto logRows = [] { return gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")).toInt(); };
    const int rowsBefore = logRows();

    db::Connection desk;
    desk.open(gadoCn->source());
    desk.begin();
    desk.execute(QStringLiteral("DELETE FROM RESERV WHERE drid = 2"));
    desk.execute(QStringLiteral("DELETE FROM DR_SCH WHERE drid = 2"));
    desk.execute(QStringLiteral("DELETE FROM DOCTOR WHERE drid = 2"));
    testsupport::commit(desk);

    // The 20-second redraw, ticking fast here.
    QSignalSpy rebound(w->cboDoctor->model(), &QAbstractItemModel::rowsRemoved);
    QSignalSpy ticks(w->tmrReserv, &QTimer::timeout);
    w->tmrReserv->start(10);
    QTRY_VERIFY(ticks.count() >= 5);
    w->tmrReserv->stop();
    QCOMPARE(rebound.count(), 1);
    QCOMPARE(w->cboDoctor->currentData().toInt(), 1);
    QCOMPARE(w->cboDoctor->findData(2), -1);
    QCOMPARE(w->grdRsvWeek->rowCount(), 37);   // doctor 1's two places
    QCOMPARE(logRows(), rowsBefore);
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
    desk.close();
    w->cmdClose_Click();
}

void TestRsvBook::settingsCopyHoldsNoPasswords()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic(30, true, [](Clinic& c) {
        c.set(QStringLiteral("mlpwd"), QStringLiteral("mail-secret"))
            .set(QStringLiteral("dronlypwd"), QStringLiteral("dr-secret"))
            .set(QStringLiteral("adminonlypwd"), QStringLiteral("admin-secret"))
            .set(QStringLiteral("mluser"), QStringLiteral("clinic"));
    }));
    msgbox::Script script;
    auto w = openBook();
    QVERIFY(w->PVblnLoaded);
    w->tmrReserv_Timer();
    QCOMPARE(w->PVsysOpe.mluser, QStringLiteral("clinic"));
    QCOMPARE(w->PVsysOpe.dentname, QStringLiteral("テスト歯科"));
    QVERIFY(w->PVsysOpe.mlpwd.isEmpty());
    QVERIFY(w->PVsysOpe.dronlypwd.isEmpty());
    QVERIFY(w->PVsysOpe.adminonlypwd.isEmpty());
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
    w->cmdClose_Click();
}

void TestRsvBook::launchersRestartRedraw_data()
{
    QTest::addColumn<QString>("launcher");
    QTest::addColumn<QString>("logName");  // the log row of the window's failure

    QTest::newRow("settings") << "settings" << "frmRsvRcpt.cmdSetBasic_Click";
    QTest::newRow("patient list") << "patients" << "frmRsvRcpt.cmdPatient_Click";
    QTest::newRow("doctor calendar") << "calendar" << "frmRsvRcpt.grdRsvWeek_ButtonClicked";
}

void TestRsvBook::launchersRestartRedraw()
{
    QFETCH(QString, launcher);
    QFETCH(QString, logName);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    frmMain main;
    // The window opened fails after the book stopped its redraw.
    bool stoppedInside = false;
    auto failing = [&](frmMain&) {
        frmRsvRcpt* book = frmRsvRcpt::current();
        stoppedInside = book && !book->tmrReserv->isActive();
        throw std::runtime_error("窓が開けません");
    };
    childWindows().frmSystem = failing;
    childWindows().frmPtInfo = failing;
    childWindows().frmDrInfoCal = failing;
    auto w = openBook(&main);
    QVERIFY(w->tmrReserv->isActive());
    if (launcher == QLatin1String("settings"))
        w->cmdSetBasic_Click();
    else if (launcher == QLatin1String("patients"))
        w->cmdPatient_Click();
    else
        w->grdRsvWeek_ButtonClicked(3, 1);
    QVERIFY(stoppedInside);
    QVERIFY(w->tmrReserv->isActive());
    QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI WHERE fname = ? AND errstr LIKE ?"),
                            {logName, QStringLiteral("%窓が開けません%")})
                 .toInt(),
             1);
    QCOMPARE(script.shown().size(), 1);
    w->cmdClose_Click();
}

void TestRsvBook::dayHeaderAndMemoButtons()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    frmMain main;
    QDate calendarDay;
    QString calendarDoctor;
    bool redrawInside = true;
    childWindows().frmDrInfoCal = [&](frmMain&) {
        calendarDay = gdteDrInfoCalDate;
        frmRsvRcpt* book = frmRsvRcpt::current();
        calendarDoctor = book ? book->PfncDrBoundValue() : QString();
        redrawInside = book && book->tmrReserv->isActive();
        // A booking made meanwhile shows at once after the calendar closes.
        book->grdRsvWeek->setActiveCell(5, 5);
        execute(QStringLiteral("UPDATE RESERV SET ptid = '00000001', rsvid = 7, startf = 0, gid = 'G' "
                               "WHERE drid = 2 AND tymd = ? AND stime = '15:00'"),
                {ymd(kToday.addDays(2))});
    };
    auto w = openBook(&main);
    w->cboDoctor->setCurrentIndex(w->cboDoctor->findData(2));

    // The day header of the third day opens the calendar on that day.
    w->grdRsvWeek_ButtonClicked(4, 1);
    QCOMPARE(calendarDay, kToday.addDays(2));
    QCOMPARE(calendarDoctor, QStringLiteral("2"));
    QVERIFY(!redrawInside);
    QVERIFY(w->tmrReserv->isActive());
    const QPoint booked = cellOf(*w, kToday.addDays(2), QStringLiteral("15:00"), 1);
    QCOMPARE(w->grdRsvWeek->text(booked.x(), booked.y()), QStringLiteral("歯科太郎"));
    QCOMPARE(w->grdRsvWeek->activeRow(), 5);

    // The memo button of a day opens the memo dialog for that day.
    QDate memoDay;
    QTimer::singleShot(0, this, [&] {
        if (auto* memo = qobject_cast<frmMemo*>(QApplication::activeModalWidget())) {
            memoDay = memo->day();
            memo->cmdClose_Click();
        }
    });
    w->grdMemo_ButtonClicked(6, 1);
    QCOMPARE(w->PVdateMemo, kToday.addDays(4));
    QCOMPARE(memoDay, kToday.addDays(4));
    QVERIFY(script.shown().isEmpty());
}

void TestRsvBook::closeStopsRedraw()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    auto w = openBook();
    w->cboSpredSize->setEditText(QStringLiteral("50"));
    bool cancel = false;
    w->cboSpredSize_Validate(cancel);

    w->cmdClose_Click();
    QVERIFY(w->PVblnClosing);
    QVERIFY(w->isUnloaded());
    QVERIFY(!w->tmrReserv->isActive());
    QVERIFY(!w->tmrDaily->isActive());
    QVERIFY(!w->PVadoDrList);
    QCOMPARE(glngRsvSpredSize, 50);
    // A direct tick does nothing once the book is closing.
    const int rows = w->grdRsvWeek->rowCount();
    book(1, kToday.addDays(1), QStringLiteral("15:00"), 1, QStringLiteral("00000001"), 9, 0, 0,
         QStringLiteral("G"));
    w->tmrReserv_Timer();
    QCOMPARE(w->grdRsvWeek->rowCount(), rows);

    // The close box unloads too, without setting the closing flag.
    auto other = openBook();
    other->close();
    QVERIFY(other->isUnloaded());
    QVERIFY(!other->PVblnClosing);
}

// Another desk holds the doctor table (PostgreSQL: a lock; SQLite: a write
// transaction, which no reader waits for) while the book reloads after the
// patient window. A failed reload closes the book, but a cut booking waiting
// in the buffer keeps it open holding the booking until the reload can run
// again; a copied booking is still in its frames when the book closes. In no
// case is the booking lost.
void TestRsvBook::cutBookingThroughFailedReload_data()
{
    QTest::addColumn<bool>("cut");
    QTest::newRow("cut") << true;
    QTest::newRow("copied") << false;
}

void TestRsvBook::cutBookingThroughFailedReload()
{
    QFETCH(bool, cut);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    const bool postgres = testsupport::engine() == db::Engine::PostgreSQL;
    msgbox::Script script({6});
    frmMain main;
    childWindows().frmPtInfo = [](frmMain&) {};
    auto w = openBook(&main);
    const QDate day = kToday.addDays(1);
    bookAndTake(*w, day, cut);
    const QStringList booked{ymd(day) + QStringLiteral(" 10:00"), ymd(day) + QStringLiteral(" 10:30")};
    QCOMPARE(framesOfPatient(), cut ? QStringList() : booked);
    const int boxesBefore = int(script.shown().size());

    db::Connection desk;
    desk.open(gadoCn->source());
    desk.begin();
    if (postgres)
        desk.execute(QStringLiteral("LOCK TABLE DOCTOR IN ACCESS EXCLUSIVE MODE"));
    else
        desk.execute(QStringLiteral("UPDATE DOCTOR SET drname = drname WHERE drid = 1"));

    // The patient window closes; within a second the book reloads.
    w->cmdPatient->click();
    QTRY_VERIFY_WITH_TIMEOUT(!w->PVblnReload, 2500);
    QStringList boxes;
    for (int i = boxesBefore; i < script.shown().size(); ++i)
        boxes << script.shown().at(i).text;
    if (postgres) {
        // "Busy, try again", once; never the question of a close by hand.
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.first().startsWith(QStringLiteral("他の端末で処理中")), qPrintable(boxes.first()));
    } else {
        QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join(QLatin1Char('|'))));
    }
    if (!cut) {
        // Nothing waits in the buffer: a book that cannot read its doctors
        // closes, and the booking is in its frames.
        QCOMPARE(w->isUnloaded(), postgres);
        QCOMPARE(framesOfPatient(), booked);
        desk.rollback();
        return;
    }
    QVERIFY(!w->isUnloaded());
    QVERIFY(!w->tmrUnloadTrigger->isActive());
    QVERIFY(w->PVblnClipCut);
    QCOMPARE(w->PVudtRsvClip.first().ptid, QStringLiteral("00000001"));
    QCOMPARE(w->m_blnReloadOwed, postgres);

    // The next 20-second ticks while the desk still holds it: the book stays
    // open, and the lasting failure shows no second box.
    w->tmrReserv_Timer();
    w->tmrReserv_Timer();
    QVERIFY(!w->isUnloaded());
    QCOMPARE(int(script.shown().size()), boxesBefore + boxes.size());
    QVERIFY(w->PfncCutWaiting());

    // Once the desk lets go the reload runs through; the booking is pasted
    // on another frame and is in its frames again.
    desk.rollback();
    desk.close();
    w->tmrReserv_Timer();
    QVERIFY(!w->m_blnReloadOwed);
    QCOMPARE(w->cboDoctor->currentData().toInt(), 1);
    const QDate to = kToday.addDays(2);
    const QPoint free = cellOf(*w, to, QStringLiteral("14:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(free.x(), free.y()));
    script.queue(6);   // message 8
    w->smn_Paste_Click();
    QCOMPARE(framesOfPatient(), QStringList({ymd(to) + QStringLiteral(" 14:00"), ymd(to) + QStringLiteral(" 14:30")}));
    QVERIFY(!w->PfncCutWaiting());
    const int boxes2 = int(script.shown().size());
    w->cmdClose->click();
    QVERIFY(w->isUnloaded());
    QCOMPARE(int(script.shown().size()), boxes2);
}

// The book closes itself when fewer than seven days with frames remain from
// today (here after midnight twice over). With a cut booking in the buffer
// the desk is asked first (5021): No keeps the book open holding the
// booking, Yes lets it close.
void TestRsvBook::cutBookingThroughSelfClose_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("No keeps the book") << 7;
    QTest::newRow("Yes closes it") << 6;
}

void TestRsvBook::cutBookingThroughSelfClose()
{
    QFETCH(int, answer);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    execute(QStringLiteral("DELETE FROM RESERV WHERE tymd > ?"), {ymd(kToday.addDays(8))});
    msgbox::Script script({6});
    auto w = openBook();
    QVERIFY(!w->tmrUnloadTrigger->isActive());
    bookAndTake(*w, kToday.addDays(1), true);
    QVERIFY(w->PfncCutWaiting());
    QCOMPARE(script.shown().size(), 1);

    // Two days later the week from today would end after the last frame.
    Clock::set(QDateTime(kToday.addDays(3), QTime(0, 1)));
    script.queue(answer);
    w->tmrReserv_Timer();
    QCOMPARE(script.shown().size(), 2);
    QVERIFY2(script.lastText().startsWith(QStringLiteral("切り取った ID 00000001　歯科太郎 様の予約は、まだどこにも")),
             qPrintable(script.lastText()));
    if (answer == 7) {
        QVERIFY(!w->tmrUnloadTrigger->isActive());
        QTest::qWait(1200);
        QVERIFY(!w->isUnloaded());
        QVERIFY(w->PfncCutWaiting());
        QCOMPARE(w->PVudtRsvClip.first().ptid, QStringLiteral("00000001"));
        // The next tick asks nothing and shows the week from the new today,
        // where the booking is pasted.
        w->tmrReserv_Timer();
        QCOMPARE(script.shown().size(), 2);
        QCOMPARE(w->PfncGridFirstDay(), kToday.addDays(3));
        const QDate to = kToday.addDays(4);
        const QPoint free = cellOf(*w, to, QStringLiteral("14:00"), 1);
        QVERIFY(w->grdRsvWeek->setActiveCell(free.x(), free.y()));
        script.queue(6);   // message 8
        w->smn_Paste_Click();
        QCOMPARE(framesOfPatient(),
                 QStringList({ymd(to) + QStringLiteral(" 14:00"), ymd(to) + QStringLiteral(" 14:30")}));
        QVERIFY(!w->PfncCutWaiting());
        w->cmdClose->click();
        QVERIFY(w->isUnloaded());
        QCOMPARE(script.shown().size(), 3);
        return;
    }
    QVERIFY(w->tmrUnloadTrigger->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(w->isUnloaded(), 2500);
    QCOMPARE(script.shown().size(), 2);
}

// A cut booking is on this machine's disk from the cut on: pasted or let go
// at 5021 it leaves the disk; otherwise the end of the program puts it back
// into its frames, every column as it was.
void TestRsvBook::cutBookingKeptUntilPastedOrLetGo_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("pasted") << QStringLiteral("paste");
    QTest::newRow("let go at 5021") << QStringLiteral("yes");
    QTest::newRow("kept at 5021") << QStringLiteral("no");
    QTest::newRow("the program ends") << QStringLiteral("end");
}

void TestRsvBook::cutBookingKeptUntilPastedOrLetGo()
{
    QFETCH(QString, then);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script({6});
    auto w = openBook();
    const QDate day = kToday.addDays(1);
    const QStringList before = bookAndCut(*w, day);
    QCOMPARE(before.size(), 2);
    QVERIFY(w->PfncCutWaiting());
    QCOMPARE(framesOfPatient(), QStringList());
    // On the disk, with what names it.
    QList<RsvKeptCut> kept = RsvCutKeep::all();
    QCOMPARE(kept.size(), 1);
    QCOMPARE(RsvCutKeep::who(kept.first()) + QStringLiteral(" ") + RsvCutKeep::when(kept.first()),
             QStringLiteral("ID 00000001　歯科太郎 ") + ymd(day) + QStringLiteral(" 10:00～11:00　山田"));
    QCOMPARE(kept.first().frames.size(), 2);

    bool putBack = true;
    if (then == QLatin1String("paste")) {
        const QPoint free = cellOf(*w, kToday.addDays(2), QStringLiteral("14:00"), 1);
        QVERIFY(w->grdRsvWeek->setActiveCell(free.x(), free.y()));
        script.queue(6);  // message 8
        w->smn_Paste_Click();
        QCOMPARE(framesOfPatient(), QStringList({ymd(kToday.addDays(2)) + QStringLiteral(" 14:00"),
                                                 ymd(kToday.addDays(2)) + QStringLiteral(" 14:30")}));
        putBack = false;
    } else if (then == QLatin1String("yes") || then == QLatin1String("no")) {
        script.queue(then == QLatin1String("yes") ? 6 : 7);
        w->cmdClose->click();
        QVERIFY2(script.lastText().startsWith(QStringLiteral("切り取った ID 00000001")), qPrintable(script.lastText()));
        QCOMPARE(w->isUnloaded(), then == QLatin1String("yes"));
        putBack = then == QLatin1String("no");
    }
    QCOMPARE(RsvCutKeep::all().size(), putBack ? 1 : 0);

    // The end of the program.
    const int boxes = int(script.shown().size());
    ProgramEnd::runBeforeClose();
    QCOMPARE(int(script.shown().size()), boxes);
    QCOMPARE(RsvCutKeep::all().size(), 0);
    if (putBack)
        QCOMPARE(frameRows(day), before);
    else
        QCOMPARE(framesOfPatient().filter(ymd(day)), QStringList());
}

// Another desk (a second connection) books one of the cut booking's frames
// meanwhile: the end puts back nothing of it (all or nothing) and keeps it;
// the next start names it and keeps it; the book's next opening offers it
// in its copy buffer, where it is pasted.
void TestRsvBook::cutBookingWhoseFramesWereTaken()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script({6});
    auto w = openBook();
    const QDate day = kToday.addDays(1);
    bookAndCut(*w, day);
    QVERIFY(w->PfncCutWaiting());
    db::Connection other;
    other.open(gadoCn->source());
    QCOMPARE(other.execute(QStringLiteral("UPDATE RESERV SET ptid = '00000007', rsvid = 50, startf = 0, status = 0 "
                                          "WHERE drid = 1 AND tymd = ? AND stime = '10:30' AND ttno = 1"),
                           {ymd(day)}),
             1);
    ProgramEnd::runBeforeClose();
    QCOMPARE(framesOfPatient(), QStringList());
    QCOMPARE(RsvCutKeep::all().size(), 1);
    w.reset();

    // The start.
    const int boxes = int(script.shown().size());
    QCOMPARE(GfncPutBackKeptCuts(), 1);
    QCOMPARE(int(script.shown().size()), boxes + 1);
    QVERIFY2(script.lastText().contains(QStringLiteral("ID 00000001　歯科太郎 様　") + ymd(day)
                                        + QStringLiteral(" 10:00～11:00　山田")),
             qPrintable(script.lastText()));
    QCOMPARE(RsvCutKeep::all().size(), 1);
    QCOMPARE(framesOfPatient(), QStringList());

    // The book's next opening.
    w = openBook();
    QVERIFY2(script.lastText().startsWith(QStringLiteral("切り取ったまま残っていた ID 00000001　歯科太郎 様の予約")),
             qPrintable(script.lastText()));
    QVERIFY(w->PfncCutWaiting());
    const QPoint free = cellOf(*w, kToday.addDays(2), QStringLiteral("14:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(free.x(), free.y()));
    script.queue(6);  // message 8
    w->smn_Paste_Click();
    QCOMPARE(framesOfPatient(), QStringList({ymd(kToday.addDays(2)) + QStringLiteral(" 14:00"),
                                             ymd(kToday.addDays(2)) + QStringLiteral(" 14:30")}));
    QCOMPARE(RsvCutKeep::all().size(), 0);
    QVERIFY(!w->PfncCutWaiting());
}

// The cut needs nothing of this machine's disk: where the kept folder cannot
// be made, or the disk is full, the booking is cut all the same, held in the
// database, and the end puts it back whole.
void TestRsvBook::cutBookingNeedsNoDiskOfItsOwn_data()
{
    QTest::addColumn<bool>("full");
    QTest::newRow("no folder") << false;
    QTest::newRow("disk full") << true;
}

void TestRsvBook::cutBookingNeedsNoDiskOfItsOwn()
{
    QFETCH(bool, full);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    QTemporaryDir dir;
    testsupport::FullFolder fullFolder;
    QVERIFY(fullFolder.ok());
    if (full && !fullFolder.mounted() && gadoCn->engine() == db::Engine::SQLite)
        QSKIP("a full disk here would stop SQLite too");
    QString keptFolder = fullFolder.path();
    if (!full) {
        QFile blocker(dir.filePath(QStringLiteral("file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        keptFolder = blocker.fileName() + QStringLiteral("/korvo");
    }
    const QString folder = GfncKeptFolder();
    GsubSetKeptFolder(keptFolder);
    const auto restore = qScopeGuard([&] {
        fullFolder.release();
        GsubSetKeptFolder(folder);
    });
    msgbox::Script script({6});
    auto w = openBook();
    const QDate day = kToday.addDays(1);
    bool filled = !full;
    const QStringList before = bookAndCut(*w, day, 0, [&] { filled = filled || fullFolder.fill(); });
    QVERIFY(filled);
    QVERIFY(w->PfncCutWaiting());
    QCOMPARE(framesOfPatient(), QStringList());
    QCOMPARE(RsvCutKeep::all().size(), 1);
    const int boxes = int(script.shown().size());
    ProgramEnd::runBeforeClose();
    QCOMPARE(int(script.shown().size()), boxes);
    QCOMPARE(frameRows(day), before);
    QCOMPARE(heldCount(), 0);
}

// A desk killed around the step a booking's record was written for: the cut
// not committed (the booking stands in its frames, no record held), or a
// paste committed (its record gone with it), also when another desk (a second
// connection) moved the pasted booking since, under a new number. The next
// start finds nothing held and changes nothing: one booking.
void TestRsvBook::keptRecordOfABookingThatStands_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("cut not committed") << QStringLiteral("cut");
    QTest::newRow("paste committed") << QStringLiteral("paste");
    QTest::newRow("paste committed, then moved at another desk") << QStringLiteral("moved");
}

void TestRsvBook::keptRecordOfABookingThatStands()
{
    QFETCH(QString, step);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    const QDate day = kToday.addDays(1);
    book(1, day, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 9, 0, 0, QStringLiteral("G"));
    book(1, day, QStringLiteral("10:30"), 1, QStringLiteral("00000001"), 9, 1, 0, QStringLiteral("G"));
    RsvKeptCut k = keptCut(QStringLiteral("00000001"), ymd(day), QStringLiteral("10:00"), QStringLiteral("11:00"));
    const QList<RsvFrameKey> keys{{QStringLiteral("10:00"), 1, QStringLiteral("10:30")},
                                  {QStringLiteral("10:30"), 1, QStringLiteral("11:00")}};
    if (step == QLatin1String("cut")) {
        // The cut's transaction writes the booking down and then ends without
        // a commit, as a kill would end it.
        QCOMPARE(RsvBooking::fncDBDelReserve(1, ymd(day), k.ptid, 9, keys, [&](const QList<RsvFrameRow>& rows) {
                     RsvCutKeep::keep(k, rows);
                     return 0;
                 }),
                 kRsvNotKept);
    } else {
        // Cut for good, then pasted on another day as the book pastes it.
        QCOMPARE(RsvBooking::fncDBDelReserve(1, ymd(day), k.ptid, 9, keys,
                                             [&](const QList<RsvFrameRow>& rows) { return RsvCutKeep::keep(k, rows); }),
                 -1);
        RsvBookingValues v;
        v.lngDrId = 1;
        v.strYmd = ymd(kToday.addDays(2));
        v.strTime = QStringLiteral("14:00");
        v.lngRsvFrm = 2;
        v.strPtid = k.ptid;
        v.lngNextTmin = 60;
        v.blnPtCompared = false;   // the kept record compares its own
        qint32 pasted = 0;
        QCOMPARE(RsvBooking::fncDBInsReserve(v, pasted,
                                             [&](db::Connection& cn) { return RsvCutKeep::unmark(cn, k.id) ? -1 : 0; }),
                 -1);
        if (step == QLatin1String("moved")) {
            db::Connection other;
            other.open(gadoCn->source());
            other.execute(QStringLiteral("UPDATE RESERV SET ptid = NULL, rsvid = NULL, startf = 0, nexttmin = NULL "
                                         "WHERE rsvid = ?"),
                          {pasted});
            QCOMPARE(other.execute(QStringLiteral("UPDATE RESERV SET ptid = '00000001', rsvid = 501, startf = 0, "
                                                  "status = 0, nexttmin = 30 WHERE drid = 2 AND tymd = ? "
                                                  "AND stime = '15:00' AND ttno = 1"),
                                   {ymd(kToday.addDays(3))}),
                     1);
        }
    }
    QCOMPARE(heldCount(), 0);
    const QStringList frames = framesOfPatient();
    QCOMPARE(frames.size(), step == QLatin1String("cut") ? 2 : step == QLatin1String("paste") ? 2 : 1);
    QCOMPARE(GfncPutBackKeptCuts(), 0);
    QCOMPARE(script.shown().size(), 0);
    QCOMPARE(RsvCutKeep::all().size(), 0);
    QCOMPARE(framesOfPatient(), frames);
}

// A record an earlier version kept in its file: the start moves it into the
// database. One written before the marks stands only where its frames hold
// every column the cut cleared as the record holds them; a caller's booking
// whose frames hold another caller (the same patient number, no booking
// number, as every caller has) is not it: it is named and stays held. One
// written with a mark goes back where its mark is (the marks' table gains its
// columns in the start's upgrade), and is dropped where its mark is gone.
void TestRsvBook::keptRecordOfAnEarlierVersion_data()
{
    QTest::addColumn<QString>("version");
    QTest::newRow("no mark, its frames hold it whole") << QStringLiteral("whole");
    QTest::newRow("no mark, another caller in its frames") << QStringLiteral("other caller");
    QTest::newRow("its mark there, on the marks' table") << QStringLiteral("marked");
    QTest::newRow("its mark gone") << QStringLiteral("mark gone");
}

void TestRsvBook::keptRecordOfAnEarlierVersion()
{
    QFETCH(QString, version);
    const bool otherCaller = version == QLatin1String("other caller");
    const bool committed = otherCaller || version == QLatin1String("marked");
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    const QDate day = kToday.addDays(1);
    for (const QString& start : {QStringLiteral("10:00"), QStringLiteral("10:30")})
        execute(QStringLiteral("UPDATE RESERV SET ptid = 'XXXXXXXX', startf = ?, status = 0, nexttmin = 60, "
                               "fname = 'ﾔﾏﾀﾞ ﾀﾛｳ', ftelno = '0312345678' WHERE drid = 1 AND tymd = ? AND stime = ? "
                               "AND ttno = 1"),
                {start == QLatin1String("10:00") ? 0 : 1, ymd(day), start});
    const auto callerFrames = [&] {
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT stime, fname FROM RESERV WHERE drid = 1 AND tymd = ? "
                                                   "AND ptid = 'XXXXXXXX' ORDER BY stime"),
                                    {ymd(day)});
        return testsupport::rowsAsText(q);
    };
    const QStringList original = callerFrames();
    QCOMPARE(original.size(), 2);
    RsvKeptCut k = keptCut(QStringLiteral("XXXXXXXX"), ymd(day), QStringLiteral("10:00"), QStringLiteral("11:00"));
    k.name = QStringLiteral("ﾔﾏﾀﾞ ﾀﾛｳ");
    const QList<RsvFrameKey> keys{{QStringLiteral("10:00"), 1, QStringLiteral("10:30")},
                                  {QStringLiteral("10:30"), 1, QStringLiteral("11:00")}};
    QString rec;
    QCOMPARE(RsvBooking::fncDBDelReserve(1, ymd(day), k.ptid, 0, keys,
                                         [&](const QList<RsvFrameRow>& rows) {
                                             const int r = RsvCutKeep::keep(k, rows);
                                             rec = gadoCn->scalar(QStringLiteral("SELECT rec FROM RSV_CUT WHERE keepid = ?"),
                                                                  {k.id})
                                                       .toString();
                                             return committed ? r : 0;
                                         }),
             committed ? -1 : kRsvNotKept);
    RsvCutKeep::drop(k.id);  // held by a run that ended
    if (otherCaller)
        execute(QStringLiteral("UPDATE RESERV SET ptid = 'XXXXXXXX', startf = NULL, status = 0, nexttmin = 60, "
                               "fname = 'ｻﾄｳ ｲﾁﾛｳ', ftelno = '09011112222' WHERE drid = 1 AND tymd = ? "
                               "AND stime IN ('10:00', '10:30') AND ttno = 1"),
                {ymd(day)});
    const QStringList frames = callerFrames();
    // As the earlier version left it: the record in its file, and a mark
    // holding only its id and time, or none.
    QJsonObject record = QJsonDocument::fromJson(rec.toUtf8()).object();
    QVERIFY(!record.isEmpty());
    record[QStringLiteral("owner")] = QStringLiteral("0123456789abcdef0123456789abcdef");
    record.remove(QStringLiteral("ptKey"));
    if (version == QLatin1String("whole") || otherCaller)
        record.remove(QStringLiteral("marked"));
    execute(QStringLiteral("DELETE FROM RSV_CUT"));
    QDir().mkpath(GfncKeptFolder());
    QFile file(RsvCutKeep::file());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QJsonDocument(QJsonArray{record}).toJson());
    file.close();
    if (version == QLatin1String("marked")) {
        execute(QStringLiteral("DROP TABLE RSV_CUT"));
        execute(QStringLiteral("CREATE TABLE RSV_CUT (keepid VARCHAR(40) NOT NULL, cutdate VARCHAR(19), "
                               "PRIMARY KEY (keepid))"));
        execute(QStringLiteral("INSERT INTO RSV_CUT (keepid, cutdate) VALUES (?, '2024/05/13 10:05:00')"), {k.id});
        QCOMPARE(GfncUpgradeDb(*gadoCn), -1);
        QVERIFY(db::columnExists(*gadoCn, QStringLiteral("RSV_CUT"), QStringLiteral("rec")));
        QVERIFY(db::columnExists(*gadoCn, QStringLiteral("RSV_CUT"), QStringLiteral("owner")));
        QCOMPARE(frames, QStringList());
    }

    QCOMPARE(GfncPutBackKeptCuts(), otherCaller ? 1 : 0);
    QCOMPARE(script.shown().size(), otherCaller ? 1 : 0);
    QCOMPARE(callerFrames(), version == QLatin1String("marked") ? original : frames);
    QVERIFY(!QFile::exists(RsvCutKeep::file()));
    const QList<RsvKeptCut> kept = RsvCutKeep::all();
    QCOMPARE(kept.size(), otherCaller ? 1 : 0);
    QCOMPARE(heldCount(), otherCaller ? 1 : 0);
    if (!otherCaller)
        return;
    QVERIFY2(script.lastText().contains(QStringLiteral("★ ﾔﾏﾀﾞ ﾀﾛｳ 様　") + ymd(day) + QStringLiteral(" 10:00～11:00　山田")),
             qPrintable(script.lastText()));
    QCOMPARE(kept.first().id, k.id);
    QCOMPARE(kept.first().frames.size(), 2);
}

// The patient's or the doctor's number now names another (another desk, a
// second connection, deleted the patient and registered a new one under the
// same number, or gave the doctor's number to another doctor): neither the
// end nor the next start puts the booking back under them; the start names
// it, and it stays kept. Doctors with keys: one given its number is another
// one for all its name; one renamed is still the one, and the end puts the
// booking back to him; so for a patient with her key whose name was
// corrected.
void TestRsvBook::keptBookingGoesBackOnlyToWhatItWasCutFrom_data()
{
    QTest::addColumn<QStringList>("change");
    QTest::addColumn<bool>("keyed");    // the doctors have keys
    QTest::addColumn<bool>("putBack");  // the end puts it back
    QTest::newRow("patient number issued again")
        << QStringList{QStringLiteral("DELETE FROM PATIENT WHERE ptid = '00000001'"),
                       QStringLiteral("INSERT INTO PATIENT (ptid, KnjName) VALUES ('00000001', '別人 花子')")}
        << false << false;
    QTest::newRow("doctor number given to another")
        << QStringList{QStringLiteral("DELETE FROM DOCTOR WHERE drid = 1"),
                       QStringLiteral("INSERT INTO DOCTOR (drid, drname, rsvmax, dispno, atrsv, priority) "
                                      "VALUES (1, '鈴木', 2, 1, 0, 0)")}
        << false << false;
    QTest::newRow("keyed doctor number given to another of the same name")
        << QStringList{QStringLiteral("DELETE FROM DOCTOR WHERE drid = 1"),
                       QStringLiteral("INSERT INTO DOCTOR (drid, drname, drkey, rsvmax, dispno, atrsv, priority) "
                                      "VALUES (1, '山田', 'key-another', 2, 1, 0, 0)")}
        << true << false;
    QTest::newRow("keyed doctor renamed")
        << QStringList{QStringLiteral("UPDATE DOCTOR SET drname = '山田一郎' WHERE drid = 1")} << true << true;
    QTest::newRow("keyed patient's name corrected")
        << QStringList{QStringLiteral("UPDATE PATIENT SET KnjName = '歯科太朗' WHERE ptid = '00000001'")} << true
        << true;
}

void TestRsvBook::keptBookingGoesBackOnlyToWhatItWasCutFrom()
{
    QFETCH(QStringList, change);
    QFETCH(bool, keyed);
    QFETCH(bool, putBack);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    if (keyed) {
        execute(QStringLiteral("UPDATE DOCTOR SET drkey = 'key-' || CAST(drid AS VARCHAR(10))"));
        keyPatients(true);
    }
    msgbox::Script script({6});
    auto w = openBook();
    const QDate day = kToday.addDays(1);
    bookAndCut(*w, day);
    QVERIFY(w->PfncCutWaiting());
    db::Connection other;
    other.open(gadoCn->source());
    for (const QString& sql : change)
        other.execute(sql);

    if (putBack) {
        ProgramEnd::runBeforeClose();
        QCOMPARE(RsvCutKeep::all().size(), 0);
        QCOMPARE(framesOfPatient().size(), 2);
        return;
    }
    // The end keeps it.
    ProgramEnd::runBeforeClose();
    QCOMPARE(RsvCutKeep::all().size(), 1);
    QCOMPARE(framesOfPatient(), QStringList());
    w.reset();
    // The start names it and keeps it.
    const int boxes = int(script.shown().size());
    QCOMPARE(GfncPutBackKeptCuts(), 1);
    QCOMPARE(int(script.shown().size()), boxes + 1);
    QVERIFY2(script.lastText().contains(QStringLiteral("ID 00000001　歯科太郎 様　") + ymd(day)
                                        + QStringLiteral(" 10:00～11:00　山田")),
             qPrintable(script.lastText()));
    QCOMPARE(RsvCutKeep::all().size(), 1);
    QCOMPARE(framesOfPatient(), QStringList());
    QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE tymd = ? AND ptid IS NOT NULL"),
                            {ymd(day)})
                 .toInt(),
             0);
}

// Today's cancelled booking is cut and the desk killed; another desk closes
// the day; the desk starts again and puts the booking back. The visit
// history is what the closing writes with the booking in its frames.
void TestRsvBook::cancelledBookingPutBackIntoClosedDay_data()
{
    QTest::addColumn<bool>("cut");
    QTest::newRow("closed with the booking in place") << false;
    QTest::newRow("put back after the closing") << true;
}

void TestRsvBook::cancelledBookingPutBackIntoClosedDay()
{
    QFETCH(bool, cut);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script({6});
    QStringList before;
    {
        auto w = openBook();
        if (cut) {
            before = bookAndCut(*w, kToday, 2);
            QVERIFY(w->PfncCutWaiting());
        } else {
            book(1, kToday, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 9, 0, 2, QStringLiteral("G"));
            book(1, kToday, QStringLiteral("10:30"), 1, QStringLiteral("00000001"), 9, 1, 2, QStringLiteral("G"));
        }
        // Killed: nothing of it ends in order.
    }
    QCOMPARE(GfncDbDisconnect(), -1);

    // Another desk closes today.
    QCOMPARE(GfncDbConnect(kConnect), -1);
    {
        frmMain main;
        auto other = openBook(&main);
        main.cmdDaily->setText(kCaptionDaily);
        script.queue(6);  // close today?
        other->cmdDaily_Click();
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT lastday FROM SYS_OPE")).toString(), ymd(kToday));
        other->tmrReserv->stop();
    }
    QCOMPARE(GfncDbDisconnect(), -1);

    // The desk starts again.
    QCOMPARE(GfncDbConnect(kConnect), -1);
    const int boxes = int(script.shown().size());
    QCOMPARE(GfncPutBackKeptCuts(), 0);
    QCOMPARE(int(script.shown().size()), boxes);
    QCOMPARE(RsvCutKeep::all().size(), 0);
    if (cut)
        QCOMPARE(frameRows(kToday), before);
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT ptid, rsvdate, rsvcare, rsvkbn, Result FROM PT_RSV_HST"));
    QCOMPARE(testsupport::rowsAsText(q), QStringList{QStringLiteral("00000001|") + ymd(kToday)
                                                     + QStringLiteral(" 10:00|検診|0|2")});
}

// An earlier version's kept file with one whole record and one damaged is
// set aside whole; the whole record goes into the database and back into its
// frames, and the box names it (patient, day, time, doctor); the damaged one
// names nothing. Told once.
void TestRsvBook::damagedKeptFileNamesWhatItHolds_data()
{
    QTest::addColumn<QByteArray>("damaged");
    QTest::newRow("a record cut off")
        << QByteArray(",\n{\"id\": \"b\", \"ptid\": \"00000009\", \"frames\": [{\"drid\": 1, \"ty");
    QTest::newRow("a record without its frames")
        << QByteArray(",\n{\"id\": \"b\", \"ptid\": \"00000009\", \"cells\": []}\n]");
}

void TestRsvBook::damagedKeptFileNamesWhatItHolds()
{
    QFETCH(QByteArray, damaged);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script({6});
    auto w = openBook();
    const QDate day = kToday.addDays(1);
    const QStringList before = bookAndCut(*w, day);
    QVERIFY(w->PfncCutWaiting());
    w.reset();  // killed
    QVERIFY(toEarlierVersion(true));
    // The file's last record damaged after the whole one.
    QFile file(RsvCutKeep::file());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll().trimmed();
    file.close();
    QVERIFY(text.endsWith(']'));
    text.chop(1);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text + damaged);
    file.close();

    const int boxes = int(script.shown().size());
    QCOMPARE(GfncPutBackKeptCuts(), 0);
    QCOMPARE(int(script.shown().size()), boxes + 1);
    const QString box = script.lastText();
    QVERIFY2(box.contains(QStringLiteral("読み取れないため")), qPrintable(box));
    QVERIFY2(box.contains(QStringLiteral("読み取れたため、切り取ったまま残しています")), qPrintable(box));
    QVERIFY2(box.contains(QStringLiteral("ID 00000001　歯科太郎 様　") + ymd(day) + QStringLiteral(" 10:00～11:00　山田")),
             qPrintable(box));
    QVERIFY2(!box.contains(QStringLiteral("00000009")), qPrintable(box));
    QVERIFY(!QFile::exists(RsvCutKeep::file()));
    QCOMPARE(frameRows(day), before);
    QCOMPARE(heldCount(), 0);
    // Told once: the next start says nothing.
    QCOMPARE(GfncPutBackKeptCuts(), 0);
    QCOMPARE(int(script.shown().size()), boxes + 1);
    const QStringList aside = removeSetAside();
    QCOMPARE(aside.size(), 1);
    QVERIFY2(box.contains(aside.first()), qPrintable(box));
}

// A desk (a process of its own) cuts a booking, and this machine's kept file
// meets each damage while the desk holds it; the desk is killed 0 ms or 5 ms
// later (a renamed folder: 1 s later), or ends in order. The file meets an
// earlier version's record of another desk too (patient 00000002, its change
// committed). The booking is held in the database from the cut's commit: the
// next start has it back in its frames exactly once, nothing left held, no
// booking pasted as someone else, and no box naming it as lost or held.
void TestRsvBook::cutBookingSurvivesEveryDamageAndEnd_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("killAfter");  // ms; -1: the desk's orderly end
    for (const char* damage : {"cut short", "emptied", "deleted", "garbage", "another desk's file", "unreadable",
                               "folder removed"})
        for (const int ms : {0, 5})
            QTest::newRow(qPrintable(QStringLiteral("%1, killed after %2 ms").arg(QLatin1String(damage)).arg(ms)))
                << QString::fromLatin1(damage) << ms;
    QTest::newRow("folder renamed, killed after 1 s") << QStringLiteral("folder renamed") << 1000;
    QTest::newRow("disk full, file emptied, killed") << QStringLiteral("disk full") << 0;
    QTest::newRow("emptied, orderly end") << QStringLiteral("emptied") << -1;
    QTest::newRow("folder renamed, orderly end") << QStringLiteral("folder renamed") << -1;
}

void TestRsvBook::cutBookingSurvivesEveryDamageAndEnd()
{
    QFETCH(QString, damage);
    QFETCH(int, killAfter);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic(30, true, [](Clinic& c) { c.patient(QStringLiteral("00000002"), QStringLiteral("歯科花子")); }));
    const bool diskFull = damage == QLatin1String("disk full");
    testsupport::FullFolder full;
    if (diskFull) {
        QVERIFY(full.ok());
        if (!full.mounted() && gadoCn->engine() == db::Engine::SQLite)
            QSKIP("a full disk here would stop SQLite too");
    }
    QTemporaryDir dir;
    const QString folder = diskFull ? full.path() : dir.filePath(QStringLiteral("korvo"));
    const QString oldFolder = GfncKeptFolder();
    GsubSetKeptFolder(folder);
    const auto restore = qScopeGuard([&] {
        full.release();
        GsubSetKeptFolder(oldFolder);
    });
    QVERIFY(QDir().mkpath(folder));
    msgbox::Script script({6});
    const QDate day = kToday.addDays(1);
    book(1, day, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 9, 0, 0, QStringLiteral("G"));
    book(1, day, QStringLiteral("10:30"), 1, QStringLiteral("00000001"), 9, 1, 0, QStringLiteral("G"));
    book(1, day, QStringLiteral("14:00"), 1, QStringLiteral("00000002"), 10, 0, 0, QStringLiteral("G"));
    book(1, day, QStringLiteral("14:30"), 1, QStringLiteral("00000002"), 10, 1, 0, QStringLiteral("G"));
    const QStringList before = frameRows(day);
    const QStringList bookedBefore = booked();
    // Another desk's record of patient 00000002 as an earlier version kept
    // it: its cut never committed.
    RsvKeptCut other = keptCut(QStringLiteral("00000002"), ymd(day), QStringLiteral("14:00"), QStringLiteral("15:00"));
    QString rec;
    QCOMPARE(RsvBooking::fncDBDelReserve(1, ymd(day), other.ptid, 10,
                                         {{QStringLiteral("14:00"), 1, QStringLiteral("14:30")},
                                          {QStringLiteral("14:30"), 1, QStringLiteral("15:00")}},
                                         [&](const QList<RsvFrameRow>& rows) {
                                             RsvCutKeep::keep(other, rows);
                                             rec = gadoCn->scalar(QStringLiteral("SELECT rec FROM RSV_CUT WHERE keepid = ?"),
                                                                  {other.id})
                                                       .toString();
                                             return 0;
                                         }),
             kRsvNotKept);
    RsvCutKeep::drop(other.id);
    QJsonObject record = QJsonDocument::fromJson(rec.toUtf8()).object();
    QVERIFY(!record.isEmpty());
    record[QStringLiteral("owner")] = QStringLiteral("0123456789abcdef0123456789abcdef");
    const QByteArray anotherDesksFile = QJsonDocument(QJsonArray{record}).toJson();

    CutDesk desk(folder, day);
    QVERIFY2(desk.says(QStringLiteral("cut")), qPrintable(QString::fromUtf8(desk.process.readAllStandardError())));
    QCOMPARE(framesOfPatient(), QStringList());
    QCOMPARE(heldCount(), 1);

    // The damage.
    const QString path = RsvCutKeep::file();
    const auto write = [&](const QByteArray& text) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    if (damage == QLatin1String("cut short"))
        write(anotherDesksFile.left(anotherDesksFile.size() / 2));
    else if (damage == QLatin1String("emptied") || diskFull)
        write({});
    else if (damage == QLatin1String("deleted")) {
        write(anotherDesksFile);
        QVERIFY(QFile::remove(path));
    } else if (damage == QLatin1String("garbage"))
        write(QByteArray("\x00\xff{[\"id\": garbage", 19));
    else if (damage == QLatin1String("another desk's file"))
        write(anotherDesksFile);
    else if (damage == QLatin1String("unreadable"))
        QVERIFY(QDir().mkpath(path));
    else if (damage == QLatin1String("folder removed"))
        QVERIFY(QDir(folder).removeRecursively());
    else if (damage == QLatin1String("folder renamed"))
        QVERIFY(QDir().rename(folder, folder + QStringLiteral(".old")));
    if (diskFull)
        QVERIFY(full.fill());

    // The end.
    if (killAfter < 0) {
        desk.tell("end\n");
        QVERIFY(desk.says(QStringLiteral("ended")));
        QVERIFY(desk.process.waitForFinished());
    } else {
        if (killAfter > 0)
            QThread::msleep(ulong(killAfter));
        QVERIFY(desk.kill());
        // PostgreSQL: with the kept folder went this machine's note that the
        // killed desk took its key: its booking waits out the lease.
        if (damage.startsWith(QLatin1String("folder ")))
            leasePassed();
    }
    QVERIFY(noOwnerAlive());

    // The next start.
    QCOMPARE(GfncPutBackKeptCuts(), 0);
    for (const msgbox::Shown& box : script.shown())
        QVERIFY2(!box.text.contains(QStringLiteral("ID 00000001")), qPrintable(box.text));
    QCOMPARE(frameRows(day), before);
    QCOMPARE(booked(), bookedBefore);
    QCOMPARE(heldCount(), 0);
}

// A desk (a process of its own) holds a cut booking while this desk starts
// and opens the book: neither takes it from the living desk, which pastes it
// then; killed instead, its booking goes back at the next start.
void TestRsvBook::liveDeskKeepsItsCutBooking_data()
{
    QTest::addColumn<bool>("killed");
    QTest::newRow("the desk pastes it") << false;
    QTest::newRow("the desk is killed") << true;
}

void TestRsvBook::liveDeskKeepsItsCutBooking()
{
    QFETCH(bool, killed);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script({6});
    const QDate day = kToday.addDays(1);
    book(1, day, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 9, 0, 0, QStringLiteral("G"));
    book(1, day, QStringLiteral("10:30"), 1, QStringLiteral("00000001"), 9, 1, 0, QStringLiteral("G"));
    const QStringList before = frameRows(day);
    CutDesk desk(GfncKeptFolder(), day);
    QVERIFY2(desk.says(QStringLiteral("cut")), qPrintable(QString::fromUtf8(desk.process.readAllStandardError())));

    QCOMPARE(GfncPutBackKeptCuts(), 0);
    QCOMPARE(script.shown().size(), 0);
    {
        auto w = openBook();
        QCOMPARE(script.shown().size(), 0);
        QVERIFY(!w->PfncCutWaiting());
        w->cmdClose->click();
        QVERIFY(w->isUnloaded());
    }
    QCOMPARE(framesOfPatient(), QStringList());
    QCOMPARE(heldCount(), 1);

    if (!killed) {
        desk.tell("paste\n");
        QVERIFY2(desk.says(QStringLiteral("pasted -1")), qPrintable(QString::fromUtf8(desk.process.readAllStandardError())));
        desk.tell("end\n");
        QVERIFY(desk.says(QStringLiteral("ended")));
        QCOMPARE(framesOfPatient(), QStringList({ymd(day) + QStringLiteral(" 14:00"), ymd(day) + QStringLiteral(" 14:30")}));
        QCOMPARE(heldCount(), 0);
        return;
    }
    QVERIFY(desk.kill());
    QVERIFY(noOwnerAlive());
    // SQLite: the lock file of a desk that ended long ago and held nothing
    // goes with the start too.
    const QString stale = QFileInfo(gadoCn->source().database).canonicalFilePath()
                          + QStringLiteral(".desks/owner-0123456789abcdef0123456789abcdef.lock");
    const bool sqlite = gadoCn->engine() == db::Engine::SQLite;
    if (sqlite) {
        QVERIFY(QDir().mkpath(QFileInfo(stale).absolutePath()));
        QFile file(stale);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-600), QFileDevice::FileModificationTime));
    }
    QCOMPARE(GfncPutBackKeptCuts(), 0);
    QCOMPARE(script.shown().size(), 0);
    QCOMPARE(frameRows(day), before);
    QCOMPARE(heldCount(), 0);
    if (sqlite)
        QVERIFY(!QFile::exists(stale));
}

// PostgreSQL: the advisory lock key of a desk's owner name, and the session
// that holds it (none: null).
qint64 ownerKey(const QString& owner)
{
    return owner.mid(3).toLongLong();
}

QVariant lockSession(db::Connection& cn, qint64 key)
{
    return cn.scalar(QStringLiteral("SELECT pid FROM pg_locks WHERE locktype = 'advisory' AND granted AND objsubid = 1 "
                                    "AND CAST(classid AS BIGINT) = CAST(? AS BIGINT) "
                                    "AND CAST(objid AS BIGINT) = CAST(? AS BIGINT)"),
                     {qlonglong(key >> 32), qlonglong(key & 0xffffffffLL)});
}

// PostgreSQL: a desk (a process of its own) holds a cut booking when the
// server ends its session (from another connection); its process runs on.
// This desk's start and book do not take the booking while the desk's mark
// is within the lease (the start names it), and the desk, its lock taken
// again, pastes it once.
// Away past the lease, the desk is taken for ended: the start puts the
// booking back (the desk's paste then finds it in the book), or, a frame
// taken, holds it here (the desk's paste finds it waiting at another desk).
void TestRsvBook::deskWhoseSessionEndedKeepsItsCutBooking_data()
{
    QTest::addColumn<QString>("away");
    QTest::newRow("its lock taken again within the lease") << QString();
    QTest::newRow("away past the lease: put back") << QStringLiteral("lease");
    QTest::newRow("away past the lease, a frame taken: held here") << QStringLiteral("taken");
}

void TestRsvBook::deskWhoseSessionEndedKeepsItsCutBooking()
{
    QFETCH(QString, away);
    KORVO_FRESH_DB(tdb);
    if (tdb.source().engine != db::Engine::PostgreSQL)
        QSKIP("a desk on SQLite has no session to lose");
    QVERIFY(buildClinic());
    msgbox::Script script({6});
    const QDate day = kToday.addDays(1);
    book(1, day, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 9, 0, 0, QStringLiteral("G"));
    book(1, day, QStringLiteral("10:30"), 1, QStringLiteral("00000001"), 9, 1, 0, QStringLiteral("G"));
    const QStringList before = frameRows(day);
    CutDesk desk(GfncKeptFolder(), day);
    QVERIFY2(desk.says(QStringLiteral("cut")), qPrintable(QString::fromUtf8(desk.process.readAllStandardError())));
    const QString owner = gadoCn->scalar(QStringLiteral("SELECT owner FROM RSV_CUT")).toString();
    {
        db::Connection admin;
        admin.open(gadoCn->source());
        const QVariant pid = lockSession(admin, ownerKey(owner));
        QVERIFY(!pid.isNull());
        QVERIFY(admin.scalar(QStringLiteral("SELECT pg_terminate_backend(?)"), {pid}).toBool());
        QDeadlineTimer deadline(15000);
        while (!lockSession(admin, ownerKey(owner)).isNull()) {
            QVERIFY(!deadline.hasExpired());
            QThread::msleep(50);
        }
    }
    if (!away.isEmpty())
        leasePassed();
    if (away == QLatin1String("taken"))
        execute(QStringLiteral("UPDATE RESERV SET ptid = '00000007', rsvid = 50, startf = 0, status = 0 "
                               "WHERE drid = 1 AND tymd = ? AND stime = '10:30' AND ttno = 1"),
                {ymd(day)});

    const int held = GfncPutBackKeptCuts();
    const QStringList pasted{ymd(day) + QStringLiteral(" 14:00"), ymd(day) + QStringLiteral(" 14:30")};
    if (away.isEmpty()) {
        QCOMPARE(held, 0);
        // Named as waiting for its desk, with the time its lease ends.
        QCOMPARE(script.shown().size(), 1);
        QVERIFY2(script.lastText().contains(QStringLiteral("・ID 00000001　歯科太郎 様　") + ymd(day)),
                 qPrintable(script.lastText()));
        {
            auto w = openBook();
            QCOMPARE(script.shown().size(), 1);
            QVERIFY(!w->PfncCutWaiting());
            w->cmdClose->click();
        }
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT owner FROM RSV_CUT")).toString(), owner);
        QCOMPARE(framesOfPatient(), QStringList());
        desk.tell("paste\n");
        QVERIFY2(desk.says(QStringLiteral("pasted -1")), qPrintable(QString::fromUtf8(desk.process.readAllStandardError())));
        QCOMPARE(framesOfPatient(), pasted);
        QCOMPARE(heldCount(), 0);
        // Pasted once: nothing is left to put back.
        QCOMPARE(GfncPutBackKeptCuts(), 0);
        QCOMPARE(framesOfPatient(), pasted);
    } else if (away == QLatin1String("lease")) {
        QCOMPARE(held, 0);
        QCOMPARE(frameRows(day), before);
        QCOMPARE(heldCount(), 0);
        // Refused (found in the book, or its day booked for the patient):
        // the booking stands once.
        desk.tell("paste\n");
        QVERIFY(desk.says(QStringLiteral("pasted")));
        QCOMPARE(frameRows(day), before);
        QCOMPARE(framesOfPatient(), QStringList({ymd(day) + QStringLiteral(" 10:00"), ymd(day) + QStringLiteral(" 10:30")}));
    } else {
        QCOMPARE(held, 1);
        QVERIFY2(script.lastText().contains(QStringLiteral("ID 00000001　歯科太郎 様　") + ymd(day)),
                 qPrintable(script.lastText()));
        QCOMPARE(heldCount(), 1);
        const QString here = gadoCn->scalar(QStringLiteral("SELECT owner FROM RSV_CUT")).toString();
        QVERIFY(here != owner);
        desk.tell("paste\n");
        QVERIFY(desk.says(QStringLiteral("pasted %1").arg(kRsvKeptElsewhere)));
        QCOMPARE(framesOfPatient(), QStringList());
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT owner FROM RSV_CUT")).toString(), here);
        // What the desk's book says of it.
        RsvCellRec clip;
        clip.ptid = QStringLiteral("00000001");
        clip.KnjName = QStringLiteral("歯科太郎");
        RsvCutKeep::tellPasteRefused(kRsvKeptElsewhere, clip, QStringLiteral("担当"), QStringLiteral("山田"));
        QVERIFY2(script.lastText().startsWith(QStringLiteral("切り取った ID 00000001　歯科太郎 様の予約は、この端末がデータベースにつながらなかった間に他の端末が引き取り")),
                 qPrintable(script.lastText()));
        RsvCutKeep::letGo(gadoCn->scalar(QStringLiteral("SELECT keepid FROM RSV_CUT")).toString());
    }
    desk.tell("end\n");
    QVERIFY(desk.says(QStringLiteral("ended")));
}

// PostgreSQL: waits until no session holds the lock of the desk owner (a
// session ends a moment after its process or its connection); false after
// fifteen seconds.
bool lockFree(db::Connection& admin, const QString& owner)
{
    QDeadlineTimer deadline(15000);
    while (!lockSession(admin, ownerKey(owner)).isNull()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

// PostgreSQL: the server ends the session that holds a desk's lock (owner),
// as it does with a connection it has lost; true once it has let the lock go.
bool endSession(db::Connection& admin, const QString& owner)
{
    const QVariant pid = lockSession(admin, ownerKey(owner));
    return !pid.isNull() && admin.scalar(QStringLiteral("SELECT pg_terminate_backend(?)"), {pid}).toBool()
           && lockFree(admin, owner);
}

void TestRsvBook::deskKeepsItsBookingThroughAHalfOpenSession_data()
{
    QTest::addColumn<bool>("pastes");
    QTest::newRow("it pastes on its new session") << true;
    QTest::newRow("it ends once the old session is gone and the lease has passed") << false;
}

// PostgreSQL: a desk (a process of its own) holds a cut booking when its
// connection is lost half-open: its own session is gone, but the server
// still holds the old one and with it the desk's lock (here a second
// connection takes that lock as the desk's session ends). The desk goes on
// on a new session and keeps its booking: it pastes it; or, once the old
// session is gone and the lease has passed, another desk's start and book
// take nothing and the desk's own end puts it back.
void TestRsvBook::deskKeepsItsBookingThroughAHalfOpenSession()
{
    QFETCH(bool, pastes);
    KORVO_FRESH_DB(tdb);
    if (tdb.source().engine != db::Engine::PostgreSQL)
        QSKIP("a desk on SQLite has no session to lose");
    QVERIFY(buildClinic());
    msgbox::Script script;
    const QDate day = kToday.addDays(1);
    book(1, day, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 9, 0, 0, QStringLiteral("G"));
    book(1, day, QStringLiteral("10:30"), 1, QStringLiteral("00000001"), 9, 1, 0, QStringLiteral("G"));
    const QStringList before = frameRows(day);
    CutDesk desk(GfncKeptFolder(), day);
    QVERIFY2(desk.next(QStringLiteral("cut")) == QString(), qPrintable(QString::fromUtf8(desk.process.readAllStandardError())));
    const QString owner = gadoCn->scalar(QStringLiteral("SELECT owner FROM RSV_CUT")).toString();
    db::Connection admin;
    admin.open(tdb.source());
    QVERIFY(endSession(admin, owner));
    auto old = std::make_unique<db::Connection>();
    old->open(tdb.source());
    QVERIFY(old->scalar(QStringLiteral("SELECT pg_try_advisory_lock(CAST(? AS BIGINT))"), {ownerKey(owner)}).toBool());

    if (pastes) {
        desk.tell("paste\n");
        QCOMPARE(desk.next(QStringLiteral("pasted ")), QStringLiteral("-1"));
        QCOMPARE(framesOfPatient(), QStringList({ymd(day) + QStringLiteral(" 14:00"), ymd(day) + QStringLiteral(" 14:30")}));
        QCOMPARE(heldCount(), 0);
        return;
    }
    desk.tell("renew\n");
    QCOMPARE(desk.next(QStringLiteral("renewed ")), QStringLiteral("1"));
    const QString now = gadoCn->scalar(QStringLiteral("SELECT owner FROM RSV_CUT")).toString();
    QVERIFY(now != owner);
    old.reset();
    QVERIFY(lockFree(admin, owner));
    leasePassed();
    // The living desk renews its mark within every lease.
    desk.tell("renew\n");
    QCOMPARE(desk.next(QStringLiteral("renewed ")), QStringLiteral("1"));
    QCOMPARE(GfncPutBackKeptCuts(), 0);
    {
        auto w = openBook();
        QVERIFY(!w->PfncCutWaiting());
        w->cmdClose->click();
    }
    QCOMPARE(script.shown().size(), 0);
    QCOMPARE(framesOfPatient(), QStringList());
    QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT owner FROM RSV_CUT")).toString(), now);
    desk.tell("end\n");
    QCOMPARE(desk.next(QStringLiteral("ended")), QString());
    QCOMPARE(frameRows(day), before);
    QCOMPARE(heldCount(), 0);
}

void TestRsvBook::cutBookingToldWhereItIsNow_data()
{
    QTest::addColumn<QString>("other");   // what the other desk (a process) runs
    QTest::addColumn<bool>("frameTaken"); // a frame of the booking booked by another first
    QTest::addColumn<bool>("closes");     // this desk closes its book instead of pasting
    QTest::addColumn<QString>("box");     // in the last box shown ("" none)
    QTest::addColumn<QString>("buffer");  // the book's buffer afterwards: cut, copy or empty
    QTest::addColumn<QString>("frames");  // the patient's frames: before, pasted, there (the other desk's) or none
    const QString next = ymd(kToday.addDays(2));
    QTest::newRow("put back by another desk's start")
        << "start" << false << false << "すでに予約表に戻っているため" << "empty" << "before";
    QTest::newRow("pasted at another desk")
        << "take-paste" << false << false << "他の端末が引き取って " + next + " 14:00～15:00　山田 に貼り付けている"
        << "empty" << "there";
    QTest::newRow("let go at another desk")
        << "take-letgo" << false << false
        << "他の端末（" + QSysInfo::machineHostName() + "）が引き取り、2024/05/13 10:05:00 に予約表を閉じるときの確認で「はい」"
        << "copy" << "none";
    QTest::newRow("held by a living desk") << "start-stay" << true << false << "その端末で貼り付け待ちになっている"
                                           << "empty" << "none";
    QTest::newRow("taken over by a desk that ended in order")
        << "start-end" << true << false << "" << "copy" << "pasted";
    QTest::newRow("taken over by a desk that ended without its end")
        << "start" << true << false << "までにつながらなければ、この端末で貼り付けられるようになります" << "cut"
        << "none";
    QTest::newRow("held by a living desk, the book closed") << "start-stay" << true << true << "" << "empty"
                                                           << "none";
    QTest::newRow("taken over by a desk that ended without its end, the book closed")
        << "start" << true << true << "その端末が 10:0" << "empty" << "none";
}

// PostgreSQL: this desk's book holds a cut booking when its session is lost
// and stays away past the lease, and another desk (a process of another
// machine) takes the booking over meanwhile. When this desk pastes (or
// closes its book), the box names where the booking is now, and the book
// drops its copy only where the booking stands elsewhere; nothing is left
// nowhere unsaid. Let go at the other desk, the buffer keeps it as a copy,
// which books it again; held by a desk that ended in order, it is this
// desk's to paste at once; by one that ended without its end, once its
// lease has passed.
void TestRsvBook::cutBookingToldWhereItIsNow()
{
    QFETCH(QString, other);
    QFETCH(bool, frameTaken);
    QFETCH(bool, closes);
    QFETCH(QString, box);
    QFETCH(QString, buffer);
    QFETCH(QString, frames);
    KORVO_FRESH_DB(tdb);
    if (tdb.source().engine != db::Engine::PostgreSQL)
        QSKIP("a living desk's booking is never taken on SQLite: its lock goes only with its process");
    QVERIFY(buildClinic());
    msgbox::Script script({6});
    const QDate day = kToday.addDays(1);
    auto w = openBook();
    const QStringList before = bookAndCut(*w, day);
    QVERIFY(w->PfncCutWaiting());
    const QString owner = gadoCn->scalar(QStringLiteral("SELECT owner FROM RSV_CUT")).toString();

    // This desk away from the server longer than the lease: its session
    // gone, its mark old. No event of this desk runs meanwhile.
    db::Connection admin;
    admin.open(tdb.source());
    QVERIFY(endSession(admin, owner));
    admin.execute(QStringLiteral("UPDATE RSV_DESK SET seen = '2000/01/01 00:00:00'"));
    if (frameTaken)
        admin.execute(QStringLiteral("UPDATE RESERV SET ptid = '00000007', rsvid = 50, startf = 0, status = 0 "
                                     "WHERE drid = 1 AND tymd = ? AND stime = '10:30' AND ttno = 1"),
                      {ymd(day)});
    QTemporaryDir elsewhere;
    CutDesk desk(elsewhere.path(), day, other);
    const QString said = desk.next(QString());
    if (other == QLatin1String("take-paste"))
        QCOMPARE(said, QStringLiteral("pasted -1"));
    else if (other.startsWith(QLatin1String("start")))
        QCOMPARE(said, QStringLiteral("started %1").arg(frameTaken ? 1 : 0));
    else
        QCOMPARE(said, QStringLiteral("let go"));
    if (other != QLatin1String("start-stay"))
        QVERIFY(desk.process.waitForFinished(30000));

    script.clear();
    const QStringList pasted{ymd(day) + QStringLiteral(" 14:00"), ymd(day) + QStringLiteral(" 14:30")};
    const QPoint at = cellOf(*w, day, QStringLiteral("14:00"), 1);
    const auto paste = [&] {
        script.queue(6);  // message 8
        QVERIFY(w->grdRsvWeek->setActiveCell(at.x(), at.y()));
        w->smn_Paste_Click();
    };
    if (closes) {
        script.queue(6);  // should 5021 be asked: Yes
        w->cmdClose->click();
        QVERIFY(w->isUnloaded());
    } else {
        paste();
    }
    for (const msgbox::Shown& s : script.shown()) {
        QVERIFY2(!s.text.contains(QStringLiteral("消えてはいません")), qPrintable(s.text));  // 5020
        QVERIFY2(!s.text.contains(QStringLiteral("まだどこにも貼り付けていません")), qPrintable(s.text));  // 5021
    }
    if (box.isEmpty())
        QCOMPARE(script.shown().size(), closes ? 0 : 1);
    else
        QVERIFY2(script.lastText().contains(box), qPrintable(script.lastText()));
    if (!closes) {
        QCOMPARE(w->PfncCutWaiting(), buffer == QLatin1String("cut"));
        QCOMPARE(w->PVudtRsvClip.first().ptid,
                 buffer == QLatin1String("empty") ? QString() : QStringLiteral("00000001"));
    }
    const QStringList there{ymd(kToday.addDays(2)) + QStringLiteral(" 14:00"),
                            ymd(kToday.addDays(2)) + QStringLiteral(" 14:30")};
    if (frames == QLatin1String("before"))
        QCOMPARE(frameRows(day), before);
    else
        QCOMPARE(framesOfPatient(), frames == QLatin1String("pasted") ? pasted
                                    : frames == QLatin1String("there") ? there
                                                                       : QStringList());
    // Nothing is nowhere but what a Yes let go: held, or in the book.
    QCOMPARE(heldCount(), frames == QLatin1String("none") && other != QLatin1String("take-letgo") ? 1 : 0);

    if (!box.isEmpty() && (buffer == QLatin1String("copy") || buffer == QLatin1String("cut"))) {
        // The copy books it again; the cut booking, once the lease is past.
        leasePassed();
        script.clear();
        paste();
        QCOMPARE(framesOfPatient(), pasted);
        QCOMPARE(heldCount(), 0);
    }
    if (other == QLatin1String("start-stay")) {
        desk.tell("end\n");
        QVERIFY(desk.process.waitForFinished(30000));
    }
}

void TestRsvBook::heldBookingThroughAnOutage_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("pasted once the server is back") << "paste";
    QTest::newRow("pasted while it is away, and again once it is back") << "paste away";
    QTest::newRow("the program ends once the server is back") << "end";
}

// PostgreSQL: this desk holds a cut booking when the server goes away (no
// new session can be opened, its own is ended) and its renewal meets the
// outage. Pasted or ended after the server is back, the desk opens its
// connection again first: the booking is pasted, or put back into its frames.
// Pasted while the server is still away, the box names the booking, which
// stays in the buffer.
void TestRsvBook::heldBookingThroughAnOutage()
{
    QFETCH(QString, then);
    KORVO_FRESH_DB(tdb);
    if (tdb.source().engine != db::Engine::PostgreSQL)
        QSKIP("SQLite has no server to go away");
    QVERIFY(buildClinic());
    msgbox::Script script({6});
    const QDate day = kToday.addDays(1);
    auto w = openBook();
    const QStringList before = bookAndCut(*w, day);
    QVERIFY(w->PfncCutWaiting());
    const QString owner = gadoCn->scalar(QStringLiteral("SELECT owner FROM RSV_CUT")).toString();

    db::Connection admin, server;
    admin.open(tdb.source());
    db::DataSource cluster = tdb.source();
    cluster.database = QStringLiteral("postgres");  // a database may not shut itself
    server.open(cluster);
    const auto connections = [&](bool allowed) {
        server.execute(QStringLiteral("ALTER DATABASE %1 WITH ALLOW_CONNECTIONS %2")
                          .arg(tdb.source().database, allowed ? QStringLiteral("true") : QStringLiteral("false")));
    };
    connections(false);
    auto back = qScopeGuard([&] { connections(true); });
    QVERIFY(endSession(admin, owner));
    QVERIFY(!RsvCutKeep::renew());  // what the desk's timer runs while it holds a booking
    QVERIFY(!gadoCn->isOpen());
    script.clear();
    const QPoint at = cellOf(*w, day, QStringLiteral("14:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(at.x(), at.y()));
    if (then == QLatin1String("paste away")) {
        w->smn_Paste_Click();
        QCOMPARE(script.shown().size(), 1);  // nothing asked
        QVERIFY2(script.lastText().startsWith(
                     QStringLiteral("データベースにつながらないため、切り取った ID 00000001　歯科太郎 様の予約を貼り付けませんでした。")),
                 qPrintable(script.lastText()));
        QVERIFY(w->PfncCutWaiting());
        QCOMPARE(admin.scalar(QStringLiteral("SELECT COUNT(*) FROM RSV_CUT")).toInt(), 1);
        script.clear();
    }
    connections(true);
    if (then == QLatin1String("end")) {
        ProgramEnd::runBeforeClose();
        QCOMPARE(script.shown().size(), 0);
        QCOMPARE(frameRows(day), before);
        QCOMPARE(heldCount(), 0);
        return;
    }
    script.queue(6);  // message 8
    w->smn_Paste_Click();
    QCOMPARE(script.shown().size(), 1);  // the question alone
    QCOMPARE(framesOfPatient(), QStringList({ymd(day) + QStringLiteral(" 14:00"), ymd(day) + QStringLiteral(" 14:30")}));
    QCOMPARE(heldCount(), 0);
    QVERIFY(!w->PfncCutWaiting());
}

// PostgreSQL: a desk of another machine holds a cut booking and is killed.
// A start within the desk's lease takes nothing (the desk may only have lost
// its connection) but names the booking and the time it returns, and puts it
// back then while it runs.
void TestRsvBook::startWithinTheLeaseNamesWhatWillReturn()
{
    KORVO_FRESH_DB(tdb);
    if (tdb.source().engine != db::Engine::PostgreSQL)
        QSKIP("SQLite has no lease: a killed desk's booking goes back at the next start");
    QVERIFY(buildClinic());
    msgbox::Script script;
    const QDate day = kToday.addDays(1);
    book(1, day, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 9, 0, 0, QStringLiteral("G"));
    book(1, day, QStringLiteral("10:30"), 1, QStringLiteral("00000001"), 9, 1, 0, QStringLiteral("G"));
    const QStringList before = frameRows(day);
    QTemporaryDir elsewhere;
    CutDesk desk(elsewhere.path(), day);
    QCOMPARE(desk.next(QStringLiteral("cut")), QString());
    const QString owner = gadoCn->scalar(QStringLiteral("SELECT owner FROM RSV_CUT")).toString();
    QVERIFY(desk.kill());
    db::Connection admin;
    admin.open(tdb.source());
    QVERIFY(lockFree(admin, owner));
    // Its lease ends in a few seconds.
    execute(QStringLiteral("UPDATE RSV_DESK SET seen = to_char((clock_timestamp() - INTERVAL '57 seconds') "
                           "AT TIME ZONE 'UTC', 'YYYY/MM/DD HH24:MI:SS')"));

    QCOMPARE(GfncPutBackKeptCuts(), 0);
    QCOMPARE(script.shown().size(), 1);
    QVERIFY2(script.lastText().contains(QStringLiteral("・ID 00000001　歯科太郎 様　") + ymd(day)
                                        + QStringLiteral(" 10:00～11:00　山田（10:05:0")),
             qPrintable(script.lastText()));
    QVERIFY2(script.lastText().contains(QStringLiteral("以降）")), qPrintable(script.lastText()));
    QCOMPARE(framesOfPatient(), QStringList());
    QCOMPARE(heldCount(), 1);
    QVERIFY(QTest::qWaitFor([] { return heldCount() == 0; }, 20000));
    QCOMPARE(frameRows(day), before);
    QCOMPARE(script.shown().size(), 1);
}

// SQLite: a desk (a process of its own) holds a cut booking while the
// folders beside the database are removed, renamed or taken by a file, or
// the database file is moved: this desk's start (at the file's new place)
// and book do not take it, and the desk pastes it. Killed instead, its
// booking goes back at the next start.
void TestRsvBook::cutBookingOwnedWhateverBecomesOfItsFolder_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<bool>("killed");
    for (const char* what : {"folder removed", "folder renamed", "a file in the folder's place", "database moved"}) {
        QTest::newRow(what) << QString::fromLatin1(what) << false;
        QTest::newRow(qPrintable(QString::fromLatin1(what) + QStringLiteral(", killed"))) << QString::fromLatin1(what)
                                                                                            << true;
    }
}

void TestRsvBook::cutBookingOwnedWhateverBecomesOfItsFolder()
{
    QFETCH(QString, what);
    QFETCH(bool, killed);
    KORVO_FRESH_DB(tdb);
    if (tdb.source().engine != db::Engine::SQLite)
        QSKIP("the database's folder: SQLite");
    QVERIFY(buildClinic());
    msgbox::Script script({6});
    const QDate day = kToday.addDays(1);
    book(1, day, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 9, 0, 0, QStringLiteral("G"));
    book(1, day, QStringLiteral("10:30"), 1, QStringLiteral("00000001"), 9, 1, 0, QStringLiteral("G"));
    const QStringList before = frameRows(day);
    const QString database = QFileInfo(gadoCn->source().database).canonicalFilePath();
    const QString desks = database + QStringLiteral(".desks");
    if (what == QLatin1String("a file in the folder's place")) {
        QFile file(desks);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(QDir().mkpath(desks));  // as an earlier build left it
    }
    CutDesk desk(GfncKeptFolder(), day);
    QVERIFY2(desk.says(QStringLiteral("cut")), qPrintable(QString::fromUtf8(desk.process.readAllStandardError())));
    QCOMPARE(heldCount(), 1);

    // This desk at the database's place now.
    const ConnectionPtr here = gadoCn;
    const auto back = qScopeGuard([&] { gadoCn = here; });
    const QString moved = QFileInfo(database).absolutePath() + QStringLiteral("/moved/Korvo.db");
    if (what == QLatin1String("folder removed"))
        QVERIFY(QDir(desks).removeRecursively());
    else if (what == QLatin1String("folder renamed"))
        QVERIFY(QDir().rename(desks, desks + QStringLiteral(".old")));
    else if (what == QLatin1String("database moved")) {
        QVERIFY(QDir().mkpath(QFileInfo(moved).absolutePath()));
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            if (QFile::exists(database + suffix))
                QVERIFY(QFile::rename(database + suffix, moved + suffix));
        db::DataSource source = gadoCn->source();
        source.database = moved;
        gadoCn = std::make_shared<db::Connection>();
        gadoCn->open(source);
    }
    if (killed) {
        QVERIFY(desk.kill());
        QVERIFY(noOwnerAlive());
        QCOMPARE(GfncPutBackKeptCuts(), 0);
        QCOMPARE(script.shown().size(), 0);
        QCOMPARE(frameRows(day), before);
        QCOMPARE(heldCount(), 0);
        return;
    }
    QCOMPARE(GfncPutBackKeptCuts(), 0);
    QCOMPARE(script.shown().size(), 0);
    {
        auto w = openBook();
        QCOMPARE(script.shown().size(), 0);
        QVERIFY(!w->PfncCutWaiting());
        w->cmdClose->click();
    }
    QCOMPARE(framesOfPatient(), QStringList());
    QCOMPARE(heldCount(), 1);
    desk.tell("paste\n");
    QVERIFY2(desk.says(QStringLiteral("pasted -1")), qPrintable(QString::fromUtf8(desk.process.readAllStandardError())));
    desk.tell("end\n");
    QVERIFY(desk.says(QStringLiteral("ended")));
    QCOMPARE(framesOfPatient(), QStringList({ymd(day) + QStringLiteral(" 14:00"), ymd(day) + QStringLiteral(" 14:30")}));
    QCOMPARE(heldCount(), 0);
}

// SQLite: two users of one machine share the database. This desk cuts a
// booking: its lock needs no file beside the database's own, so no file of
// one user's can shut another out. A desk of another user starts: it sees
// this desk alive (its lock is on the database file, which every user of the
// database opens) and takes nothing. That part runs where this test may
// start a process as another user (as root, with runuser, the test program
// open to that user).
void TestRsvBook::cutBookingSeenByAnotherUser()
{
    KORVO_FRESH_DB(tdb);
    if (tdb.source().engine != db::Engine::SQLite)
        QSKIP("users of one machine: SQLite");
    QVERIFY(buildClinic());
    msgbox::Script script({6});
    const QString database = QFileInfo(gadoCn->source().database).canonicalFilePath();
    const QDir beside = QFileInfo(database).absoluteDir();
    const QStringList filesBefore = beside.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    auto w = openBook();
    const QDate day = kToday.addDays(1);
    const QStringList before = bookAndCut(*w, day);
    QVERIFY(w->PfncCutWaiting());
    QCOMPARE(heldCount(), 1);
    QCOMPARE(beside.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), filesBefore);
    const auto endHere = qScopeGuard([&] {
        w.reset();
        ProgramEnd::runBeforeClose();
    });
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("runuser")).isEmpty()
        || QProcess::execute(QStringLiteral("runuser"), {QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"),
                                                          QStringLiteral("test"), QStringLiteral("-x"),
                                                          QCoreApplication::applicationFilePath()})
               != 0)
        QSKIP("needs root, runuser and the test program open to another user");
    // The database open to every user of the machine, as a shared one is;
    // the other user's kept folder of its own.
    const QFileDevice::Permissions all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                         | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    const QFileDevice::Permissions folder = all | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    QVERIFY(QFile::setPermissions(QFileInfo(database).absolutePath(), folder));
    QVERIFY(QFile::setPermissions(tdb.iniFile(), all));
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        if (QFile::exists(database + suffix))
            QVERIFY(QFile::setPermissions(database + suffix, all));
    QTemporaryDir kept;
    QVERIFY(QFile::setPermissions(kept.path(), folder));
    CutDesk other(kept.path(), day, QStringLiteral("start"), QStringLiteral("nobody"));
    QVERIFY2(other.says(QStringLiteral("started 0")), qPrintable(QString::fromUtf8(other.process.readAllStandardError())));
    QVERIFY(other.process.waitForFinished());
    QCOMPARE(framesOfPatient(), QStringList());
    QCOMPARE(heldCount(), 1);
    QVERIFY(w->PfncCutWaiting());
    // The end puts it back.
    w.reset();
    ProgramEnd::runBeforeClose();
    QCOMPARE(frameRows(day), before);
    QCOMPARE(heldCount(), 0);
}

// SQLite: where this desk can take no lock (the database file is no longer
// where the desk opened it), nothing is cut: the cut is refused by message
// 5024 and the booking stays in its frames.
void TestRsvBook::cutRefusedWithoutOwnership()
{
    KORVO_FRESH_DB(tdb);
    if (tdb.source().engine != db::Engine::SQLite)
        QSKIP("a lock on the database file: SQLite");
    QVERIFY(buildClinic());
    msgbox::Script script({6});
    const QString database = QFileInfo(gadoCn->source().database).canonicalFilePath();
    const QString moved = database + QStringLiteral(".moved");
    const QStringList suffixes{QString(), QStringLiteral("-wal"), QStringLiteral("-shm")};
    for (const QString& suffix : suffixes)
        if (QFile::exists(database + suffix))
            QVERIFY(QFile::rename(database + suffix, moved + suffix));
    const auto back = qScopeGuard([&] {
        for (const QString& suffix : suffixes)
            if (QFile::exists(moved + suffix))
                QFile::rename(moved + suffix, database + suffix);
    });
    auto w = openBook();
    const QDate day = kToday.addDays(1);
    const QStringList before = bookAndCut(*w, day);
    QVERIFY2(script.lastText().startsWith(QStringLiteral("この端末に切り取った予約を保存できないため、切り取りをやめました。")),
             qPrintable(script.lastText()));
    QVERIFY(!w->PfncCutWaiting());
    QCOMPARE(frameRows(day), before);
    QCOMPARE(heldCount(), 0);
}

// A booking an earlier version held: its record in that machine's kept
// file, its mark (an id and a time of an earlier day) in the database.
// Whichever start comes first, another machine's (a process with a kept
// folder of its own) or the one with the file, the booking goes back into
// its frames once and its mark is never dropped before.
void TestRsvBook::earlierVersionsHeldBookingSurvivesAnyOrderOfStarts_data()
{
    QTest::addColumn<bool>("otherFirst");
    QTest::newRow("another machine's start first") << true;
    QTest::newRow("the start with the file first") << false;
}

void TestRsvBook::earlierVersionsHeldBookingSurvivesAnyOrderOfStarts()
{
    QFETCH(bool, otherFirst);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script({6});
    const QDate day = kToday.addDays(1);
    QStringList before;
    {
        auto w = openBook();
        before = bookAndCut(*w, day);
        QVERIFY(w->PfncCutWaiting());
        RsvCutKeep::drop(gadoCn->scalar(QStringLiteral("SELECT keepid FROM RSV_CUT")).toString());
    }
    QVERIFY(toEarlierVersion(true));
    execute(QStringLiteral("UPDATE RSV_CUT SET cutdate = ?"),
            {kToday.addDays(-1).toString(QStringLiteral("yyyy/MM/dd")) + QStringLiteral(" 10:05:00")});
    const int boxes = int(script.shown().size());
    QTemporaryDir elsewhere;
    const auto otherStart = [&] {
        CutDesk other(elsewhere.path(), day, QStringLiteral("start"));
        QVERIFY2(other.says(QStringLiteral("started 0")),
                 qPrintable(QString::fromUtf8(other.process.readAllStandardError())));
        QVERIFY(other.process.waitForFinished());
    };
    if (otherFirst) {
        otherStart();
        // Named there by its time; its mark stays.
        QCOMPARE(heldCount(), 1);
        QCOMPARE(framesOfPatient(), QStringList());
    }
    QCOMPARE(GfncPutBackKeptCuts(), 0);
    QCOMPARE(int(script.shown().size()), boxes);
    QCOMPARE(frameRows(day), before);
    QCOMPARE(heldCount(), 0);
    QVERIFY(!QFile::exists(RsvCutKeep::file()));
    if (!otherFirst)
        otherStart();
    QCOMPARE(frameRows(day), before);
    QCOMPARE(heldCount(), 0);
}

// A cut booking's patient whose name another desk (a second connection)
// corrected: the same person by her key (her own, or the one the book's read
// gave a row written without one): she is pasted, or put back at the next
// start, as she is.
void TestRsvBook::keptBookingOfACorrectedName_data()
{
    QTest::addColumn<bool>("keyed");
    QTest::addColumn<bool>("killed");
    QTest::newRow("keyed, pasted") << true << false;
    QTest::newRow("keyed, killed: put back at the start") << true << true;
    // A row another program wrote without a key gets one when the book
    // reads it: the cut keeps that key, and she is the same person after.
    QTest::newRow("no key, pasted") << false << false;
    QTest::newRow("no key, killed: put back at the start") << false << true;
}

void TestRsvBook::keptBookingOfACorrectedName()
{
    QFETCH(bool, keyed);
    QFETCH(bool, killed);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    keyPatients(keyed);
    msgbox::Script script({6});
    auto w = openBook();
    const QDate day = kToday.addDays(1);
    const QStringList before = bookAndCut(*w, day);
    QVERIFY(w->PfncCutWaiting());
    const QString key = gadoCn->scalar(QStringLiteral("SELECT ptkey FROM PATIENT WHERE ptid = '00000001'")).toString();
    QVERIFY(!key.isEmpty());
    QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT ptkey FROM RSV_CUT")).toString(), key);
    {
        db::Connection other;
        other.open(gadoCn->source());
        other.execute(QStringLiteral("UPDATE PATIENT SET KnjName = '歯科太朗' WHERE ptid = '00000001'"));
    }
    if (killed) {
        w.reset();
        QCOMPARE(GfncPutBackKeptCuts(), 0);
        QCOMPARE(frameRows(day), before);
        QCOMPARE(heldCount(), 0);
        return;
    }
    const QDate to = kToday.addDays(2);
    const QPoint free = cellOf(*w, to, QStringLiteral("14:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(free.x(), free.y()));
    const QStringList pasted{ymd(to) + QStringLiteral(" 14:00"), ymd(to) + QStringLiteral(" 14:30")};
    const int shown = int(script.shown().size());
    script.queue(6);  // message 8
    w->smn_Paste_Click();
    QCOMPARE(int(script.shown().size()), shown + 1);
    QCOMPARE(framesOfPatient(), pasted);
    QVERIFY(!w->PfncCutWaiting());
    QCOMPARE(heldCount(), 0);
}

// A cut booking's patient number given to another person, or its doctor's
// number to another doctor, at another desk (a second connection): the paste
// names the booking as cut, books nothing under them, and the booking stays
// kept (its record, its mark, the buffer). Also after a kill: the start names
// it, the book offers it, the paste refuses it.
void TestRsvBook::keptBookingPastedOnlyAsItself_data()
{
    QTest::addColumn<QStringList>("change");
    QTest::addColumn<bool>("killed");
    QTest::addColumn<QStringList>("boxes");  // the start of each box after the paste's question
    const QStringList patient{QStringLiteral("DELETE FROM PATIENT WHERE ptid = '00000001'"),
                              QStringLiteral("INSERT INTO PATIENT (ptid, KnjName) VALUES ('00000001', '別人花子')")};
    const QStringList notItself{
        QStringLiteral("切り取った ID 00000001　歯科太郎 様の予約は、ID 00000001 の患者様が切り取りの後に")};
    // Deleted: the paste books nothing, and the booking stays held and
    // waiting, named, until a question that names it lets it go.
    const QStringList deleted{QStringLiteral("DELETE FROM PATIENT WHERE ptid = '00000001'")};
    const QStringList stillHeld{
        QStringLiteral("ID 00000001 の患者は他の端末で削除されているため、予約できません。"),
        QStringLiteral("切り取った ID 00000001　歯科太郎 様の予約は貼り付けできませんでしたが、消えてはいません。")};
    QTest::newRow("patient deleted") << deleted << false << stillHeld;
    QTest::newRow("patient deleted, after a kill") << deleted << true << stillHeld;
    QTest::newRow("patient number issued again") << patient << false << notItself;
    QTest::newRow("patient number issued again, after a kill") << patient << true << notItself;
    QTest::newRow("doctor number given to another")
        << QStringList{QStringLiteral("DELETE FROM DOCTOR WHERE drid = 1"),
                       QStringLiteral("INSERT INTO DOCTOR (drid, drname, rsvmax, dispno, atrsv, priority) "
                                      "VALUES (1, '鈴木', 2, 1, 0, 0)")}
        << false
        << QStringList{QStringLiteral("担当「山田」は他の端末で削除"),
                       QStringLiteral("切り取った ID 00000001　歯科太郎 様の予約は貼り付けできませんでしたが")};
}

void TestRsvBook::keptBookingPastedOnlyAsItself()
{
    QFETCH(QStringList, change);
    QFETCH(bool, killed);
    QFETCH(QStringList, boxes);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    // Cut with her key: a registration under her number is another person.
    keyPatients(true);
    msgbox::Script script({6});
    auto w = openBook();
    const QDate day = kToday.addDays(1);
    bookAndCut(*w, day);
    QVERIFY(w->PfncCutWaiting());
    {
        db::Connection other;
        other.open(gadoCn->source());
        for (const QString& sql : change)
            other.execute(sql);
    }
    const QString booking = QStringLiteral("ID 00000001　歯科太郎");
    if (killed) {
        w.reset();
        QCOMPARE(GfncPutBackKeptCuts(), 1);
        QVERIFY2(script.lastText().contains(booking + QStringLiteral(" 様　") + ymd(day)), qPrintable(script.lastText()));
        w = openBook();
        QVERIFY2(script.lastText().startsWith(QStringLiteral("切り取ったまま残っていた ") + booking),
                 qPrintable(script.lastText()));
        QVERIFY(w->PfncCutWaiting());
    }
    const QDate to = kToday.addDays(2);
    const QPoint free = cellOf(*w, to, QStringLiteral("14:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(free.x(), free.y()));
    const int shown = int(script.shown().size());
    script.queue(6);  // message 8
    w->smn_Paste_Click();
    QCOMPARE(int(script.shown().size()), shown + 1 + boxes.size());
    QVERIFY2(script.shown().at(shown).text.contains(booking), qPrintable(script.shown().at(shown).text));
    for (int i = 0; i < boxes.size(); ++i)
        QVERIFY2(script.shown().at(shown + 1 + i).text.startsWith(boxes.at(i)),
                 qPrintable(script.shown().at(shown + 1 + i).text));
    QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid IS NOT NULL AND ptid <> ''")).toInt(),
             0);
    QVERIFY(w->PfncCutWaiting());
    QCOMPARE(RsvCutKeep::all().size(), 1);
    QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM RSV_CUT")).toInt(), 1);

    // Let go by the desk, named.
    script.queue(6);  // 5021
    w->cmdClose->click();
    QVERIFY2(script.lastText().startsWith(QStringLiteral("切り取った ") + booking), qPrintable(script.lastText()));
    QVERIFY(w->isUnloaded());
    QCOMPARE(RsvCutKeep::all().size(), 0);
}

// A desk killed with two cut bookings starts with its data folder full or
// not writable: both go back into their frames (nothing of them is on this
// machine's disk), the book offers neither, and a later start changes
// nothing: each booking stands exactly once.
void TestRsvBook::startThatCannotWriteTheKeptFile_data()
{
    QTest::addColumn<bool>("full");
    QTest::newRow("disk full") << true;
    QTest::newRow("folder read-only") << false;
}

void TestRsvBook::startThatCannotWriteTheKeptFile()
{
    QFETCH(bool, full);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic(30, true, [](Clinic& c) { c.patient(QStringLiteral("00000002"), QStringLiteral("歯科花子")); }));
    testsupport::FullFolder folderFs;
    QVERIFY(folderFs.ok());
    if (full && !folderFs.mounted() && gadoCn->engine() == db::Engine::SQLite)
        QSKIP("a full disk here would stop SQLite too");
    const QString folder = GfncKeptFolder();
    GsubSetKeptFolder(folderFs.path());
    const auto restore = qScopeGuard([&] {
        folderFs.release();
        GsubSetKeptFolder(folder);
    });
    msgbox::Script script({6});
    auto w = openBook();
    const QDate day1 = kToday.addDays(1), day2 = kToday.addDays(2);
    const QStringList before1 = bookAndCut(*w, day1);
    book(1, day2, QStringLiteral("14:00"), 1, QStringLiteral("00000002"), 10, 0, 0, QStringLiteral("G"));
    book(1, day2, QStringLiteral("14:30"), 1, QStringLiteral("00000002"), 10, 1, 0, QStringLiteral("G"));
    w->tmrReserv_Timer();
    const QPoint second = cellOf(*w, day2, QStringLiteral("14:00"), 1);
    QVERIFY(w->grdRsvWeek->setActiveCell(second.x(), second.y()));
    script.queue(6);  // message 11
    w->smn_Cut_Click();
    QCOMPARE(RsvCutKeep::all().size(), 2);
    QCOMPARE(booked(), QStringList());
    w.reset();  // killed

    if (full)
        QVERIFY(folderFs.fill());
    else if (!folderFs.makeReadOnly())
        QSKIP("no folder here that the test's user cannot write");
    const int boxes = int(script.shown().size());
    QCOMPARE(GfncPutBackKeptCuts(), 0);
    const QStringList both{QStringLiteral("00000001|") + ymd(day1) + QStringLiteral("|10:00"),
                           QStringLiteral("00000001|") + ymd(day1) + QStringLiteral("|10:30"),
                           QStringLiteral("00000002|") + ymd(day2) + QStringLiteral("|14:00"),
                           QStringLiteral("00000002|") + ymd(day2) + QStringLiteral("|14:30")};
    QCOMPARE(booked(), both);
    QCOMPARE(frameRows(day1), before1);
    QCOMPARE(heldCount(), 0);

    // The book offers neither.
    w = openBook();
    QCOMPARE(int(script.shown().size()), boxes);
    QVERIFY(!w->PfncCutWaiting());
    w->tmrReserv_Timer();
    QCOMPARE(int(script.shown().size()), boxes);
    QCOMPARE(booked(), both);
    w->cmdClose->click();
    QVERIFY(w->isUnloaded());

    // Room again: the next start changes nothing.
    folderFs.release();
    QCOMPARE(GfncPutBackKeptCuts(), 0);
    QCOMPARE(int(script.shown().size()), boxes);
    QCOMPARE(RsvCutKeep::all().size(), 0);
    QCOMPARE(booked(), both);
}

// A kept file that cannot be opened (here a folder where the file belongs)
// is not set aside as damaged: the start tells it once (5027, naming the
// file) and leaves it as it is; the book says nothing more of it.
void TestRsvBook::unreadableKeptFileIsTold()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    const QString path = RsvCutKeep::file();
    QVERIFY(QDir().mkpath(path));
    const auto remove = qScopeGuard([&] { QDir().rmdir(path); });
    QCOMPARE(GfncPutBackKeptCuts(), 0);
    QCOMPARE(script.shown().size(), 1);
    QVERIFY2(script.lastText().startsWith(QStringLiteral("この端末に切り取った予約を保存しているファイルを読み取れません。"))
                 && script.lastText().contains(QDir::toNativeSeparators(path)),
             qPrintable(script.lastText()));
    QVERIFY(QFileInfo(path).isDir());
    QCOMPARE(removeSetAside(), QStringList());
    auto w = openBook();
    w->tmrReserv_Timer();
    QCOMPARE(script.shown().size(), 1);
    w->cmdClose->click();
    QVERIFY(w->isUnloaded());
}

// The outside system spelt the cut booking's free frames anew ("2024/5/14"):
// the end puts the booking back into them all the same.
void TestRsvBook::keptBookingPutBackIntoRespeltFrames()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script({6});
    auto w = openBook();
    const QDate day = kToday.addDays(1);
    bookAndCut(*w, day);
    QVERIFY(w->PfncCutWaiting());
    const QString respelt = day.toString(QStringLiteral("yyyy/M/d"));
    QVERIFY(respelt != ymd(day));
    {
        db::Connection other;
        other.open(gadoCn->source());
        QCOMPARE(other.execute(QStringLiteral("UPDATE RESERV SET tymd = ? WHERE drid = 1 AND tymd = ?"),
                               {respelt, ymd(day)}) > 0,
                 true);
    }
    const int boxes = int(script.shown().size());
    ProgramEnd::runBeforeClose();
    QCOMPARE(int(script.shown().size()), boxes);
    QCOMPARE(RsvCutKeep::all().size(), 0);
    QCOMPARE(framesOfPatient(), QStringList({respelt + QStringLiteral(" 10:00"), respelt + QStringLiteral(" 10:30")}));
}

// Another desk (a second connection) holds one of the kept booking's frames
// (PostgreSQL) or the write lock (SQLite) while this desk starts: the start
// says the database is busy (34), not that the frames are taken, and the
// booking stays kept; once the desk lets go it goes back.
void TestRsvBook::busyStartKeepsTheBooking()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script({6});
    auto w = openBook();
    const QDate day = kToday.addDays(1);
    const QStringList before = bookAndCut(*w, day);
    QVERIFY(w->PfncCutWaiting());
    w.reset();

    db::Connection desk;
    desk.open(gadoCn->source());
    desk.begin();
    desk.execute(QStringLiteral("UPDATE RESERV SET memo = memo WHERE drid = 1 AND tymd = ? AND stime = '10:30' "
                                "AND ttno = 1"),
                 {ymd(day)});
    const int boxes = int(script.shown().size());
    QCOMPARE(GfncPutBackKeptCuts(), 1);
    QCOMPARE(int(script.shown().size()), boxes + 1);
    QVERIFY2(script.lastText().startsWith(QStringLiteral("他の端末で処理中")), qPrintable(script.lastText()));
    QCOMPARE(RsvCutKeep::all().size(), 1);
    desk.rollback();
    QCOMPARE(framesOfPatient(), QStringList());

    QCOMPARE(GfncPutBackKeptCuts(), 0);
    QCOMPARE(int(script.shown().size()), boxes + 1);
    QCOMPARE(RsvCutKeep::all().size(), 0);
    QCOMPARE(frameRows(day), before);
}

void TestRsvBook::dentNameAndModeTwo()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic(30, true, [](Clinic& c) {
        c.set(QStringLiteral("modef"), 2).items(3, QStringLiteral("チェア"));
    }));
    msgbox::Script script;
    auto w = openBook();
    QCOMPARE(w->cmdPatient->text(), QStringLiteral("お客様情報"));
    QCOMPARE(w->lblDrName->text(), QStringLiteral("チェア"));
    QVERIFY(w->grdRsvWeek->isLocked(3, 1));  // day headers locked under the item basis

    // The size by the name's bytes, smaller only where the name would not fit.
    w->PsubSetDentName(QStringLiteral("あいうえお"));  // 10 bytes
    QCOMPARE(w->sspDentname->font().pointSize(), 20);
    w->PsubSetDentName(QStringLiteral("あいうえおかきくけこ"));  // 20 bytes
    QVERIFY(w->sspDentname->font().pointSize() <= 18);
    QVERIFY(w->sspDentname->font().pointSize() >= 16);
    QCOMPARE(testsupport::labelShowsWhole(*w->sspDentname, QStringLiteral("あいうえおかきくけこ")), QString());
    w->PsubSetDentName(QVariant());
    QCOMPARE(w->sspDentname->text(), QString());
    QCOMPARE(w->sspDentname->font().pointSize(), 20);
    // The longest name the settings take shows whole in the book's header.
    const QString longest = QStringLiteral("医療法人社団青空会青空デンタルクリニック新宿西口駅前第二分院");
    w->PsubSetDentName(longest);
    QCOMPARE(testsupport::labelShowsWhole(*w->sspDentname, longest), QString());
    QVERIFY(w->sspDentname->toolTip().isEmpty());
    // Line breaks and a control character in the name show as blanks.
    w->PsubSetDentName(QStringLiteral("\n青空\u0007歯科\r\n医院\r\n"));
    QCOMPARE(w->sspDentname->text(), QStringLiteral("青空 歯科 医院"));
    QVERIFY(w->sspDentname->toolTip().isEmpty());
    // So does the item word over the list, on opening and on a reload.
    execute(QStringLiteral("UPDATE SYS_OPE SET rsvstdstr = ?"), {QStringLiteral("チェ\nア\u0007台")});
    QVERIFY(w->PfncReloadSettings(false));
    QCOMPARE(widgets::storedLine(w->lblDrName), QStringLiteral("チェ ア 台"));
    w.reset();
    w = openBook();
    QCOMPARE(widgets::storedLine(w->lblDrName), QStringLiteral("チェ ア 台"));
    // Cut by its caption: its start there, the whole word as the tip.
    const QString word = QStringLiteral("診療用ユニット椅子台");
    execute(QStringLiteral("UPDATE SYS_OPE SET rsvstdstr = ?"), {word});
    QVERIFY(w->PfncReloadSettings(false));
    QCOMPARE(widgets::storedLine(w->lblDrName), word);
    QVERIFY(widgets::showsWhole(w->lblDrName)
            || (w->lblDrName->toolTip() == word && word.startsWith(w->lblDrName->text().chopped(1))));
    QVERIFY(script.shown().isEmpty());
}

// Another desk holds the bookings table (PostgreSQL: a lock, which the
// reload waits for until its lock timeout; SQLite: a write transaction that
// frees the booking and is not committed, which no reader waits for) while
// the book's 20-second redraw runs. The week keeps its booking: on
// PostgreSQL the reload fails, the book keeps the week it showed and says
// "busy, try again" once; on SQLite it reads the week as committed. Once the
// desk lets go, the redraw reads the week again.
void TestRsvBook::reloadKeepsWeekWhileBookingsHeld()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    const bool postgres = testsupport::engine() == db::Engine::PostgreSQL;
    const QDate day = kToday.addDays(1);
    book(1, day, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 80, 0, 0, QStringLiteral("G"));
    msgbox::Script script;
    auto w = openBook();
    QVERIFY(!w->isUnloaded());
    w->tmrReserv->stop();
    const QPoint at = cellOf(*w, day, QStringLiteral("10:00"), 1);
    auto shown = [&] {
        return QStringLiteral("%1 %2").arg(w->PVudtRsvWeek.gridCell(at.x(), at.y())->Kind).arg(
            w->grdRsvWeek->text(at.x(), at.y()));
    };
    const QString booked = QStringLiteral("%1 歯科太郎").arg(int(kCellFirst));
    QCOMPARE(shown(), booked);

    db::Connection desk;
    desk.open(gadoCn->source());
    desk.begin();
    if (postgres)
        desk.execute(QStringLiteral("LOCK TABLE RESERV IN ACCESS EXCLUSIVE MODE"));
    else
        desk.execute(QStringLiteral("UPDATE RESERV SET ptid = NULL, rsvid = NULL WHERE rsvid = 80"));
    w->tmrReserv_Timer();
    QCOMPARE(shown(), booked);
    w->tmrReserv_Timer();
    QCOMPARE(shown(), booked);
    if (postgres) {
        QCOMPARE(script.shown().size(), 1);
        QVERIFY2(script.lastText().startsWith(QStringLiteral("他の端末で処理中")), qPrintable(script.lastText()));
    } else {
        QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
    }
    desk.rollback();
    desk.close();

    // Deleted at another desk meanwhile: the next redraw shows it.
    execute(QStringLiteral("UPDATE RESERV SET ptid = NULL, rsvid = NULL WHERE rsvid = 80"));
    w->tmrReserv_Timer();
    QCOMPARE(shown(), QStringLiteral("%1 ").arg(int(kCellFree)));
    QCOMPARE(script.shown().size(), postgres ? 1 : 0);
    QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")).toInt(), 0);
}

void TestRsvBook::handOverWithMainWindow()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script;
    bool mainDailyInside = true;
    QString bookCaption;
    childWindows().frmRsvRcpt = [&](frmMain& m) {
        frmRsvRcpt book(&m);
        QTimer::singleShot(0, &book, [&] {
            mainDailyInside = m.tmrDaily->isActive();
            bookCaption = book.cmdDaily->text();
            (void)QTest::qWaitFor([&] { return !book.PVblnFirstActivate; }, 2000);
            book.cboSpredSize->setEditText(QStringLiteral("50"));
            bool cancel = false;
            book.cboSpredSize_Validate(cancel);
            book.cmdClose->click();
        });
        book.exec();
    };

    frmMain main;
    main.Form_Load();
    main.cmdDaily->setText(kCaptionDailyCancel);
    QVERIFY(main.cmdF3->isEnabled());
    QVERIFY(main.fncCmdRsvRcpt());
    QVERIFY(!mainDailyInside);
    QCOMPARE(bookCaption, kCaptionDailyCancel);
    QVERIFY(main.tmrDaily->isActive());
    QCOMPARE(glngRsvSpredSize, 50);
}

void TestRsvBook::dailyClosingWritesMainCaption()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    frmMain main;
    auto w = openBook(&main);
    main.cmdDaily->setText(kCaptionDaily);

    msgbox::Script script({6});
    w->cmdDaily_Click();
    QCOMPARE(w->cmdDaily->text(), kCaptionDailyCancel);
    QCOMPARE(main.cmdDaily->text(), kCaptionDailyCancel);
    QVERIFY(w->tmrDaily->isActive());
    QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT lastday FROM SYS_OPE")).toString(), ymd(kToday));

    // The undo sets both back.
    script.queue(6);
    w->cmdDaily_Click();
    QCOMPARE(w->cmdDaily->text(), kCaptionDaily);
    QCOMPARE(main.cmdDaily->text(), kCaptionDaily);
}

void TestRsvBook::largeClinicWeek()
{
    // Ten doctors with three places, 10-minute frames: the all view has 30
    // places per slot. A rebuild and paint stays interactive.
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic(14, true, [](Clinic& c) {
        c.frameCode(4);
        for (int d = 3; d <= 10; ++d)
            c.doctor(d, 3);
    }));
    msgbox::Script script;
    auto w = openBook();
    w->cboDoctor->setCurrentIndex(w->cboDoctor->findData(9999));
    QElapsedTimer t;
    t.start();
    QVERIFY(w->fncRedrawRsvStat(false));
    const qint64 ms = t.elapsed();
    qInfo() << "all view rows" << w->grdRsvWeek->rowCount() << "rebuilt and painted in" << ms << "ms";
    QVERIFY(w->grdRsvWeek->rowCount() > 1000);
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
}

// Every booked cell of the shown week carries the key its doctor holds in
// the book's doctor list, in the all view too: what an action on the
// booking compares.
void TestRsvBook::bookedCellsCarryTheirDoctorsKeys()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    execute(QStringLiteral("UPDATE DOCTOR SET drkey = 'key-' || CAST(drid AS VARCHAR(10))"));
    const QDate day = kToday.addDays(1);
    book(1, day, QStringLiteral("10:00"), 2, QStringLiteral("00000001"), 1, 0, 0, QStringLiteral("G"));
    book(2, day, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 2, 0, 0, QStringLiteral("G"));
    msgbox::Script script;
    auto w = openBook();
    for (const int drid : {1, 9999}) {
        w->cboDoctor->setCurrentIndex(w->cboDoctor->findData(drid));
        QVERIFY(w->fncRedrawRsvStat(false));
        QMap<int, QString> keys;  // doctor -> the keys of his booked cells
        for (int col = 1; col <= 7; ++col)
            for (int row = 1; row < w->PVudtRsvWeek.maxRow(); ++row) {
                const RsvCellRec& c = w->PVudtRsvWeek.cell(col, row);
                if (c.booked())
                    keys[c.drid] += c.DrKey;
            }
        QMap<int, QString> expected{{1, QStringLiteral("key-1")}};
        if (drid == 9999)
            expected.insert(2, QStringLiteral("key-2"));
        QCOMPARE(keys, expected);
    }
    QVERIFY2(script.shown().isEmpty(), qPrintable(script.lastText()));
}

// An action on a booking of the all view compares the doctor by the key the
// cell was read with (not the list's entry for all doctors): the same doctor,
// renamed since, is acted on; a doctor whose number holds another doctor now
// is refused by name and nothing changes.
void TestRsvBook::allViewActionComparesTheCellsDoctor_data()
{
    QTest::addColumn<bool>("replaced");
    QTest::newRow("renamed") << false;
    QTest::newRow("number given to another doctor") << true;
}

void TestRsvBook::allViewActionComparesTheCellsDoctor()
{
    QFETCH(bool, replaced);
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    execute(QStringLiteral("UPDATE DOCTOR SET drkey = 'key-' || CAST(drid AS VARCHAR(10))"));
    book(1, kToday, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 1, 0, 0, QStringLiteral("G"));
    msgbox::Script script;
    script.onShown([&script](const msgbox::Shown& s) {
        const QList<int> buttons = msgbox::buttonsOf(s.style);
        script.queue(buttons.contains(6) ? 6 : msgbox::defaultButton(s.style));
    });
    auto w = openBook();
    w->cboDoctor->setCurrentIndex(w->cboDoctor->findData(9999));
    QVERIFY(w->fncRedrawRsvStat(false));
    QPoint at(-1, -1);
    for (int col = 1; col <= 7; ++col)
        for (int row = 1; row < w->PVudtRsvWeek.maxRow(); ++row)
            if (w->PVudtRsvWeek.cell(col, row).Kind == kCellFirst && w->PVudtRsvWeek.cell(col, row).drid == 1)
                at = QPoint(col, row);
    QVERIFY(at.x() > 0);
    QVERIFY(w->grdRsvWeek->setActiveCell(at.x() + 1, at.y() + 1));
    if (replaced)
        execute(QStringLiteral("UPDATE DOCTOR SET drname = '別の医師', drkey = 'key-other' WHERE drid = 1"));
    else
        execute(QStringLiteral("UPDATE DOCTOR SET drname = '山田 太郎' WHERE drid = 1"));
    w->smn_uketuke_Click();
    QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT status FROM RESERV WHERE rsvid = 1")).toInt(), replaced ? 0 : 1);
    bool named = false;
    for (const msgbox::Shown& s : script.shown())
        named = named || s.text.contains(QStringLiteral("他の端末で削除されて番号が別の"));
    QCOMPARE(named, replaced);
}

void TestRsvBook::dailyTimerClosesPastDay()
{
    KORVO_FRESH_DB(tdb);
    if (GfncDbConnect(kConnect) != -1)
        QFAIL("no connection");
    Clinic clinic;
    clinic.horizon(30).lastDay(kToday.addDays(-4)).set(QStringLiteral("Lastym"), QStringLiteral("2024/05"))
        .doctor(1, 1, QStringLiteral("山田"));
    clinic.build();
    QCOMPARE(Clinic::generateFrames(kToday.addDays(-3)), -1);
    frmMain main;
    msgbox::Script script;
    auto w = openBook(&main);
    QVERIFY(w->PVblnLoaded);
    const QDate maxBefore = w->cboSymd->maxDate();

    // The past days with frames (Friday and Saturday; Sunday is closed) in
    // one tick, each announced (76) and confirmed (43).
    w->tmrDaily_Timer();
    QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT lastday FROM SYS_OPE")).toString(), ymd(kToday.addDays(-2)));
    QCOMPARE(script.shown().size(), 4);
    // The book's date limit follows the new frames; its caption is untouched.
    QCOMPARE(w->cboSymd->maxDate(), frmMain::PfncLastSelectableDay());
    QVERIFY(w->cboSymd->maxDate() >= maxBefore);
    QCOMPARE(w->cmdDaily->text(), kCaptionDaily);
    QCOMPARE(main.cmdDaily->text(), kCaptionDaily);
}

void TestRsvBook::screenshot()
{
    // Writes the book with a filled week to a picture when asked for one.
    const QString path = qEnvironmentVariable("KORVO_RSVBOOK_SHOT");
    if (path.isEmpty())
        QSKIP("KORVO_RSVBOOK_SHOT not set");
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    const QDate tue = kToday.addDays(1);
    book(1, tue, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 1, 0, 1, QStringLiteral("G"));
    book(1, tue, QStringLiteral("10:30"), 1, QStringLiteral("00000001"), 1, 1, 1, QStringLiteral("G"));
    book(1, tue, QStringLiteral("11:00"), 2, QStringLiteral("00000001"), 2, 0, 0, QStringLiteral("C"));
    book(1, tue, QStringLiteral("11:30"), 2, QStringLiteral("00000001"), 2, 1, 0, QStringLiteral("C"));
    book(1, kToday.addDays(2), QStringLiteral("14:00"), 1, QStringLiteral("XXXXXXXX"), 3, 0, 0,
         QStringLiteral("G"), QStringLiteral("相談"), QStringLiteral("鈴木"));
    book(1, kToday.addDays(3), QStringLiteral("09:30"), 2, QStringLiteral("00000001"), 4, 0, 0,
         QStringLiteral("G"));
    execute(QStringLiteral("UPDATE DR_SCH SET status = 2 WHERE drid = 1 AND tymd = ?"), {ymd(kToday.addDays(4))});
    msgbox::Script script;
    auto w = openBook();
    QTest::qWait(200);
    QVERIFY(w->grab().save(path));
    // And at half size, the memo strip still under the day columns.
    w->cboSpredSize->setEditText(QStringLiteral("50%"));
    bool cancel = false;
    w->cboSpredSize_Validate(cancel);
    QTest::qWait(200);
    QVERIFY(w->grab().save(QFileInfo(path).path() + QStringLiteral("/50-") + QFileInfo(path).fileName()));
    for (int c = 1; c <= 8; ++c)
        QCOMPARE(w->grdMemo->colWidth(c), w->grdRsvWeek->colWidth(c));
}

// The test program, or the cutting desk of the kept-file tests.
// PostgreSQL: patient 00000001's booking no. 9 of day (10:00-11:00) cut by a
// desk (a process of its own with the kept folder given) whose link to the
// server runs through proxy; this desk's own connection stays direct. before:
// the day's frames before the cut.
struct DeskBehindProxy {
    testsupport::PgProxy proxy;
    QStringList before;
    std::unique_ptr<CutDesk> desk;
    DeskBehindProxy(testsupport::TestDatabase& tdb, const QDate& day, const QString& folder)
        : proxy(tdb.serverSocket())
    {
        book(1, day, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 9, 0, 0, QStringLiteral("G"));
        book(1, day, QStringLiteral("10:30"), 1, QStringLiteral("00000001"), 9, 1, 0, QStringLiteral("G"));
        before = frameRows(day);
        tdb.routeThrough(proxy.port());
        desk = std::make_unique<CutDesk>(folder, day);
        if (!proxy.ok() || !desk->says(QStringLiteral("cut")))
            desk.reset();
        tdb.routeThrough(0);
    }
};

// PostgreSQL: a desk holds a cut booking when its link dies without closing
// (the link silent, then the desk killed): the server still holds the desk's
// session and its lock. A start on the desk's own machine puts the booking
// back at once (this machine's note that the desk ended). On another machine
// a living desk (a process) holds a booking too, and runs a statement longer
// than the lease, its mark's renewal waiting behind it. A start there right
// after, both marks lapsed, names neither: the server heard from both desks'
// sessions within the lease. Once the lease has passed since then, a start
// names the dead desk's booking with the time it returns and leaves it held,
// and never the working desk's, whose session is at work: it keeps its
// booking and pastes it once its statement is over.
void TestRsvBook::deskKilledBehindDeadLink_data()
{
    QTest::addColumn<bool>("sameMachine");
    QTest::newRow("started again on its machine") << true;
    QTest::newRow("a start on another machine, beside a desk at work") << false;
}

void TestRsvBook::deskKilledBehindDeadLink()
{
    QFETCH(bool, sameMachine);
    KORVO_FRESH_DB(tdb);
    if (tdb.source().engine != db::Engine::PostgreSQL)
        QSKIP("a desk on SQLite has no link to lose");
    QVERIFY(buildClinic());
    msgbox::Script script({6});
    const QDate day = kToday.addDays(1);
    const QDate workingDay = kToday.addDays(2);
    QTemporaryDir elsewhere, working;
    std::unique_ptr<CutDesk> worker;
    if (!sameMachine) {
        bookNine(workingDay);
        worker = std::make_unique<CutDesk>(working.path(), workingDay);
        QCOMPARE(worker->next(QStringLiteral("cut")), QString());
    }
    DeskBehindProxy linked(tdb, day, sameMachine ? GfncKeptFolder() : elsewhere.path());
    QVERIFY(linked.desk);
    const QStringList& before = linked.before;
    linked.proxy.pause(true);
    QVERIFY(linked.desk->kill());
    const QString owner =
        gadoCn->scalar(QStringLiteral("SELECT owner FROM RSV_CUT WHERE tymd = ?"), {ymd(day)}).toString();
    const QVariant deadPid = lockSession(*gadoCn, ownerKey(owner));
    QVERIFY(!deadPid.isNull());
    if (sameMachine) {
        QCOMPARE(GfncPutBackKeptCuts(), 0);
        QCOMPARE(script.shown().size(), 0);
        QCOMPARE(frameRows(day), before);
        QCOMPARE(heldCount(), 0);
        return;
    }
    leasePassed();
    QCOMPARE(GfncPutBackKeptCuts(), 0);
    QCOMPARE(script.shown().size(), 0);
    QCOMPARE(heldCount(), 2);

    worker->tell("sleep 75\n");
    QCOMPARE(worker->next(QStringLiteral("sleeping")), QString());
    const QString workerOwner =
        gadoCn->scalar(QStringLiteral("SELECT owner FROM RSV_CUT WHERE tymd = ?"), {ymd(workingDay)}).toString();
    const QVariant workerPid = lockSession(*gadoCn, ownerKey(workerOwner));
    QVERIFY(!workerPid.isNull());
    // The lease passes over both: the dead desk's last word, and the start of
    // the working desk's statement.
    QVERIFY(QTest::qWaitFor(
        [&] {
            return gadoCn
                       ->scalar(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE pid IN (?, ?) "
                                               "AND state_change < clock_timestamp() - INTERVAL '62 seconds'"),
                                {deadPid, workerPid})
                       .toInt()
                   == 2;
        },
        90000));
    QCOMPARE(GfncPutBackKeptCuts(), 0);
    QCOMPARE(script.shown().size(), 1);
    const QString text = script.shown().first().text;
    QVERIFY2(text.contains(QStringLiteral("ID 00000001　歯科太郎 様　") + ymd(day))
                 && text.contains(QRegularExpression(QStringLiteral("\\d\\d:\\d\\d:\\d\\d")))
                 && !text.contains(ymd(workingDay)),
             qPrintable(text));
    QCOMPARE(framesOfPatient(), QStringList());
    QCOMPARE(heldCount(), 2);
    // The working desk was inside its statement all along.
    worker->pending += QString::fromUtf8(worker->process.readAllStandardOutput());
    QVERIFY2(!worker->pending.contains(QStringLiteral("slept")), qPrintable(worker->pending));
    QCOMPARE(worker->next(QStringLiteral("slept ")), QStringLiteral("1"));
    worker->tell("paste\n");
    QCOMPARE(worker->next(QStringLiteral("pasted ")), QStringLiteral("-1"));
    QCOMPARE(framesOfPatient(),
             QStringList({ymd(workingDay) + QStringLiteral(" 14:00"), ymd(workingDay) + QStringLiteral(" 14:30")}));
    QCOMPARE(heldCount(), 1);
}

// A desk (a process of another machine) holds a cut booking and runs a
// statement whose length passes its mark's lease (PostgreSQL: its mark made
// as old; the renewal waits behind the statement): a start here meanwhile
// neither takes its booking nor names it as a desk not connected, and the
// desk pastes it once its statement is over.
void TestRsvBook::deskInsideALongStatementKeepsItsBooking()
{
    KORVO_FRESH_DB(tdb);
    QVERIFY(buildClinic());
    msgbox::Script script({6});
    const QDate day = kToday.addDays(1);
    bookNine(day);
    QTemporaryDir elsewhere;
    CutDesk desk(elsewhere.path(), day);
    QCOMPARE(desk.next(QStringLiteral("cut")), QString());
    leasePassed();
    desk.tell("sleep 8\n");
    QCOMPARE(desk.next(QStringLiteral("sleeping")), QString());
    if (gadoCn->engine() == db::Engine::PostgreSQL) {
        // The statement at work on the server.
        const QVariant pid =
            lockSession(*gadoCn, ownerKey(gadoCn->scalar(QStringLiteral("SELECT owner FROM RSV_CUT")).toString()));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return gadoCn->scalar(QStringLiteral("SELECT state FROM pg_stat_activity WHERE pid = ?"), {pid})
                           .toString()
                       == QLatin1String("active");
            },
            10000));
    }

    QCOMPARE(GfncPutBackKeptCuts(), 0);
    QCOMPARE(script.shown().size(), 0);
    QCOMPARE(framesOfPatient(), QStringList());
    QCOMPARE(heldCount(), 1);
    desk.pending += QString::fromUtf8(desk.process.readAllStandardOutput());
    QVERIFY2(!desk.pending.contains(QStringLiteral("slept")), qPrintable(desk.pending));
    QCOMPARE(desk.next(QStringLiteral("slept ")), QStringLiteral("1"));
    desk.tell("paste\n");
    QCOMPARE(desk.next(QStringLiteral("pasted ")), QStringLiteral("-1"));
    QCOMPARE(framesOfPatient(), QStringList({ymd(day) + QStringLiteral(" 14:00"), ymd(day) + QStringLiteral(" 14:30")}));
    QCOMPARE(heldCount(), 0);
    desk.tell("end\n");
    QCOMPARE(desk.next(QStringLiteral("ended")), QString());
}

// PostgreSQL: a booking step whose COMMIT's answer never comes back (the
// link drops right after COMMIT) is read back: the cut, the paste of the cut
// booking and a new booking are each done as the database holds them, with
// no box. With the server out of reach afterwards, the cut says it cannot
// tell (a fixed text: the catalogue is out of reach too), and its booking
// stays held for this desk, which pastes it once the link is back.
void TestRsvBook::lostCommitAnswerReadBack_data()
{
    QTest::addColumn<QString>("lost");
    QTest::addColumn<bool>("reachable");
    QTest::newRow("the cut's") << QStringLiteral("cut") << true;
    QTest::newRow("the paste's") << QStringLiteral("paste") << true;
    QTest::newRow("a booking's") << QStringLiteral("booking") << true;
    QTest::newRow("the cut's, the server out of reach") << QStringLiteral("cut") << false;
    QTest::newRow("the paste's, the server out of reach") << QStringLiteral("paste") << false;
}

void TestRsvBook::lostCommitAnswerReadBack()
{
    QFETCH(QString, lost);
    QFETCH(bool, reachable);
    KORVO_FRESH_DB(tdb);
    if (tdb.source().engine != db::Engine::PostgreSQL)
        QSKIP("an embedded commit has no answer to lose");
    QVERIFY(buildClinic());
    const QDate day = kToday.addDays(1);
    book(1, day, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 9, 0, 0, QStringLiteral("G"));
    book(1, day, QStringLiteral("10:30"), 1, QStringLiteral("00000001"), 9, 1, 0, QStringLiteral("G"));
    testsupport::PgProxy proxy(tdb.serverSocket());
    QVERIFY(proxy.ok());
    QCOMPARE(GfncDbDisconnect(), -1);
    tdb.routeThrough(proxy.port());
    QCOMPARE(GfncDbConnect(kConnect), -1);
    msgbox::Script script({6});
    // The step's own transaction's COMMIT is the nth from now (a booking
    // draws its number in a transaction of its own first).
    const auto losing = [&](const char* step, int nth) {
        proxy.refuse(false);
        if (lost == QLatin1String(step)) {
            proxy.dropAtCommit(nth, true);
            if (!reachable)
                proxy.refuseAfterDrop();
        }
    };
    const auto texts = [&] {
        QStringList out;
        for (const msgbox::Shown& box : script.shown())
            out << box.text;
        return out;
    };

    RsvKeptCut k = keptCut(QStringLiteral("00000001"), ymd(day), QStringLiteral("10:00"), QStringLiteral("11:00"));
    losing("cut", 1);
    const int cut = RsvBooking::fncDBDelReserve(
        1, k.ymd, k.ptid, 9,
        {{QStringLiteral("10:00"), 1, QStringLiteral("10:30")}, {QStringLiteral("10:30"), 1, QStringLiteral("11:00")}},
        [&](const QList<RsvFrameRow>& rows) { return RsvCutKeep::keep(k, rows); });
    QCOMPARE(cut, reachable || lost != QLatin1String("cut") ? -1 : kRsvOutcomeUnknown);
    proxy.refuse(false);
    if (reachable || lost != QLatin1String("cut")) {
        QCOMPARE(texts(), QStringList());
    } else {
        QVERIFY2(texts().size() == 1 && texts().first().contains(QStringLiteral("記録されたかどうか")),
                 qPrintable(texts().join(QStringLiteral("\n----\n"))));
    }
    QCOMPARE(framesOfPatient(), QStringList());
    QCOMPARE(heldCount(), 1);

    // The paste, as the book pastes a held booking.
    proxy.refuse(false);
    QVERIFY(RsvCutKeep::renew());
    losing("paste", 2);
    RsvBookingValues v;
    v.lngDrId = 1;
    v.strYmd = k.ymd;
    v.strTime = QStringLiteral("14:00");
    v.lngRsvFrm = 2;
    v.strPtid = k.ptid;
    v.lngNextTmin = 60;
    v.blnPtCompared = false;
    RsvCellRec clip = k.cells.first();
    clip.KnjName = k.name;
    const auto paste = [&] {
        qint32 pasted = 0;
        return RsvBooking::fncDBInsReserve(v, pasted, [&](db::Connection& cn) {
            return RsvCutKeep::pasteAsItself(cn, k.id, clip, 1, k.drName, k.drKey, v.strYmd, v.strTime);
        });
    };
    if (lost == QLatin1String("paste") && !reachable) {
        // Not known: the desk keeps its copy. Pasted again on the same
        // frames (taken now), where the booking went is told: where this
        // desk pasted it, not as another desk's paste.
        QCOMPARE(paste(), kRsvOutcomeUnknown);
        proxy.refuse(false);
        QVERIFY(RsvCutKeep::renew());
        QVERIFY(paste() != -1);
        const int again = RsvCutKeep::refusalIfMoved(k.id);
        QCOMPARE(again, kRsvKeptStands);
        RsvCutKeep::tellPasteRefused(again, clip, QStringLiteral("担当"), k.drName, k.id);
        QCOMPARE(RsvCutKeep::copyAfter(again), RsvKeptCopy::Drop);
        QVERIFY2(texts().last().contains(QStringLiteral("すでに予約表に戻っている")),
                 qPrintable(texts().join(QStringLiteral("\n----\n"))));
        script.clear();
    } else {
        QCOMPARE(paste(), -1);
    }
    RsvCutKeep::drop(k.id);
    QCOMPARE(heldCount(), 0);
    QCOMPARE(framesOfPatient(), QStringList({ymd(day) + QStringLiteral(" 14:00"), ymd(day) + QStringLiteral(" 14:30")}));

    // A new booking of the patient on another day.
    losing("booking", 2);
    v.strYmd = ymd(day.addDays(1));
    v.strTime = QStringLiteral("10:00");
    qint32 booked = 0;
    QCOMPARE(RsvBooking::fncDBInsReserve(v, booked), -1);
    QCOMPARE(framesOfPatient().size(), 4);
    QCOMPARE(texts().size(), reachable || lost != QLatin1String("cut") ? 0 : 1);
    QVERIFY(proxy.commits() > 0);
}

// PostgreSQL: a check-in whose COMMIT answer is lost with the server out of
// reach is told as not known (the fixed text), never as "busy".
void TestRsvBook::checkInWithLostCommitAnswerToldUnknown()
{
    KORVO_FRESH_DB(tdb);
    if (tdb.source().engine != db::Engine::PostgreSQL)
        QSKIP("an embedded commit has no answer to lose");
    QVERIFY(buildClinic());
    const QDate day = kToday.addDays(1);
    book(1, day, QStringLiteral("10:00"), 1, QStringLiteral("00000001"), 9, 0, 0, QStringLiteral("G"));
    testsupport::PgProxy proxy(tdb.serverSocket());
    QVERIFY(proxy.ok());
    QCOMPARE(GfncDbDisconnect(), -1);
    tdb.routeThrough(proxy.port());
    QCOMPARE(GfncDbConnect(kConnect), -1);
    msgbox::Script script({6});
    proxy.dropAtCommit(1, true);
    proxy.refuseAfterDrop();
    QCOMPARE(RsvBooking::toggleCheckIn(1, ymd(day), 9, 1, RsvShown{}), kCommitUnknown);
    QCOMPARE(script.shown().size(), 1);
    QVERIFY2(script.shown().first().text.contains(QStringLiteral("記録されたかどうか")),
             qPrintable(script.shown().first().text));
    QVERIFY(proxy.commits() > 0);
}

// PostgreSQL: a desk that holds a cut booking and whose link goes silent
// (nothing passes, nothing is refused) does not wait on it: its renewal gives
// up within seconds, and SIGTERM sent meanwhile ends it in seconds. Its
// booking, which its end could not put back, goes back at once at the next
// start on its machine.
void TestRsvBook::silentLinkLeavesDeskAnswering()
{
    KORVO_FRESH_DB(tdb);
    if (tdb.source().engine != db::Engine::PostgreSQL)
        QSKIP("a desk on SQLite has no link to lose");
    QVERIFY(buildClinic());
    msgbox::Script script({6});
    const QDate day = kToday.addDays(1);
    DeskBehindProxy linked(tdb, day, GfncKeptFolder());
    QVERIFY(linked.desk);
    const QStringList& before = linked.before;
    testsupport::PgProxy& proxy = linked.proxy;
    CutDesk& desk = *linked.desk;
    desk.tell("signals\n");
    QVERIFY(desk.says(QStringLiteral("signals")));
    proxy.pause(true);
    QElapsedTimer took;
    took.start();
    desk.tell("renew\n");
    QThread::msleep(1000);
    QVERIFY(::kill(pid_t(desk.process.processId()), SIGTERM) == 0);
    // Within 15 s of the signal. The link comes back after that: a desk
    // that waits on it ends only then.
    const bool inTime = desk.process.waitForFinished(15000);
    const qint64 ms = took.elapsed();
    proxy.pause(false);
    QVERIFY(inTime || desk.process.waitForFinished(40000));
    const QString said = QString::fromUtf8(desk.process.readAllStandardOutput());
    QVERIFY2(inTime, qPrintable(QString::number(ms) + QStringLiteral(" ms: ") + said));
    QVERIFY2(said.contains(QStringLiteral("renewed 0")) && said.contains(QStringLiteral("ended")), qPrintable(said));

    QCOMPARE(GfncPutBackKeptCuts(), 0);
    QCOMPARE(script.shown().size(), 0);
    QCOMPARE(frameRows(day), before);
    QCOMPARE(heldCount(), 0);
}

KORVO_TEST_MAIN_WITH_DESK(TestRsvBook, kCutDeskVariable, runCutDesk)
#include "tst_rsvbook.moc"
