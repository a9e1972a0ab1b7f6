#pragma once
// Fresh databases for tests, on the engine that KORVO_TEST_ENGINE names
// ("sqlite", the default, or "postgres" on the server at KORVO_TEST_PGHOST).

#include "platform/db/datasource.h"
#include "tests/support/shares.h"

#include <QMap>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace db {
class Connection;
class Transaction;
}

namespace testsupport {

// The message catalogue as msgid -> "msgstr|Buttons": the rows a set-up script
// inserts (today's script by default), and the rows a database holds.
QMap<qlonglong, QString> scriptCatalogue(const QString& scriptFile = QStringLiteral(KORVO_SQL_FILE));
QMap<qlonglong, QString> databaseCatalogue(db::Connection& cn);

// Commits a transaction of the test's own (a fixture, another desk's
// connection): a commit not known to be kept is thrown as db::Error, which
// fails the test.
void commit(db::Connection& cn);
void commit(db::Transaction& tx);

// Opens cn on the data source "KORVO" with a busy wait of two minutes, as a
// test's child process (a desk, a backup, a restore) does. False when the
// data source cannot be resolved. Throws db::Error.
bool openChildConnection(db::Connection& cn);

// The rows q has still to give, in its order: each its columns as texts
// joined by '|', a NULL written as null.
QStringList rowsAsText(QSqlQuery& q, const QString& null = QStringLiteral("NULL"));

// Every row of each table the database holds (by its name in upper case), as
// texts in a stable order.
QMap<QString, QStringList> tableRows(db::Connection& cn);

db::Engine engine();
QString engineName();
// Whether the engine of this run can be reached (PostgreSQL needs KORVO_TEST_PGHOST).
bool engineAvailable();

// A database built from the set-up script, reachable as the data source
// "KORVO": a datasources.ini for it is written and KORVO_DATASOURCES points at
// it while the object lives. Each object is a new database.
class TestDatabase {
public:
    TestDatabase();
    // A database built from the given set-up script instead (a script of an
    // earlier version, say), not copied from the shared template.
    explicit TestDatabase(const QString& scriptFile);
    ~TestDatabase();
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    bool ok() const { return m_error.isEmpty(); }
    const QString& error() const { return m_error; }
    const db::DataSource& source() const { return m_source; }
    QString iniFile() const;
    // PostgreSQL: the data source "KORVO" reaches the server over TCP at
    // 127.0.0.1:port (a testsupport::PgProxy), 0 directly again; source()
    // stays direct. The server's socket file, for the proxy.
    void routeThrough(int port);
    QString serverSocket() const;

private:
    void writeIni();
    int m_routePort = 0;

    QTemporaryDir m_dir;
    db::DataSource m_source;
    QString m_error;
};

} // namespace testsupport

// main() of a test executable: a PostgreSQL run without a server exits with 77,
// which CTest reports as skipped; the tests run as testsupport::runTests runs
// them (a CTest entry's share of them).
#define KORVO_TEST_MAIN(TestClass)                                                                                     \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        if (!testsupport::engineAvailable())                                                                           \
            return 77;                                                                                                 \
        QApplication app(argc, argv);                                                                                  \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        TestClass tc;                                                                                                  \
        return testsupport::runTests(tc, argc, argv);                                                                  \
    }

// Declares a fresh database named var for the current test function, or fails it.
#define KORVO_FRESH_DB(var)                                                                                            \
    testsupport::TestDatabase var;                                                                                     \
    QVERIFY2(var.ok(), qPrintable(var.error()))

// main() of a test executable whose two-desk tests start the program again as
// the other desk: with the environment variable deskVariable set, the program
// is that desk and runs deskMain() instead of the tests.
#define KORVO_TEST_MAIN_WITH_DESK(TestClass, deskVariable, deskMain)                                                   \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        if (qEnvironmentVariableIsSet(deskVariable)) {                                                                 \
            QApplication app(argc, argv);                                                                              \
            return deskMain();                                                                                         \
        }                                                                                                              \
        if (!testsupport::engineAvailable())                                                                           \
            return 77;                                                                                                 \
        QApplication app(argc, argv);                                                                                  \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        TestClass tc;                                                                                                  \
        return testsupport::runTests(tc, argc, argv);                                                                  \
    }
