#include "setuptool/builddb.h"

#include "platform/db/connection.h"
#include "platform/db/script.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace setup {

QString defaultScriptFile()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/korvo.sql");
}

QString bundledScript()
{
    QFile file(QStringLiteral(":/korvo/korvo.sql"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

static QString quoteIdentifier(const QString& name)
{
    QString q = name;
    q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

namespace {

// A database that is there and holds something: it is not built in.
struct AlreadyThere {
    QString text;
};

QString alreadyThere(const QString& database)
{
    return QStringLiteral("データベース %1 は既にあります").arg(database);
}

// The files of a SQLite database: the file and its journals.
constexpr const char* kSqliteFiles[] = {"", "-journal", "-wal", "-shm"};

// Creates the empty database file, readable and writable by its owner only
// whatever the umask: it holds the patients and the mail password. SQLite gives
// its -wal and -shm files the mode of the database file.
void createPrivateFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        throw db::Error(QStringLiteral("データベースを作成できません: %1 (%2)")
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    const bool ok = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    ::close(fd);
    if (!ok)
        throw db::Error(QStringLiteral("データベースを作成できません: ") + path);
}

// An existing file found empty becomes the owner's alone too.
void makePrivate(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0 || ((st.st_mode & 077) != 0 && ::chmod(name.constData(), S_IRUSR | S_IWUSR) != 0))
        throw db::Error(QStringLiteral("データベースを作成できません: %1 (%2)")
                            .arg(path, QString::fromLocal8Bit(std::strerror(errno))));
}

// Whether the existing SQLite file holds nothing: no bytes, or no entry in
// its catalogue. It is read before anything is written to it (the journal mode
// included), read-write so that SQLite rolls back what a build killed half-way
// left in its journal. Throws AlreadyThere when it holds something, db::Error
// when it is no database or cannot be read.
void requireEmptySqlite(const QString& path)
{
    sqlite3* h = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_int64 entries = -1;
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(h, 5000);
        rc = sqlite3_prepare_v2(h, "SELECT COUNT(*) FROM sqlite_master", -1, &st, nullptr);
        if (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW)
            entries = sqlite3_column_int64(st, 0);
    }
    const QString why = h ? QString::fromUtf8(sqlite3_errmsg(h)) : QString();
    sqlite3_finalize(st);
    sqlite3_close(h);
    if (entries < 0)
        throw db::Error(QStringLiteral("データベース %1 を読めません (%2)").arg(path, why));
    if (entries > 0)
        throw AlreadyThere{alreadyThere(path)};
}

} // namespace

static db::DataSource adminSource(const db::DataSource& source)
{
    db::DataSource admin = source;
    admin.database = QStringLiteral("postgres");
    return admin;
}

// The PostgreSQL database cn is connected to holds nothing and has the
// collation and encoding the build would give it, or it is not built in
// (AlreadyThere).
static void requireEmptyPostgres(db::Connection& cn)
{
    if (!holdsNothing(cn))
        throw AlreadyThere{alreadyThere(cn.source().database)};
    QSqlQuery q = cn.query(QStringLiteral("SELECT datcollate, pg_encoding_to_char(encoding) FROM pg_database "
                                          "WHERE datname = current_database()"));
    if (!q.next() || q.value(0).toString() != QLatin1String("C") || q.value(1).toString() != QLatin1String("UTF8"))
        throw AlreadyThere{alreadyThere(cn.source().database)
                           + QStringLiteral("（表はありませんが、照合順序 C の UTF-8 のデータベースではありません）")};
}

// Creates the PostgreSQL database, or takes one that is there and holds
// nothing. True when this build created it.
static bool createPostgresDatabase(const db::DataSource& source)
{
    // The database itself first: one that is there is judged without the
    // server's "postgres" database, which a user may not be let into.
    QString unreachable;
    try {
        db::Connection cn;
        cn.open(source);
        requireEmptyPostgres(cn);
        return false;
    } catch (const db::Error& e) {
        unreachable = e.text();
    }
    db::Connection admin;
    admin.open(adminSource(source));
    // There, but not to be read: why is told.
    if (!admin.scalar(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"), {source.database}).isNull())
        throw db::Error(unreachable);
    // A database name cannot be bound; it is quoted as an identifier.
    admin.execute(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'")
                      .arg(quoteIdentifier(source.database)));
    return true;
}

// Removes the database a build created and did not finish.
static void removeCreated(const db::DataSource& source)
{
    if (source.engine == db::Engine::SQLite) {
        for (const char* suffix : kSqliteFiles)
            QFile::remove(source.database + QString::fromLatin1(suffix));
        return;
    }
    try {
        db::Connection admin;
        admin.open(adminSource(source));
        admin.execute(QStringLiteral("DROP DATABASE IF EXISTS ") + quoteIdentifier(source.database));
    } catch (const db::Error&) {
    }
}

bool holdsNothing(db::Connection& cn)
{
    const QString sql = cn.engine() == db::Engine::SQLite
        ? QStringLiteral("SELECT COUNT(*) FROM sqlite_master")
        : QStringLiteral("SELECT COUNT(*) FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace "
                         "WHERE n.nspname <> 'information_schema' AND left(n.nspname, 3) <> 'pg_'");
    return cn.scalar(sql).toLongLong() == 0;
}

Build buildDatabase(const db::DataSource& source, const QString& scriptFile, QString* error,
                    const std::function<bool()>& stop)
{
    QFile file(scriptFile);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("セットアップスクリプトを開けません: ") + scriptFile;
        return Build::Failed;
    }
    const QString script = QString::fromUtf8(file.readAll());
    const auto stopNow = [&] { return stop && stop(); };
    const QString stopped = QStringLiteral("終了の指示を受けたため、データベースを構築せずに終了しました");
    if (stopNow()) {
        *error = stopped;
        return Build::Stopped;
    }
    bool created = false;
    try {
        if (source.engine == db::Engine::SQLite) {
            if (QFileInfo::exists(source.database)) {
                requireEmptySqlite(source.database);
                makePrivate(source.database);
            } else {
                QDir().mkpath(QFileInfo(source.database).absolutePath());
                createPrivateFile(source.database);
                created = true;
            }
        } else {
            created = createPostgresDatabase(source);
        }
        if (stopNow())
            throw db::Error(stopped);
        db::Connection cn;
        cn.open(source);
        db::runScript(cn, script, stop);
        cn.close();
        return Build::Built;
    } catch (const AlreadyThere& e) {
        *error = e.text;
        return Build::Exists;
    } catch (const db::Error& e) {
        // A database this build created is removed again, so that a failed or
        // stopped build can simply be repeated; one it found empty is left
        // empty (the script's transaction rolled back).
        if (created)
            removeCreated(source);
        if (stopNow()) {
            *error = stopped;
            return Build::Stopped;
        }
        *error = e.text();
        return Build::Failed;
    }
}

} // namespace setup
