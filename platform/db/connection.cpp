#include "platform/db/connection.h"

#include "platform/db/pglink.h"
#include "platform/db/pgquery.h"
#include "platform/db/pgwatch.h"
#include "platform/process/endsignals.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>
#include <QThread>

#include <cstdlib>

namespace db {

Error::Error(const QString& text, bool busy, QString nativeCode)
    : std::runtime_error(text.toStdString()), m_text(text), m_busy(busy), m_code(std::move(nativeCode))
{
}

Error Error::foreign(const QStringList& missing)
{
    Error e(QStringLiteral("必要なテーブルがありません: ") + missing.join(QStringLiteral(", ")));
    e.m_missingTables = missing;
    return e;
}

Error Error::storage(Storage kind, const QString& driverText, QString nativeCode)
{
    Error e(storageText(kind), false, std::move(nativeCode));
    e.m_storage = kind;
    e.m_driverText = driverText;
    return e;
}

QString storageText(Error::Storage kind)
{
    switch (kind) {
    case Error::Storage::ReadOnly:
        return QStringLiteral("データベースが読み取り専用のため、書き込めませんでした。");
    case Error::Storage::Full:
        return QStringLiteral("データベースの保存先に空きがないため、書き込めませんでした。");
    case Error::Storage::None:
        break;
    }
    return {};
}

static QString nextConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("korvo-%1").arg(counter.fetchAndAddRelaxed(1));
}

// Busy, locked, serialization failures, deadlocks and lost connections are
// the failures a caller may retry.
static bool isBusy(Engine engine, const QSqlError& error)
{
    const QString code = error.nativeErrorCode();
    if (engine == Engine::SQLite) {
        bool ok = false;
        const int n = code.toInt(&ok);
        if (ok && ((n & 0xff) == 5 || (n & 0xff) == 6))  // SQLITE_BUSY, SQLITE_LOCKED
            return true;
        const QString text = error.databaseText();
        return text.contains(QLatin1String("database is locked")) || text.contains(QLatin1String("database table is locked"));
    }
    if (code == QLatin1String("40001") || code == QLatin1String("40P01") || code == QLatin1String("55P03")
        || code.startsWith(QLatin1String("08")) || code.startsWith(QLatin1String("57P")))
        return true;
    return error.type() == QSqlError::ConnectionError;
}

// A database that refuses writes: SQLite's SQLITE_READONLY and SQLITE_FULL,
// PostgreSQL's read-only transaction (a read-only database or a standby) and
// disk full.
static Error::Storage storageOf(Engine engine, const QSqlError& error)
{
    const QString code = error.nativeErrorCode();
    if (engine == Engine::SQLite) {
        bool ok = false;
        const int n = code.toInt(&ok) & 0xff;
        if (ok && n == 8)  // SQLITE_READONLY
            return Error::Storage::ReadOnly;
        if (ok && n == 13)  // SQLITE_FULL
            return Error::Storage::Full;
        return Error::Storage::None;
    }
    if (code == QLatin1String("25006"))
        return Error::Storage::ReadOnly;
    if (code == QLatin1String("53100"))
        return Error::Storage::Full;
    return Error::Storage::None;
}

// Every connection object, so that their Qt Sql databases can be closed while
// Qt's SQL layer still exists.
// Neither is ever destroyed: a connection in a global may end after every
// other static object.
namespace {
QBasicMutex registryMutex;
QSet<Connection*>& registry()
{
    static auto* connections = new QSet<Connection*>;
    return *connections;
}
bool releaseHooked = false;

// The process is exiting (exit(), or main() has returned): the static objects
// are being destroyed, Qt Sql's own among them, in an order of their own. A
// connection that ends from here on (one held in a global) reaches none of
// them: what it still holds open is left to the operating system, which
// closes its file or its socket (the server rolls back what was not
// committed). The program's own ends close their connections before.
bool exiting = false;
void markExiting()
{
    QMutexLocker lock(&registryMutex);
    exiting = true;
}
} // namespace

