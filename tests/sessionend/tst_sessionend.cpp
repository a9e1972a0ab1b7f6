// The session ends the real program (SIGTERM at a shutdown or log-out, SIGHUP,
// SIGINT) while the memo box holds typed text: the program ends as 終了 does,
// without a question, storing the memo and the exit and closing the database;
// a memo that cannot be stored goes whole to the program's log. An end during
// the start-up window records the exit too, and an end while another window
// is open over the main window leaves nothing running on the closed database.
// A booking cut in the book and not yet pasted is put back into its frames by
// every end, or by the next start after a kill; where its frames were taken
// meanwhile it is named at the next start and stays kept. A question on the
// screen when the session ends the program is answered by nobody: the daily
// closing does not run, the patient import writes nothing. The display going
// away under the program (its X server killed or ended) ends it the same way.

#include "common/mdlDB.h"
#include "platform/text/codepage.h"
#include "tests/support/clinic.h"
#include "tests/support/program.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QDir>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QThread>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using testsupport::Clinic;
using testsupport::Program;

namespace {

// A set-up clinic whose last run did not end in order (exitf 0), with the
// frames of its days when the reservation book is to open.
bool buildClinic(bool frames = false)
{
    if (GfncDbConnect(QStringLiteral("DSN=KORVO;")) != -1)
        return false;
    try {
        Clinic().doctor(1, 2, QStringLiteral("山田")).set(QStringLiteral("Exitf"), 0).build();
    } catch (const db::Error& e) {
        qWarning() << e.text();
        return false;
    }
    if (frames && Clinic::generateFrames(QDate::currentDate()) != -1)
        return false;
    return GfncDbDisconnect() == -1;
}

// The real program with text typed into its memo box once its main window
// shows, and then the button named press pressed there.
QProcessEnvironment typing(const QString& text, const QString& press = {})
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KORVO_TYPIST));
    env.insert(QStringLiteral("KORVO_TYPIST_TEXT"), text);
    env.insert(QStringLiteral("KORVO_TYPIST_PRESS"), press);
    return env;
}

const QString kNotConnected = QStringLiteral("データベースに接続されていません");

QString ymd(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy/MM/dd"));
}

// The memo stored for the day the program showed (today, as its clock saw it).
QString storedMemo(db::Connection& cn, const QDate& before)
{
    for (const QDate& day : {before, QDate::currentDate()}) {
        const QVariant memo = cn.scalar(QStringLiteral("SELECT memo FROM MEMO WHERE ymd = ?"), {ymd(day)});
        if (memo.isValid() && !memo.isNull())
            return memo.toString();
    }
    return {};
}

// The database was closed: no session of the program is left on the server
// (an SQLite file has nothing to tell apart).
bool closedInOrder(const testsupport::TestDatabase& tdb, db::Connection& cn)
{
    if (tdb.source().engine == db::Engine::SQLite)
        return true;
    // A server ends the session of a closed connection a moment later.
    QDeadlineTimer deadline(5000);
    while (cn.scalar(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() "
                                    "AND pid <> pg_backend_pid()"))
               .toInt()
           != 0) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(50);
    }
    return true;
}

