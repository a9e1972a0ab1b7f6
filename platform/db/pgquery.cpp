#include "platform/db/pgquery.h"

#include "platform/db/pglink.h"

#include <QAtomicInteger>
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QSqlDriver>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <QStringDecoder>
#include <QTime>

#include <libpq-fe.h>

#include <charconv>
#include <cmath>
#include <map>
#include <vector>

namespace db::pg {

namespace {

// A text as the server holds it: QString::fromUtf8 (the driver's decoding)
// drops a byte order mark at its start, which is part of the stored text; a
// text that begins with one is decoded whole, each mark kept.
QString storedText(const char* v, int length)
{
    if (length >= 3 && uchar(v[0]) == 0xEF && uchar(v[1]) == 0xBB && uchar(v[2]) == 0xBF) {
        QStringDecoder whole(QStringDecoder::Utf8,
                             QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        return whole.decode(QByteArrayView(v, length));
    }
    return QString::fromUtf8(v, length);
}

// Type OIDs of the server's built-in types.
enum : Oid {
    kBool = 16,
    kBytea = 17,
    kInt8 = 20,
    kInt2 = 21,
    kRegproc = 24,
    kInt4 = 23,
    kOid = 26,
    kXid = 28,
    kCid = 29,
    kFloat4 = 700,
    kFloat8 = 701,
    kDate = 1082,
    kTime = 1083,
    kTimestamp = 1114,
    kTimestampTz = 1184,
    kTimeTz = 1266,
    kNumeric = 1700,
};

// The value type the driver gives a column of the type.
QMetaType typeOf(Oid oid)
{
    switch (oid) {
    case kBool:
        return QMetaType(QMetaType::Bool);
    case kInt8:
        return QMetaType(QMetaType::LongLong);
    case kInt2:
    case kInt4:
    case kOid:
    case kRegproc:
    case kXid:
    case kCid:
        return QMetaType(QMetaType::Int);
    case kNumeric:
    case kFloat4:
    case kFloat8:
        return QMetaType(QMetaType::Double);
    case kDate:
        return QMetaType(QMetaType::QDate);
    case kTime:
    case kTimeTz:
        return QMetaType(QMetaType::QTime);
    case kTimestamp:
    case kTimestampTz:
        return QMetaType(QMetaType::QDateTime);
    case kBytea:
        return QMetaType(QMetaType::QByteArray);
    default:
        return QMetaType(QMetaType::QString);
    }
}

// A whole number as the server writes it; 0 for anything else, as the
// driver reads it.
template <typename T>
T whole(const char* v, int length)
{
    T n = 0;
    const std::from_chars_result r = std::from_chars(v, v + length, n);
    return r.ec == std::errc() ? n : T(0);
}

// Null as Qt Sql binds it: an empty variant, and the null text, bytes, date
// and time.
bool isNullValue(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return true;
    switch (v.typeId()) {
    case QMetaType::QString:
        return static_cast<const QString*>(v.constData())->isNull();
    case QMetaType::QByteArray:
        return static_cast<const QByteArray*>(v.constData())->isNull();
    case QMetaType::QDate:
        return static_cast<const QDate*>(v.constData())->isNull();
    case QMetaType::QTime:
        return static_cast<const QTime*>(v.constData())->isNull();
    case QMetaType::QDateTime:
        return static_cast<const QDateTime*>(v.constData())->isNull();
    default:
        return false;
    }
}

// A value in the server's text form (bytes are sent as they are).
QByteArray textOf(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::QString:
        return static_cast<const QString*>(v.constData())->toUtf8();
    case QMetaType::Bool:
        return v.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = v.toDouble();
        if (std::isnan(d))
            return QByteArrayLiteral("NaN");
        if (std::isinf(d))
            return d > 0 ? QByteArrayLiteral("Infinity") : QByteArrayLiteral("-Infinity");
        return QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
    }
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate).toLatin1();
    case QMetaType::QTime:
        return v.toTime().toString(Qt::ISODateWithMs).toLatin1();
    case QMetaType::QDateTime:
        return v.toDateTime().toString(Qt::ISODateWithMs).toLatin1();
    default:
        return v.toString().toUtf8();
    }
}

PGconn* connectionOf(const QSqlDatabase& database)
{
    return handleOf(database);
}