Connection::Connection() : m_name(nextConnectionName())
{
    QMutexLocker lock(&registryMutex);
    registry().insert(this);
    if (!releaseHooked && QCoreApplication::instance()) {
        qAddPostRoutine(&Connection::releaseAll);
        releaseHooked = true;
    }
    // Registered after every global that can hold a connection was made, so
    // that it runs before any of them is destroyed.
    static const bool exitHooked = std::atexit(markExiting) == 0;
    Q_UNUSED(exitHooked);
}

Connection::~Connection()
{
    {
        QMutexLocker lock(&registryMutex);
        registry().remove(this);
        if (exiting)
            return;
    }
    if (m_open && !m_released && m_inTransaction) {
        try {
            rollback();
        } catch (const Error&) {
        }
    }
    release();
}

void Connection::release()
{
    if (m_released)
        return;
    m_released = true;
    if (m_open && m_inTransaction && !m_transactionLost) {
        QSqlQuery q(database());
        watched([&] { return q.exec(QStringLiteral("ROLLBACK")); });
    }
    m_open = false;
    m_inTransaction = false;
    m_kept.clear();
    if (QSqlDatabase::contains(m_name)) {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
}

void Connection::releaseAll()
{
    QMutexLocker lock(&registryMutex);
    for (Connection* cn : std::as_const(registry()))
        cn->release();
    // A later application object hooks the routine again.
    releaseHooked = false;
}

void Connection::open(const QString& connectionString, const QStringList& requiredTables)
{
    DataSource source;
    QString error;
    if (!resolveDataSource(connectionString, &source, &error))
        throw Error(error);
    open(source, requiredTables);
}

void Connection::open(const DataSource& source, const QStringList& requiredTables)
{
    if (m_open)
        throw Error(QStringLiteral("接続は既に開いています"));
    m_source = source;
    m_released = false;
    m_lost = false;
    m_kept.clear();
    const bool sqlite = source.engine == Engine::SQLite;
    if (!QSqlDatabase::isDriverAvailable(sqlite ? "QSQLITE" : "QPSQL"))
        throw Error(QStringLiteral("データベースのドライバがありません"));
    QSqlDatabase database = QSqlDatabase::contains(m_name) ? QSqlDatabase::database(m_name, false)
                                                           : QSqlDatabase::addDatabase(sqlite ? "QSQLITE" : "QPSQL", m_name);
    if (sqlite) {
        // The embedded database must exist already: it is built by the set-up tool,
        // never created empty by opening it.
        if (!QFileInfo::exists(source.database))
            throw Error(QStringLiteral("データベースがありません: ") + source.database);
        database.setDatabaseName(source.database);
        database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(source.busyTimeoutMs));
    } else {
        database.setDatabaseName(source.database);
        if (!source.host.isEmpty())
            database.setHostName(source.host);
        if (source.port > 0)
            database.setPort(source.port);
        if (!source.user.isEmpty())
            database.setUserName(source.user);
        database.setConnectOptions(pg::connectOptions());
        m_probe = pg::conninfoOf(source);
    }
    if (!database.open()) {
        const QSqlError error = database.lastError();
        throw Error(error.text(), isBusy(source.engine, error) && !sqlite, error.nativeErrorCode());
    }
    if (!requiredTables.isEmpty()) {
        // Reads the catalogue only: nothing is written, the journal mode of a
        // SQLite file included, before the database is known to be the one
        // asked for.
        QStringList names;
        if (sqlite) {
            // A file that is no database at all fails here, as it would at
            // its first statement: it is no other program's database.
            QSqlQuery q(database);
            if (!q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"))) {
                const QSqlError error = q.lastError();
                q = QSqlQuery();
                database.close();
                throw Error(error.text(), false, error.nativeErrorCode());
            }
            while (q.next())
                names << q.value(0).toString();
        } else {
            names = database.tables(QSql::Tables);
        }
        QSet<QString> held;
        for (const QString& name : names)
            held.insert(name.section(QLatin1Char('.'), -1).toLower());
        QStringList missing;
        for (const QString& name : requiredTables) {
            if (!held.contains(name.toLower()))
                missing << name;
        }
        if (!missing.isEmpty()) {
            database.close();
            throw Error::foreign(missing);
        }
    }
    m_open = true;
    m_inTransaction = false;
    m_transactionLost = false;
    m_isolation = Isolation::ReadUncommitted;
    try {
        configureSession();
    } catch (const Error&) {
        // A file that is not a database, or one that cannot be set up: the
        // connection stays closed.
        database.close();
        m_open = false;
        throw;
    }
}

