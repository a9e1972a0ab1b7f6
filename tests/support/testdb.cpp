/*
 * Gives each test a database of its own, on SQLite or PostgreSQL, mostly by copying a template
 * built once per process. The first default-constructed TestDatabase triggers the template, which
 * runs the set-up script and the program's upgrade; later ones only copy the result. Each then
 * writes an ini file describing its database and points KORVO_DATASOURCES at it, so the variable
 * names the ini written last. Database errors during construction are kept as text in m_error
 * instead of being thrown. The free functions turn catalogues and tables into comparable text and
 * make an unconfirmed commit an exception.
 */
#include "tests/support/testdb.h"

#include "common/upgrade.h"

#include "platform/db/connection.h"
#include "platform/db/script.h"
#include "platform/db/upgrade.h"

#include <QCoreApplication>
#include <QFile>
#include <QSettings>
#include <QSqlQuery>
#include <QSqlRecord>

namespace testsupport {

// Any value but "postgres", unset included, means SQLite. The variable is read on each call while
// the template is built once, so it must not change during the run.
db::Engine engine()
{
    return qEnvironmentVariable("KORVO_TEST_ENGINE") == QLatin1String("postgres") ? db::Engine::PostgreSQL
                                                                                  : db::Engine::SQLite;
}

QString engineName()
{
    return engine() == db::Engine::PostgreSQL ? QStringLiteral("postgres") : QStringLiteral("sqlite");
}

// Looks only at whether a host is named; no connection is tried.
bool engineAvailable()
{
    return engine() == db::Engine::SQLite || !qEnvironmentVariable("KORVO_TEST_PGHOST").isEmpty();
}

namespace {

// The set-up script run whole; a commit whose answer was lost fails the set-up.
void buildWith(db::Connection& cn, const QString& script)
{
    if (db::runScript(cn, script) != db::Commit::Kept)
        throw db::Error(QStringLiteral("set-up script: commit not confirmed"));
}

QString readScript(const QString& file = QStringLiteral(KORVO_SQL_FILE))
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        throw db::Error(QStringLiteral("cannot read ") + f.fileName());
    return QString::fromUtf8(f.readAll());
}

db::DataSource pgSource(const QString& database)
{
    db::DataSource s;
    s.name = QStringLiteral("KORVO");
    s.engine = db::Engine::PostgreSQL;
    s.database = database;
    s.host = qEnvironmentVariable("KORVO_TEST_PGHOST");
    // Unset gives 0, which writeIni leaves out and serverSocket reads as 5432.
    s.port = qEnvironmentVariable("KORVO_TEST_PGPORT").toInt();
    s.user = qEnvironmentVariable("KORVO_TEST_PGUSER");
    s.busyTimeoutMs = 200;
    return s;
}

// What the program's first start adds to a database the set-up tool built
// (the triggers that key patients and doctors as they are written), as every
// desk in use has had it.
void startedOnce(db::Connection& cn)
{
    QString told;
    // -1 is the success value here; anything else puts the upgrade's own text into the error.
    if (GfncUpgradeDb(cn, &told) != -1)
        throw db::Error(QStringLiteral("the program's upgrade failed: ") + told);
}

// The database every test database is copied from, built once per process.
struct Template {
    QTemporaryDir dir;
    QString sqliteFile;
    // Stays empty on SQLite, which tells the destructor there is no server database to drop.
    QString pgName;
    // Kept instead of thrown: a function-local static whose constructor throws is built again at
    // the next call, so each test would repeat the failing build.
    QString error;
    // Numbers the PostgreSQL copies: template korvo_tpl_4711 yields korvo_tpl_4711_1, then
    // korvo_tpl_4711_2.
    int counter = 0;

    Template()
    {
        try {
            const QString script = readScript();
            if (engine() == db::Engine::SQLite) {
                sqliteFile = dir.filePath(QStringLiteral("template.db"));
                // An empty file is a valid, empty SQLite database, so the open below finds one in
                // place.
                QFile create(sqliteFile);
                create.open(QIODevice::WriteOnly);
                create.close();
                db::DataSource s;
                s.database = sqliteFile;
                db::Connection cn;
                cn.open(s);
                buildWith(cn, script);
                startedOnce(cn);
                // Moves the write-ahead log into the main file. Tests copy template.db alone, so
                // rows still in the log would be missing from the copies.
                cn.execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
                cn.close();
            } else {
                // The process id keeps test programs running at the same time on one server apart.
                pgName = QStringLiteral("korvo_tpl_%1").arg(QCoreApplication::applicationPid());
                {
                    db::Connection admin;
                    admin.open(pgSource(QStringLiteral("postgres")));
                    // A process that died before its destructor ran may have left a database under
                    // a reused id.
                    admin.execute(QStringLiteral("DROP DATABASE IF EXISTS ") + pgName);
                    // PostgreSQL accepts an encoding and locale differing from template1's only
                    // when copying template0. The C locale sorts by bytes, whatever the server's
                    // own setting.
                    admin.execute(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' "
                                                 "LC_COLLATE 'C' LC_CTYPE 'C'")
                                      .arg(pgName));
                }
                db::Connection cn;
                cn.open(pgSource(pgName));
                buildWith(cn, script);
                startedOnce(cn);
                // Must be closed before the first copy: PostgreSQL refuses to copy a template
                // database that has other sessions connected.
                cn.close();
            }
        } catch (const db::Error& e) {
            error = e.text();
        }
    }

