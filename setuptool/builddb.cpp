#include "setuptool/builddb.h"

#include "platform/db/connection.h"
#include "platform/db/script.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QThread>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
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

// The script's commit came back unconfirmed (db::Commit::Unconfirmed).
struct Unconfirmed {};

void runWhole(db::Connection& cn, const QString& script, const std::function<bool()>& stopNow)
{
    if (db::runScript(cn, script, stopNow) != db::Commit::Kept)
        throw Unconfirmed{};
}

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

// Removes the SQLite database a build created and did not finish.
static void removeCreated(const db::DataSource& source)
{
    for (const char* suffix : kSqliteFiles)
        QFile::remove(source.database + QString::fromLatin1(suffix));
}

namespace {

// Waits until take() holds the lock of the build, asking stop between tries:
// another build of the same database holds it until it has built, failed or
// ended (a lock of the server's session or of an open file, so that a build
// killed outright lets go of it too).
void waitForTurn(const std::function<bool()>& take, const std::function<bool()>& stopNow, const QString& stopped)
{
    while (!take()) {
        if (stopNow())
            throw db::Error(stopped);
        QThread::msleep(100);
    }
}

// The folder of a SQLite database, locked (flock) by one build at a time: the
// file is judged, made and built under it, and removed under it when the
// build fails. The lock goes with the process, however it ends. A folder that
// cannot be opened or locked (a file system without such locks) is built in
// unlocked, as before.
class FolderLock {
public:
    explicit FolderLock(const QString& folder)
        : m_fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
    }
    ~FolderLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool tryTake()
    {
        if (m_fd < 0)
            return true;
        for (;;) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
                return true;
            if (errno == EWOULDBLOCK)
                return false;
            if (errno != EINTR)
                return true;
        }
    }

private:
    int m_fd;
};

// The advisory lock that a PostgreSQL build of a database name holds on a
// session while it creates, builds or removes that database: one in the
// server's "postgres" database (the builds that may create it), and one in the
// database itself (every build that builds in it). A lock of a session ends
// with the session, so a build killed outright lets go of it as well.
bool tryBuildLock(db::Connection& cn, const QString& database)
{
    // Both keys from the name: "Korvo build" and the name's digest.
    const QByteArray digest = QCryptographicHash::hash(database.toUtf8(), QCryptographicHash::Sha1);
    const qint32 key = qint32((quint32(quint8(digest[0])) << 24) | (quint32(quint8(digest[1])) << 16)
                              | (quint32(quint8(digest[2])) << 8) | quint32(quint8(digest[3])));
    return cn.scalar(QStringLiteral("SELECT pg_try_advisory_lock(?, ?)"), {0x4B425644, key}).toBool();
}

// Removes the PostgreSQL database this build created and did not finish, as
// long as nothing else has come to it: a build of a desk that cannot enter
// the server's "postgres" database takes a database that is there, and may
// hold or be building in it now. Connections are shut out while it is judged
// so that none comes between the judgement and the drop. A database left
// standing holds nothing, and the next build takes it.
void removeCreatedPostgres(db::Connection& admin, const db::DataSource& source)
{
    const QString name = quoteIdentifier(source.database);
    bool shut = false;
    try {
        db::Connection cn;
        cn.open(source);
        if (!tryBuildLock(cn, source.database) || !holdsNothing(cn))
            return;
        const int self = cn.scalar(QStringLiteral("SELECT pg_backend_pid()")).toInt();
        admin.execute(QStringLiteral("ALTER DATABASE %1 WITH ALLOW_CONNECTIONS false").arg(name));
        shut = true;
        const bool alone = admin.scalar(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = ? AND pid <> ? "
                                                       "AND backend_type = 'client backend'"),
                                        {source.database, self})
                               .toInt()
            == 0;
        if (alone) {
            cn.close();
            admin.execute(QStringLiteral("DROP DATABASE ") + name);
            return;
        }
    } catch (const db::Error&) {
    }
    if (shut) {
        try {
            admin.execute(QStringLiteral("ALTER DATABASE %1 WITH ALLOW_CONNECTIONS true").arg(name));
        } catch (const db::Error&) {
        }
    }
}