// The settings every session starts with.
void Connection::configureSession()
{
    QSqlQuery q(database());
    if (m_source.engine == Engine::SQLite) {
        // WAL mode with a full sync at every commit: a booking confirmed to the
        // user is on the disk, also after a power cut.
        if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.exec(QStringLiteral("PRAGMA synchronous=FULL")))
            raise(q.lastError());
        // Room for the tables a desk reads over and over (the patients a
        // name search scans, the week's frames) in the connection's own page
        // cache, up to 64 MiB, instead of reading them from the file each time.
        if (!q.exec(QStringLiteral("PRAGMA cache_size=-65536")))
            raise(q.lastError());
        return;
    }
    // Its server process, as libpq learnt it at the start: what the watch of
    // its statements asks the server about, from the first one on.
    m_backendPid = pg::backendPidOf(database());
    // A lock held by another desk fails after the busy time-out instead of
    // waiting without end, as on SQLite.
    // The server notices a desk whose link died within a minute (see pglink.h).
    QStringList settings{QStringLiteral("SET client_min_messages TO WARNING"),
                         QStringLiteral("SET lock_timeout = %1").arg(m_source.busyTimeoutMs), pg::serverLinkStatement()};
    if (m_isolation == Isolation::RepeatableRead)
        settings << QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL REPEATABLE READ");
    for (const QString& sql : std::as_const(settings))
        if (!watched([&] { return q.exec(sql); }))
            raise(q.lastError(), sql);
    q.finish();
    m_sessionIsolation = m_isolation;
}

void Connection::close()
{
    if (!m_open)
        throw Error(QStringLiteral("接続は開いていません"));
    if (m_inTransaction) {
        try {
            rollback();
        } catch (const Error&) {
        }
    }
    m_kept.clear();
    QSqlDatabase::database(m_name, false).close();
    m_open = false;
    m_lost = false;
}

bool Connection::isOpen() const
{
    return m_open && !m_released && QSqlDatabase::database(m_name, false).isOpen();
}

QSqlDatabase Connection::database() const
{
    return QSqlDatabase::database(m_name, false);
}

void Connection::ensureOpen() const
{
    if (!m_open || m_released)
        throw Error(QStringLiteral("接続は開いていません"));
}

static const QString kLostText = QStringLiteral("データベースとの接続が切れました");
// How long a session lost during an end from outside is waited on to open
// again (seconds; libpq's least).
static constexpr int kEndConnectSeconds = 2;

// Before a statement: a session lost earlier is opened again, and a
// transaction lost with its session refuses statements until it is rolled back.
void Connection::ensureUsable()
{
    ensureOpen();
    if (m_lost && !reopen())
        throw Error(kLostText, true);
    if (m_transactionLost)
        throw Error(kLostText + QStringLiteral(": トランザクションは取り消されました"), true);
}

// Whether the failure ended the session: PostgreSQL's driver knows its
// connection is gone once libpq has met the loss. SQLite has no session to lose.
bool Connection::sessionLost(const QSqlError& error)
{
    Q_UNUSED(error);
    if (m_source.engine != Engine::PostgreSQL || !m_open || m_released)
        return false;
    return m_lost || !database().isOpen();
}

