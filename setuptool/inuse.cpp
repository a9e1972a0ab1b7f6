#include "setuptool/inuse.h"

#include "platform/db/connection.h"

#include <QFileInfo>

namespace setup {

namespace {

int sqliteOthers(db::DataSource source)
{
    if (!QFileInfo::exists(source.database))
        return 0;
    // A desk in WAL mode holds the file's shared lock as long as it is
    // connected; the exclusive lock is granted only when no other connection
    // holds the file. Nothing waits for it.
    source.busyTimeoutMs = 0;
    db::Connection cn;
    try {
        cn.open(source);
    } catch (const db::Error& e) {
        return e.busy() ? 1 : -1;
    }
    int others = 0;
    try {
        cn.execute(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"));
        cn.execute(QStringLiteral("BEGIN EXCLUSIVE"));
        cn.execute(QStringLiteral("COMMIT"));
    } catch (const db::Error& e) {
        others = e.busy() ? 1 : -1;
    }
    // Closing the probe's connection gives the lock back.
    try {
        cn.close();
    } catch (const db::Error&) {
    }
    return others;
}

int postgresOthers(const db::DataSource& source)
{
    // Asked on the database itself; a database not there yet is asked about
    // through the server's "postgres" database.
    const QString sql = QStringLiteral(
        "SELECT COUNT(*) FROM pg_stat_activity "
        "WHERE datname = ? AND pid <> pg_backend_pid() AND backend_type = 'client backend'");
    for (const QString& database : {source.database, QStringLiteral("postgres")}) {
        db::DataSource s = source;
        s.database = database;
        try {
            db::Connection cn;
            cn.open(s);
            const int n = cn.scalar(sql, {source.database}).toInt();
            cn.close();
            return n;
        } catch (const db::Error&) {
        }
    }
    return -1;
}

} // namespace

int otherConnections(const db::DataSource& source)
{
    return source.engine == db::Engine::SQLite ? sqliteOthers(source) : postgresOthers(source);
}

} // namespace setup