// Sends the signal to the program and checks that it ended as its end
// button ends it: of itself, with code 0.
void endBySignal(Program& korvo, int signal)
{
    ::kill(pid_t(korvo.process().processId()), signal);
    QVERIFY(korvo.finish());
    QCOMPARE(korvo.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(korvo.process().exitCode(), 0);
}

// What an end leaves in the database, read on cn: closed in order, the exit
// recorded, and no error logged.
void checkEndRecorded(const testsupport::TestDatabase& tdb, db::Connection& cn)
{
    QVERIFY(closedInOrder(tdb, cn));
    QCOMPARE(cn.scalar(QStringLiteral("SELECT exitf FROM SYS_OPE")).toInt(), 1);
    QCOMPARE(cn.scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")).toInt(), 0);
}

// The booking the desk cuts: 鈴木 花子's booking 2, 11:00-12:00 on place 1,
// two frames, on the first weekday after today within the book's first week;
// or in its place a caller not yet registered, ﾔﾏﾀﾞ ﾀﾛｳ, booked as the outside
// system books callers (no patient number, no booking number).
const QString kCutPtid = QStringLiteral("00000002");
const QString kCaller = QStringLiteral("ﾔﾏﾀﾞ ﾀﾛｳ");

// Read once: a run that crosses midnight keeps looking at the day it booked.
QDate cutDay()
{
    static const QDate day = [] {
        QDate d = QDate::currentDate().addDays(1);
        while (d.dayOfWeek() == Qt::Sunday)
            d = d.addDays(1);
        return d;
    }();
    return day;
}

bool buildBookedClinic(bool caller = false)
{
    if (GfncDbConnect(QStringLiteral("DSN=KORVO;")) != -1)
        return false;
    try {
        Clinic()
            .doctor(1, 2, QStringLiteral("山田"))
            .patient(kCutPtid, QStringLiteral("鈴木 花子"))
            .patient(QStringLiteral("00000003"), QStringLiteral("田中 次郎"))
            .set(QStringLiteral("Exitf"), 0)
            .build();
        if (Clinic::generateFrames(QDate::currentDate()) != -1)
            return false;
        int startf = 0;
        for (const char* start : {"11:00", "11:30"}) {
            if (caller)
                gadoCn->execute(QStringLiteral("UPDATE RESERV SET ptid = 'XXXXXXXX', startf = ?, status = 0, nexttmin = 60, "
                                               "nextcare = '初診', ludate = '2024/05/01 09:00:00', fname = ?, "
                                               "ftelno = '0312345678', fage = 40 WHERE drid = 1 AND tymd = ? "
                                               "AND stime = ? AND ttno = 1"),
                                {startf++, kCaller, ymd(cutDay()), QString::fromLatin1(start)});
            else
                gadoCn->execute(QStringLiteral("UPDATE RESERV SET firstf = 1, ptid = ?, startf = ?, status = 0, nexttmin = 60, "
                                               "nextcare = '検診', memo = '左下', ludate = '2024/05/01 09:00:00', gid = 'G', "
                                               "rsvid = 2, gikf = 0, careid = 0 WHERE drid = 1 AND tymd = ? AND stime = ? "
                                               "AND ttno = 1"),
                                {kCutPtid, startf++, ymd(cutDay()), QString::fromLatin1(start)});
        }
    } catch (const db::Error& e) {
        qWarning() << e.text();
        return false;
    }
    return GfncDbDisconnect() == -1;
}

// What the booking's two frames hold, every column a cut clears, as text.
QStringList cutFrames(db::Connection& cn)
{
    QSqlQuery q = cn.query(QStringLiteral("SELECT stime, firstf, ptid, startf, status, nexttmin, nextcare, memo, ludate, "
                                          "gid, rsvid, ftelno, fname, fage, gikf, posdate, careid FROM RESERV "
                                          "WHERE drid = 1 AND tymd = ? AND stime IN ('11:00', '11:30') AND ttno = 1 "
                                          "ORDER BY stime"),
                           {ymd(cutDay())});
    return testsupport::rowsAsText(q);
}

// The cut bookings held in the database.
int heldCuts(db::Connection& cn)
{
    return cn.scalar(QStringLiteral("SELECT COUNT(*) FROM RSV_CUT")).toInt();
}

// On PostgreSQL, waits until the sessions of the desks that ended are gone
// (a killed desk's a moment after its process): the lock that tells a desk
// alive goes with its session.
void desksGone(db::Connection& cn)
{
    if (cn.engine() != db::Engine::PostgreSQL)
        return;
    QDeadlineTimer deadline(15000);
    while (cn.scalar(QStringLiteral("SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' "
                                    "AND pid <> pg_backend_pid()"))
                   .toInt()
               > 0
           && !deadline.hasExpired())
        QThread::msleep(50);
}

// How many frames hold the cut booking's patient (or its caller).
int cutCount(db::Connection& cn, bool caller)
{
    return caller ? cn.scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid = 'XXXXXXXX' AND fname = ?"),
                              {kCaller})
                        .toInt()
                  : cn.scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ptid = ?"), {kCutPtid}).toInt();
}

QProcessEnvironment deskEnv(const QString& dataHome, bool ask, bool caller = false)
{
    QProcessEnvironment env;
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KORVO_DESK));
    env.insert(QStringLiteral("KORVO_DESK_NAME"), caller ? QStringLiteral("ﾔﾏﾀﾞ") : QStringLiteral("鈴木"));
    if (ask)
        env.insert(QStringLiteral("KORVO_DESK_ASK"), QStringLiteral("1"));
    // A platform that shows the boxes, so that the desk answers them.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("vnc:port=0"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
    if (qEnvironmentVariableIsSet("KORVO_DESK_TRACE"))
        env.insert(QStringLiteral("KORVO_DESK_TRACE"), qEnvironmentVariable("KORVO_DESK_TRACE"));
    return env;
}