// Opens the session again after a loss; a transaction open at the loss is
// marked as lost. False while the server cannot be reached (tried again before
// the next statement).
// The session counted as gone (opened again before the next statement); a
// transaction open on it is lost with it.
void Connection::loseSession()
{
    if (m_inTransaction)
        m_transactionLost = true;
    m_lost = true;
}

bool Connection::reopen()
{
    loseSession();
    if (m_reopening)
        return false;
    // An end from outside waits on no link: a session lost then is tried
    // again once, shortly; what the end cannot write is left to the next
    // start, as a kill would leave it.
    const bool ending = process::endRequested();
    if (ending && m_endGaveUp)
        return false;
    m_reopening = true;
    m_kept.clear();  // the server's prepared statements went with the session
    QSqlDatabase database = this->database();
    database.close();
    // Opened again as it was first opened (the same server, port and user:
    // the link the desk started on) and with the same patience: a slow link
    // is waited on.
    if (m_source.engine == Engine::PostgreSQL)
        database.setConnectOptions(pg::connectOptions(ending ? kEndConnectSeconds : pg::kConnectSeconds));
    bool ok = database.open();
    if (ok) {
        m_lost = false;
        try {
            configureSession();
        } catch (const Error&) {
            database.close();
            m_lost = true;
            ok = false;
        }
    }
    m_reopening = false;
    if (!ok && ending)
        m_endGaveUp = true;
    return ok;
}

bool Connection::reconnect()
{
    if (!m_open || m_released)
        return false;
    if (m_lost || !database().isOpen())
        reopen();
    return isOpen();
}

void Connection::raise(const QSqlError& error, const QString& sql)
{
    QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    if (!error.driverText().isEmpty() && !text.contains(error.driverText()))
        text = error.driverText() + QStringLiteral(": ") + text;
    Q_UNUSED(sql);
    if (!m_reopening && sessionLost(error)) {
        // A session its watch gave up on a silent link is opened again before
        // the next statement, not now: the link has just shown it answers
        // nothing, and the window would wait on it once more.
        if (m_linkSilent)
            loseSession();
        else
            reopen();
        throw Error(kLostText + QStringLiteral(": ") + text, true, error.nativeErrorCode());
    }
    const Error::Storage storage = storageOf(m_source.engine, error);
    if (storage != Error::Storage::None)
        throw Error::storage(storage, text, error.nativeErrorCode());
    throw Error(text, isBusy(m_source.engine, error), error.nativeErrorCode());
}

// Forward-only queries on PostgreSQL fetch row by row, and a second statement on
// the connection while one is still fetching mixes up their rows. There a query
// takes its whole result at once, so that callers may run statements while they
// walk the rows of another.
bool Connection::forwardOnly() const
{
    return m_source.engine == Engine::SQLite;
}

void Connection::startStatement()
{
    ensureUsable();
    if (m_inTransaction)
        m_transactionUsed = true;
}

pg::StatementWatch Connection::watch() const
{
    if (m_source.engine != Engine::PostgreSQL)
        return pg::StatementWatch(-1, 0, {});
    return pg::StatementWatch(pg::socketOf(database()), m_backendPid, m_probe);
}

void Connection::begin()
{
    ensureOpen();
    if (m_inTransaction)
        throw Error(QStringLiteral("トランザクションは既に開始されています"));
    ensureUsable();
    QString sql;
    if (m_source.engine == Engine::SQLite)
        sql = QStringLiteral("BEGIN IMMEDIATE");
    else if (m_isolation == Isolation::RepeatableRead)
        sql = QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ");
    else
        sql = QStringLiteral("BEGIN");
    QSqlQuery q(database());
    if (!watched([&] { return q.exec(sql); }))
        raise(q.lastError(), sql);
    m_inTransaction = true;
    m_transactionUsed = false;
}

