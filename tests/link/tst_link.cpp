// The link to a PostgreSQL server, through the suite's relay
// (tests/support/pgproxy.h): a slow link, a busy server and a long read are
// waited on; a silent link or a lost answer is given up in bounded time; a
// lost session is opened again on the link the desk started on, with the
// patience of the first open. SQLite has no link: its runs skip.

#include "platform/db/connection.h"
#include "platform/db/pgwatch.h"
#include "tests/support/pgproxy.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QtTest>

using testsupport::PgProxy;
using testsupport::TestDatabase;

namespace {

// The test database's source, reached through proxy.
db::DataSource through(const TestDatabase& tdb, const PgProxy& proxy)
{
    db::DataSource s = tdb.source();
    s.host = QStringLiteral("127.0.0.1");
    s.port = proxy.port();
    return s;
}

// What a statement run on cn came to: "done", "busy" (the connection's lost
// session) or the error's text; and how long it took (ms).
struct Outcome {
    QString said;
    qint64 ms = 0;
};

template <typename Run>
Outcome outcomeOf(Run run)
{
    QElapsedTimer took;
    took.start();
    Outcome o;
    try {
        run();
        o.said = QStringLiteral("done");
    } catch (const db::Error& e) {
        o.said = e.busy() ? QStringLiteral("busy") : e.text();
    }
    o.ms = took.elapsed();
    return o;
}

} // namespace