// The session of a driver (a QPSQL one), or null.
PGconn* handleOf(const QSqlDriver* driver)
{
    const QVariant v = driver->handle();
    if (v.isValid() && (qstrcmp(v.typeName(), "pg_conn*") == 0 || qstrcmp(v.typeName(), "PGconn*") == 0))
        return *static_cast<PGconn* const*>(v.constData());
    return nullptr;
}

// A name for a statement prepared on a session, never given twice.
QByteArray statementName()
{
    static QAtomicInteger<quint64> next;
    return QByteArrayLiteral("korvo_prep_") + QByteArray::number(++next);
}


// A statement with its values in the form libpq sends them.
struct Bound {
    QByteArray text;
    std::vector<QByteArray> values;
    std::vector<const char*> pointers;
    std::vector<int> lengths;
    std::vector<int> formats;
    std::vector<Oid> types;

    // False with error set when the values do not match the placeholders.
    bool bind(const QString& sql, const QVariantList& params, QSqlError& error)
    {
        int count = 0;
        const QByteArray numbered = numberPlaceholders(sql, count);
        return bindNumbered(numbered, count, params, error);
    }
    // The same for a text whose count placeholders are numbered already.
    bool bindNumbered(const QByteArray& numbered, int count, const QVariantList& params, QSqlError& error)
    {
        text = numbered;
        if (count != params.size()) {
            error = QSqlError(QStringLiteral("QPSQL: Unable to create query"),
                              QStringLiteral("値の数 (%1) が文の ? の数 (%2) と合いません").arg(params.size()).arg(count),
                              QSqlError::StatementError);
            return false;
        }
        const size_t n = size_t(params.size());
        values.assign(n, QByteArray());
        pointers.assign(n, nullptr);
        lengths.assign(n, 0);
        formats.assign(n, 0);
        types.assign(n, 0);
        for (size_t k = 0; k < n; ++k) {
            const QVariant& v = params.at(qsizetype(k));
            if (isNullValue(v))
                continue;
            if (v.typeId() == QMetaType::QByteArray) {
                values[k] = v.toByteArray();
                formats[k] = 1;
                types[k] = kBytea;
            } else {
                values[k] = textOf(v);
            }
            pointers[k] = values[k].constData();
            lengths[k] = int(values[k].size());
        }
        return true;
    }
    int count() const { return int(values.size()); }
};

bool succeeded(const PGresult* r)
{
    const ExecStatusType status = PQresultStatus(r);
    return status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK;
}

// A failure as the driver reports it: the server's message, then the
// SQLSTATE; a failure that ended the session as a connection error.
QSqlError failure(PGconn* conn, const PGresult* r)
{
    const char* message = r ? PQresultErrorMessage(r) : "";
    QString text = QString::fromUtf8(*message ? message : PQerrorMessage(conn));
    QString code;
    if (r) {
        code = QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE));
        text += QStringLiteral("(%1)").arg(code);
    }
    QSqlError error(QStringLiteral("QPSQL: Unable to create query"), text, QSqlError::StatementError, code);
    if (PQstatus(conn) != CONNECTION_OK)
        error = QSqlError(error.driverText(), error.databaseText(), QSqlError::ConnectionError,
                          error.nativeErrorCode());
    return error;
}


