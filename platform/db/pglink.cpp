#include "platform/db/pglink.h"

#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>

namespace db::pg {

// The desk: an idle link probed after 5 s, every 2 s, given up after 3
// unanswered probes (11 s); unacknowledged data gives up after 10 s.
const std::vector<std::pair<QString, QString>>& linkOptions()
{
    static const std::vector<std::pair<QString, QString>> options = {
        {QStringLiteral("keepalives"), QStringLiteral("1")},
        {QStringLiteral("keepalives_idle"), QStringLiteral("5")},
        {QStringLiteral("keepalives_interval"), QStringLiteral("2")},
        {QStringLiteral("keepalives_count"), QStringLiteral("3")},
        {QStringLiteral("tcp_user_timeout"), QStringLiteral("10000")},
    };
    return options;
}

QString connectOptions(int connectTimeoutSeconds)
{
    QStringList parts{QStringLiteral("connect_timeout=%1").arg(connectTimeoutSeconds)};
    for (const auto& [key, value] : linkOptions())
        parts << key + QLatin1Char('=') + value;
    return parts.join(QLatin1Char(';'));
}

QString withLinkOptions(const QString& conninfo)
{
    QString out = conninfo;
    for (const auto& [key, value] : linkOptions())
        out += QLatin1Char(' ') + key + QLatin1Char('=') + value;
    return out;
}

PGconn* handleOf(const QSqlDatabase& database)
{
    const QSqlDriver* driver = database.driver();
    const QVariant v = driver ? driver->handle() : QVariant();
    // The driver names the type by its struct tag (PGconn is struct pg_conn).
    if (v.isValid() && (qstrcmp(v.typeName(), "pg_conn*") == 0 || qstrcmp(v.typeName(), "PGconn*") == 0))
        return *static_cast<PGconn* const*>(v.constData());
    return nullptr;
}

int socketOf(const QSqlDatabase& database)
{
    PGconn* conn = handleOf(database);
    return conn ? PQsocket(conn) : -1;
}

int backendPidOf(const QSqlDatabase& database)
{
    PGconn* conn = handleOf(database);
    return conn ? PQbackendPID(conn) : 0;
}

QString optionInEffect(const QSqlDatabase& database, const QString& key)
{
    PGconn* conn = handleOf(database);
    PQconninfoOption* options = conn ? PQconninfo(conn) : nullptr;
    QString value;
    for (PQconninfoOption* o = options; o && o->keyword; ++o)
        if (key == QLatin1String(o->keyword) && o->val)
            value = QString::fromUtf8(o->val);
    PQconninfoFree(options);
    return value;
}

// The server: a desk's idle session probed after 30 s, every 10 s, dropped
// after 3 unanswered probes (a minute); unacknowledged data gives up after 30 s.
QString serverLinkStatement()
{
    return QStringLiteral(
        "SELECT set_config(v.name, v.value, false) FROM (VALUES ('tcp_keepalives_idle', '30'), "
        "('tcp_keepalives_interval', '10'), ('tcp_keepalives_count', '3'), ('tcp_user_timeout', '30000')) "
        "AS v(name, value) WHERE v.name IN (SELECT name FROM pg_settings)");
}

} // namespace db::pg