// A clinic whose day can be closed by hand, with what a closing of today
// would change: the last closed day yesterday and the last purge three
// months back, a memo and a day of frames a year old that the month's purge
// would delete, a checked-in booking of today that the closing would copy to
// the visit history, and two patients numbered 1 and 2, which the import of
// the patient list takes by their numbers.
bool buildClosableClinic()
{
    if (GfncDbConnect(QStringLiteral("DSN=KORVO;")) != -1)
        return false;
    const QDate today = QDate::currentDate();
    const QDate old = today.addYears(-1);
    try {
        Clinic()
            .doctor(1, 2, QStringLiteral("山田"))
            .patient(QStringLiteral("00000001"), QStringLiteral("歯科太郎"))
            .patient(QStringLiteral("00000002"), QStringLiteral("歯科花子"))
            .lastDay(today.addDays(-1))
            .set(QStringLiteral("Lastym"), today.addMonths(-3).toString(QStringLiteral("yyyy/MM")))
            .set(QStringLiteral("Ptgettype"), 2)
            .set(QStringLiteral("Exitf"), 0)
            .build();
        if (Clinic::generateFrames(today) != -1)
            return false;
        gadoCn->execute(QStringLiteral("UPDATE RESERV SET firstf = 1, ptid = '00000001', startf = 0, status = 1, "
                                       "nexttmin = 30, nextcare = '検診', rsvid = 5, gid = 'G' WHERE drid = 1 "
                                       "AND tymd = ? AND ttno = 1 AND stime = (SELECT MIN(stime) FROM RESERV "
                                       "WHERE drid = 1 AND tymd = ? AND ttno = 1)"),
                        {ymd(today), ymd(today)});
        gadoCn->execute(QStringLiteral("INSERT INTO MEMO (ymd, memo) VALUES (?, '去年のメモ')"), {ymd(old)});
        gadoCn->execute(QStringLiteral("INSERT INTO RESERV (drid, tymd, stime, etime, ttno, firstf, startf, status) "
                                       "VALUES (1, ?, '09:00', '09:30', 1, 0, 0, 0)"),
                        {ymd(old)});
    } catch (const db::Error& e) {
        qWarning() << e.text();
        return false;
    }
    return GfncDbDisconnect() == -1;
}

// What a closing or an import would change, as text (today's memo is the
// end's to store).
QStringList closingAndPatients(db::Connection& cn)
{
    QStringList out;
    for (const char* sql : {"SELECT lastday, Lastym FROM SYS_OPE", "SELECT * FROM PT_RSV_HST",
                            "SELECT ymd, memo FROM MEMO WHERE ymd < ? ORDER BY ymd",
                            "SELECT tymd, stime, ttno, ptid, status FROM RESERV WHERE tymd < ? ORDER BY tymd, stime",
                            "SELECT * FROM PATIENT ORDER BY ptid"}) {
        const QString text = QString::fromLatin1(sql);
        QSqlQuery q = text.contains(QLatin1Char('?')) ? cn.query(text, {ymd(QDate::currentDate())}) : cn.query(text);
        out << text << testsupport::rowsAsText(q);
    }
    return out;
}

