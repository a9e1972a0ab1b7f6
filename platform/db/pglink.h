#pragma once
// How a PostgreSQL session notices that the other end is gone.
//
// A link that dies without closing (a pulled cable, a machine switched off, a
// network that drops everything) leaves both ends waiting: with the system's
// defaults the desk waits on a statement until TCP gives up (about a quarter of
// an hour) and the server keeps the desk's session, with every lock it holds,
// for more than two hours. Every session is therefore opened with TCP
// keep-alives and a user time-out on both ends:
// - the desk (libpq's options): an idle link is probed after a few seconds and
//   given up after a few unanswered probes, and data the server does not
//   acknowledge ends the connection within the user time-out;
// - the server (the session's own settings): it probes the desk the same way
//   and drops the session of a desk that no longer answers within a minute,
//   which lets go of its locks.
// On a Unix socket there is no link to lose: the settings are taken and do
// nothing.

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

struct pg_conn;

namespace db::pg {

// The libpq session of database (a QPSQL one), or null.
pg_conn* handleOf(const QSqlDatabase& database);
// Its socket, or -1.
int socketOf(const QSqlDatabase& database);
// Its server process, or 0.
int backendPidOf(const QSqlDatabase& database);

// How long the opening of a session is waited on (seconds): the first one and
// every one opened again after a loss alike. A link of a few hundred
// milliseconds needs several round trips to open one.
inline constexpr int kConnectSeconds = 10;

// The client side, as libpq's "key=value" options.
const std::vector<std::pair<QString, QString>>& linkOptions();
// The same, as QPSQL's connect options ("a=1;b=2"), with connect_timeout.
QString connectOptions(int connectTimeoutSeconds = kConnectSeconds);
// The same, appended to a libpq connection string ("dbname='x' a=1 b=2").
QString withLinkOptions(const QString& conninfo);

// The value of a libpq option in effect on the database's session (empty
// when it has none, or is no PostgreSQL session).
QString optionInEffect(const QSqlDatabase& database, const QString& key);

// The server side: a statement that sets the session's keep-alive settings
// (those the server knows: tcp_user_timeout came with version 12).
QString serverLinkStatement();

} // namespace db::pg