// A whole result of the server, read like the driver's own results.
class Result final : public QSqlResult {
public:
    Result(const QSqlDriver* driver, PGresult* result, const QString& sql) : QSqlResult(driver)
    {
        setQuery(sql);
        take(result);
    }
    // A statement to be prepared (QSqlQuery::prepare) and run with the
    // values bound to it (QSqlQuery::exec).
    explicit Result(const QSqlDriver* driver) : QSqlResult(driver) {}
    ~Result() override
    {
        PQclear(m_result);
        release();
    }

protected:
    QVariant data(int field) override
    {
        if (!m_result || field < 0 || field >= m_columns || at() < 0 || at() >= m_rows)
            return QVariant();
        const Oid oid = m_oids[size_t(field)];
        const int type = m_valueTypes[size_t(field)];
        if (PQgetisnull(m_result, at(), field))
            return QVariant(QMetaType(type));
        const char* v = PQgetvalue(m_result, at(), field);
        const int length = PQgetlength(m_result, at(), field);
        switch (type) {
        case QMetaType::Bool:
            return QVariant(v[0] == 't');
        case QMetaType::LongLong:
            if (v[0] == '-')
                return QVariant(whole<qlonglong>(v, length));
            return QVariant(whole<qulonglong>(v, length));
        case QMetaType::Int:
            return QVariant(whole<int>(v, length));
        case QMetaType::Double:
            return real(oid, v, length);
        case QMetaType::QDate:
            return QVariant(QDate::fromString(QString::fromLatin1(v, length), Qt::ISODate));
        case QMetaType::QTime:
            return QVariant(QTime::fromString(QString::fromLatin1(v, length).left(12), Qt::ISODateWithMs));
        case QMetaType::QDateTime: {
            QString text = QString::fromLatin1(v, length);
            if (text.size() > 10 && text.at(10) == QLatin1Char(' '))
                text[10] = QLatin1Char('T');
            if (oid == kTimestampTz) {
                // The server writes the zone as +09 or +09:30.
                if (text.size() > 3 && (text.at(text.size() - 3) == QLatin1Char('+')
                                        || text.at(text.size() - 3) == QLatin1Char('-')))
                    text += QStringLiteral(":00");
                return QVariant(QDateTime::fromString(text, Qt::ISODateWithMs).toLocalTime());
            }
            return QVariant(QDateTime::fromString(text, Qt::ISODateWithMs));
        }
        case QMetaType::QByteArray: {
            size_t size = 0;
            unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(v), &size);
            const QByteArray out(reinterpret_cast<const char*>(bytes), qsizetype(size));
            PQfreemem(bytes);
            return QVariant(out);
        }
        default:
            return QVariant(storedText(v, length));
        }
    }

    bool isNull(int field) override
    {
        return !m_result || at() < 0 || at() >= m_rows || field < 0 || field >= m_columns
               || PQgetisnull(m_result, at(), field);
    }

    // A statement run again on the query (QSqlQuery::exec with a text) goes to
    // the server as it stands.
    bool reset(const QString& sql) override
    {
        drop();
        setQuery(sql);
        PGconn* conn = session();
        if (!conn)
            return noSession();
        const QByteArray text = sql.toUtf8();
        PGresult* r = PQexec(conn, text.constData());
        const ExecStatusType status = PQresultStatus(r);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            setLastError(failure(conn, r));
            PQclear(r);
            return false;
        }
        take(r);
        return true;
    }

    // The statement is prepared on the server once and run there with each
    // run's values, as the driver would; its rows come back whole and read
    // as the server holds them.
    bool savePrepare(const QString& sql) override
    {
        drop();
        release();
        setQuery(sql);
        m_text = numberPlaceholders(sql, m_count);
        return prepareOnServer(std::vector<Oid>(size_t(m_count), 0));
    }
    bool prepare(const QString& sql) override { return savePrepare(sql); }

    bool exec() override
    {
        drop();
        PGconn* conn = session();
        if (!conn)
            return noSession();
        Bound b;
        QSqlError error;
        if (!b.bindNumbered(m_text, m_count, boundValues(), error)) {
            setLastError(error);
            return false;
        }
        // A session opened again since (the server's statement went with the
        // old one), or a value that travels in another type, prepares anew.
        if (m_name.isEmpty() || conn != m_conn || PQbackendPID(conn) != m_pid || b.types != m_types) {
            release();
            if (!prepareOnServer(b.types))
                return false;
        }
        PGresult* r = PQexecPrepared(conn, m_name.constData(), b.count(), b.pointers.data(), b.lengths.data(),
                                     b.formats.data(), 0);
        if (!succeeded(r)) {
            setLastError(failure(conn, r));
            PQclear(r);
            return false;
        }
        take(r);
        return true;
    }

    bool fetch(int row) override
    {
        if (!isActive() || row < 0 || row >= m_rows)
            return false;
        setAt(row);
        return true;
    }
    bool fetchFirst() override { return fetch(0); }
    bool fetchLast() override { return fetch(m_rows - 1); }
    int size() override { return isSelect() ? m_rows : -1; }
    int numRowsAffected() override { return m_result ? QByteArray(PQcmdTuples(m_result)).toInt() : -1; }

    QSqlRecord record() const override
    {
        QSqlRecord rec;
        if (!isActive() || !isSelect() || !m_result)
            return rec;
        for (int i = 0; i < m_columns; ++i) {
            QSqlField f(QString::fromUtf8(PQfname(m_result, i)), typeOf(PQftype(m_result, i)));
            rec.append(f);
        }
        return rec;
    }

