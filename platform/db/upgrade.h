#pragma once
// Bringing a database built by an earlier version of the set-up script up to
// date with the script of this version. Both programs run it: Korvo at every
// start, Prepdesk after a restore (a backup may be older than the program).
//
// Each step looks at what the database holds and adds only what it lacks; a
// row or column the database already has, changed or not, stays as it is. The
// steps run in one short transaction, and only when one of them has something
// to add, so that a database already up to date is never written. A schema
// change of the script adds its step to the list in upgrade.cpp.

#include "platform/db/connection.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

namespace db {

// One step of the upgrade: given the script's statements, adds what the
// database lacks and returns how much that was (with dryRun only counts it,
// writing nothing). Throws db::Error.
using UpgradeStep = std::function<int(Connection&, const QStringList& statements, bool dryRun)>;

// The SQL expression of a new key the database draws for each row it writes,
// unique to the row: 128 random bits as text (PostgreSQL: a random UUID,
// SQLite: 32 hex digits), at most 40 characters.
QString randomKeySql(Engine engine);

// One statement of a set-up script of the form
// "INSERT INTO <table> (<columns>) VALUES (<values>)" whose values are
// integers, 'texts' (a quote doubled inside) or NULL.
struct ScriptInsert {
    QString table;
    QStringList columns;
    QVariantList values;  // qlonglong, QString, or a null QVariant
};

// Parses such a statement; false (out unchanged) for any other statement.
bool parseInsert(const QString& statement, ScriptInsert* out);

// Adds the rows that the script's statements insert into `table` and that the
// table lacks, a row being known by its integer `keyColumn` (the statements
// that set no such key are ignored). Bound values, one reused statement.
// Returns the number of rows added; with dryRun nothing is written and the
// number is what would be added. Throws db::Error.
int addMissingRows(Connection& cn, const QStringList& statements, const QString& table,
                   const QString& keyColumn, bool dryRun = false);

// Whether the database has the table (its name in any case). Throws db::Error.
bool tableExists(Connection& cn, const QString& table);

// Creates `table` with the script's statements that create it, index it and
// fill it, when the database lacks the table and is one of this system (it has
// the tables SYS_OPE and PATIENT); a database of anything else is never
// written. Returns 1 when the table was (with dryRun: would be) added, else 0.
// Throws db::Error.
int addMissingTable(Connection& cn, const QStringList& statements, const QString& table, bool dryRun = false);

// Whether `table` is there with `column` (names in any case). Throws db::Error.
bool columnExists(Connection& cn, const QString& table, const QString& column);

// Adds `column` of `type` (this program's own words, e.g. "INTEGER") to
// `table` when the table is there without it: 1 when added (with dryRun: would
// be), else 0. Throws db::Error.
int addMissingColumn(Connection& cn, const QString& table, const QString& column, const QString& type,
                     bool dryRun = false);

// Whether the database has the index (its name in any case). Throws db::Error.
bool indexExists(Connection& cn, const QString& index);

// Creates `index` on `table` with the script's statement that creates it, when
// the table is there without it: 1 when added (with dryRun: would be), else 0.
// Throws db::Error.
int addMissingIndex(Connection& cn, const QStringList& statements, const QString& table, const QString& index,
                    bool dryRun = false);

struct UpgradeResult {
    bool ok = false;    // up to date now (nothing was missing, or all was added)
    int added = 0;      // rows and columns added
    QString error;      // why not (the database was left as it was)
    bool busy = false;  // not: the database stayed busy (another desk held it)
    // not: the link was lost as the additions committed and the database
    // could not be asked again; they may be there or not (a later run adds
    // what is missing, once)
    bool unconfirmed = false;
};

// Runs every upgrade step of the script on the database (see above), then the
// caller's own steps (more), in the same two passes and the same transaction.
// A failure (a database that takes no writes, a busy one) rolls back and
// leaves the database as it was. Another desk that added the same at the same
// moment is no failure: what it added is found, and the database is up to
// date.
UpgradeResult upgradeDatabase(Connection& cn, const QString& script, const QList<UpgradeStep>& more = {});

} // namespace db