class TestLink : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        if (testsupport::engine() != db::Engine::PostgreSQL)
            QSKIP("an embedded database has no link");
    }

    // A read of several megabytes over a slow but healthy link completes,
    // however long its answer takes to arrive after the server has sent it
    // all: the link's device holds what the server sent (the server is done
    // at once), and the desk takes it in as it comes.
    void slowReadCompletes_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("bytesPerSecond");
        QTest::addColumn<int>("rows");  // of a thousand bytes
        QTest::newRow("200 KB/s") << 20 << 200000 << 3000;
        QTest::newRow("6 MB/s") << 5 << 6000000 << 24000;
    }
    void slowReadCompletes()
    {
        QFETCH(int, delayMs);
        QFETCH(int, bytesPerSecond);
        QFETCH(int, rows);
        KORVO_FRESH_DB(tdb);
        PgProxy proxy(tdb.serverSocket());
        QVERIFY(proxy.ok());
        proxy.slow(delayMs, bytesPerSecond);
        db::Connection cn;
        cn.open(through(tdb, proxy));
        int read = 0;
        qint64 last = 0;
        const Outcome o = outcomeOf([&] {
            QSqlQuery q = cn.query(QStringLiteral("SELECT g, repeat('x', 1000) FROM generate_series(1, CAST(? AS "
                                                  "INTEGER)) AS g ORDER BY g"),
                                   {rows});
            while (q.next()) {
                ++read;
                last = q.value(0).toLongLong();
            }
        });
        QCOMPARE(o.said, QStringLiteral("done"));
        QCOMPARE(read, rows);
        QCOMPARE(last, qint64(rows));
        // It came at the link's pace.
        QVERIFY2(o.ms >= qint64(rows) * 1000 * 800 / bytesPerSecond, qPrintable(QString::number(o.ms)));
    }

    // A statement the server works on longer than the watch waits before it
    // asks is waited on over a link of 400 ms each way, where the question's
    // own session takes seconds to open; and where the server refuses the
    // question (the desk's role at its connection limit), that refusal is its
    // answer: the statement runs to its end. The limit is real: a second
    // session of the role is refused.
    void longStatementOnABusyOrDistantServerCompletes_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("limited");
        QTest::addColumn<int>("seconds");
        QTest::newRow("400 ms each way") << 400 << false << 8;
        // Longer than the watch's silence: the refusals alone keep it waiting.
        QTest::newRow("the role at its connection limit") << 0 << true << 12;
    }
    void longStatementOnABusyOrDistantServerCompletes()
    {
        QFETCH(int, delayMs);
        QFETCH(bool, limited);
        QFETCH(int, seconds);
        KORVO_FRESH_DB(tdb);
        PgProxy proxy(tdb.serverSocket());
        QVERIFY(proxy.ok());
        db::DataSource source = through(tdb, proxy);
        db::Connection admin;
        admin.open(tdb.source());
        const QString role = QStringLiteral("%1_limited").arg(tdb.source().database);
        if (limited) {
            admin.execute(QStringLiteral("DROP ROLE IF EXISTS %1").arg(role));
            admin.execute(QStringLiteral("CREATE ROLE %1 LOGIN CONNECTION LIMIT 1").arg(role));
            source.user = role;
        }
        proxy.slow(delayMs, 0);
        Outcome o;
        {
            db::Connection cn;
            cn.open(source);
            if (limited) {
                db::DataSource direct = tdb.source();
                direct.user = role;
                db::Connection second;
                QVERIFY_THROWS_EXCEPTION(db::Error, second.open(direct));
            }
            o = outcomeOf([&] { cn.execute(QStringLiteral("SELECT pg_sleep(?)"), {seconds}); });
            if (o.said == QLatin1String("done"))
                QCOMPARE(cn.scalar(QStringLiteral("SELECT 1")).toInt(), 1);
        }
        if (limited)
            admin.execute(QStringLiteral("DROP ROLE %1").arg(role));
        QCOMPARE(o.said, QStringLiteral("done"));
        QVERIFY(o.ms >= seconds * 1000);
    }

    // A session lost on a link of 500 ms each way (its desk's side dropped)
    // is opened again on that link, even though the data source names
    // another way to the server by then: the statement that met the loss is
    // told busy, the next one succeeds on a new session through the link.
    void lostSessionOpensAgainOnASlowLink()
    {
        KORVO_FRESH_DB(tdb);
        PgProxy proxy(tdb.serverSocket());
        QVERIFY(proxy.ok());
        proxy.slow(500, 0);
        tdb.routeThrough(proxy.port());
        db::Connection cn;
        cn.open(QStringLiteral("DSN=KORVO;"));
        tdb.routeThrough(0);
        const int before = proxy.connections();
        proxy.dropDeskSide();
        QCOMPARE(outcomeOf([&] { cn.scalar(QStringLiteral("SELECT 1")); }).said, QStringLiteral("busy"));
        const Outcome next = outcomeOf([&] { QCOMPARE(cn.scalar(QStringLiteral("SELECT 2")).toInt(), 2); });
        QCOMPARE(next.said, QStringLiteral("done"));
        QVERIFY(proxy.connections() > before);
        QVERIFY(cn.reconnect());
    }

    // A statement whose answer cannot come is given up once nothing has
    // moved for the watch's silence, and not before: on a link gone silent
    // (nothing passes, nothing is refused), and where the server is reached
    // by a new session but the statement's answer is lost on the way. It is
    // told busy long before the link would give the desk back (30 s), and
    // the next statement runs on a new session.
    void deadLinkGivenUpInTime_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("how");  // the statement: a read, a prepared statement, a text run as it is
        QTest::newRow("the link silent") << QStringLiteral("silent") << QStringLiteral("read");
        QTest::newRow("the answer lost") << QStringLiteral("lost") << QStringLiteral("read");
        QTest::newRow("the link silent, a statement prepared")
            << QStringLiteral("silent") << QStringLiteral("prepared");
        QTest::newRow("the link silent, a text run") << QStringLiteral("silent") << QStringLiteral("text");
    }
    void deadLinkGivenUpInTime()
    {
        QFETCH(QString, fault);
        QFETCH(QString, how);
        KORVO_FRESH_DB(tdb);
        PgProxy proxy(tdb.serverSocket());
        QVERIFY(proxy.ok());
        db::Connection cn;
        cn.open(through(tdb, proxy));
        QCOMPARE(cn.scalar(QStringLiteral("SELECT 1")).toInt(), 1);
        if (fault == QLatin1String("silent"))
            proxy.pauseFor(30000);
        else
            proxy.loseAnswers(30000);
        const Outcome o = outcomeOf([&] {
            if (how == QLatin1String("prepared"))
                cn.prepare(QStringLiteral("SELECT 2"));
            else if (how == QLatin1String("text"))
                cn.execute(QStringLiteral("SET application_name = 'korvo'"));
            else
                cn.scalar(QStringLiteral("SELECT 2"));
        });
        proxy.pause(false);
        QCOMPARE(o.said, QStringLiteral("busy"));
        QVERIFY2(o.ms >= db::pg::StatementWatch::kSilentMs && o.ms < 15000, qPrintable(QString::number(o.ms)));
        QCOMPARE(cn.scalar(QStringLiteral("SELECT 3")).toInt(), 3);
    }
};

KORVO_TEST_MAIN(TestLink)
#include "tst_link.moc"