private:
    // The session the statement runs on: the driver's, read at each use, so
    // that a session opened again is the one used.
    PGconn* session() const { return driver() ? handleOf(driver()) : nullptr; }
    bool noSession()
    {
        setLastError(QSqlError(QStringLiteral("QPSQL: Unable to create query"), QStringLiteral("no connection"),
                               QSqlError::ConnectionError));
        return false;
    }

    bool prepareOnServer(const std::vector<Oid>& types)
    {
        PGconn* conn = session();
        if (!conn)
            return noSession();
        const QByteArray name = statementName();
        PGresult* r = PQprepare(conn, name.constData(), m_text.constData(), m_count, types.data());
        if (PQresultStatus(r) != PGRES_COMMAND_OK) {
            setLastError(failure(conn, r));
            PQclear(r);
            return false;
        }
        PQclear(r);
        m_name = name;
        m_conn = conn;
        m_pid = PQbackendPID(conn);
        m_types = types;
        return true;
    }

    // The server's statement is let go while its session is the one it was
    // prepared on and can take a statement; otherwise it ends with its session.
    void release()
    {
        if (m_name.isEmpty())
            return;
        PGconn* conn = session();
        if (conn && conn == m_conn && PQstatus(conn) == CONNECTION_OK && PQbackendPID(conn) == m_pid
            && PQpipelineStatus(conn) == PQ_PIPELINE_OFF) {
            const PGTransactionStatusType t = PQtransactionStatus(conn);
            if (t == PQTRANS_IDLE || t == PQTRANS_INTRANS)
                PQclear(PQexec(conn, (QByteArrayLiteral("DEALLOCATE ") + m_name).constData()));
        }
        m_name.clear();
    }

    // The rows of the last run are let go.
    void drop()
    {
        setActive(false);
        setAt(QSql::BeforeFirstRow);
        PQclear(m_result);
        m_result = nullptr;
        m_rows = 0;
        m_columns = 0;
    }

    void take(PGresult* r)
    {
        m_result = r;
        m_rows = PQntuples(r);
        m_columns = PQnfields(r);
        m_oids.resize(size_t(m_columns));
        m_valueTypes.resize(size_t(m_columns));
        for (int i = 0; i < m_columns; ++i) {
            m_oids[size_t(i)] = PQftype(r, i);
            m_valueTypes[size_t(i)] = typeOf(m_oids[size_t(i)]).id();
        }
        setSelect(PQresultStatus(r) == PGRES_TUPLES_OK);
        setAt(QSql::BeforeFirstRow);
        setActive(true);
    }

    QVariant real(Oid oid, const char* v, int length) const
    {
        if (oid == kNumeric && numericalPrecisionPolicy() == QSql::HighPrecision)
            return QVariant(QString::fromLatin1(v, length));
        bool ok = false;
        double d = QByteArray::fromRawData(v, length).toDouble(&ok);
        if (!ok) {
            const QByteArray text = QByteArray::fromRawData(v, length);
            if (text.compare("NaN", Qt::CaseInsensitive) == 0)
                d = std::nan("");
            else if (text.compare("Infinity", Qt::CaseInsensitive) == 0)
                d = HUGE_VAL;
            else if (text.compare("-Infinity", Qt::CaseInsensitive) == 0)
                d = -HUGE_VAL;
            else
                return QVariant();
        }
        if (oid == kNumeric) {
            if (numericalPrecisionPolicy() == QSql::LowPrecisionInt64)
                return QVariant(qlonglong(d));
            if (numericalPrecisionPolicy() == QSql::LowPrecisionInt32)
                return QVariant(int(d));
        }
        return QVariant(d);
    }

    PGresult* m_result = nullptr;
    int m_rows = 0;
    int m_columns = 0;
    std::vector<Oid> m_oids;   // each column's type
    std::vector<int> m_valueTypes;  // and the value type read from it

    // A prepared statement: its text with numbered placeholders, their
    // count, and its name on the session (of server process m_pid) it was
    // prepared on with the values' types.
    QByteArray m_text;
    int m_count = 0;
    QByteArray m_name;
    PGconn* m_conn = nullptr;
    int m_pid = 0;
    std::vector<Oid> m_types;
};

} // namespace

