// The database layer: data sources, connections, transactions, statements and
// recordsets, on the engine of this run.

#include "common/blanks.h"
#include "common/historyKeys.h"
#include "common/identity.h"
#include "common/keyTriggers.h"
#include "common/mdlDB.h"
#include "common/upgrade.h"
#include "common/msgbox.h"
#include "platform/db/bulk.h"
#include "platform/db/pglink.h"
#include "platform/db/pgquery.h"
#include "platform/db/rowedit.h"
#include "platform/db/script.h"
#include "platform/db/upgrade.h"
#include "tests/support/pgproxy.h"
#include "tests/support/program.h"
#include "tests/support/testdb.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSemaphore>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <tuple>

#include <sqlite3.h>

using testsupport::Program;
using testsupport::TestDatabase;

namespace {

// Log rows written for an error code, as "(code)" ends the logged text.
int logRows(const QString& fname, const QString& code)
{
    return gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI WHERE fname = ? AND errstr LIKE ?"),
                          {fname, QStringLiteral("%(") + code + QStringLiteral(")")})
        .toInt();
}

int countRows(const QString& sql, const QVariantList& params = {})
{
    return gadoCn->scalar(sql, params).toInt();
}

// A data source that names no reachable database; "%DIR%" is a fresh folder.
QString writeIni(const QString& dir, QString text)
{
    text.replace(QStringLiteral("%DIR%"), dir);
    const QString file = dir + QStringLiteral("/datasources.ini");
    QFile f(file);
    if (f.open(QIODevice::WriteOnly))
        f.write(text.toUtf8());
    return file;
}