    ~Template()
    {
        // The name is set before the database is created, so this also runs after a failed build,
        // hence IF EXISTS. A failing drop is swallowed because an exception leaving a destructor
        // ends the program.
        if (!pgName.isEmpty()) {
            try {
                db::Connection admin;
                admin.open(pgSource(QStringLiteral("postgres")));
                admin.execute(QStringLiteral("DROP DATABASE IF EXISTS ") + pgName);
            } catch (const db::Error&) {
            }
        }
    }
};

// Built at the first call and destroyed at program exit, so a run that never asks for a copy pays
// nothing.
Template& theTemplate()
{
    static Template t;
    return t;
}

} // namespace

// Reads the messages from the script's INSERT statements without running them. The result has the
// shape databaseCatalogue returns, so the two maps compare directly: id 12 with text "Save?" and
// buttons 4 becomes 12 -> "Save?|4". A repeated msgid keeps its last row.
QMap<qlonglong, QString> scriptCatalogue(const QString& scriptFile)
{
    QMap<qlonglong, QString> rows;
    for (const QString& statement : db::splitScript(readScript(scriptFile))) {
        db::ScriptInsert row;
        if (!db::parseInsert(statement, &row) || row.table.compare(QLatin1String("ERR_MSG"), Qt::CaseInsensitive) != 0)
            continue;
        // Keyed by lower-case column name, so neither the order nor the letter case of the
        // script's columns matters.
        QMap<QString, QVariant> byName;
        for (qsizetype i = 0; i < row.columns.size(); ++i)
            byName.insert(row.columns[i].toLower(), row.values[i]);
        rows.insert(byName.value(QStringLiteral("msgid")).toLongLong(),
                    byName.value(QStringLiteral("msgstr")).toString() + QLatin1Char('|') +
                        byName.value(QStringLiteral("buttons")).toString());
    }
    return rows;
}

QMap<qlonglong, QString> databaseCatalogue(db::Connection& cn)
{
    QMap<qlonglong, QString> rows;
    QSqlQuery q = cn.query(QStringLiteral("SELECT msgid, msgstr, Buttons FROM ERR_MSG"));
    while (q.next())
        rows.insert(q.value(0).toLongLong(), q.value(1).toString() + QLatin1Char('|') + q.value(2).toString());
    return rows;
}

// Throws unless the commit is confirmed, so a test cannot go on as if its rows were stored.
void commit(db::Connection& cn)
{
    if (cn.commit() != db::Commit::Kept)
        throw db::Error(QStringLiteral("commit not confirmed"));
}

void commit(db::Transaction& tx)
{
    if (tx.commit({}) != db::Commit::Kept)
        throw db::Error(QStringLiteral("commit not confirmed"));
}

bool openChildConnection(db::Connection& cn)
{
    db::DataSource source;
    QString error;
    if (!db::resolveDataSource(QStringLiteral("DSN=KORVO"), &source, &error))
        return false;
    // Two minutes instead of the 200 ms the test databases are given, so this connection waits out
    // locks on which theirs would soon give up.
    source.busyTimeoutMs = 120000;
    cn.open(source);
    return true;
}

// Reads from the query's current position to its end. With "<null>" as null, a row of 7, NULL and
// x becomes "7|<null>|x", which keeps NULL apart from an empty string.
QStringList rowsAsText(QSqlQuery& q, const QString& null)
{
    QStringList rows;
    while (q.next()) {
        QStringList values;
        for (int i = 0; i < q.record().count(); ++i)
            values << (q.value(i).isNull() ? null : q.value(i).toString());
        rows << values.join(QLatin1Char('|'));
    }
    return rows;
}

QMap<QString, QStringList> tableRows(db::Connection& cn)
{
    QMap<QString, QStringList> out;
    for (const QString& table : cn.database().tables()) {
        // Names the database itself lists.
        QSqlQuery q = cn.query(QStringLiteral("SELECT * FROM ") + table);
        QStringList rows = rowsAsText(q, QStringLiteral("<null>"));
        // Without ORDER BY the row order is not fixed; sorting lets two snapshots be compared.
        rows.sort();
        // PostgreSQL folds unquoted names to lower case, so upper-case keys match across both
        // engines.
        out.insert(table.toUpper(), rows);
    }
    return out;
}