Commit Connection::endTransaction(const char* sql)
{
    ensureOpen();
    if (!m_inTransaction)
        throw Error(QStringLiteral("トランザクションが開始されていません"));
    const bool commit = QLatin1String(sql) == QLatin1String("COMMIT");
    if (m_transactionLost) {
        // The server rolled the transaction back when the session was lost: a
        // roll-back has nothing left to do, a commit has nothing to keep.
        m_inTransaction = false;
        m_transactionLost = false;
        m_transactionUsed = false;
        if (m_lost)
            reopen();
        if (m_endHook)
            m_endHook(*this);
        if (commit)
            throw Error(kLostText + QStringLiteral(": トランザクションは取り消されました"), true);
        return Commit::Kept;
    }
    // The id of a transaction that wrote (PostgreSQL), read before COMMIT:
    // what to read back should its answer be lost.
    qint64 txid = 0;
    const int pid = m_backendPid;
    if (commit && m_transactionUsed && m_source.engine == Engine::PostgreSQL) {
        QSqlQuery t(database());
        if (watched([&] { return t.exec(QStringLiteral("SELECT txid_current_if_assigned()")); }) && t.next())
            txid = t.value(0).toLongLong();
    }
    QSqlQuery q(database());
    const bool ok = watched([&] { return q.exec(QString::fromLatin1(sql)); });
    const QSqlError error = q.lastError();
    if (!ok && m_source.engine == Engine::SQLite && commit) {
        // A failed COMMIT on SQLite may leave the transaction open: end it so the
        // connection is usable, and report the failure.
        QSqlQuery undo(database());
        undo.exec(QStringLiteral("ROLLBACK"));
    }
    m_inTransaction = false;
    m_transactionUsed = false;
    // A session lost at the end of the transaction is opened again before the
    // rows kept for its end are written.
    const bool lost = !ok && sessionLost(error);
    if (lost)
        reopen();
    // COMMIT was sent and its answer lost: what the server did is read back.
    const Fate fate = lost && commit && txid > 0 ? fateOf(txid, pid) : Fate::RolledBack;
    if (m_endHook)
        m_endHook(*this);
    if (fate == Fate::Committed)
        return Commit::Kept;
    if (fate == Fate::Unknown)
        return Commit::Unconfirmed;
    if (lost) {
        // The server rolled the transaction back with the session: a roll-back
        // has done its work, a commit kept nothing.
        if (!commit)
            return Commit::Kept;
        throw Error(kLostText + QStringLiteral(": トランザクションは取り消されました"), true, error.nativeErrorCode());
    }
    if (!ok)
        raise(error, QString::fromLatin1(sql));
    return Commit::Kept;
}

// The fate of the transaction txid, whose COMMIT's answer was lost with the
// session of the server process oldPid, read on the session opened again.
// While the server still shows it open (it has not seen the old session gone,
// or COMMIT has not reached it), that session is ended, which rolls back a
// transaction not yet committed, and the fate read again for a few seconds.
Connection::Fate Connection::fateOf(qint64 txid, int oldPid)
{
    if (m_lost)
        return Fate::Unknown;
    QDeadlineTimer deadline(5000);
    bool ended = false;
    for (;;) {
        QSqlQuery q(database());
        if (!watched([&] { return q.prepare(QStringLiteral("SELECT txid_status(CAST(? AS BIGINT))")); }))
            return Fate::Unknown;
        q.addBindValue(qlonglong(txid));
        if (!watched([&] { return q.exec(); }) || !q.next())
            return Fate::Unknown;
        const QString status = q.value(0).toString();
        if (status == QLatin1String("committed"))
            return Fate::Committed;
        if (status == QLatin1String("aborted"))
            return Fate::RolledBack;
        if (status != QLatin1String("in progress") || deadline.hasExpired())
            return Fate::Unknown;
        if (!ended && oldPid > 0) {
            // Only the old session, and only while it holds this transaction.
            QSqlQuery end(database());
            watched([&] {
                return end.prepare(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE pid = ? "
                                                  "AND CAST(CAST(backend_xid AS TEXT) AS BIGINT) = ?"));
            });
            end.addBindValue(oldPid);
            end.addBindValue(qlonglong(txid & 0xffffffffLL));
            watched([&] { return end.exec(); });
            ended = true;
        }
        QThread::msleep(50);
    }
}