// Ends the PostgreSQL session of cn from another connection, as a server
// restart or an idle kill would, and waits until it is gone.
void endSession(db::Connection& admin, db::Connection& cn)
{
    const int pid = cn.scalar(QStringLiteral("SELECT pg_backend_pid()")).toInt();
    QVERIFY(admin.scalar(QStringLiteral("SELECT pg_terminate_backend(?)"), {pid}).toBool());
    for (int i = 0; i < 250; ++i) {
        if (admin.scalar(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE pid = ?"), {pid}).toInt() == 0)
            return;
        QTest::qWait(20);
    }
    QFAIL("the session did not end");
}

// PostgreSQL: cn opened on the data source "KORVO" through proxy, admin
// directly. Throws db::Error.
bool openThrough(testsupport::TestDatabase& tdb, testsupport::PgProxy& proxy, db::Connection& cn,
                 db::Connection& admin)
{
    if (!proxy.ok())
        return false;
    tdb.routeThrough(proxy.port());
    cn.open(QStringLiteral("DSN=KORVO;"));
    admin.open(tdb.source());
    return true;
}

// The database as an earlier version left it: rows written without a key
// stay so (the triggers that key them as written taken away).
void withoutKeyTriggers(db::Connection& cn)
{
    for (const char* name : {"korvo_patient_key", "korvo_doctor_key"}) {
        if (cn.engine() == db::Engine::PostgreSQL) {
            cn.execute(QStringLiteral("DROP FUNCTION %1() CASCADE").arg(QLatin1String(name)));
            continue;
        }
        for (const char* suffix : {"_insert", "_update"})
            cn.execute(QStringLiteral("DROP TRIGGER %1%2").arg(QLatin1String(name), QLatin1String(suffix)));
    }
    QCOMPARE(identity::addKeyTriggers(cn, true), 4);
}

// The UPDATE statements the database runs on PATIENT, DOCTOR and RC_LOG while
// the object lives, by table (upper case): on PostgreSQL its statement
// triggers write them down; on SQLite, whose triggers fire by row, the
// statements cn runs are traced as the engine starts each.
class UpdateStatements {
public:
    explicit UpdateStatements(db::Connection& cn) : m_cn(cn)
    {
        if (cn.engine() == db::Engine::PostgreSQL) {
            cn.execute(QStringLiteral("CREATE TABLE korvo_test_updates (tbl VARCHAR(40))"));
            cn.execute(QStringLiteral("CREATE FUNCTION korvo_test_update() RETURNS trigger LANGUAGE plpgsql AS "
                                      "'BEGIN INSERT INTO korvo_test_updates VALUES (upper(TG_TABLE_NAME)); "
                                      "RETURN NULL; END'"));
            for (const char* table : kTables)
                cn.execute(QStringLiteral("CREATE TRIGGER korvo_test_update AFTER UPDATE ON %1 FOR EACH STATEMENT "
                                          "EXECUTE FUNCTION korvo_test_update()")
                               .arg(QLatin1String(table)));
            return;
        }
        sqlite3_trace_v2(handle(), SQLITE_TRACE_STMT, &UpdateStatements::traced, this);
    }
    ~UpdateStatements()
    {
        if (m_cn.engine() == db::Engine::SQLite)
            sqlite3_trace_v2(handle(), 0, nullptr, nullptr);
    }
    UpdateStatements(const UpdateStatements&) = delete;
    UpdateStatements& operator=(const UpdateStatements&) = delete;

    QMap<QString, int> counts()
    {
        if (m_cn.engine() == db::Engine::SQLite)
            return m_counts;
        QMap<QString, int> out;
        QSqlQuery q = m_cn.query(QStringLiteral("SELECT tbl, COUNT(*) FROM korvo_test_updates GROUP BY tbl"));
        while (q.next())
            out[q.value(0).toString()] = q.value(1).toInt();
        return out;
    }

private:
    static constexpr const char* kTables[] = {"PATIENT", "DOCTOR", "RC_LOG"};

    sqlite3* handle() const
    {
        const QVariant v = m_cn.database().driver()->handle();
        return qstrcmp(v.typeName(), "sqlite3*") == 0 ? *static_cast<sqlite3* const*>(v.constData()) : nullptr;
    }
    static int traced(unsigned, void* self, void*, void* sql)
    {
        static const QRegularExpression update(QStringLiteral("^\\s*UPDATE\\s+(\\w+)"),
                                               QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = update.match(QString::fromUtf8(static_cast<const char*>(sql)));
        if (m.hasMatch()) {
            const QString table = m.captured(1).toUpper();
            for (const char* t : kTables)
                if (table == QLatin1String(t))
                    ++static_cast<UpdateStatements*>(self)->m_counts[table];
        }
        return 0;
    }

    db::Connection& m_cn;
    QMap<QString, int> m_counts;
};

} // namespace

class TestDb : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        if (gadoCn && gadoCn->isOpen())
            GfncDbDisconnect();
        gadoCn.reset();
    }

    void dataSourceResolution_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("engine");
        QTest::newRow("sqlite") << "[KORVO]\nDriver=SQLite\nDatabase=/tmp/x.db\n" << true << int(db::Engine::SQLite);
        QTest::newRow("postgres, name in other case")
            << "[korvo]\nDriver=PostgreSQL\nDatabase=korvo\nHost=/tmp\nPort=5433\n" << true
            << int(db::Engine::PostgreSQL);
        QTest::newRow("no section") << "[OTHER]\nDriver=SQLite\n" << false << 0;
        QTest::newRow("unknown driver") << "[KORVO]\nDriver=Access\n" << false << 0;
        QTest::newRow("postgres without database") << "[KORVO]\nDriver=PostgreSQL\n" << false << 0;
    }
    void dataSourceResolution()
    {
        QFETCH(QString, ini);
        QFETCH(bool, ok);
        QFETCH(int, engine);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("datasources.ini"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(ini.toUtf8());
        f.close();
        qputenv("KORVO_DATASOURCES", file.toLocal8Bit());
        db::DataSource s;
        QString error;
        QCOMPARE(db::resolveDataSource(QStringLiteral("DSN=KORVO;"), &s, &error), ok);
        if (ok)
            QCOMPARE(int(s.engine), engine);
        else
            QVERIFY(!error.isEmpty());
    }

    void missingOrUnreadableDataSourceFailsToConnect()
    {
        QTemporaryDir dir;
        // No datasources.ini: the embedded default, which is not where HOME points.
        qputenv("KORVO_DATASOURCES", dir.filePath(QStringLiteral("none.ini")).toLocal8Bit());
        const QByteArray home = qgetenv("HOME");
        qputenv("HOME", dir.path().toLocal8Bit());
        db::DataSource s;
        QString error;
        QVERIFY(db::resolveDataSource(QStringLiteral("DSN=KORVO"), &s, &error));
        QCOMPARE(s.database, dir.path() + QStringLiteral("/.local/share/korvo/Korvo.db"));
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), 0);
        QVERIFY(gadoCn && !gadoCn->isOpen());  // holds the unopened connection
        qputenv("HOME", home);

        const QString file = dir.filePath(QStringLiteral("locked.ini"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[KORVO]\nDriver=SQLite\n");
        f.close();
        f.setPermissions(QFileDevice::Permissions());
        qputenv("KORVO_DATASOURCES", file.toLocal8Bit());
        if (!QFileInfo(file).isReadable())  // root reads anything
            QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), 0);
    }

    void connectAndDisconnect()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        QVERIFY(gadoCn->isOpen());
        QCOMPARE(GfncDbDisconnect(), -1);
        QVERIFY(!gadoCn);
        QCOMPARE(GfncDbDisconnect(), 0);  // the second one fails

        // The side connections open and close in pairs; a second close fails.
        QCOMPARE(GfncSetCliCn(), -1);
        QCOMPARE(GfncSetMDSCn(), -1);
        QVERIFY(gadoCliCn->isOpen() && gadoMDSCn->isOpen());
        QCOMPARE(GfncNonCliCn(), -1);
        QCOMPARE(GfncNonMDSCn(), -1);
        QCOMPARE(GfncNonCliCn(), 0);
    }

    void scriptBuildsEveryTable()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        const QStringList tables = {"SYS_OPE", "RESERV",  "DR_SCH",   "RSV_ID",  "PATIENT", "JOB",     "PT_RSV_HST",
                                    "DOCTOR",  "WEEK",    "CARE_TYPE", "HOLIDAY", "OPENDAY", "MEMO",    "ERR_MSG",
                                    "ERR_LOG_GUI", "OT_ID", "MAIL_MSG", "MAIL_LOG", "RC_LOG", "RC_ID", "OT_SET",
                                    "OT_LIST", "ATRSV_INIT"};
        for (const QString& t : tables) {
            RecordsetPtr rs;
            QVERIFY2(GfncOpenRecordset(rs, QStringLiteral("SELECT * FROM ") + t, 3, 1, gadoCn) == -1, qPrintable(t));
        }
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM SYS_OPE")), 1);
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM WEEK")), 7);
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM RSV_ID")), 1);
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM ATRSV_INIT")), 1);
        QVERIFY(countRows(QStringLiteral("SELECT COUNT(*) FROM JOB")) > 0);
        RecordsetPtr rs;
        QCOMPARE(GfncOpenRecordset(rs, QStringLiteral("SELECT * FROM SYS_OPE"), 3, 1, gadoCn), -1);
        QCOMPARE(rs->integer(QStringLiteral("initf")), 0);
        QCOMPARE(rs->text(QStringLiteral("LASTDAY")), QStringLiteral("2001/01/01"));
        QCOMPARE(rs->integer(QStringLiteral("maxrsv")), 180);
        QCOMPARE(rs->text(QStringLiteral("dronlyid")), QStringLiteral("99999999"));
    }

    void scriptInsertsParsed_data()
    {
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<QVariantList>("values");
        QTest::newRow("catalogue row") << QStringLiteral("INSERT INTO ERR_MSG (msgid, msgstr, Buttons) VALUES (4502, "
                                                         "'送信済み：%s件\\n（理由）', 48)")
                                       << true << QVariantList{4502LL, QStringLiteral("送信済み：%s件\\n（理由）"), 48LL};
        QTest::newRow("quote, comma and parenthesis inside")
            << QStringLiteral("insert into t (a, b)\nvalues ('it''s (a, b)', -7)") << true
            << QVariantList{QStringLiteral("it's (a, b)"), -7LL};
        QTest::newRow("null") << QStringLiteral("INSERT INTO t (a, b) VALUES (NULL, '')") << true
                              << QVariantList{QVariant(), QString()};
        QTest::newRow("fewer values") << QStringLiteral("INSERT INTO t (a, b) VALUES (1)") << false << QVariantList{};
        QTest::newRow("expression") << QStringLiteral("INSERT INTO t (a) VALUES (1 + 1)") << false << QVariantList{};
        QTest::newRow("select") << QStringLiteral("INSERT INTO t (a) SELECT 1") << false << QVariantList{};
        QTest::newRow("unterminated") << QStringLiteral("INSERT INTO t (a) VALUES ('x)") << false << QVariantList{};
        QTest::newRow("trailing text") << QStringLiteral("INSERT INTO t (a) VALUES (1) RETURNING a") << false
                                       << QVariantList{};
    }

    void scriptInsertsParsed()
    {
        QFETCH(QString, statement);
        QFETCH(bool, parsed);
        QFETCH(QVariantList, values);
        db::ScriptInsert row;
        QCOMPARE(db::parseInsert(statement, &row), parsed);
        if (parsed) {
            QCOMPARE(row.values.size(), values.size());
            for (qsizetype i = 0; i < values.size(); ++i) {
                QCOMPARE(row.values[i].isNull(), values[i].isNull());
                QCOMPARE(row.values[i], values[i]);
            }
        }
    }

    void everyCatalogueRowOfTheScriptIsSeenByTheUpgrade()
    {
        // A catalogue row written in a form the upgrade cannot read would never
        // reach a database of an earlier version.
        QFile f(QStringLiteral(KORVO_SQL_FILE));
        QVERIFY(f.open(QIODevice::ReadOnly));
        int statements = 0;
        for (const QString& st : db::splitScript(QString::fromUtf8(f.readAll())))
            if (st.simplified().startsWith(QLatin1String("INSERT INTO ERR_MSG"), Qt::CaseInsensitive))
                ++statements;
        QVERIFY(statements > 0);
        QCOMPARE(testsupport::scriptCatalogue().size(), statements);
    }

    // A database built by an earlier version gets the tables of the bookings
    // desks hold cut from the program's own upgrade at its start; the
    // platform's upgrade (the set-up tool's, after a restore) knows no clinic
    // and adds none of them.
    void heldBookingTablesComeWithTheProgramsUpgrade()
    {
        TestDatabase tdb(QStringLiteral(KORVO_EARLIER_SQL_FILE));
        QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        const QStringList tables{QStringLiteral("RSV_CUT"), QStringLiteral("RSV_DESK"), QStringLiteral("RSV_CUT_GONE")};
        QFile f(QStringLiteral(KORVO_SQL_FILE));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const db::UpgradeResult r = db::upgradeDatabase(*gadoCn, QString::fromUtf8(f.readAll()));
        QVERIFY2(r.ok, qPrintable(r.error));
        for (const QString& t : tables)
            QVERIFY2(!db::tableExists(*gadoCn, t), qPrintable(t));
        QCOMPARE(GfncUpgradeDb(*gadoCn), -1);
        for (const QString& t : tables)
            QVERIFY2(db::tableExists(*gadoCn, t), qPrintable(t));
        for (const char* column : {"owner", "rec", "ttno"})
            QVERIFY(db::columnExists(*gadoCn, QStringLiteral("RSV_CUT"), QLatin1String(column)));
        QVERIFY(db::columnExists(*gadoCn, QStringLiteral("RSV_CUT_GONE"), QStringLiteral("etime")));
    }

    // PostgreSQL: the start's upgrade whose COMMIT's answer is lost, the
    // server out of reach afterwards, tells the desk it cannot tell whether
    // the database was brought up to date: neither "in use at another desk"
    // nor "of an earlier form". The next start brings it up to date.
    void upgradeWithLostCommitAnswerSaysSo()
    {
        if (testsupport::engine() != db::Engine::PostgreSQL)
            QSKIP("an embedded commit has no answer to lose");
        TestDatabase tdb(QStringLiteral(KORVO_EARLIER_SQL_FILE));
        QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
        testsupport::PgProxy proxy(tdb.serverSocket());
        db::Connection cn, admin;
        QVERIFY(openThrough(tdb, proxy, cn, admin));
        proxy.dropAtCommit(1, true);
        proxy.refuseAfterDrop();
        QString told;
        QCOMPARE(GfncUpgradeDb(cn, &told), 0);
        QVERIFY2(told.contains(QStringLiteral("記録されたかどうかを確かめられませんでした")), qPrintable(told));
        QCOMPARE(proxy.commits(), 1);
        proxy.refuse(false);
        QCOMPARE(GfncUpgradeDb(admin), -1);
    }

    // A database built by an earlier version, its doctors (and the all row)
    // there: the upgrade adds the key column and gives each row a key of its
    // own, in one go; a second run finds nothing to add and keeps the keys.
    void upgradeKeysEveryDoctor()
    {
        TestDatabase tdb(QStringLiteral(KORVO_EARLIER_SQL_FILE));
        QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        for (const int drid : {1, 2, 9999})
            gadoCn->execute(QStringLiteral("INSERT INTO DOCTOR (drid, drname, rsvmax, dispno) VALUES (?, ?, 1, ?)"),
                            {drid, QStringLiteral("担当%1").arg(drid), drid});
        QVERIFY(!db::columnExists(*gadoCn, QStringLiteral("DOCTOR"), QStringLiteral("drkey")));
        QFile f(QStringLiteral(KORVO_SQL_FILE));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString script = QString::fromUtf8(f.readAll());
        auto keys = [] {
            QStringList k;
            QSqlQuery q = gadoCn->query(QStringLiteral("SELECT drkey FROM DOCTOR ORDER BY drid"));
            while (q.next())
                k << (q.value(0).isNull() ? QString() : q.value(0).toString());
            return k;
        };
        db::UpgradeResult r = db::upgradeDatabase(*gadoCn, script);
        QVERIFY2(r.ok, qPrintable(r.error));
        const QStringList given = keys();
        QCOMPARE(given.size(), 3);
        for (const QString& k : given)
            QVERIFY2(!k.trimmed().isEmpty() && k.size() <= 40, qPrintable(k));
        QCOMPARE(QSet<QString>(given.cbegin(), given.cend()).size(), 3);
        r = db::upgradeDatabase(*gadoCn, script);
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.added, 0);
        QCOMPARE(keys(), given);
    }

    // A database built by an earlier version, its patients and doctors there,
    // and two desks starting on it at the same moment (two connections, each
    // running the start's upgrade): both start, the key columns are added
    // once and every row has a key of its own, given once; a later start adds
    // nothing and keeps the keys.
    void upgradeKeysEveryPatientWithTwoDesksAtOnce()
    {
        TestDatabase tdb(QStringLiteral(KORVO_EARLIER_SQL_FILE));
        QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        for (int i = 1; i <= 300; ++i)
            gadoCn->execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName) VALUES (?, ?)"),
                            {QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')),
                             i == 7 ? QVariant() : QVariant(QStringLiteral("患者%1").arg(i))});
        for (const int drid : {1, 2, 9999})
            gadoCn->execute(QStringLiteral("INSERT INTO DOCTOR (drid, drname, rsvmax, dispno) VALUES (?, ?, 1, ?)"),
                            {drid, QStringLiteral("担当%1").arg(drid), drid});
        QVERIFY(!db::columnExists(*gadoCn, QStringLiteral("PATIENT"), QStringLiteral("ptkey")));
        QFile f(QStringLiteral(KORVO_SQL_FILE));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString script = QString::fromUtf8(f.readAll());

        QSemaphore ready, go;
        db::UpgradeResult results[2];
        QList<QThread*> desks;
        for (int d = 0; d < 2; ++d) {
            desks << QThread::create([&, d] {
                db::Connection desk;
                desk.open(tdb.source());
                ready.release();
                go.acquire();
                results[d] = db::upgradeDatabase(desk, script);
            });
            desks.last()->start();
        }
        ready.acquire(2);
        go.release(2);
        for (QThread* t : desks) {
            QVERIFY(t->wait(60000));
            delete t;
        }
        for (const db::UpgradeResult& r : results)
            QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(results[0].added > 0 || results[1].added > 0, true);

        auto keys = [](const QString& sql) {
            QStringList k;
            QSqlQuery q = gadoCn->query(sql);
            while (q.next())
                k << (q.value(0).isNull() ? QString() : q.value(0).toString());
            return k;
        };
        const QString patients = QStringLiteral("SELECT ptkey FROM PATIENT ORDER BY ptid");
        const QString doctors = QStringLiteral("SELECT drkey FROM DOCTOR ORDER BY drid");
        const QStringList given = keys(patients);
        QCOMPARE(given.size(), 300);
        for (const QString& k : given)
            QVERIFY2(!k.trimmed().isEmpty() && k.size() <= 40, qPrintable(k));
        QCOMPARE(QSet<QString>(given.cbegin(), given.cend()).size(), 300);
        const QStringList doctorKeys = keys(doctors);
        QCOMPARE(QSet<QString>(doctorKeys.cbegin(), doctorKeys.cend()).size(), 3);

        const db::UpgradeResult again = db::upgradeDatabase(*gadoCn, script);
        QVERIFY2(again.ok, qPrintable(again.error));
        QCOMPARE(again.added, 0);
        QCOMPARE(keys(patients), given);
        QCOMPARE(keys(doctors), doctorKeys);
    }

    // A database built by an earlier version, its patients, doctors and send
    // history there (each patient's row of an attempted entry, and two rows
    // of one patient that two entries alike could each record), brought up by
    // the program's start or by the set-up tool after a restore: every
    // patient and doctor has a key of its own, and at the start the history
    // rows an entry alone fits have its key, the two alike one key between
    // them; a table is keyed by one statement whatever its rows.
    void earlierDatabaseKeyedTableByTable_data()
    {
        QTest::addColumn<bool>("start");
        QTest::newRow("the program's start") << true;
        QTest::newRow("the set-up tool after a restore") << false;
    }
    void earlierDatabaseKeyedTableByTable()
    {
        QFETCH(bool, start);
        TestDatabase tdb(QStringLiteral(KORVO_EARLIER_SQL_FILE));
        QVERIFY2(tdb.ok(), qPrintable(tdb.error()));
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        constexpr int kPatients = 120;
        const QString at = QStringLiteral("2024/07/01 09:%1:00");
        QStringList entries;
        gadoCn->begin();
        for (int i = 1; i <= kPatients; ++i) {
            const QString ptid = QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0'));
            gadoCn->execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName) VALUES (?, ?)"),
                            {ptid, QStringLiteral("患者%1").arg(i)});
            if (i > 40)
                continue;
            // Patient 40's two entries alike, attempted at two moments.
            const int attempts = i == 40 ? 2 : 1;
            for (int a = 0; a < attempts; ++a) {
                const QString moment = at.arg(a, 2, 10, QLatin1Char('0'));
                gadoCn->execute(QStringLiteral("INSERT INTO OT_LIST (recid, rcid, type, ptid, oymd, tymd, Stime, Status, "
                                               "Msgid, dailnum, lastdail) VALUES (?, 1, 1, ?, '2024/07/01', "
                                               "'2024/07/02', '10:00', 3, 1, ?, ?)"),
                                {i, ptid, a, moment});
                gadoCn->execute(QStringLiteral("INSERT INTO RC_LOG (hdate, rcnote, ptid, Connectf, ope, odate, Outtype, "
                                               "mailadd, Subject) VALUES (?, '', ?, 1, 3, ?, 1, '', '')"),
                                {moment, ptid, moment});
            }
            entries << GfncEntryKey({i, 1, 1, ptid, QStringLiteral("2024/07/01"), QStringLiteral("2024/07/02"),
                                     QStringLiteral("10:00"), 1});
        }
        for (const int drid : {1, 2, 9999})
            gadoCn->execute(QStringLiteral("INSERT INTO DOCTOR (drid, drname, rsvmax, dispno) VALUES (?, ?, 1, ?)"),
                            {drid, QStringLiteral("担当%1").arg(drid), drid});
        gadoCn->commit();

        UpdateStatements updates(*gadoCn);
        if (start) {
            QCOMPARE(GfncUpgradeDb(*gadoCn), -1);
        } else {
            QFile f(QStringLiteral(KORVO_SQL_FILE));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const db::UpgradeResult r = db::upgradeDatabase(*gadoCn, QString::fromUtf8(f.readAll()));
            QVERIFY2(r.ok, qPrintable(r.error));
        }

        for (const auto& [table, column, rows] :
             {std::tuple{"PATIENT", "ptkey", kPatients}, std::tuple{"DOCTOR", "drkey", 3}}) {
            QStringList keys;
            QSqlQuery q = gadoCn->query(QStringLiteral("SELECT %1 FROM %2").arg(QLatin1String(column), QLatin1String(table)));
            while (q.next())
                keys << (q.value(0).isNull() ? QString() : q.value(0).toString());
            QCOMPARE(keys.size(), rows);
            for (const QString& k : std::as_const(keys))
                QVERIFY2(!GfncHoldsNothing(k) && k.size() <= 40, qPrintable(table + QStringLiteral(": ") + k));
            QCOMPARE(QSet<QString>(keys.cbegin(), keys.cend()).size(), rows);
        }
        QStringList history;
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT entkey FROM RC_LOG WHERE entkey IS NOT NULL ORDER BY ptid"));
        while (q.next())
            history << q.value(0).toString();
        QCOMPARE(history, start ? entries : QStringList());

        const QMap<QString, int> counts = updates.counts();
        QCOMPARE(counts.value(QStringLiteral("PATIENT")), 1);
        QCOMPARE(counts.value(QStringLiteral("DOCTOR")), 1);
        QCOMPARE(counts.value(QStringLiteral("RC_LOG")), start ? 1 : 0);
    }

    // Rows another program wrote without a key (Null, empty, or blanks alone
    // by the one rule: the full-width and the no-break space too; a nameless
    // one too) before the database keyed rows as they are written get one
    // each when three desks start at the same moment (three connections),
    // however many there are: every desk reads the same key for each row,
    // keys already there stay (a key with blanks around it is a key), and a
    // row written keyless later has its key at once.
    void keysGivenOnceAtTwoDesks()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        withoutKeyTriggers(*gadoCn);
        const QList<QVariant> stored{QStringLiteral("key-1"), QString(), QStringLiteral("  "),
                                     QStringLiteral("\u3000"), QStringLiteral("\u00A0"), QStringLiteral(" \t\r\n"),
                                     QStringLiteral("\u3000 \u00A0"), QStringLiteral(" key-8\u3000")};
        constexpr int kRows = 3000;
        gadoCn->begin();
        QSqlQuery insert = gadoCn->prepare(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, ptkey) VALUES (?, ?, ?)"));
        for (int i = 1; i <= kRows; ++i)
            gadoCn->run(insert, {QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0')),
                                 i == 9 ? QVariant() : QVariant(QStringLiteral("患者%1").arg(i)),
                                 i <= stored.size() ? stored.at(i - 1) : QVariant()});
        testsupport::commit(*gadoCn);
        for (const int drid : {1, 2})
            gadoCn->execute(QStringLiteral("INSERT INTO DOCTOR (drid, drname, rsvmax, dispno) VALUES (?, ?, 1, ?)"),
                            {drid, QStringLiteral("担当%1").arg(drid), drid});
        auto keys = [](db::Connection& cn, const QString& sql) {
            QStringList k;
            QSqlQuery q = cn.query(sql);
            while (q.next())
                k << (q.value(0).isNull() ? QString() : q.value(0).toString());
            return k;
        };
        const QString patients = QStringLiteral("SELECT ptkey FROM PATIENT ORDER BY ptid");
        const QString doctors = QStringLiteral("SELECT drkey FROM DOCTOR ORDER BY drid");
        constexpr int kDesks = 3;
        QSemaphore ready, go;
        QStringList read[kDesks];
        bool failed[kDesks] = {false, false, false};
        QList<QThread*> desks;
        for (int d = 0; d < kDesks; ++d) {
            desks << QThread::create([&, d] {
                db::Connection desk;
                db::DataSource source = tdb.source();
                source.busyTimeoutMs = 10000;
                desk.open(source);
                ready.release();
                go.acquire();
                try {
                    if (GfncUpgradeDb(desk) != -1)
                        throw db::Error(QStringLiteral("the start's upgrade failed"));
                    read[d] = keys(desk, patients) + keys(desk, doctors);
                } catch (const db::Error& e) {
                    qWarning() << e.text();
                    failed[d] = true;
                }
            });
            desks.last()->start();
        }
        ready.acquire(kDesks);
        go.release(kDesks);
        for (QThread* t : desks) {
            QVERIFY(t->wait(60000));
            delete t;
        }
        for (int d = 0; d < kDesks; ++d) {
            QVERIFY(!failed[d]);
            QCOMPARE(read[d], read[0]);
        }
        QCOMPARE(read[0], keys(*gadoCn, patients) + keys(*gadoCn, doctors));
        QCOMPARE(read[0].size(), kRows + 2);
        QCOMPARE(read[0].first(), QStringLiteral("key-1"));
        QCOMPARE(read[0].at(7), QStringLiteral(" key-8\u3000"));
        for (const QString& k : std::as_const(read[0]))
            QVERIFY2(!GfncHoldsNothing(k) && k.size() <= 40, qPrintable(k));
        QCOMPARE(QSet<QString>(read[0].cbegin(), read[0].cend()).size(), kRows + 2);
        QCOMPARE(identity::giveKeys(*gadoCn, true), 0);
        QCOMPARE(identity::addKeyTriggers(*gadoCn, true), 0);

        // Written without a key while the program is not running: keyed as
        // written, every other key kept.
        gadoCn->execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName) VALUES ('00009999', '外部太郎')"));
        QCOMPARE(identity::giveKeys(*gadoCn, true), 0);
        QVERIFY(!gadoCn->scalar(QStringLiteral("SELECT ptkey FROM PATIENT WHERE ptid = '00009999'")).toString().isEmpty());
        QCOMPARE(keys(*gadoCn, patients).mid(0, kRows), read[0].mid(0, kRows));
    }

    // What another program writes without a key - an insert that leaves the
    // key out, or writes it Null, empty or blanks alone by the one rule, an
    // update that writes it so, one row or all at once - holds a key of its
    // own as the statement ends, read by another desk's connection before
    // anything else reads the row; a key written with the row is kept as
    // written, and an update that leaves the key out keeps it.
    void rowsWrittenWithoutAKeyAreKeyedAsWritten()
    {
        KORVO_FRESH_DB(tdb);
        db::Connection outside, desk;
        outside.open(tdb.source());
        desk.open(tdb.source());
        const QVariantList keyless{QVariant(),           QStringLiteral(""),        QStringLiteral("  "),
                                   QStringLiteral("\u3000"), QStringLiteral("\u00A0"), QStringLiteral(" \t\r\n"),
                                   QStringLiteral("\u3000 \u00A0")};
        const QString kept = QStringLiteral(" key-8\u3000");
        struct Table {
            QString table, id, key, name, insert;  // insert: the columns written besides the number and the name
        };
        const Table tables[] = {
            {QStringLiteral("PATIENT"), QStringLiteral("ptid"), QStringLiteral("ptkey"), QStringLiteral("KnjName"), {}},
            {QStringLiteral("DOCTOR"), QStringLiteral("drid"), QStringLiteral("drkey"), QStringLiteral("drname"),
             QStringLiteral(", rsvmax, dispno")},
        };
        for (const Table& t : tables) {
            const QString ones = t.insert.isEmpty() ? QString() : QStringLiteral(", 1, 1");
            const auto id = [&](int n) {
                return t.table == QLatin1String("DOCTOR") ? QVariant(n)
                                                          : QVariant(QStringLiteral("%1").arg(n, 8, 10, QLatin1Char('0')));
            };
            const auto keyOf = [&](int n) {
                return desk.scalar(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?").arg(t.key, t.table, t.id), {id(n)});
            };
            int n = 0;
            QStringList given;
            // Left out, and each keyless value written with the insert.
            outside.execute(QStringLiteral("INSERT INTO %1 (%2, %3%4) VALUES (?, '外部'%5)")
                                .arg(t.table, t.id, t.name, t.insert, ones),
                            {id(++n)});
            given << keyOf(n).toString();
            for (const QVariant& k : keyless) {
                outside.execute(QStringLiteral("INSERT INTO %1 (%2, %3, %4%5) VALUES (?, '外部', ?%6)")
                                    .arg(t.table, t.id, t.name, t.key, t.insert, ones),
                                {id(++n), k});
                given << keyOf(n).toString();
            }
            // A key written with the row, and kept through an update of the name.
            outside.execute(QStringLiteral("INSERT INTO %1 (%2, %3, %4%5) VALUES (?, '外部', ?%6)")
                                .arg(t.table, t.id, t.name, t.key, t.insert, ones),
                            {id(++n), kept});
            const int keptRow = n;
            outside.execute(QStringLiteral("UPDATE %1 SET %2 = '外部二' WHERE %3 = ?").arg(t.table, t.name, t.id),
                            {id(keptRow)});
            QCOMPARE(keyOf(keptRow).toString(), kept);
            // Each keyless value written over that key.
            for (const QVariant& k : keyless) {
                outside.execute(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ?").arg(t.table, t.key, t.id),
                                {k, id(keptRow)});
                given << keyOf(keptRow).toString();
            }
            for (const QString& k : std::as_const(given))
                QVERIFY2(!GfncHoldsNothing(k) && k.size() <= 40, qPrintable(t.table + QLatin1Char(':') + k));
            QCOMPARE(QSet<QString>(given.cbegin(), given.cend()).size(), given.size());
            // Every row at once: a key of its own each.
            outside.execute(QStringLiteral("UPDATE %1 SET %2 = NULL").arg(t.table, t.key));
            QSqlQuery q = desk.query(QStringLiteral("SELECT %1 FROM %2").arg(t.key, t.table));
            QSet<QString> all;
            int rows = 0;
            while (q.next()) {
                ++rows;
                QVERIFY(!GfncHoldsNothing(q.value(0)));
                all.insert(q.value(0).toString());
            }
            QCOMPARE(rows, n);
            QCOMPARE(all.size(), n);
        }
    }

    // Who a number holds, against what the desk was shown: by the key the
    // desk read (a corrected name is the same one, a row without that key
    // another one, whatever its name), else by the name, an empty name stored
    // or shown matching nobody; a row gone is Gone.
    void identityOfANumber_data()
    {
        QTest::addColumn<QVariant>("storedName");
        QTest::addColumn<QVariant>("storedKey");
        QTest::addColumn<QString>("shownName");
        QTest::addColumn<QString>("shownKey");
        QTest::addColumn<int>("held");
        const QVariant null;
        const int same = int(identity::Held::Same), other = int(identity::Held::Other);
        const QVariant taro = QStringLiteral("歯科太郎");
        QTest::newRow("same key, same name") << taro << QVariant("k1") << "歯科太郎" << "k1" << same;
        QTest::newRow("same key, name corrected") << QVariant("歯科太朗") << QVariant("k1") << "歯科太郎" << "k1"
                                                  << same;
        QTest::newRow("same key, name emptied") << QVariant("") << QVariant("k1") << "歯科太郎" << "k1" << same;
        QTest::newRow("another key, same name") << taro << QVariant("k2") << "歯科太郎" << "k1" << other;
        QTest::newRow("no key read, same name") << taro << QVariant("k1") << " 歯科太郎 " << "" << same;
        QTest::newRow("no key read, another name") << taro << QVariant("k1") << "別人花子" << "" << other;
        QTest::newRow("row without a key, same name") << taro << null << "歯科太郎" << "k1" << other;
        QTest::newRow("row without a key, name corrected") << QVariant("歯科太朗") << null << "歯科太郎" << "k1"
                                                           << other;
        QTest::newRow("empty name stored, another shown") << QVariant("") << null << "別人花子" << "" << other;
        QTest::newRow("Null name stored, empty shown") << null << null << "" << "" << other;
        QTest::newRow("blank name stored, blank shown") << QVariant("  ") << null << " " << "" << other;
        QTest::newRow("name stored, empty shown") << taro << null << "" << "" << other;
        // Keys read by the one rule for blanks: around a key they are no
        // part of it; a key of blanks alone is none.
        QTest::newRow("key stored with blanks around it") << taro << QVariant("\u3000k1\u00A0") << "別人花子" << "k1"
                                                           << same;
        QTest::newRow("key shown of blanks alone, same name") << taro << QVariant("k1") << "歯科太郎" << "\u3000"
                                                              << same;
        QTest::newRow("key with another space after it") << taro << QVariant("k1\u2003") << "歯科太郎" << "k1"
                                                         << other;
    }
    void identityOfANumber()
    {
        QFETCH(QVariant, storedName);
        QFETCH(QVariant, storedKey);
        QFETCH(QString, shownName);
        QFETCH(QString, shownKey);
        QFETCH(int, held);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        // The rows stored as they are given, a keyless one too (as in a
        // database of an earlier version).
        withoutKeyTriggers(*gadoCn);
        gadoCn->execute(QStringLiteral("INSERT INTO PATIENT (ptid, KnjName, ptkey) VALUES ('00000001', ?, ?)"),
                        {storedName, storedKey});
        gadoCn->execute(QStringLiteral("INSERT INTO DOCTOR (drid, drname, drkey, rsvmax, dispno) VALUES (1, ?, ?, 1, 1)"),
                        {storedName, storedKey});
        for (const bool lock : {false, true}) {
            db::Transaction tx(*gadoCn);
            QCOMPARE(int(identity::patient(*gadoCn, QStringLiteral("00000001"), shownName, shownKey, lock)), held);
            QCOMPARE(int(identity::doctor(*gadoCn, 1, shownName, shownKey, lock)), held);
            QCOMPARE(int(identity::patient(*gadoCn, QStringLiteral("00000002"), shownName, shownKey, lock)),
                     int(identity::Held::Gone));
            QCOMPARE(int(identity::doctor(*gadoCn, 2, shownName, shownKey, lock)), int(identity::Held::Gone));
        }
        // Nothing of the row changes by the look.
        QCOMPARE(gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM PATIENT WHERE ptkey IS NULL")).toInt(),
                 storedKey.isNull() ? 1 : 0);
        QVERIFY(identity::newPatientKey() != identity::newPatientKey());
    }

    void openRecordsetEdgeCases()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);

        // An open recordset in the variable is closed and replaced.
        RecordsetPtr rs;
        QCOMPARE(GfncOpenRecordset(rs, QStringLiteral("SELECT * FROM WEEK"), 3, 1, gadoCn), -1);
        RecordsetPtr first = rs;
        QCOMPARE(GfncOpenRecordset(rs, QStringLiteral("SELECT * FROM SYS_OPE"), 3, 1, gadoCn), -1);
        QVERIFY(!first->isOpen());
        QVERIFY(rs->isOpen());

        // A recordset already closed by its owner: 0, logged 213, variable emptied.
        rs->close();
        QCOMPARE(GfncOpenRecordset(rs, QStringLiteral("SELECT * FROM WEEK"), 3, 1, gadoCn), 0);
        QVERIFY(!rs);
        QCOMPARE(logRows(QStringLiteral("GfncOpenRecordset"), QStringLiteral("213")), 1);

        // Bad SQL: 0, logged 213.
        QCOMPARE(GfncOpenRecordset(rs, QStringLiteral("SELECT * FROM NO_SUCH_TABLE"), 3, 1, gadoCn), 0);
        QCOMPARE(logRows(QStringLiteral("GfncOpenRecordset"), QStringLiteral("213")), 2);

        // No connection: 0, nothing logged, the variable keeps what it held.
        QCOMPARE(GfncOpenRecordset(rs, QStringLiteral("SELECT * FROM WEEK"), 3, 1, gadoCn), -1);
        RecordsetPtr held = rs;
        ConnectionPtr none;
        const int before = countRows(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI"));
        QCOMPARE(GfncOpenRecordset(rs, QStringLiteral("SELECT * FROM WEEK"), 3, 1, none), 0);
        QCOMPARE(rs, held);
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")), before);

        // Closing: an empty variable is fine; a closed recordset is logged 214
        // and the variable emptied anyway.
        RecordsetPtr empty;
        QCOMPARE(GfncCloseRecordset(empty), -1);
        rs->close();
        QCOMPARE(GfncCloseRecordset(rs), 0);
        QVERIFY(!rs);
        QCOMPARE(logRows(QStringLiteral("GfncCloseRecordset"), QStringLiteral("214")), 1);
    }

    // A text is read back as the database holds it, with or without values
    // bound, prepared or not: a byte order mark at its start stays (the
    // outside system writes such texts; a reader must see what the server's
    // SQL sees), however many of them begin it.
    void textReadBackAsStored_data()
    {
        QTest::addColumn<int>("marks");
        QTest::newRow("one mark") << 1;
        QTest::newRow("two marks") << 2;
    }
    void textReadBackAsStored()
    {
        QFETCH(int, marks);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        const QString one = gadoCn->engine() == db::Engine::PostgreSQL ? QStringLiteral("CHR(65279) || ")
                                                                         : QStringLiteral("CHAR(65279) || ");
        const QString mark = one.repeated(marks);
        gadoCn->execute(QStringLiteral("UPDATE SYS_OPE SET lastday = ") + mark + QStringLiteral("'1000'"));
        const QString stored = QString(marks, QChar(0xFEFF)) + QStringLiteral("1000");
        db::Connection& cn = *gadoCn;
        const QString read = QStringLiteral("SELECT lastday FROM SYS_OPE");
        // Found by the text as stored, and read back: each way a statement
        // reaches the database.
        const QString byText = QStringLiteral("SELECT lastday FROM SYS_OPE WHERE lastday = ?");
        auto first = [](QSqlQuery& q) { return q.next() ? q.value(0).toString() : QStringLiteral("(no row)"); };
        QSqlQuery plain = cn.query(read);
        QCOMPARE(first(plain), stored);
        QSqlQuery bound = cn.query(QStringLiteral("SELECT lastday FROM SYS_OPE WHERE 1 = ?"), {1});
        QCOMPARE(first(bound), stored);
        QSqlQuery found = cn.query(byText, {stored});
        QCOMPARE(first(found), stored);
        QSqlQuery asText = cn.query(read + QStringLiteral(";"));   // run as it stands
        QCOMPARE(first(asText), stored);
        QSqlQuery prepared = cn.prepare(byText);
        for (int run = 0; run < 2; ++run) {
            cn.run(prepared, {stored});
            QCOMPARE(first(prepared), stored);
        }
        for (int run = 0; run < 2; ++run) {
            QSqlQuery kept = cn.kept(byText);
            cn.run(kept, {stored});
            QCOMPARE(first(kept), stored);
        }
        std::vector<QSqlQuery> together = cn.queries({{byText, {stored}}, {read, {}}});
        QCOMPARE(first(together[0]), stored);
        QCOMPARE(first(together[1]), stored);
        RecordsetPtr rs;
        QCOMPARE(GfncOpenRecordset(rs, byText, 3, 1, gadoCn, {stored}), -1);
        QCOMPARE(rs->text(QStringLiteral("lastday")), stored);
        // Written with a bound value, prepared or not, the text is stored as
        // it is.
        const QString again = QString(marks, QChar(0xFEFF)) + QStringLiteral("2000");
        const QString storedAgain = QStringLiteral("SELECT COUNT(*) FROM SYS_OPE WHERE lastday = ") + mark
                                    + QStringLiteral("'2000'");
        cn.execute(QStringLiteral("UPDATE SYS_OPE SET lastday = ?"), {again});
        QCOMPARE(cn.scalar(storedAgain).toInt(), 1);
        cn.execute(QStringLiteral("UPDATE SYS_OPE SET lastday = NULL"));
        QSqlQuery write = cn.prepare(QStringLiteral("UPDATE SYS_OPE SET lastday = ?"));
        cn.run(write, {again});
        QCOMPARE(cn.scalar(storedAgain).toInt(), 1);
    }

    void executeAndTransactions()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        QCOMPARE(GfncExecute(QStringLiteral("SELECT * FROM WEEK"), gadoCn), -1);
        QCOMPARE(GfncExecute(QStringLiteral("UPDATE NO_SUCH_TABLE SET x = 1"), gadoCn), 0);
        QCOMPARE(logRows(QStringLiteral("GfncExecute"), QStringLiteral("212")), 1);

        // A rolled-back transaction leaves nothing.
        QCOMPARE(GfncBiginTran(gadoCn), -1);
        QCOMPARE(GfncIsoLation2(gadoCn), -1);
        QCOMPARE(GfncExecute(QStringLiteral("INSERT INTO MEMO (ymd) VALUES (?)"), gadoCn, {QStringLiteral("2026/12/14")}),
                 -1);
        QCOMPARE(GfncRollBackTran(gadoCn), -1);
        QCOMPARE(GfncIsoLation0(gadoCn), -1);
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM MEMO")), 0);

        QCOMPARE(GfncBiginTran(gadoCn), -1);
        QCOMPARE(GfncExecute(QStringLiteral("INSERT INTO MEMO (ymd) VALUES (?)"), gadoCn, {QStringLiteral("2026/12/14")}),
                 -1);
        QCOMPARE(GfncCommitTran(gadoCn, QString()), -1);
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM MEMO")), 1);

        // Wrapper misuse is logged with its own codes.
        QCOMPARE(GfncRollBackTran(gadoCn), 0);
        QCOMPARE(logRows(QStringLiteral("GfncRollBackTran"), QStringLiteral("205")), 1);
        QCOMPARE(GfncCommitTran(gadoCn, QString()), 0);
        QCOMPARE(logRows(QStringLiteral("GfncCommitTran"), QStringLiteral("207")), 1);
        ConnectionPtr none;
        QCOMPARE(GfncBiginTran(none), 0);
        QCOMPARE(logRows(QStringLiteral("GfncBiginTran"), QStringLiteral("202")), 1);
    }

    void busyDatabaseGives103Unlogged()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        QCOMPARE(GfncExecute(QStringLiteral("INSERT INTO MEMO (ymd) VALUES (?)"), gadoCn, {QStringLiteral("2026/12/14")}),
                 -1);
        db::Connection other;
        other.open(tdb.source());
        other.begin();
        other.execute(QStringLiteral("UPDATE MEMO SET ymd = ymd"));
        const int before = countRows(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI"));
        QCOMPARE(GfncExecute(QStringLiteral("UPDATE MEMO SET ymd = ? WHERE ymd = ?"), gadoCn,
                             {QStringLiteral("2026/12/15"), QStringLiteral("2026/12/14")}),
                 kBusy);
        other.rollback();
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM ERR_LOG_GUI")), before);
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM MEMO WHERE ymd = ?"), {QStringLiteral("2026/12/14")}), 1);
    }

    // Without a database the programs say so once and end by themselves, with a
    // failure status and no crash: Korvo at once; Prepdesk stays ready to build
    // until it is closed; "prepdesk --build" reports why it could not build.
    void startWithoutDatabase_data()
    {
        QTest::addColumn<QString>("ini");
        QTest::addColumn<bool>("buildFails");
        if (testsupport::engine() == db::Engine::SQLite) {
            QTest::newRow("file missing") << "[KORVO]\nDriver=SQLite\nDatabase=%DIR%/none/Korvo.db\n" << false;
            QTest::newRow("not a database") << "[KORVO]\nDriver=SQLite\nDatabase=%DIR%/datasources.ini\n" << true;
            QTest::newRow("a folder") << "[KORVO]\nDriver=SQLite\nDatabase=%DIR%\n" << true;
            QTest::newRow("under a file") << "[KORVO]\nDriver=SQLite\nDatabase=%DIR%/datasources.ini/Korvo.db\n"
                                          << true;
        } else {
            QTest::newRow("no server") << "[KORVO]\nDriver=PostgreSQL\nDatabase=korvo\nHost=%DIR%\nPort=5432\n"
                                       << true;
        }
    }
    void startWithoutDatabase()
    {
        QFETCH(QString, ini);
        QFETCH(bool, buildFails);
        QTemporaryDir dir;
        const QString file = writeIni(dir.path(), ini);
        const QString cannotConnect = QStringLiteral("データベース DSN=KORVO; が接続できません。");
        {
            Program korvo(QStringLiteral(KORVO_BIN), {}, file, dir.path());
            QVERIFY(korvo.finish());
            QCOMPARE(korvo.process().exitStatus(), QProcess::NormalExit);
            QVERIFY(korvo.process().exitCode() != 0);
            QCOMPARE(korvo.errors().count(cannotConnect), 1);
        }
        {
            Program prepdesk(QStringLiteral(PREPDESK_BIN), {}, file, dir.path());
            QVERIFY2(prepdesk.waitForText(QStringLiteral("データベースに接続できません。")), qPrintable(prepdesk.errors()));
            ::kill(pid_t(prepdesk.process().processId()), SIGTERM);
            QVERIFY(prepdesk.finish());
            QCOMPARE(prepdesk.process().exitStatus(), QProcess::NormalExit);
            QCOMPARE(prepdesk.errors().count(QStringLiteral("データベースに接続できません。")), 1);
        }
        if (buildFails) {
            Program build(QStringLiteral(PREPDESK_BIN), {QStringLiteral("--build")}, file, dir.path());
            QVERIFY(build.finish());
            QCOMPARE(build.process().exitStatus(), QProcess::NormalExit);
            QCOMPARE(build.process().exitCode(), 1);
            QVERIFY(!build.errors().trimmed().isEmpty());
        }
    }

    // Prepdesk keeps its connection open to the end when the database has no
    // settings row; ended from outside (the session ending, its terminal
    // closed, Ctrl+C) it ends cleanly all the same, as its exit button ends it.
    void prepdeskEndsWithItsConnectionOpen_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGHUP") << int(SIGHUP);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void prepdeskEndsWithItsConnectionOpen()
    {
        QFETCH(int, signal);
        KORVO_FRESH_DB(tdb);
        {
            db::Connection cn;
            cn.open(tdb.source());
            cn.execute(QStringLiteral("DELETE FROM SYS_OPE"));
        }
        QTemporaryDir home;
        Program prepdesk(QStringLiteral(PREPDESK_BIN), {}, tdb.iniFile(), home.path());
        QVERIFY2(prepdesk.waitForText(QStringLiteral("システムエラーが発生しました.")), qPrintable(prepdesk.errors()));
        ::kill(pid_t(prepdesk.process().processId()), signal);
        QVERIFY(prepdesk.finish());
        QCOMPARE(prepdesk.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(prepdesk.process().exitCode(), 0);
    }

    // A PostgreSQL session ended by the server fails the statement that meets
    // the loss as busy (103, nothing logged); the connection is opened again
    // and the retry works. A transaction open at the loss is rolled back: none
    // of its rows are kept, and repeated it commits. The same on the report
    // connection.
    void lostSessionComesBack()
    {
        if (testsupport::engine() != db::Engine::PostgreSQL)
            QSKIP("only a server session can be lost");
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        db::Connection admin;
        admin.open(tdb.source());
        const QString insert = QStringLiteral("INSERT INTO MEMO (ymd) VALUES (?)");
        auto memoRows = [&](const char* day) {
            return admin.scalar(QStringLiteral("SELECT COUNT(*) FROM MEMO WHERE ymd = ?"), {QString::fromLatin1(day)})
                .toInt();
        };

        // A statement on its own.
        endSession(admin, *gadoCn);
        QCOMPARE(GfncExecute(insert, gadoCn, {QStringLiteral("2026/12/14")}), kBusy);
        QCOMPARE(GfncExecute(insert, gadoCn, {QStringLiteral("2026/12/14")}), -1);
        QCOMPARE(memoRows("2026/12/14"), 1);

        // A transaction open at the loss: its rows are gone, its statements
        // fail as busy until it is rolled back, and then it can be repeated.
        QCOMPARE(GfncBiginTran(gadoCn), -1);
        QCOMPARE(GfncIsoLation2(gadoCn), -1);
        QCOMPARE(GfncExecute(insert, gadoCn, {QStringLiteral("2026/12/15")}), -1);
        endSession(admin, *gadoCn);
        QCOMPARE(GfncExecute(insert, gadoCn, {QStringLiteral("2026/12/16")}), kBusy);
        QCOMPARE(GfncExecute(insert, gadoCn, {QStringLiteral("2026/12/16")}), kBusy);
        QCOMPARE(GfncRollBackTran(gadoCn), -1);
        QCOMPARE(memoRows("2026/12/15") + memoRows("2026/12/16"), 0);
        QCOMPARE(GfncBiginTran(gadoCn), -1);
        QCOMPARE(GfncExecute(insert, gadoCn, {QStringLiteral("2026/12/15")}), -1);
        QCOMPARE(GfncCommitTran(gadoCn, QString()), -1);
        QCOMPARE(memoRows("2026/12/15"), 1);
        // The session kept its isolation level.
        QCOMPARE(gadoCn->scalar(QStringLiteral("SHOW default_transaction_isolation")).toString(),
                 QStringLiteral("repeatable read"));
        QCOMPARE(GfncIsoLation0(gadoCn), -1);

        // A commit that meets the loss keeps nothing and is not a success.
        QCOMPARE(GfncBiginTran(gadoCn), -1);
        QCOMPARE(GfncExecute(insert, gadoCn, {QStringLiteral("2026/12/17")}), -1);
        endSession(admin, *gadoCn);
        QVERIFY(GfncCommitTran(gadoCn, QString()) != -1);
        QVERIFY(!gadoCn->inTransaction());
        QCOMPARE(memoRows("2026/12/17"), 0);
        QCOMPARE(GfncExecute(insert, gadoCn, {QStringLiteral("2026/12/17")}), -1);

        // The report connection.
        QCOMPARE(GfncSetMDSCn(), -1);
        endSession(admin, *gadoMDSCn);
        RecordsetPtr rs;
        const QString read = QStringLiteral("SELECT ymd FROM MEMO ORDER BY ymd");
        QCOMPARE(GfncOpenRecordset(rs, read, 3, 1, gadoMDSCn), kBusy);
        QCOMPARE(GfncOpenRecordset(rs, read, 3, 1, gadoMDSCn), -1);
        QCOMPARE(rs->recordCount(), 3);
        QCOMPARE(GfncNonMDSCn(), -1);

        // Busy is the caller's to say: nothing was logged by the statements.
        QCOMPARE(logRows(QStringLiteral("GfncExecute"), QStringLiteral("212")), 0);
        QCOMPARE(logRows(QStringLiteral("GfncOpenRecordset"), QStringLiteral("213")), 0);
    }

    // A link that dies without closing is noticed by both ends within a
    // bounded time: keep-alives and a user time-out on the desk's side (as
    // libpq takes them) and on the server's, for every session, the one
    // opened again after a loss too.
    void deadLinkNoticedByBothEnds()
    {
        if (testsupport::engine() != db::Engine::PostgreSQL)
            QSKIP("only a server session has a link");
        KORVO_FRESH_DB(tdb);
        testsupport::PgProxy proxy(tdb.serverSocket());
        db::Connection cn, admin;
        QVERIFY(openThrough(tdb, proxy, cn, admin));
        for (int session = 0; session < 2; ++session) {
            QStringList desk;
            for (const char* key : {"keepalives", "keepalives_idle", "keepalives_interval", "keepalives_count",
                                    "tcp_user_timeout"})
                desk << QString::fromLatin1(key) + QLatin1Char('=')
                            + db::pg::optionInEffect(cn.database(), QString::fromLatin1(key));
            QCOMPARE(desk, QStringList({QStringLiteral("keepalives=1"), QStringLiteral("keepalives_idle=5"),
                                        QStringLiteral("keepalives_interval=2"), QStringLiteral("keepalives_count=3"),
                                        QStringLiteral("tcp_user_timeout=10000")}));
            QSqlQuery q = cn.query(QStringLiteral("SELECT name, source FROM pg_settings WHERE name IN "
                                                  "('tcp_keepalives_idle', 'tcp_keepalives_interval', "
                                                  "'tcp_keepalives_count', 'tcp_user_timeout') ORDER BY name"));
            QCOMPARE(testsupport::rowsAsText(q),
                     QStringList({QStringLiteral("tcp_keepalives_count|session"),
                                  QStringLiteral("tcp_keepalives_idle|session"),
                                  QStringLiteral("tcp_keepalives_interval|session"),
                                  QStringLiteral("tcp_user_timeout|session")}));
            q.finish();
            if (session == 0) {
                endSession(admin, cn);
                // The statement that meets the loss fails; the session is
                // opened again with it.
                QVERIFY_THROWS_EXCEPTION(db::Error, cn.scalar(QStringLiteral("SELECT 1")));
            }
        }
    }

    // A commit whose answer never came is read back: kept by the server, it
    // is a commit; never reached it, the transaction is rolled back (the old
    // session, still open on the server, ended); the server out of reach,
    // the commit says it cannot tell. What the database holds is what was
    // told, and the connection serves again. Rows written through the
    // engine's own interface alone are read back as any others.
    void lostCommitAnswerIsReadBack_data()
    {
        QTest::addColumn<bool>("reached");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<bool>("bulk");
        QTest::addColumn<QString>("told");
        QTest::addColumn<int>("rows");
        QTest::newRow("commit reached the server") << true << true << false << QStringLiteral("committed") << 1;
        QTest::newRow("commit lost on its way") << false << true << false << QStringLiteral("rolled back") << 0;
        QTest::newRow("server out of reach after") << true << false << false << QStringLiteral("unknown") << 1;
        QTest::newRow("bulk rows, commit reached the server") << true << true << true << QStringLiteral("committed") << 1;
        QTest::newRow("bulk rows, server out of reach after") << true << false << true << QStringLiteral("unknown") << 1;
    }
    void lostCommitAnswerIsReadBack()
    {
        QFETCH(bool, reached);
        QFETCH(bool, reachable);
        QFETCH(bool, bulk);
        QFETCH(QString, told);
        QFETCH(int, rows);
        if (testsupport::engine() != db::Engine::PostgreSQL)
            QSKIP("an embedded commit has no answer to lose");
        KORVO_FRESH_DB(tdb);
        testsupport::PgProxy proxy(tdb.serverSocket());
        db::Connection cn, admin;
        QVERIFY(openThrough(tdb, proxy, cn, admin));
        cn.begin();
        if (bulk) {
            db::BulkWriter w(cn, QStringLiteral("MEMO"), {QStringLiteral("ymd")});
            w.add(QStringLiteral("2026/12/20")).endRow();
            w.flush();
        } else {
            cn.execute(QStringLiteral("INSERT INTO MEMO (ymd) VALUES ('2026/12/20')"));
        }
        proxy.dropAtCommit(1, reached);
        proxy.refuse(!reachable);
        QString outcome;
        try {
            outcome = cn.commit() == db::Commit::Kept ? QStringLiteral("committed") : QStringLiteral("unknown");
        } catch (const db::Error& e) {
            outcome = e.busy() ? QStringLiteral("rolled back") : e.text();
        }
        QCOMPARE(outcome, told);
        QVERIFY(!cn.inTransaction());
        QCOMPARE(proxy.commits(), 1);
        proxy.refuse(false);
        // Nothing is left waiting on the server's side.
        QTRY_COMPARE_WITH_TIMEOUT(
            admin.scalar(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() "
                                        "AND state LIKE 'idle in transaction%'"))
                .toInt(),
            0, 10000);
        QCOMPARE(admin.scalar(QStringLiteral("SELECT COUNT(*) FROM MEMO WHERE ymd = '2026/12/20'")).toInt(), rows);
        QVERIFY(cn.reconnect());
        QCOMPARE(cn.execute(QStringLiteral("INSERT INTO MEMO (ymd) VALUES ('2026/12/21')")), 1);
    }

    // A database that takes no writes is said once, in the catalogue's words;
    // the driver's own text is never shown.
    void readOnlyOrFullDatabaseSaysSoOnce_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("message");
        QTest::addColumn<QString>("words");
        if (testsupport::engine() == db::Engine::SQLite) {
            QTest::newRow("read-only") << "PRAGMA query_only = 1" << 4121 << "読み取り専用";
            // The file may not grow past the pages it has.
            QTest::newRow("full") << "PRAGMA max_page_count = 1" << 4122 << "空きがない";
        } else {
            QTest::newRow("read-only") << "SET default_transaction_read_only = on" << 4121 << "読み取り専用";
        }
    }
    void readOnlyOrFullDatabaseSaysSoOnce()
    {
        QFETCH(QString, setup);
        QFETCH(int, message);
        QFETCH(QString, words);
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        QString catalogue = gadoCn->scalar(QStringLiteral("SELECT msgstr FROM ERR_MSG WHERE msgid = ?"), {message})
                                .toString();
        catalogue.replace(QStringLiteral("\\n"), QStringLiteral("\r"));
        QVERIFY(catalogue.contains(words));
        gadoCn->execute(setup);
        msgbox::Script boxes;
        const QString bigMemo(8000, QLatin1Char('x'));
        QCOMPARE(GfncExecute(QStringLiteral("INSERT INTO MEMO (ymd, memo) VALUES (?, ?)"), gadoCn,
                             {QStringLiteral("2026/12/14"), bigMemo}),
                 0);
        QCOMPARE(boxes.shown().size(), 1);
        QCOMPARE(boxes.shown().first().text, catalogue);
    }

    void recordsetSnapshotAndWrites()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        for (const char* d : {"2026/12/01", "2026/12/02", "2026/12/03"})
            QCOMPARE(GfncExecute(QStringLiteral("INSERT INTO MEMO (ymd) VALUES (?)"), gadoCn, {QString::fromLatin1(d)}),
                     -1);
        RecordsetPtr rs;
        QCOMPARE(GfncOpenRecordset(rs, QStringLiteral("SELECT * FROM MEMO ORDER BY ymd"), 1, 2, gadoCn), -1);
        QCOMPARE(rs->recordCount(), 3);
        QVERIFY(!rs->bof() && !rs->eof());
        QCOMPARE(rs->text(QStringLiteral("YMD")), QStringLiteral("2026/12/01"));
        rs->moveLast();
        QCOMPARE(rs->text(QStringLiteral("ymd")), QStringLiteral("2026/12/03"));
        rs->moveNext();
        QVERIFY(rs->eof());
        QVERIFY_THROWS_EXCEPTION(db::Error, rs->moveNext());
        rs->moveFirst();
        rs->movePrevious();
        QVERIFY(rs->bof());

        // Change, add and delete through the recordset, by the table's key.
        rs->moveFirst();
        rs->setValue(QStringLiteral("ymd"), QStringLiteral("2026/11/30"));
        rs->update();
        rs->moveNext();
        rs->deleteCurrent();
        rs->moveNext();  // the deleted row stays current until the move
        QCOMPARE(rs->text(QStringLiteral("ymd")), QStringLiteral("2026/12/03"));
        rs->addNew();
        rs->setValue(QStringLiteral("ymd"), QStringLiteral("2026/12/24"));
        rs->update();
        QCOMPARE(rs->recordCount(), 3);
        QStringList days;
        RecordsetPtr check;
        QCOMPARE(GfncOpenRecordset(check, QStringLiteral("SELECT ymd FROM MEMO ORDER BY ymd"), 3, 1, gadoCn), -1);
        for (; !check->eof(); check->moveNext())
            days << check->text(QStringLiteral("ymd"));
        QCOMPARE(days, QStringList({"2026/11/30", "2026/12/03", "2026/12/24"}));

        // Null stays apart from the empty text; a read-only recordset refuses writes.
        QCOMPARE(GfncExecute(QStringLiteral("INSERT INTO ERR_LOG_GUI (hdate, fname, errstr) VALUES (?, ?, ?)"), gadoCn,
                             {QStringLiteral("2026/12/14 10:00:00"), QString(""), QVariant()}),
                 -1);
        QCOMPARE(GfncOpenRecordset(check, QStringLiteral("SELECT fname, errstr FROM ERR_LOG_GUI"), 3, 1, gadoCn), -1);
        QVERIFY(!check->isNull(QStringLiteral("fname")));
        QVERIFY(check->isNull(QStringLiteral("errstr")));
        QVERIFY_THROWS_EXCEPTION(db::Error, check->setValue(QStringLiteral("fname"), QStringLiteral("x")));

        // An empty result is at BOF and EOF at once.
        QCOMPARE(GfncOpenRecordset(check, QStringLiteral("SELECT * FROM MEMO WHERE ymd = ?"), 3, 1, gadoCn,
                                   {QStringLiteral("1999/01/01")}),
                 -1);
        QVERIFY(check->bof() && check->eof());
        QCOMPARE(check->recordCount(), 0);
    }

    void statementsWhileWalkingAnotherQuery()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        db::Connection& cn = *gadoCn;
        QSqlQuery insert = cn.prepare(QStringLiteral("INSERT INTO MEMO (ymd) VALUES (?)"));
        for (int d = 1; d <= 5; ++d)
            cn.run(insert, {QStringLiteral("2026/12/%1").arg(d, 2, 10, QLatin1Char('0'))});
        QSqlQuery walk = cn.query(QStringLiteral("SELECT ymd FROM WEEK, MEMO WHERE day = 1 ORDER BY ymd"));
        int rows = 0;
        while (walk.next()) {
            ++rows;
            QCOMPARE(cn.scalar(QStringLiteral("SELECT COUNT(*) FROM WEEK")).toInt(), 7);
        }
        QCOMPARE(rows, 5);
    }

    // Statements with bound values read the same values, of the same types, as
    // a statement prepared through the driver, Null included; a null text binds
    // Null and an empty one does not.
    void boundValuesReadAsPrepared()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        db::Connection& cn = *gadoCn;
        const QString insert = QStringLiteral("INSERT INTO MEMO (ymd, memo, fcolor, fsize, fname) VALUES (?, ?, ?, ?, ?)");
        QCOMPARE(cn.execute(insert, {QStringLiteral("2026/12/14"), QStringLiteral("予約の「?」メモ"), 255, 10.5,
                                     QString()}),
                 1);
        QCOMPARE(cn.execute(insert, {QStringLiteral("2026/12/15"), QString(), QVariant(), 9.25, QStringLiteral("")}), 1);
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM MEMO WHERE fname IS NULL")), 1);
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM MEMO WHERE memo IS NULL AND fcolor IS NULL")), 1);

        const QString sql = QStringLiteral("SELECT ymd, memo, fcolor, fsize, fname, '?' AS mark, "
                                           "(SELECT COUNT(*) FROM MEMO WHERE ymd >= ?) AS n FROM MEMO "
                                           "WHERE ymd >= ? /* ? */ ORDER BY ymd");
        const QVariantList params{QStringLiteral("2026/01/01"), QStringLiteral("2026/01/01")};
        QSqlQuery bound = cn.query(sql, params);
        QSqlQuery prepared = cn.prepare(sql);
        cn.run(prepared, params);
        QCOMPARE(bound.record().count(), 7);
        for (int i = 0; i < 7; ++i)
            QCOMPARE(bound.record().fieldName(i).toLower(), prepared.record().fieldName(i).toLower());
        int rows = 0;
        while (prepared.next()) {
            QVERIFY(bound.next());
            ++rows;
            for (int i = 0; i < 7; ++i) {
                const QVariant a = bound.value(i), b = prepared.value(i);
                QVERIFY2(a.isNull() == b.isNull() && bound.isNull(i) == prepared.isNull(i),
                         qPrintable(QStringLiteral("column %1 row %2").arg(i).arg(rows)));
                QCOMPARE(a.typeId(), b.typeId());
                QCOMPARE(a, b);
            }
        }
        QVERIFY(!bound.next());
        QCOMPARE(rows, 2);
        QCOMPARE(cn.scalar(QStringLiteral("SELECT memo FROM MEMO WHERE ymd = ?"), {QStringLiteral("2026/12/14")}),
                 QVariant(QStringLiteral("予約の「?」メモ")));

        // A failing statement with bound values is classified like any other.
        try {
            cn.query(QStringLiteral("SELECT * FROM NO_SUCH_TABLE WHERE x = ?"), {1});
            QFAIL("no error");
        } catch (const db::Error& e) {
            QVERIFY(!e.busy());
            if (testsupport::engine() == db::Engine::PostgreSQL)
                QCOMPARE(e.nativeCode(), QStringLiteral("42P01"));
        }
    }

    // A list of texts bound as one value reads back as the same texts, each
    // whole, whatever it holds: quotes, backslashes, control characters,
    // blanks, kanji, nothing at all; and serves as the list of an IN.
    void textListReadsBackEveryText()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        db::Connection& cn = *gadoCn;
        const QStringList texts{QStringLiteral("00000001"), QStringLiteral("a\"b"), QStringLiteral("c\\d"),
                                QStringLiteral("tab\there"), QStringLiteral("line\r\n"), QStringLiteral(" 12 "),
                                QStringLiteral("　東雲"), QStringLiteral(""), QStringLiteral("\x01\x1f/")};
        QStringList read;
        QSqlQuery q = cn.query(QStringLiteral("SELECT value FROM (") + cn.textListSql() + QStringLiteral(") l"),
                               {db::textList(texts)});
        while (q.next())
            read << q.value(0).toString();
        QCOMPARE(read, texts);

        const QString insert = QStringLiteral("INSERT INTO MEMO (ymd, memo) VALUES (?, ?)");
        cn.execute(insert, {QStringLiteral("2026/12/14"), QStringLiteral("a\"b")});
        cn.execute(insert, {QStringLiteral("2026/12/15"), QStringLiteral("a")});
        cn.execute(insert, {QStringLiteral("2026/12/16"), QStringLiteral("　東雲")});
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM MEMO WHERE memo IN (") + cn.textListSql()
                               + QStringLiteral(")"),
                           {db::textList(texts)}),
                 2);
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM MEMO WHERE memo IN (") + cn.textListSql()
                               + QStringLiteral(")"),
                           {db::textList({})}),
                 0);
    }

    // Several statements run together give their rows in order; a failing one
    // fails the lot with its own error, and the connection goes on, also after
    // its session was lost.
    void statementsRunTogether()
    {
        KORVO_FRESH_DB(tdb);
        QCOMPARE(GfncDbConnect(QStringLiteral("DSN=KORVO;")), -1);
        db::Connection& cn = *gadoCn;
        for (const char* day : {"2026/12/14", "2026/12/15", "2026/12/16"})
            cn.execute(QStringLiteral("INSERT INTO MEMO (ymd, fcolor) VALUES (?, ?)"), {QString::fromLatin1(day), 7});
        // Twice: the second time the session has the statements already.
        std::vector<QSqlQuery> list;
        for (const char* from : {"2026/12/15", "2026/12/16"}) {
            list = cn.queries(
                {{QStringLiteral("SELECT ymd FROM MEMO WHERE ymd >= ? ORDER BY ymd"), {QString::fromLatin1(from)}},
                 {QStringLiteral("SELECT COUNT(*) FROM WEEK"), {}},
                 {QStringLiteral("SELECT SUM(fcolor) FROM MEMO WHERE ymd <> ?"), {QStringLiteral("x")}}});
            QCOMPARE(int(list.size()), 3);
            QStringList days;
            while (list[0].next())
                days << list[0].value(0).toString();
            QCOMPARE(days.first(), QString::fromLatin1(from));
            QCOMPARE(days.last(), QStringLiteral("2026/12/16"));
            QVERIFY(list[1].next());
            QCOMPARE(list[1].value(0).toInt(), 7);
            QVERIFY(list[2].next());
            QCOMPARE(list[2].value(0).toInt(), 21);
        }

        try {
            cn.queries({{QStringLiteral("SELECT COUNT(*) FROM WEEK"), {}},
                        {QStringLiteral("SELECT * FROM NO_SUCH_TABLE WHERE x = ?"), {1}},
                        {QStringLiteral("SELECT COUNT(*) FROM MEMO"), {}}});
            QFAIL("no error");
        } catch (const db::Error& e) {
            QVERIFY(!e.busy());
            if (testsupport::engine() == db::Engine::PostgreSQL)
                QCOMPARE(e.nativeCode(), QStringLiteral("42P01"));
        }
        QCOMPARE(countRows(QStringLiteral("SELECT COUNT(*) FROM MEMO WHERE ymd >= ?"), {QStringLiteral("2026/12/15")}), 2);

        if (testsupport::engine() == db::Engine::PostgreSQL) {
            db::Connection admin;
            admin.open(tdb.source());
            endSession(admin, cn);
            try {
                cn.queries({{QStringLiteral("SELECT COUNT(*) FROM WEEK"), {}}, {QStringLiteral("SELECT 1"), {}}});
                QFAIL("no error");
            } catch (const db::Error& e) {
                QVERIFY(e.busy());
            }
            for (int round = 0; round < 2; ++round) {
                list = cn.queries({{QStringLiteral("SELECT COUNT(*) FROM WEEK"), {}},
                                   {QStringLiteral("SELECT COUNT(*) FROM MEMO WHERE ymd >= ?"),
                                    {QStringLiteral("2026/12/15")}}});
                QVERIFY(list[1].next());
                QCOMPARE(list[1].value(0).toInt(), 2);
            }
        }
    }

    void placeholderNumbering_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("numbered");
        QTest::addColumn<int>("count");
        QTest::newRow("plain") << "a = ? AND b = ?" << "a = $1 AND b = $2" << 2;
        QTest::newRow("escape") << "x LIKE ? ESCAPE '\\'" << "x LIKE $1 ESCAPE '\\'" << 1;
        QTest::newRow("quoted text") << "'it''s ?' || ?" << "'it''s ?' || $1" << 1;
        QTest::newRow("quoted name, line comment") << "\"a?\" = ? -- ?\n AND ?" << "\"a?\" = $1 -- ?\n AND $2" << 2;
        QTest::newRow("block comment") << "/* ? */ ?" << "/* ? */ $1" << 1;
        QTest::newRow("text to the end") << "? '?" << "$1 '?" << 1;
    }

    void placeholderNumbering()
    {
        QFETCH(QString, sql);
        QFETCH(QString, numbered);
        QFETCH(int, count);
        int n = -1;
        QCOMPARE(QString::fromUtf8(db::pg::numberPlaceholders(sql, n)), numbered);
        QCOMPARE(n, count);
    }

    void scriptSplitting()
    {
        const QStringList s = db::splitScript(QStringLiteral(
            "-- comment\nCREATE TABLE A (x INTEGER);\n\nINSERT INTO A VALUES ('a;b');\nINSERT INTO A\n  VALUES (2);\r\n"));
        QCOMPARE(s, QStringList({"CREATE TABLE A (x INTEGER)", "INSERT INTO A VALUES ('a;b')",
                                 "INSERT INTO A\n  VALUES (2)"}));
    }
    // Two desks load the same rows; desk B saves first, then desk A saves what it
    // changed through RowWriter. Each case: what B did, what A wants, and the
    // stored row afterwards (or the collision A is told of, nothing written).
    void rowWriterKeepsAnotherDesksSave_data()
    {
        QTest::addColumn<QString>("other");     // desk B's statement, already committed
        QTest::addColumn<QVariantMap>("wanted"); // desk A's values for row 1 (empty map: A deletes it)
        QTest::addColumn<int>("collision");     // -1 none, else Collision::Kind
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("stored");    // row 1 afterwards as "a|b|c", or "gone"

        using K = db::Collision::Kind;
        const QVariantMap aOnly{{"a", "A"}, {"b", 2}, {"c", QVariant()}};
        QTest::newRow("other field kept") << "UPDATE RW SET b = 7 WHERE k = 1" << aOnly << -1 << "" << "A|7|";
        QTest::newRow("same field, other value") << "UPDATE RW SET a = 'B' WHERE k = 1" << aOnly << int(K::Field)
                                                 << "a" << "B|2|";
        QTest::newRow("same field, same value") << "UPDATE RW SET a = 'A' WHERE k = 1" << aOnly << -1 << "" << "A|2|";
        QTest::newRow("deleted meanwhile") << "DELETE FROM RW WHERE k = 1" << aOnly << int(K::Deleted) << "a"
                                           << "gone";
        QTest::newRow("null is not empty") << "UPDATE RW SET c = '' WHERE k = 1"
                                           << QVariantMap{{"a", "x"}, {"b", 2}, {"c", "y"}} << int(K::Field) << "c"
                                           << "x|2|";
        QTest::newRow("delete of a changed row") << "UPDATE RW SET b = 9 WHERE k = 1" << QVariantMap() << int(K::ChangedDeleted)
                                                 << "b" << "x|9|";
        QTest::newRow("delete of an unchanged row") << "UPDATE RW SET b = 2 WHERE k = 1" << QVariantMap() << -1 << ""
                                                    << "gone";
    }
    void rowWriterKeepsAnotherDesksSave()
    {
        QFETCH(QString, other);
        QFETCH(QVariantMap, wanted);
        QFETCH(int, collision);
        QFETCH(QString, column);
        QFETCH(QString, stored);
        KORVO_FRESH_DB(tdb);
        db::Connection deskA, deskB;
        deskA.open(tdb.source());
        deskB.open(tdb.source());
        deskA.execute(QStringLiteral("CREATE TABLE RW (k INTEGER PRIMARY KEY, a VARCHAR(10), b INTEGER, c VARCHAR(10))"));
        deskA.execute(QStringLiteral("INSERT INTO RW (k, a, b, c) VALUES (1, 'x', 2, NULL), (2, 'y', 3, NULL)"));

        const db::Row loaded{{"a", "x"}, {"b", 2}, {"c", QVariant()}};
        deskB.execute(other);

        // A also adds row 3; on a collision that is not written either.
        std::vector<db::RowChange> changes;
        changes.push_back({{1}, loaded, wanted.isEmpty() ? std::nullopt : std::optional<db::Row>(wanted)});
        changes.push_back({{3}, std::nullopt, db::Row{{"a", "new"}, {"b", 5}}});
        std::vector<db::Collision> got;
        {
            db::Transaction tr(deskA);
            db::RowWriter writer(deskA, QStringLiteral("RW"), {QStringLiteral("k")});
            got = writer.apply(changes);
            if (got.empty())
                testsupport::commit(tr);
        }
        if (collision < 0) {
            QVERIFY(got.empty());
        } else {
            QCOMPARE(int(got.size()), 1);
            QCOMPARE(int(got.front().kind), collision);
            QCOMPARE(got.front().column, column);
            QCOMPARE(got.front().key, QVariantList{1});
        }
        QSqlQuery q = deskB.query(QStringLiteral("SELECT a, b, c FROM RW WHERE k = 1"));
        QCOMPARE(q.next() ? q.value(0).toString() + "|" + q.value(1).toString() + "|" + q.value(2).toString()
                          : QStringLiteral("gone"),
                 stored);
        QCOMPARE(deskB.scalar(QStringLiteral("SELECT COUNT(*) FROM RW WHERE k = 3")).toInt(), collision < 0 ? 1 : 0);
        QCOMPARE(deskB.scalar(QStringLiteral("SELECT a FROM RW WHERE k = 2")).toString(), QStringLiteral("y"));
    }

    // A row the desk adds under a key another desk filled meanwhile: the same
    // values are no collision, other values are; rows left alike give no change.
    void rowWriterAddedMeanwhile()
    {
        KORVO_FRESH_DB(tdb);
        db::Connection deskA, deskB;
        deskA.open(tdb.source());
        deskB.open(tdb.source());
        deskA.execute(QStringLiteral("CREATE TABLE RW (k INTEGER PRIMARY KEY, a VARCHAR(10), b INTEGER)"));
        deskB.execute(QStringLiteral("INSERT INTO RW (k, a, b) VALUES (1, 'x', 2), (2, 'y', 3)"));

        const std::vector<db::RowChange> changes = db::changesBetween(
            {{{5}, db::Row{{"a", "z"}, {"b", 1}}}},
            {{{5}, db::Row{{"a", "z"}, {"b", 1}}}, {{1}, db::Row{{"a", "x"}, {"b", 2}}},
             {{2}, db::Row{{"a", "q"}, {"b", 3}}}});
        QCOMPARE(int(changes.size()), 2);  // row 5 is alike in both sets

        db::Transaction tr(deskA);
        db::RowWriter writer(deskA, QStringLiteral("RW"), {QStringLiteral("k")});
        const std::vector<db::Collision> got = writer.check(changes);
        QCOMPARE(int(got.size()), 1);
        QCOMPARE(got.front().kind, db::Collision::Kind::Added);
        QCOMPARE(got.front().key, QVariantList{2});
        QCOMPARE(got.front().column, QStringLiteral("a"));
        QVERIFY(db::sameValue(got.front().stored, QStringLiteral("y")));
    }

    void sameValueRules_data()
    {
        QTest::addColumn<QVariant>("a");
        QTest::addColumn<QVariant>("b");
        QTest::addColumn<bool>("same");
        QTest::newRow("null, empty") << QVariant() << QVariant(QString()) << false;
        QTest::newRow("null, null text") << QVariant() << QVariant(QMetaType(QMetaType::QString)) << true;
        QTest::newRow("number, text of it") << QVariant(1) << QVariant(QStringLiteral("1.0")) << true;
        QTest::newRow("texts of numbers") << QVariant(QStringLiteral("0900")) << QVariant(QStringLiteral("900"))
                                          << false;
        QTest::newRow("numbers") << QVariant(2) << QVariant(3.0) << false;
    }
    void sameValueRules()
    {
        QFETCH(QVariant, a);
        QFETCH(QVariant, b);
        QFETCH(bool, same);
        QCOMPARE(db::sameValue(a, b), same);
        QCOMPARE(db::sameValue(b, a), same);
    }
};

KORVO_TEST_MAIN(TestDb)
#include "tst_db.moc"
