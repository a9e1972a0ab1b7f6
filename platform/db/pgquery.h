#pragma once
// Statements with bound values on PostgreSQL in one round trip.
//
// Qt's PostgreSQL driver runs a statement with bound values as three statements
// (PREPARE, EXECUTE, DEALLOCATE), three round trips to the server for a
// statement run once. Here such a statement is sent with its values apart from
// its text (libpq's PQexecParams, the values never become SQL text) and its
// whole result comes back in the same round trip, presented as a QSqlQuery that
// reads like the driver's own: the same value types, Null as the driver gives
// it, the same error codes and texts. Texts read as the server holds them:
// the driver's decoding (QString::fromUtf8) drops a byte order mark that
// begins a text, so every statement on PostgreSQL, prepared or not, is run
// here and read by the one reading of its rows.

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <optional>
#include <utility>
#include <vector>

namespace db::pg {

// The statement text with its ? placeholders numbered as $1, $2, ... (a ?
// inside a quoted text or name, or inside a comment, is not a placeholder), and
// how many there were.
QByteArray numberPlaceholders(const QString& sql, int& count);

// Runs sql with params on the database's PostgreSQL session. Returns the query
// positioned before its first row, or nothing with error set. Nothing with an
// invalid error: the session's handle could not be had (the caller runs the
// statement through the driver instead).
std::optional<QSqlQuery> execParams(const QSqlDatabase& database, const QString& sql, const QVariantList& params,
                                    QSqlError& error);

// The statement prepared on the database's PostgreSQL session, to be run
// with the values bound to it (QSqlQuery::bindValue, then exec()); each run's
// rows read like execParams' own. The server's statement goes with the query,
// or with its session: a run on a session opened since prepares it again.
// Nothing with error set when the server refused it; nothing with an invalid
// error when the session's handle could not be had.
std::optional<QSqlQuery> prepare(const QSqlDatabase& database, const QString& sql, QSqlError& error);

// Runs sql (no values; several statements may follow each other) on the
// session as it stands, its rows (the last statement's) read like
// execParams' own. Nothing as execParams.
std::optional<QSqlQuery> execText(const QSqlDatabase& database, const QString& sql, QSqlError& error);

// Runs the statements (text and values) on the session in one round trip
// (libpq's pipeline mode) and returns their queries in order, or nothing with
// error set to the first failure (the statements after a failure are not
// run). Nothing with an invalid error: the session's handle could not be had.
std::optional<std::vector<QSqlQuery>> execBatch(const QSqlDatabase& database,
                                                const std::vector<std::pair<QString, QVariantList>>& statements,
                                                QSqlError& error);

} // namespace db::pg
