// The session ends the real program (SIGTERM at a shutdown or log-out, SIGHUP,
// SIGINT) while the memo box holds typed text: the program ends as 終了 does,
// without a question, storing the memo and the exit and closing the database;
// a memo that cannot be stored goes whole to the program's log. An end during
// the start-up window records the exit too, and an end while another window
// is open over the main window leaves nothing running on the closed database.

#include "common/mdlDB.h"
#include "tests/support/clinic.h"
#include "tests/support/program.h"
#include "tests/support/testdb.h"

#include <QApplication>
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
        ::kill(pid_t(korvo.process().processId()), signal);
        QVERIFY(korvo.finish());
        QCOMPARE(korvo.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(korvo.process().exitCode(), 0);
        // No box was shown: nothing was asked of nobody.
        QVERIFY2(!korvo.errors().contains(QStringLiteral("message box")), qPrintable(korvo.errors()));

        db::Connection cn;
        cn.open(tdb.source());
        QVERIFY(closedInOrder(tdb, cn));
        QCOMPARE(storedMemo(cn, day), typed);
        QCOMPARE(cn.scalar(QStringLiteral("SELECT exitf FROM SYS_OPE")).toInt(), 1);
        QCOMPARE(cn.scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")).toInt(), 0);
    }

    // SIGTERM while the start-up window waits to hand over: the start has
    // marked the program as running (before the window shows), and the end
    // records the exit.
    void signalDuringStartUpRecordsTheExit()
    {
        KORVO_FRESH_DB(tdb);
        QVERIFY(buildClinic());
        QTemporaryDir home;
        Program korvo(QStringLiteral(KORVO_BIN), {}, tdb.iniFile(), home.path(), typing({}));
        QVERIFY2(korvo.waitForText(QStringLiteral("typist: shown frmSplash"), 60000), qPrintable(korvo.errors()));
        ::kill(pid_t(korvo.process().processId()), SIGTERM);
        QVERIFY(korvo.finish());
        QCOMPARE(korvo.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(korvo.process().exitCode(), 0);
        QVERIFY2(!korvo.errors().contains(QStringLiteral("typist: shown frmMain")), qPrintable(korvo.errors()));

        db::Connection cn;
        cn.open(tdb.source());
        QVERIFY(closedInOrder(tdb, cn));
        QCOMPARE(cn.scalar(QStringLiteral("SELECT exitf FROM SYS_OPE")).toInt(), 1);
        QCOMPARE(cn.scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")).toInt(), 0);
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
        QTest::qWait(1500);
        ::kill(pid_t(korvo.process().processId()), SIGTERM);
        QVERIFY(korvo.finish());
        QCOMPARE(korvo.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(korvo.process().exitCode(), 0);
        QVERIFY2(!korvo.errors().contains(kNotConnected), qPrintable(korvo.errors()));

        db::Connection cn;
        cn.open(tdb.source());
        QVERIFY(closedInOrder(tdb, cn));
        QCOMPARE(storedMemo(cn, day), typed);
        QCOMPARE(cn.scalar(QStringLiteral("SELECT exitf FROM SYS_OPE")).toInt(), 1);
        QCOMPARE(cn.scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")).toInt(), 0);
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
        ::kill(pid_t(korvo.process().processId()), SIGTERM);
        QVERIFY(korvo.finish());
        QCOMPARE(korvo.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(korvo.process().exitCode(), 0);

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
