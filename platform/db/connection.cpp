#include "platform/db/connection.h"

#include <QAtomicInt>
#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>

namespace db {

Error::Error(const QString& text, bool busy, QString nativeCode)
    : std::runtime_error(text.toStdString()), m_text(text), m_busy(busy), m_code(std::move(nativeCode))
{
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

Connection::Connection() : m_name(nextConnectionName()) {}

Connection::~Connection()
{
    if (m_open) {
        try {
            if (m_inTransaction)
                rollback();
        } catch (const Error&) {
        }
    }
    if (QSqlDatabase::contains(m_name)) {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
}

void Connection::open(const QString& connectionString)
{
    DataSource source;
    QString error;
    if (!resolveDataSource(connectionString, &source, &error))
        throw Error(error);
    open(source);
}

void Connection::open(const DataSource& source)
{
    if (m_open)
        throw Error(QStringLiteral("接続は既に開いています"));
    m_source = source;
    const bool sqlite = source.engine == Engine::SQLite;
    if (!QSqlDatabase::isDriverAvailable(sqlite ? "QSQLITE" : "QPSQL"))
        throw Error(QStringLiteral("データベースのドライバがありません"));
    QSqlDatabase database = QSqlDatabase::addDatabase(sqlite ? "QSQLITE" : "QPSQL", m_name);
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
        database.setConnectOptions(QStringLiteral("connect_timeout=10"));
    }
    if (!database.open()) {
        const QSqlError error = database.lastError();
        throw Error(error.text(), isBusy(source.engine, error) && !sqlite, error.nativeErrorCode());
    }
    m_open = true;
    m_inTransaction = false;
    m_isolation = Isolation::ReadUncommitted;
    if (sqlite) {
        QSqlQuery q(database);
        if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.exec(QStringLiteral("PRAGMA synchronous=NORMAL")))
            raise(q.lastError());
    } else {
        QSqlQuery q(database);
        // A lock held by another desk fails after the busy time-out instead of
        // waiting without end, as on SQLite.
        if (!q.exec(QStringLiteral("SET client_min_messages TO WARNING"))
            || !q.exec(QStringLiteral("SET lock_timeout = %1").arg(source.busyTimeoutMs)))
            raise(q.lastError());
    }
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
    QSqlDatabase::database(m_name, false).close();
    m_open = false;
}

bool Connection::isOpen() const
{
    return m_open && QSqlDatabase::database(m_name, false).isOpen();
}

QSqlDatabase Connection::database() const
{
    return QSqlDatabase::database(m_name, false);
}

void Connection::ensureOpen() const
{
    if (!m_open)
        throw Error(QStringLiteral("接続は開いていません"));
}

void Connection::raise(const QSqlError& error, const QString& sql) const
{
    QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    if (!error.driverText().isEmpty() && !text.contains(error.driverText()))
        text = error.driverText() + QStringLiteral(": ") + text;
    Q_UNUSED(sql);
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
    ensureOpen();
    if (m_inTransaction)
        m_transactionUsed = true;
}

void Connection::begin()
{
    ensureOpen();
    if (m_inTransaction)
        throw Error(QStringLiteral("トランザクションは既に開始されています"));
    QString sql;
    if (m_source.engine == Engine::SQLite)
        sql = QStringLiteral("BEGIN IMMEDIATE");
    else if (m_isolation == Isolation::RepeatableRead)
        sql = QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ");
    else
        sql = QStringLiteral("BEGIN");
    QSqlQuery q(database());
    if (!q.exec(sql))
        raise(q.lastError(), sql);
    m_inTransaction = true;
    m_transactionUsed = false;
}

void Connection::endTransaction(const char* sql)
{
    ensureOpen();
    if (!m_inTransaction)
        throw Error(QStringLiteral("トランザクションが開始されていません"));
    QSqlQuery q(database());
    const bool ok = q.exec(QString::fromLatin1(sql));
    const QSqlError error = q.lastError();
    if (!ok && m_source.engine == Engine::SQLite && QLatin1String(sql) == QLatin1String("COMMIT")) {
        // A failed COMMIT on SQLite may leave the transaction open: end it so the
        // connection is usable, and report the failure.
        QSqlQuery undo(database());
        undo.exec(QStringLiteral("ROLLBACK"));
    }
    m_inTransaction = false;
    m_transactionUsed = false;
    if (m_endHook)
        m_endHook(*this);
    if (!ok)
        raise(error, QString::fromLatin1(sql));
}

void Connection::commit()
{
    endTransaction("COMMIT");
}

void Connection::rollback()
{
    endTransaction("ROLLBACK");
}

void Connection::setIsolation(Isolation level)
{
    ensureOpen();
    m_isolation = level;
    // SQLite serializes writers by its write lock and readers see committed data
    // only: there is nothing to send.
    if (m_source.engine == Engine::SQLite)
        return;
    // PostgreSQL reads committed data at its lowest level; REPEATABLE READ is
    // set for the open transaction when no statement has run in it yet, and for
    // the transactions that follow otherwise.
    QSqlQuery q(database());
    const QString level_sql = level == Isolation::RepeatableRead ? QStringLiteral("REPEATABLE READ")
                                                                 : QStringLiteral("READ COMMITTED");
    if (m_inTransaction && !m_transactionUsed) {
        const QString sql = QStringLiteral("SET TRANSACTION ISOLATION LEVEL ") + level_sql;
        if (!q.exec(sql))
            raise(q.lastError(), sql);
    }
    const QString sql = QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION ISOLATION LEVEL ") + level_sql;
    if (!q.exec(sql))
        raise(q.lastError(), sql);
}

QSqlQuery Connection::prepare(const QString& sql)
{
    ensureOpen();
    QSqlQuery q(database());
    q.setForwardOnly(forwardOnly());
    if (!q.prepare(sql))
        raise(q.lastError(), sql);
    return q;
}

void Connection::run(QSqlQuery& query, const QVariantList& params)
{
    startStatement();
    for (int i = 0; i < params.size(); ++i)
        query.bindValue(i, params.at(i));
    if (!query.exec())
        raise(query.lastError(), query.lastQuery());
}

QSqlQuery Connection::query(const QString& sql, const QVariantList& params)
{
    if (!params.isEmpty()) {
        QSqlQuery q = prepare(sql);
        run(q, params);
        return q;
    }
    // Statements without values run unprepared: PostgreSQL cannot prepare
    // every kind of statement.
    startStatement();
    QSqlQuery q(database());
    q.setForwardOnly(forwardOnly());
    if (!q.exec(sql))
        raise(q.lastError(), sql);
    return q;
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
    if (!m_done) {
        try {
            m_cn.rollback();
        } catch (const Error&) {
        }
    }
}

void Transaction::commit()
{
    m_done = true;
    m_cn.commit();
}

} // namespace db