// Judges the database cn is connected to under its build lock and runs the
// script in it (AlreadyThere when it holds something).
void buildIn(db::Connection& cn, const QString& script, const std::function<bool()>& stopNow, const QString& stopped)
{
    waitForTurn([&] { return tryBuildLock(cn, cn.source().database); }, stopNow, stopped);
    requireEmptyPostgres(cn);
    if (stopNow())
        throw db::Error(stopped);
    runWhole(cn, script, stopNow);
}

// A new SQLite database file, or one found empty, built under its folder's
// lock; a file this build created is removed again when it fails.
void buildSqlite(const db::DataSource& source, const QString& script, const std::function<bool()>& stopNow,
                 const QString& stopped)
{
    const QString folder = QFileInfo(source.database).absolutePath();
    QDir().mkpath(folder);
    FolderLock lock(folder);
    waitForTurn([&] { return lock.tryTake(); }, stopNow, stopped);
    bool created = false;
    try {
        if (QFileInfo::exists(source.database)) {
            requireEmptySqlite(source.database);
            makePrivate(source.database);
        } else {
            createPrivateFile(source.database);
            created = true;
        }
        if (stopNow())
            throw db::Error(stopped);
        db::Connection cn;
        cn.open(source);
        runWhole(cn, script, stopNow);
    } catch (const db::Error&) {
        if (created)
            removeCreated(source);
        throw;
    }
}

// A PostgreSQL database that is there and holds nothing is built in; one that
// is missing is created with the C collation through the server's "postgres"
// database, and removed again when its build fails. The builds of one name
// that may enter "postgres" take their turns there, from before they look
// until they are done; a user who may not enter it builds only in a database
// that is there (judged without "postgres"). A database another build
// created meanwhile is judged as found.
void buildPostgres(const db::DataSource& source, const QString& script, const std::function<bool()>& stopNow,
                   const QString& stopped)
{
    auto admin = std::make_unique<db::Connection>();
    QString adminError;
    try {
        admin->open(adminSource(source));
    } catch (const db::Error& e) {
        adminError = e.text();
        admin.reset();
    }
    if (admin)
        waitForTurn([&] { return tryBuildLock(*admin, source.database); }, stopNow, stopped);
    for (int attempt = 0;; ++attempt) {
        QString unreachable;
        {
            db::Connection cn;
            try {
                cn.open(source);
            } catch (const db::Error& e) {
                unreachable = e.text();
            }
            if (cn.isOpen()) {
                buildIn(cn, script, stopNow, stopped);
                return;
            }
        }
        if (!admin)
            throw db::Error(adminError);
        // There, but not to be read: why is told.
        if (!admin->scalar(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"), {source.database}).isNull())
            throw db::Error(unreachable);
        try {
            // A database name cannot be bound; it is quoted as an identifier.
            admin->execute(QStringLiteral("CREATE DATABASE %1 TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'")
                               .arg(quoteIdentifier(source.database)));
        } catch (const db::Error& e) {
            // Created at the same moment by someone else (a duplicate name,
            // or the catalogue's unique key): judged as found.
            if (attempt == 0 && (e.nativeCode() == QLatin1String("42P04") || e.nativeCode() == QLatin1String("23505")))
                continue;
            throw;
        }
        try {
            if (stopNow())
                throw db::Error(stopped);
            db::Connection cn;
            cn.open(source);
            buildIn(cn, script, stopNow, stopped);
            return;
        } catch (const db::Error&) {
            removeCreatedPostgres(*admin, source);
            throw;
        }
    }
}

} // namespace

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
    try {
        if (source.engine == db::Engine::SQLite)
            buildSqlite(source, script, stopNow, stopped);
        else
            buildPostgres(source, script, stopNow, stopped);
        return Build::Built;
    } catch (const AlreadyThere& e) {
        *error = e.text;
        return Build::Exists;
    } catch (const Unconfirmed&) {
        *error = QStringLiteral("データベースとの接続が途中で切れたため、データベースが作られたかどうかを確かめられませんでした。"
                                "データベースにつながるようになってから、もう一度DB構築を行ってください"
                                "（作られていれば、既にあることをお知らせします）。");
        return Build::Unconfirmed;
    } catch (const db::Error& e) {
        // A database this build created is gone again, so that a failed or
        // stopped build can simply be repeated; one it found empty is left
        // empty (the script's transaction rolled back).
        if (stopNow()) {
            *error = stopped;
            return Build::Stopped;
        }
        *error = e.text();
        return Build::Failed;
    }
}

} // namespace setup