// The patient list's import file: patient 2 again (a stored number, asked
// about), then a new patient.
QString writeImportFile(const QString& folder)
{
    const QString path = folder + QStringLiteral("/patients.csv");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    for (const QString& line : {QStringLiteral("ｼｶ ﾊﾅｺ,上書き花子,2,1980/01/02,2 女,1600023,東京都新宿区,0312345678,"),
                                QStringLiteral("ﾔﾏﾀﾞ ﾀﾛｳ,山田太郎,3,1975/04/05,1 男,1600023,東京都新宿区,0398765432,")})
        f.write(text::toCp932(line + QStringLiteral("\r\n")));
    return path;
}

// An X server of the test's own, on a free display it picks itself.
class XServer {
public:
    XServer()
    {
        m_process.setProgram(QStringLiteral("Xvfb"));
        // The display number is written to standard output once the server
        // takes connections.
        m_process.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                QStringLiteral("1280x1024x24")});
        m_process.start();
        QDeadlineTimer deadline(30000);
        while (!m_out.contains('\n') && !deadline.hasExpired()
               && m_process.waitForReadyRead(int(qMax<qint64>(deadline.remainingTime(), 1))))
            m_out += m_process.readAllStandardOutput();
        bool ok = false;
        const int number = m_out.trimmed().toInt(&ok);
        if (ok)
            m_display = QStringLiteral(":") + QString::number(number);
    }
    ~XServer() { end(SIGKILL); }
    // ":N", or empty when the server did not start.
    const QString& display() const { return m_display; }
    QString errors() { return QString::fromLocal8Bit(m_process.readAllStandardError()); }
    void end(int signal)
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(m_process.processId()), signal);
        m_process.waitForFinished(30000);
    }

private:
    QProcess m_process;
    QByteArray m_out;
    QString m_display;
};

// The program on the display of server.
void onDisplay(QProcessEnvironment& env, const XServer& server)
{
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), server.display());
}

} // namespace

class TestSessionEnd : public QObject {
    Q_OBJECT

private slots:
    void cleanup()
    {
        if (gadoCn && gadoCn->isOpen())
            GfncDbDisconnect();
        gadoCn.reset();
    }

    void signalEndsAsTheEndButton_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void signalEndsAsTheEndButton()
    {
        QFETCH(int, signal);
        KORVO_FRESH_DB(tdb);
        QVERIFY(buildClinic());
        const QDate day = QDate::currentDate();
        const QString typed = QStringLiteral("TERMTEST 午後から停電点検");
        QTemporaryDir home;
        Program korvo(QStringLiteral(KORVO_BIN), {}, tdb.iniFile(), home.path(), typing(typed));
        QVERIFY2(korvo.waitForText(QStringLiteral("typist: typed"), 60000), qPrintable(korvo.errors()));
        endBySignal(korvo, signal);
        if (QTest::currentTestFailed())
            return;
        // No box was shown: nothing was asked of nobody.
        QVERIFY2(!korvo.errors().contains(QStringLiteral("message box")), qPrintable(korvo.errors()));

        db::Connection cn;
        cn.open(tdb.source());
        QCOMPARE(storedMemo(cn, day), typed);
        checkEndRecorded(tdb, cn);
    }