TestDatabase::TestDatabase()
{
    Template& t = theTemplate();
    if (!t.error.isEmpty()) {
        m_error = t.error;
        return;
    }
    try {
        if (engine() == db::Engine::SQLite) {
            m_source.name = QStringLiteral("KORVO");
            m_source.database = m_dir.filePath(QStringLiteral("Korvo.db"));
            m_source.busyTimeoutMs = 200;
            if (!QFile::copy(t.sqliteFile, m_source.database))
                throw db::Error(QStringLiteral("cannot copy the template database"));
            // QFile::copy carries over the template's permissions; the tests need to read and
            // write the copy.
            QFile::setPermissions(m_source.database, QFile::ReadOwner | QFile::WriteOwner);
        } else {
            m_source = pgSource(QStringLiteral("%1_%2").arg(t.pgName).arg(++t.counter));
            db::Connection admin;
            admin.open(pgSource(QStringLiteral("postgres")));
            admin.execute(QStringLiteral("DROP DATABASE IF EXISTS ") + m_source.database);
            // Copies the tables, rows and triggers inside the server, without running the script
            // again.
            admin.execute(QStringLiteral("CREATE DATABASE %1 TEMPLATE %2").arg(m_source.database, t.pgName));
        }
        writeIni();
    } catch (const db::Error& e) {
        m_error = e.text();
    }
}

// Builds from the given script directly, bypassing the template. startedOnce is not called, so the
// database is as the script leaves it, without what the program's upgrade adds.
TestDatabase::TestDatabase(const QString& scriptFile)
{
    try {
        const QString script = readScript(scriptFile);
        if (engine() == db::Engine::SQLite) {
            m_source.name = QStringLiteral("KORVO");
            m_source.database = m_dir.filePath(QStringLiteral("Korvo.db"));
            m_source.busyTimeoutMs = 200;
            QFile create(m_source.database);
            create.open(QIODevice::WriteOnly);
            create.close();
            QFile::setPermissions(m_source.database, QFile::ReadOwner | QFile::WriteOwner);
        } else {
            static int counter = 0;
            // A prefix and counter separate from the template copies, so both kinds can exist in
            // one process without sharing a name.
            m_source = pgSource(QStringLiteral("korvo_own_%1_%2").arg(QCoreApplication::applicationPid()).arg(++counter));
            db::Connection admin;
            admin.open(pgSource(QStringLiteral("postgres")));
            admin.execute(QStringLiteral("DROP DATABASE IF EXISTS ") + m_source.database);
            admin.execute(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' "
                                         "LC_CTYPE 'C'")
                              .arg(m_source.database));
        }
        {
            db::Connection cn;
            cn.open(m_source);
            buildWith(cn, script);
            cn.close();
        }
        writeIni();
    } catch (const db::Error& e) {
        m_error = e.text();
    }
}

void TestDatabase::writeIni()
{
    {
        QSettings ini(iniFile(), QSettings::IniFormat);
        ini.beginGroup(QStringLiteral("KORVO"));
        if (engine() == db::Engine::SQLite) {
            ini.setValue(QStringLiteral("Driver"), QStringLiteral("SQLite"));
            ini.setValue(QStringLiteral("Database"), m_source.database);
            ini.setValue(QStringLiteral("BusyTimeout"), m_source.busyTimeoutMs);
        } else {
            ini.setValue(QStringLiteral("Driver"), QStringLiteral("PostgreSQL"));
            ini.setValue(QStringLiteral("Database"), m_source.database);
            // A nonzero m_routePort sends readers of the ini to that local port. m_source keeps
            // the real host, so creating and dropping the database still go straight to the
            // server.
            ini.setValue(QStringLiteral("Host"), m_routePort ? QStringLiteral("127.0.0.1") : m_source.host);
            if (m_routePort || m_source.port)
                ini.setValue(QStringLiteral("Port"), m_routePort ? m_routePort : m_source.port);
            if (!m_source.user.isEmpty())
                ini.setValue(QStringLiteral("User"), m_source.user);
            ini.setValue(QStringLiteral("BusyTimeout"), m_source.busyTimeoutMs);
        }
        ini.endGroup();
        // Writes the file out before the variable names it, so a process started next finds it
        // complete.
        ini.sync();
        qputenv("KORVO_DATASOURCES", iniFile().toLocal8Bit());
    }
}

// Changes only the ini file; connections already open keep the route they were opened with.
void TestDatabase::routeThrough(int port)
{
    m_routePort = port;
    writeIni();
}

// Meaningful when the host is a socket directory: "/tmp" with port 0 gives "/tmp/.s.PGSQL.5432",
// the file name PostgreSQL uses for its Unix socket.
QString TestDatabase::serverSocket() const
{
    return m_source.host + QStringLiteral("/.s.PGSQL.") + QString::number(m_source.port > 0 ? m_source.port : 5432);
}

TestDatabase::~TestDatabase()
{
    if (engine() == db::Engine::PostgreSQL && !m_source.database.isEmpty()) {
        try {
            db::Connection admin;
            admin.open(pgSource(QStringLiteral("postgres")));
            // FORCE ends sessions a test left open, which would otherwise make the drop fail.
            admin.execute(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_source.database));
        } catch (const db::Error&) {
        }
    }
}

QString TestDatabase::iniFile() const
{
    return m_dir.filePath(QStringLiteral("datasources.ini"));
}

} // namespace testsupport