QByteArray numberPlaceholders(const QString& sql, int& count)
{
    const QByteArray in = sql.toUtf8();
    QByteArray out;
    out.reserve(in.size() + 16);
    count = 0;
    const qsizetype n = in.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char c = in.at(i);
        if (c == '\'' || c == '"') {
            // A quoted text or name, its quote doubled inside.
            const qsizetype start = i++;
            while (i < n && in.at(i) != c)
                ++i;
            out.append(in.constData() + start, i - start + (i < n ? 1 : 0));
            continue;
        }
        if (c == '-' && i + 1 < n && in.at(i + 1) == '-') {
            const qsizetype end = in.indexOf('\n', i);
            const qsizetype stop = end < 0 ? n : end;
            out.append(in.constData() + i, stop - i);
            i = stop - 1;
            continue;
        }
        if (c == '/' && i + 1 < n && in.at(i + 1) == '*') {
            const qsizetype end = in.indexOf("*/", i + 2);
            const qsizetype stop = end < 0 ? n : end + 2;
            out.append(in.constData() + i, stop - i);
            i = stop - 1;
            continue;
        }
        if (c == '?') {
            out.append('$').append(QByteArray::number(++count));
            continue;
        }
        out.append(c);
    }
    return out;
}

std::optional<QSqlQuery> execParams(const QSqlDatabase& database, const QString& sql, const QVariantList& params,
                                    QSqlError& error)
{
    error = QSqlError();
    PGconn* conn = connectionOf(database);
    if (!conn)
        return std::nullopt;
    Bound b;
    if (!b.bind(sql, params, error))
        return std::nullopt;
    PGresult* r = PQexecParams(conn, b.text.constData(), b.count(), b.types.data(), b.pointers.data(),
                               b.lengths.data(), b.formats.data(), 0);
    if (!succeeded(r)) {
        error = failure(conn, r);
        PQclear(r);
        return std::nullopt;
    }
    return QSqlQuery(new Result(database.driver(), r, sql));
}

namespace {

// A query of our own result on the database's session, given to start
// (prepare or run its statement); nothing as execParams.
template <typename Start>
std::optional<QSqlQuery> onSession(const QSqlDatabase& database, QSqlError& error, Start start)
{
    error = QSqlError();
    if (!connectionOf(database))
        return std::nullopt;
    QSqlQuery q(new Result(database.driver()));
    if (!start(q)) {
        error = q.lastError();
        return std::nullopt;
    }
    return std::optional<QSqlQuery>(std::move(q));
}

} // namespace

std::optional<QSqlQuery> prepare(const QSqlDatabase& database, const QString& sql, QSqlError& error)
{
    return onSession(database, error, [&](QSqlQuery& q) { return q.prepare(sql); });
}

std::optional<QSqlQuery> execText(const QSqlDatabase& database, const QString& sql, QSqlError& error)
{
    return onSession(database, error, [&](QSqlQuery& q) { return q.exec(sql); });
}

namespace {

// Statements run together are kept prepared on their session, so that a
// statement the book runs again and again is parsed and planned once (the
// server may still plan each run for its values). Names are per session: a
// session opened again starts with none.
class Kept {
public:
    // The name of the statement on the session, or empty.
    QByteArray find(PGconn* conn, const QByteArray& key)
    {
        const QMutexLocker lock(&m_mutex);
        const auto it = m_sessions.find(conn);
        if (it == m_sessions.end() || it->second.pid != PQbackendPID(conn))
            return {};
        return it->second.names.value(key);
    }
    QByteArray newName()
    {
        const QMutexLocker lock(&m_mutex);
        return QByteArrayLiteral("korvo_kept_") + QByteArray::number(++m_next);
    }
    void add(PGconn* conn, const QByteArray& key, const QByteArray& name)
    {
        const QMutexLocker lock(&m_mutex);
        Session& session = m_sessions[conn];
        const int pid = PQbackendPID(conn);
        if (session.pid != pid) {
            session.pid = pid;
            session.names.clear();
        }
        session.names.insert(key, name);
    }
    // After a failure the session's names are not trusted any more.
    void forget(PGconn* conn)
    {
        const QMutexLocker lock(&m_mutex);
        m_sessions.erase(conn);
    }

private:
    struct Session {
        int pid = 0;
        QHash<QByteArray, QByteArray> names;
    };
    QMutex m_mutex;
    std::map<PGconn*, Session> m_sessions;
    quint64 m_next = 0;
};

Kept& kept()
{
    static Kept* k = new Kept;  // never destroyed: sessions may outlive static objects
    return *k;
}

QByteArray keyOf(const Bound& b)
{
    QByteArray key = b.text;
    key.append('\0');
    for (const Oid t : b.types)
        key.append(QByteArray::number(t)).append(',');
    return key;
}

} // namespace