Commit Connection::commit()
{
    return endTransaction("COMMIT");
}

void Connection::rollback()
{
    static_cast<void>(endTransaction("ROLLBACK"));
}

void Connection::setIsolation(Isolation level)
{
    ensureOpen();
    // A session lost and not opened again yet takes the level when it is.
    if (m_lost) {
        m_isolation = level;
        return;
    }
    ensureUsable();
    m_isolation = level;
    // SQLite serializes writers by its write lock and readers see committed data
    // only: there is nothing to send.
    if (m_source.engine == Engine::SQLite)
        return;
    // PostgreSQL reads committed data at its lowest level; REPEATABLE READ is
    // set for the open transaction when no statement has run in it yet, and for
    // the transactions that follow otherwise. A session already at the level
    // has nothing to change: its transactions, the open one too, start at the
    // session's level.
    if (m_sessionIsolation == level)
        return;
    QSqlQuery q(database());
    const QString level_sql = level == Isolation::RepeatableRead ? QStringLiteral("REPEATABLE READ")
                                                                 : QStringLiteral("READ COMMITTED");
    if (m_inTransaction && !m_transactionUsed) {
        const QString sql = QStringLiteral("SET TRANSACTION ISOLATION LEVEL ") + level_sql;
        if (!watched([&] { return q.exec(sql); }))
            raise(q.lastError(), sql);
    }
    const QString sql = QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL ") + level_sql;
    if (!watched([&] { return q.exec(sql); }))
        raise(q.lastError(), sql);
    m_sessionIsolation = level;
}

QSqlQuery Connection::kept(const QString& sql)
{
    ensureUsable();
    auto it = m_kept.constFind(sql);
    if (it != m_kept.constEnd())
        return *it;
    QSqlQuery q = prepare(sql);
    m_kept.insert(sql, q);
    return q;
}

QSqlQuery Connection::prepare(const QString& sql)
{
    ensureUsable();
    if (m_source.engine == Engine::PostgreSQL) {
        // Prepared on the session by our own reading of its rows: the
        // driver's drops a byte order mark that begins a text (pgquery.h).
        if (auto q = ownRows(sql, [&](QSqlError& error) { return pg::prepare(database(), sql, error); }))
            return std::move(*q);
    }
    QSqlQuery q(database());
    q.setForwardOnly(forwardOnly());
    if (!watched([&] { return q.prepare(sql); }))
        raise(q.lastError(), sql);
    return q;
}

namespace {

// A value as it is bound on SQLite. Qt's driver binds a text as UTF-16, and
// SQLite takes a byte order mark at the start of such a text as its byte
// order and drops it (U+FFFE too, taken as the other order): a text that
// begins with either is bound with one mark of this machine's order before
// it, which SQLite drops, so that the text is stored and compared whole.
QVariant boundOnSqlite(const QVariant& v)
{
    if (v.typeId() != QMetaType::QString)
        return v;
    const QString& t = *static_cast<const QString*>(v.constData());
    if (t.isEmpty() || (t.at(0).unicode() != 0xFEFF && t.at(0).unicode() != 0xFFFE))
        return v;
    return QVariant(QChar(0xFEFF) + t);
}

} // namespace

void Connection::run(QSqlQuery& query, const QVariantList& params)
{
    startStatement();
    const bool sqlite = m_source.engine == Engine::SQLite;
    for (int i = 0; i < params.size(); ++i)
        query.bindValue(i, sqlite ? boundOnSqlite(params.at(i)) : params.at(i));
    if (!watched([&] { return query.exec(); }))
        raise(query.lastError(), query.lastQuery());
}