    // SIGTERM while the start-up window waits to hand over: the start has
    // marked the program as running (before the window shows), and the end
    // records the exit.
    void signalDuringStartUpRecordsTheExit()
    {
        KORVO_FRESH_DB(tdb);
        QVERIFY(buildClinic());
        QTemporaryDir home;
        QProcessEnvironment env = typing({});
        env.insert(QStringLiteral("KORVO_START_AS_IS"), QStringLiteral("1"));
        Program korvo(QStringLiteral(KORVO_BIN), {}, tdb.iniFile(), home.path(), env);
        QVERIFY2(korvo.waitForText(QStringLiteral("typist: shown frmSplash"), 60000), qPrintable(korvo.errors()));
        endBySignal(korvo, SIGTERM);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(!korvo.errors().contains(QStringLiteral("typist: shown frmMain")), qPrintable(korvo.errors()));

        db::Connection cn;
        cn.open(tdb.source());
        checkEndRecorded(tdb, cn);
    }

    // SIGTERM while the reservation book or the settings window is open over
    // the main window: the end is the same as from the main window, and
    // nothing goes on afterwards against the closed database.
    void signalOverAnotherWindowEndsQuietly_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("window");
        QTest::newRow("reservation book") << QStringLiteral("cmdF3") << QStringLiteral("frmRsvRcpt");
        QTest::newRow("settings") << QStringLiteral("cmdF11") << QStringLiteral("frmSystem");
    }
    void signalOverAnotherWindowEndsQuietly()
    {
        QFETCH(QString, button);
        QFETCH(QString, window);
        KORVO_FRESH_DB(tdb);
        QVERIFY(buildClinic(true));
        const QDate day = QDate::currentDate();
        const QString typed = QStringLiteral("TERMTEST 窓の上から終了");
        QTemporaryDir home;
        Program korvo(QStringLiteral(KORVO_BIN), {}, tdb.iniFile(), home.path(), typing(typed, button));
        QVERIFY2(korvo.waitForText(QStringLiteral("typist: shown ") + window, 60000), qPrintable(korvo.errors()));
        // The window's timers have run once.
        QVERIFY2(korvo.waitForText(QStringLiteral("typist: ticked ") + window, 60000), qPrintable(korvo.errors()));
        endBySignal(korvo, SIGTERM);
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(!korvo.errors().contains(kNotConnected), qPrintable(korvo.errors()));

        db::Connection cn;
        cn.open(tdb.source());
        QCOMPARE(storedMemo(cn, day), typed);
        checkEndRecorded(tdb, cn);
    }

    // The real program holds a cut booking when it is ended: a signal (with
    // or without the book's question 5021 on the screen) puts it back into its
    // frames before the database closes; a kill leaves it held in the database, and the
    // next start puts it back. Where another desk took one of its frames
    // meanwhile, nothing of it is put back: it stays kept, and the next start
    // names it in a box and keeps it. A cut caller whose frames the outside
    // system gave to another caller (the same patient number and no booking
    // number, as every caller has) is kept and named the same way.
    void cutBookingOutlivesTheEnd_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("ask");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<bool>("caller");
        QTest::newRow("SIGTERM") << int(SIGTERM) << false << false << false;
        QTest::newRow("SIGHUP") << int(SIGHUP) << false << false << false;
        QTest::newRow("SIGTERM while 5021 asks") << int(SIGTERM) << true << false << false;
        QTest::newRow("SIGKILL") << int(SIGKILL) << false << false << false;
        QTest::newRow("SIGTERM, a frame taken") << int(SIGTERM) << false << true << false;
        QTest::newRow("SIGKILL, a frame taken") << int(SIGKILL) << false << true << false;
        QTest::newRow("SIGTERM, a caller's frames given to another caller") << int(SIGTERM) << false << true << true;
        QTest::newRow("SIGKILL, a caller's frames given to another caller") << int(SIGKILL) << false << true << true;
    }
    void cutBookingOutlivesTheEnd()
    {
        QFETCH(int, signal);
        QFETCH(bool, ask);
        QFETCH(bool, taken);
        QFETCH(bool, caller);
        KORVO_FRESH_DB(tdb);
        QVERIFY(buildBookedClinic(caller));
        db::Connection other;
        other.open(tdb.source());
        const QStringList booked = cutFrames(other);
        QCOMPARE(booked.size(), 2);
        QTemporaryDir home;
        const QString dataHome = home.path() + QStringLiteral("/data");
        {
            Program korvo(QStringLiteral(KORVO_BIN), {}, tdb.iniFile(), home.path(), deskEnv(dataHome, ask, caller));
            QVERIFY2(korvo.waitForText(ask ? QStringLiteral("desk: asking") : QStringLiteral("desk: cut"), 60000),
                     qPrintable(korvo.errors()));
            // The frames are free, and the booking is held in the database.
            QCOMPARE(cutCount(other, caller), 0);
            QCOMPARE(heldCuts(other), 1);
            if (taken && caller)
                other.execute(QStringLiteral("UPDATE RESERV SET ptid = 'XXXXXXXX', fname = 'ｻﾄｳ ｲﾁﾛｳ', "
                                             "ftelno = '09011112222', startf = NULL, status = 0, nexttmin = 60 "
                                             "WHERE drid = 1 AND tymd = ? AND stime IN ('11:00', '11:30') AND ttno = 1"),
                              {ymd(cutDay())});
            else if (taken)
                other.execute(QStringLiteral("UPDATE RESERV SET ptid = '00000003', rsvid = 7, startf = 0, status = 0 "
                                             "WHERE drid = 1 AND tymd = ? AND stime = '11:30' AND ttno = 1"),
                              {ymd(cutDay())});
            ::kill(pid_t(korvo.process().processId()), signal);
            QVERIFY(korvo.finish());
            if (signal != SIGKILL) {
                QCOMPARE(korvo.process().exitStatus(), QProcess::NormalExit);
                QCOMPARE(korvo.process().exitCode(), 0);
                QCOMPARE(other.scalar(QStringLiteral("SELECT exitf FROM SYS_OPE")).toInt(), 1);
            }
            const bool backAtEnd = signal != SIGKILL && !taken;
            if (backAtEnd)
                QCOMPARE(cutFrames(other), booked);
            QCOMPARE(cutCount(other, caller), backAtEnd ? 2 : 0);
            QCOMPARE(heldCuts(other), backAtEnd ? 0 : 1);
        }
        desksGone(other);

        // The next start.
        Program again(QStringLiteral(KORVO_BIN), {}, tdb.iniFile(), home.path(), [&] {
            QProcessEnvironment env = typing(QStringLiteral("再起動"));
            env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
            return env;
        }());
        QVERIFY2(again.waitForText(QStringLiteral("typist: typed"), 60000), qPrintable(again.errors()));
        const QString named = (caller ? QStringLiteral("★ ") + kCaller : QStringLiteral("ID 00000002　鈴木 花子"))
                              + QStringLiteral(" 様　") + ymd(cutDay()) + QStringLiteral(" 11:00～12:00　山田");
        if (taken) {
            // Named at the start, and kept.
            QVERIFY2(again.errors().contains(QStringLiteral("元の枠に戻せませんでした")), qPrintable(again.errors()));
            QVERIFY2(again.errors().contains(named), qPrintable(again.errors()));
            QCOMPARE(heldCuts(other), 1);
            QCOMPARE(cutCount(other, caller), 0);
        } else {
            // In its frames exactly as before the cut; nothing named, nothing kept.
            QCOMPARE(cutFrames(other), booked);
            QVERIFY2(!again.errors().contains(QStringLiteral("切り取")), qPrintable(again.errors()));
            QCOMPARE(heldCuts(other), 0);
        }
        ::kill(pid_t(again.process().processId()), SIGTERM);
        QVERIFY(again.finish());
        QCOMPARE(again.process().exitCode(), 0);
        // Whatever the second run's end did, the booking is in its frames or kept.
        QCOMPARE(heldCuts(other), taken ? 1 : 0);
        QCOMPARE(cutCount(other, caller), taken ? 0 : 2);
    }

    // The session ends the real program while a question is on the screen
    // (the daily closing's, or the import's about a stored number): nobody
    // answered it, so the day is not closed (nothing copied, nothing purged)
    // and no patient is written, and the program ends as its end button ends
    // it.
    void questionOnTheScreenIsAnsweredByNobody_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<QString>("press");
        QTest::addColumn<QString>("then");
        QTest::addColumn<QString>("question");
        const QString closing = QStringLiteral("本日の日次処理を行います。よろしいですか？");
        const QString stored = QStringLiteral("ID:00000002 は、登録済みの");
        QTest::newRow("closing, SIGTERM") << int(SIGTERM) << QStringLiteral("cmdDaily") << QString() << closing;
        QTest::newRow("closing, SIGHUP") << int(SIGHUP) << QStringLiteral("cmdDaily") << QString() << closing;
        QTest::newRow("import, SIGTERM") << int(SIGTERM) << QStringLiteral("cmdF2") << QStringLiteral("frmPtInfo/cmdPtGet")
                                         << stored;
        QTest::newRow("import, SIGHUP") << int(SIGHUP) << QStringLiteral("cmdF2") << QStringLiteral("frmPtInfo/cmdPtGet")
                                        << stored;
    }
    void questionOnTheScreenIsAnsweredByNobody()
    {
        QFETCH(int, signal);
        QFETCH(QString, press);
        QFETCH(QString, then);
        QFETCH(QString, question);
        KORVO_FRESH_DB(tdb);
        QVERIFY(buildClosableClinic());
        QTemporaryDir home;
        db::Connection other;
        other.open(tdb.source());
        const QStringList before = closingAndPatients(other);

        QProcessEnvironment env = typing({}, press);
        env.insert(QStringLiteral("KORVO_TYPIST_THEN"), then);
        env.insert(QStringLiteral("KORVO_TYPIST_FILE"), writeImportFile(home.path()));
        // A platform that shows the boxes, so that the question stays open.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("vnc:port=0"));
        Program korvo(QStringLiteral(KORVO_BIN), {}, tdb.iniFile(), home.path(), env);
        QVERIFY2(korvo.waitForText(QStringLiteral("typist: box ") + question, 60000), qPrintable(korvo.errors()));
        endBySignal(korvo, signal);
        if (QTest::currentTestFailed())
            return;

        QCOMPARE(closingAndPatients(other), before);
        // The question went to the log, answered by nobody; the end was recorded.
        QVERIFY2(korvo.errors().contains(QStringLiteral("message box (unattended): ") + question),
                 qPrintable(korvo.errors()));
        QCOMPARE(other.scalar(QStringLiteral("SELECT exitf FROM SYS_OPE")).toInt(), 1);
        QCOMPARE(other.scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")).toInt(), 0);
    }

    // The display goes away under the real program (its X server killed, as
    // a display that crashes or a cut remote desktop; or ended, as a log-out
    // that takes the display first) while the memo box holds typed text, while
    // a booking cut in the book is held, or while a question is on the
    // screen: no signal comes, and the program ends as a signal ends it. The
    // memo is stored, the cut booking put back into its frames, the question
    // answered by nobody (no patient written), the exit recorded and the
    // database closed; the process ends of itself, with code 0, no crash.
    void displayGoneEndsAsASignal_data()
    {
        QTest::addColumn<QString>("held");
        QTest::addColumn<int>("serverSignal");
        QTest::newRow("memo, server killed") << QStringLiteral("memo") << int(SIGKILL);
        QTest::newRow("memo, server ended") << QStringLiteral("memo") << int(SIGTERM);
        QTest::newRow("cut booking, server killed") << QStringLiteral("cut") << int(SIGKILL);
        QTest::newRow("import question, server killed") << QStringLiteral("question") << int(SIGKILL);
    }
    void displayGoneEndsAsASignal()
    {
        QFETCH(QString, held);
        QFETCH(int, serverSignal);
        KORVO_FRESH_DB(tdb);
        const bool cut = held == QLatin1String("cut");
        const bool question = held == QLatin1String("question");
        QVERIFY(cut ? buildBookedClinic() : question ? buildClosableClinic() : buildClinic());
        XServer server;
        QVERIFY2(!server.display().isEmpty(), qPrintable(QStringLiteral("Xvfb did not start: ") + server.errors()));
        QTemporaryDir home;
        const QString dataHome = home.path() + QStringLiteral("/data");
        db::Connection other;
        other.open(tdb.source());
        const QDate day = QDate::currentDate();
        const QString typed = QStringLiteral("XTEST 画面が消えても残るメモ");
        const QStringList booked = cut ? cutFrames(other) : QStringList();
        const QStringList before = question ? closingAndPatients(other) : QStringList();

        QProcessEnvironment env;
        QString ready;
        if (cut) {
            env = deskEnv(dataHome, false);
            ready = QStringLiteral("desk: cut");
        } else if (question) {
            env = typing({}, QStringLiteral("cmdF2"));
            env.insert(QStringLiteral("KORVO_TYPIST_THEN"), QStringLiteral("frmPtInfo/cmdPtGet"));
            env.insert(QStringLiteral("KORVO_TYPIST_FILE"), writeImportFile(home.path()));
            ready = QStringLiteral("typist: box ID:00000002 は、登録済みの");
        } else {
            env = typing(typed);
            ready = QStringLiteral("typist: typed");
        }
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome);
        onDisplay(env, server);
        Program korvo(QStringLiteral(KORVO_BIN), {}, tdb.iniFile(), home.path(), env);
        QVERIFY2(korvo.waitForText(ready, 60000), qPrintable(korvo.errors()));
        if (cut) {
            QCOMPARE(cutCount(other, false), 0);
            QCOMPARE(heldCuts(other), 1);
        }

        server.end(serverSignal);
        QVERIFY2(korvo.finish(), qPrintable(korvo.errors()));
        QVERIFY2(korvo.errors().contains(QStringLiteral("The X11 connection broke")), qPrintable(korvo.errors()));
        QCOMPARE(korvo.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(korvo.process().exitCode(), 0);

        checkEndRecorded(tdb, other);
        if (cut) {
            QCOMPARE(cutFrames(other), booked);
            QCOMPARE(heldCuts(other), 0);
        } else if (question) {
            QCOMPARE(closingAndPatients(other), before);
        } else {
            QCOMPARE(storedMemo(other, day), typed);
        }
    }

    // Another desk stored a long memo for the day after this desk's box was
    // filled: merged, the memo is longer than it can be stored. The end stores
    // nothing of it, writes it whole to the log, and still records the exit.
    void memoTooLongToStoreGoesWholeToTheLog()
    {
        KORVO_FRESH_DB(tdb);
        QVERIFY(buildClinic());
        const QDate day = QDate::currentDate();
        const QString typed = QString(2000, QChar(u'自'));
        QTemporaryDir home;
        Program korvo(QStringLiteral(KORVO_BIN), {}, tdb.iniFile(), home.path(), typing(typed));
        QVERIFY2(korvo.waitForText(QStringLiteral("typist: typed"), 60000), qPrintable(korvo.errors()));
        const QString theirs = QString(7000, QChar(u'他'));
        db::Connection other;
        other.open(tdb.source());
        other.execute(QStringLiteral("INSERT INTO MEMO (ymd, memo) VALUES (?, ?)"), {ymd(day), theirs});
        endBySignal(korvo, SIGTERM);
        if (QTest::currentTestFailed())
            return;

        QVERIFY2(korvo.errors().contains(theirs + QStringLiteral("\n") + typed), qPrintable(korvo.errors().left(2000)));
        QCOMPARE(storedMemo(other, day), theirs);
        QCOMPARE(other.scalar(QStringLiteral("SELECT exitf FROM SYS_OPE")).toInt(), 1);
        QCOMPARE(other.scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI WHERE errstr LIKE ?"),
                              {QStringLiteral("%9001文字%(2209)")})
                     .toInt(),
                 1);
    }
};

KORVO_TEST_MAIN(TestSessionEnd)
#include "tst_sessionend.moc"