std::optional<std::vector<QSqlQuery>> execBatch(const QSqlDatabase& database,
                                                const std::vector<std::pair<QString, QVariantList>>& statements,
                                                QSqlError& error)
{
    error = QSqlError();
    PGconn* conn = connectionOf(database);
    if (!conn || PQpipelineStatus(conn) != PQ_PIPELINE_OFF)
        return std::nullopt;
    const size_t n = statements.size();
    std::vector<Bound> bound(n);
    for (size_t i = 0; i < n; ++i)
        if (!bound[i].bind(statements[i].first, statements[i].second, error))
            return std::nullopt;
    std::vector<QByteArray> keys(n), names(n);
    std::vector<bool> fresh(n, false);
    for (size_t i = 0; i < n; ++i) {
        keys[i] = keyOf(bound[i]);
        names[i] = kept().find(conn, keys[i]);
        if (names[i].isEmpty()) {
            names[i] = kept().newName();
            fresh[i] = true;
        }
    }
    if (PQenterPipelineMode(conn) != 1)
        return std::nullopt;

    // Every statement (prepared first where the session has it not yet) is
    // sent, then a sync, and the server answers them all.
    size_t sent = 0;
    for (; sent < n; ++sent) {
        const Bound& b = bound[sent];
        if (fresh[sent]
            && PQsendPrepare(conn, names[sent].constData(), b.text.constData(), b.count(), b.types.data()) != 1)
            break;
        if (PQsendQueryPrepared(conn, names[sent].constData(), b.count(), b.pointers.data(), b.lengths.data(),
                                b.formats.data(), 0)
            != 1) {
            fresh[sent] = false;
            break;
        }
    }
    const bool synced = PQpipelineSync(conn) == 1;
    if (sent < n || !synced)
        error = failure(conn, nullptr);

    // Each command's result, then the sync. After the first failure the
    // server skips the rest; the first failure is the one reported.
    auto next = [conn]() {
        PGresult* first = nullptr;
        while (PGresult* r = PQgetResult(conn)) {
            if (!first)
                first = r;
            else
                PQclear(r);
        }
        return first;
    };
    std::vector<PGresult*> results(sent, nullptr);
    std::vector<bool> prepared(sent, false);
    for (size_t i = 0; i < sent && synced; ++i) {
        if (fresh[i]) {
            PGresult* r = next();
            prepared[i] = r && PQresultStatus(r) == PGRES_COMMAND_OK;
            if (!error.isValid() && !prepared[i])
                error = failure(conn, r);
            PQclear(r);
        }
        results[i] = next();
        if (!error.isValid() && (!results[i] || !succeeded(results[i])))
            error = failure(conn, results[i]);
    }
    if (synced) {
        while (PGresult* r = PQgetResult(conn)) {
            const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
            PQclear(r);
            if (sync)
                break;
        }
    }
    if (PQexitPipelineMode(conn) != 1) {
        // Results the loop above did not take (a broken session): dropped.
        while (PGresult* r = PQgetResult(conn))
            PQclear(r);
        PQexitPipelineMode(conn);
        if (!error.isValid())
            error = failure(conn, nullptr);
    }
    if (error.isValid()) {
        kept().forget(conn);
        for (PGresult* r : results)
            PQclear(r);
        return std::nullopt;
    }
    for (size_t i = 0; i < sent; ++i)
        if (prepared[i])
            kept().add(conn, keys[i], names[i]);
    std::vector<QSqlQuery> out;
    out.reserve(sent);
    for (size_t i = 0; i < sent; ++i)
        out.emplace_back(new Result(database.driver(), results[i], statements[i].first));
    return out;
}

} // namespace db::pg