namespace {

// A single statement that reads rows (SELECT or WITH), which runs the same
// with its values apart.
bool readsRows(const QString& sql)
{
    const QStringView t = QStringView(sql).trimmed();
    auto starts = [&](QLatin1String word) {
        return t.size() > word.size() && t.startsWith(word, Qt::CaseInsensitive) && t.at(word.size()).isSpace();
    };
    return (starts(QLatin1String("SELECT")) || starts(QLatin1String("WITH"))) && !sql.contains(QLatin1Char(';'))
           && !sql.contains(QLatin1Char('?'));
}

} // namespace

QSqlQuery Connection::query(const QString& sql, const QVariantList& params)
{
    if (m_source.engine == Engine::PostgreSQL && (!params.isEmpty() || readsRows(sql))) {
        // One round trip where the driver would take three; the texts read
        // as stored (the driver's decoding drops a leading byte order mark).
        startStatement();
        if (auto q = ownRows(sql, [&](QSqlError& error) { return pg::execParams(database(), sql, params, error); }))
            return std::move(*q);
    }
    if (!params.isEmpty()) {
        QSqlQuery q = prepare(sql);
        run(q, params);
        return q;
    }
    // Statements without values run unprepared: PostgreSQL cannot prepare
    // every kind of statement.
    startStatement();
    if (m_source.engine == Engine::PostgreSQL) {
        if (auto q = ownRows(sql, [&](QSqlError& error) { return pg::execText(database(), sql, error); }))
            return std::move(*q);
    }
    QSqlQuery q(database());
    q.setForwardOnly(forwardOnly());
    if (!watched([&] { return q.exec(sql); }))
        raise(q.lastError(), sql);
    return q;
}

std::vector<QSqlQuery> Connection::queries(const std::vector<std::pair<QString, QVariantList>>& statements)
{
    if (m_source.engine == Engine::PostgreSQL && statements.size() > 1) {
        startStatement();
        QSqlError error;
        std::optional<std::vector<QSqlQuery>> list;
        watched([&] {
            list = pg::execBatch(database(), statements, error);
            return list.has_value();
        });
        if (list)
            return std::move(*list);
        if (error.isValid())
            raise(error, statements.front().first);
    }
    std::vector<QSqlQuery> list;
    list.reserve(statements.size());
    for (const auto& [sql, params] : statements)
        list.push_back(query(sql, params));
    return list;
}

QString Connection::textListSql() const
{
    return m_source.engine == Engine::PostgreSQL
               ? QStringLiteral("SELECT value FROM json_array_elements_text(CAST(? AS json))")
               : QStringLiteral("SELECT value FROM json_each(?)");
}

QString textList(const QStringList& texts)
{
    QString out;
    qsizetype size = 2;
    for (const QString& t : texts)
        size += t.size() + 3;
    out.reserve(size);
    out += QLatin1Char('[');
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        out += QLatin1Char('"');
        for (const QChar c : texts.at(i)) {
            const char16_t u = c.unicode();
            if (u == u'"' || u == u'\\') {
                out += QLatin1Char('\\');
                out += c;
            } else if (u < 0x20) {
                out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
            } else {
                out += c;
            }
        }
        out += QLatin1Char('"');
    }
    out += QLatin1Char(']');
    return out;
}

int Connection::execute(const QString& sql, const QVariantList& params)
{
    QSqlQuery q = query(sql, params);
    const int rows = q.numRowsAffected();
    q.finish();
    return rows;
}

QVariant Connection::scalar(const QString& sql, const QVariantList& params)
{
    QSqlQuery q = query(sql, params);
    QVariant value;
    if (q.next())
        value = q.value(0);
    q.finish();
    return value;
}

Transaction::~Transaction()
{
    if (!m_done && m_cn.inTransaction()) {
        try {
            m_cn.rollback();
        } catch (const Error&) {
        }
    }
}

Commit Transaction::commit(const TellUnconfirmed& tell)
{
    m_done = true;
    const Commit done = m_cn.commit();
    if (done == Commit::Unconfirmed && tell)
        tell();
    return done;
}

} // namespace db
