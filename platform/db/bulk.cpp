/*
 * Writes many rows into one table through a single interface, with a prepared INSERT on SQLite and
 * COPY on PostgreSQL. BulkWriter picks the engine from the connection, counts the values of each
 * row and passes them on by column position. A row is its values from left to right, then
 * endRow(); the fixed values given at construction are added to every row after the listed
 * columns. SQLite inserts at each endRow(), while PostgreSQL collects text and sends it when
 * enough has gathered or at flush(), so the last rows need a flush() to reach the server. Failures
 * are thrown as Error, with a flag for those worth a retry.
 */
#include "platform/db/bulk.h"

#include <QSqlDriver>

#include <libpq-fe.h>
#include <sqlite3.h>

namespace db {

// One engine's way of writing the rows; values arrive one by one, column by
// column, and a row ends with endRow().
struct BulkWriter::Engine {
    // Virtual because BulkWriter deletes the engine through this base.
    virtual ~Engine() = default;
    // Columns count from 0. PostgreSQL appends values in the order of the calls, so they must come
    // left to right with none skipped.
    virtual void integer(int column, qint64 value) = 0;
    virtual void text(int column, const QByteArray& utf8) = 0;
    virtual void null(int column) = 0;
    virtual void endRow() = 0;
    // Rows written by this call.
    virtual qint64 flush() = 0;
};

namespace {

// Bool counts as an integer and is written as 1 or 0. Types not listed here, floating point among
// them, go as their text.
bool isInteger(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

// The fixed columns come last; both engines place the fixed values by that order.
QString insertList(const QStringList& columns, const BulkWriter::Fixed& fixed)
{
    QStringList all = columns;
    for (const auto& f : fixed)
        all.append(f.first);
    return all.join(QStringLiteral(", "));
}

// ---------------------------------------------------------------------------
// SQLite: one prepared INSERT, stepped and reset per row.

class SqliteEngine final : public BulkWriter::Engine {
public:
    // Two columns and one fixed value give the marks "?, ?, ?", and the fixed value is bound at 2
    // + 0 + 1 = 3, as SQLite numbers its parameters from 1.
    SqliteEngine(sqlite3* h, const QString& table, const QStringList& columns, const BulkWriter::Fixed& fixed)
        : m_h(h), m_hold(columns.size())
    {
        QString marks;
        for (int i = 0; i < columns.size() + fixed.size(); ++i)
            marks += i ? QStringLiteral(", ?") : QStringLiteral("?");
        const QByteArray sql = (QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + insertList(columns, fixed)
                                + QStringLiteral(") VALUES (") + marks + QLatin1Char(')'))
                                   .toUtf8();
        if (sqlite3_prepare_v3(m_h, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr)
            != SQLITE_OK)
            fail(sqlite3_extended_errcode(m_h));
        // Bindings survive sqlite3_reset: the fixed values are bound once.
        m_fixedText.reserve(fixed.size());
        for (int i = 0; i < fixed.size(); ++i) {
            const int index = int(columns.size()) + i + 1;
            const QVariant& v = fixed.at(i).second;
            int rc;
            if (v.isNull())
                rc = sqlite3_bind_null(m_stmt, index);
            else if (isInteger(v))
                rc = sqlite3_bind_int64(m_stmt, index, v.toLongLong());
            else {
                m_fixedText.append(v.toString().toUtf8());
                const QByteArray& t = m_fixedText.last();
                // SQLITE_STATIC makes SQLite keep the pointer without copying, so the bytes stay
                // in m_fixedText as long as the statement is used.
                rc = sqlite3_bind_text(m_stmt, index, t.constData(), int(t.size()), SQLITE_STATIC);
            }
            if (rc != SQLITE_OK)
                fail(rc);
        }
    }

    ~SqliteEngine() override { sqlite3_finalize(m_stmt); }

    void integer(int column, qint64 value) override { check(sqlite3_bind_int64(m_stmt, column + 1, value)); }
    void text(int column, const QByteArray& utf8) override
    {
        // The bytes are held until the next value of this column, past the step.
        m_hold[column] = utf8;
        const QByteArray& t = m_hold[column];
        check(sqlite3_bind_text(m_stmt, column + 1, t.constData(), int(t.size()), SQLITE_STATIC));
    }
    void null(int column) override { check(sqlite3_bind_null(m_stmt, column + 1)); }

    void endRow() override
    {
        const int rc = sqlite3_step(m_stmt);
        if (rc != SQLITE_DONE) {
            // Taken before the reset, which is another call on the same handle and could change
            // the code reported.
            const int code = sqlite3_extended_errcode(m_h);
            sqlite3_reset(m_stmt);
            fail(code);
        }
        // A stepped statement must be reset before it takes new bindings. The reset also leaves
        // the old ones in place, so a column not set again would repeat the previous row's value;
        // BulkWriter::endRow() rules that out by its count.
        sqlite3_reset(m_stmt);
        ++m_rows;
    }

    // The rows are already in the table when this runs; it hands over the count and starts it
    // anew.
    qint64 flush() override
    {
        const qint64 rows = m_rows;
        m_rows = 0;
        return rows;
    }

private:
    void check(int rc)
    {
        if (rc != SQLITE_OK)
            fail(rc);
    }
    [[noreturn]] void fail(int code)
    {
        // The low byte of an extended code is its primary code: 517 (SQLITE_BUSY_SNAPSHOT) gives
        // 5, SQLITE_BUSY, and so counts as busy too.
        const int primary = code & 0xff;
        throw Error(QString::fromUtf8(sqlite3_errmsg(m_h)), primary == SQLITE_BUSY || primary == SQLITE_LOCKED,
                    QString::number(code));
    }

    sqlite3* m_h;
    sqlite3_stmt* m_stmt = nullptr;
    // One slot per column, holding the bytes that the current binding points to.
    QList<QByteArray> m_hold;
    QList<QByteArray> m_fixedText;
    qint64 m_rows = 0;
};

// ---------------------------------------------------------------------------
// PostgreSQL: COPY FROM STDIN in text format.

// Appends a value escaped for COPY's text format.
void appendEscaped(QByteArray& out, const QByteArray& value)
{
    // Copies stretches without special characters in one go. For a, tab, b it appends "a", then
    // backslash and t, then "b". As backslashes are doubled, a value that reads \N stays text and
    // is not taken for the null mark.
    const char* p = value.constData();
    const char* end = p + value.size();
    const char* run = p;
    for (; p != end; ++p) {
        char c = *p;
        const char* replacement = nullptr;
        switch (c) {
        case '\\': replacement = "\\\\"; break;
        case '\t': replacement = "\\t"; break;
        case '\n': replacement = "\\n"; break;
        case '\r': replacement = "\\r"; break;
        default: continue;
        }
        out.append(run, p - run);
        out.append(replacement, 2);
        run = p + 1;
    }
    out.append(run, end - run);
}

// Collected text above this size is sent at once.
constexpr qsizetype kCopyChunk = 8 * 1024 * 1024;

// Each send is a COPY statement of its own. When a later one fails, the rows of earlier ones are
// undone only if the caller has a transaction around them.
class PostgresEngine final : public BulkWriter::Engine {
public:
    PostgresEngine(const Connection& cn, PGconn* conn, const QString& table, const QStringList& columns,
                   const BulkWriter::Fixed& fixed)
        : m_cn(cn), m_conn(conn)
    {
        m_sql = (QStringLiteral("COPY ") + table + QStringLiteral(" (") + insertList(columns, fixed)
                 + QStringLiteral(") FROM STDIN"))
                    .toUtf8();
        // The end of a row is the same for all rows, so it is built once: fixed values 7 and null
        // give tab, 7, tab, \N, newline.
        for (const auto& f : fixed) {
            m_rowEnd.append('\t');
            const QVariant& v = f.second;
            if (v.isNull())
                m_rowEnd.append("\\N");
            else if (isInteger(v))
                m_rowEnd.append(QByteArray::number(v.toLongLong()));
            else
                appendEscaped(m_rowEnd, v.toString().toUtf8());
        }
        m_rowEnd.append('\n');
        // The room above the chunk size is for the row that crosses the limit, since the size is
        // tested after a whole row is appended.
        m_buffer.reserve(kCopyChunk + 64 * 1024);
    }

    void integer(int column, qint64 value) override
    {
        separate(column);
        char digits[24];
        char* p = digits + sizeof digits;
        // Negated as unsigned, since the smallest qint64 has no positive counterpart:
        // -9223372036854775808 becomes 9223372036854775808. With its sign that is 20 characters,
        // within the 24 of the array.
        quint64 u = value < 0 ? quint64(0) - quint64(value) : quint64(value);
        do {
            *--p = char('0' + u % 10);
            u /= 10;
        } while (u);
        if (value < 0)
            *--p = '-';
        m_buffer.append(p, digits + sizeof digits - p);
    }
    void text(int column, const QByteArray& utf8) override
    {
        separate(column);
        appendEscaped(m_buffer, utf8);
    }
    void null(int column) override
    {
        separate(column);
        m_buffer.append("\\N", 2);
    }
    void endRow() override
    {
        m_buffer.append(m_rowEnd);
        ++m_rows;
        if (m_buffer.size() >= kCopyChunk)
            m_sent += send();
    }

    qint64 flush() override
    {
        // Adds the chunks endRow() sent by itself to the rest sent now: 5000 rows sent earlier and
        // 200 still collected give 5200.
        const qint64 rows = m_sent + send();
        m_sent = 0;
        return rows;
    }

private:
    void separate(int column)
    {
        if (column)
            m_buffer.append('\t');
    }

    // One COPY statement for the collected rows.
    qint64 send()
    {
        if (m_rows == 0)
            return 0;
        // Watched as every statement of the session is.
        const auto watch = m_cn.watch();
        PGresult* r = PQexec(m_conn, m_sql.constData());
        if (PQresultStatus(r) != PGRES_COPY_IN)
            failResult(r);
        PQclear(r);
        constexpr qsizetype piece = 1024 * 1024;
        // PQputCopyData takes its length as an int and the pieces need not end at a row, so the
        // buffer is cut at every 1 MiB.
        for (qsizetype at = 0; at < m_buffer.size(); at += piece) {
            const int n = int(qMin(piece, m_buffer.size() - at));
            if (PQputCopyData(m_conn, m_buffer.constData() + at, n) != 1) {
                const QByteArray why = PQerrorMessage(m_conn);
                // A message given here makes the server end the COPY as failed, so that no part of
                // this chunk is kept.
                PQputCopyEnd(m_conn, why.constData());
                drain();
                throw Error(QString::fromUtf8(why).trimmed(), PQstatus(m_conn) != CONNECTION_OK);
            }
        }
        if (PQputCopyEnd(m_conn, nullptr) != 1)
            throw Error(QString::fromUtf8(PQerrorMessage(m_conn)).trimmed(), PQstatus(m_conn) != CONNECTION_OK);
        // The COPY's own result, then the end of its results.
        PGresult* failed = nullptr;
        // libpq accepts no new command until PQgetResult has returned null, so the loop reads on
        // after a failure and keeps the first failed result for the report.
        while ((r = PQgetResult(m_conn)) != nullptr) {
            if (PQresultStatus(r) != PGRES_COMMAND_OK && !failed)
                failed = r;
            else
                PQclear(r);
        }
        if (failed)
            failResult(failed);
        const qint64 rows = m_rows;
        m_rows = 0;
        m_buffer.clear();
        return rows;
    }

    void drain()
    {
        while (PGresult* r = PQgetResult(m_conn))
            PQclear(r);
    }

    [[noreturn]] void failResult(PGresult* r)
    {
        // The result owns this string and its message, so both are copied into QStrings before
        // PQclear.
        const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
        const QString code = state ? QString::fromLatin1(state) : QString();
        QString text = QString::fromUtf8(r ? PQresultErrorMessage(r) : PQerrorMessage(m_conn)).trimmed();
        if (text.isEmpty())
            text = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        PQclear(r);
        drain();
        // The collected rows are dropped with the failure; a later flush() does not send them
        // again.
        m_rows = 0;
        m_buffer.clear();
        // The codes a caller may retry, as the connection classifies them.
        const bool busy = code == QLatin1String("40001") || code == QLatin1String("40P01")
                          || code == QLatin1String("55P03") || code.startsWith(QLatin1String("08"))
                          || code.startsWith(QLatin1String("57P")) || PQstatus(m_conn) != CONNECTION_OK;
        throw Error(text, busy, code);
    }

    const Connection& m_cn;
    PGconn* m_conn;
    QByteArray m_sql;
    QByteArray m_rowEnd;  // the fixed values and the line end
    QByteArray m_buffer;
    qint64 m_rows = 0;  // rows collected and not yet sent
    qint64 m_sent = 0;  // rows sent since the last flush
};

// Gives the native handle inside the driver's QVariant, or null when the driver is missing or the
// stored type has another name. The name is compared first because the cast itself checks nothing.
// The handle stays the driver's and is not closed here.
template <typename T>
T* driverHandle(Connection& cn, const char* typeName)
{
    const QVariant v = cn.database().driver() ? cn.database().driver()->handle() : QVariant();
    if (v.isValid() && qstrcmp(v.typeName(), typeName) == 0)
        return *static_cast<T* const*>(v.constData());
    return nullptr;
}

} // namespace

BulkWriter::BulkWriter(Connection& cn, const QString& table, const QStringList& columns, const Fixed& fixed)
    : m_columns(int(columns.size()))
{
    if (!cn.isOpen())
        throw Error(QStringLiteral("接続は開いていません"));
    if (cn.engine() == db::Engine::SQLite) {
        sqlite3* h = driverHandle<sqlite3>(cn, "sqlite3*");
        if (!h)
            throw Error(QStringLiteral("SQLite の接続が取得できません"));
        m_engine = std::make_unique<SqliteEngine>(h, table, columns, fixed);
    } else {
        // The driver names the type by its struct tag (PGconn is struct pg_conn).
        PGconn* conn = driverHandle<PGconn>(cn, "pg_conn*");
        if (!conn)
            conn = driverHandle<PGconn>(cn, "PGconn*");
        if (!conn)
            throw Error(QStringLiteral("PostgreSQL の接続が取得できません"));
        // Rows it writes are the transaction's: what became of them is read
        // back if the answer to its COMMIT is lost.
        cn.startStatement();
        m_engine = std::make_unique<PostgresEngine>(cn, conn, table, columns, fixed);
    }
}

// Defined here, where Engine is a complete type, as deleting it requires. It does not flush:
// PostgreSQL rows not yet sent are discarded.
BulkWriter::~BulkWriter() = default;

BulkWriter& BulkWriter::add(qint64 value)
{
    Q_ASSERT(m_next < m_columns);
    m_engine->integer(m_next++, value);
    return *this;
}

BulkWriter& BulkWriter::add(const QByteArray& utf8)
{
    Q_ASSERT(m_next < m_columns);
    m_engine->text(m_next++, utf8);
    return *this;
}

BulkWriter& BulkWriter::addNull()
{
    Q_ASSERT(m_next < m_columns);
    m_engine->null(m_next++);
    return *this;
}

BulkWriter& BulkWriter::add(const QVariant& value)
{
    // Tested before the type, because a null of an integer type would otherwise be written as 0.
    if (value.isNull())
        return addNull();
    if (isInteger(value))
        return add(value.toLongLong());
    return add(value.toString());
}

void BulkWriter::endRow()
{
    // With three columns and two values the row is refused here, before the engine ends it.
    if (m_next != m_columns)
        throw Error(QStringLiteral("行の値の数が列の数と合いません"));
    // Set back before the engine runs, so that the next row starts at column 0 even if this one
    // throws.
    m_next = 0;
    m_engine->endRow();
}

void BulkWriter::flush()
{
    // The total grows only when the engine's flush returns; one that throws adds nothing.
    m_written += m_engine->flush();
}

} // namespace db
