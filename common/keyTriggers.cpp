#include "common/keyTriggers.h"

#include "common/blanks.h"
#include "common/identity.h"
#include "platform/db/upgrade.h"

namespace identity {

namespace {

struct KeyedTable {
    const char* table;   // as the script names it
    const char* column;  // its key
    const char* name;    // the triggers' (and function's) name
};

constexpr KeyedTable kKeyed[] = {
    {"PATIENT", "ptkey", "korvo_patient_key"},
    {"DOCTOR", "drkey", "korvo_doctor_key"},
};

// True for a row written without a key: the one rule for blanks, on the
// value the statement writes.
QString keylessSql(const QString& column)
{
    return GfncHoldsNothingSql(QStringLiteral("NEW.") + column);
}

// Whether the catalogue query finds a row.
bool found(db::Connection& cn, const QString& sql, const QVariantList& params)
{
    return cn.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + sql, params).toInt() > 0;
}

// SQLite's triggers may not change the row they fire for before it is
// written, so the row is keyed right after, in the same statement: one for
// an insert, one for an update that writes the key column.
int addSqlite(db::Connection& cn, const KeyedTable& t, bool dryRun)
{
    const QString table = QLatin1String(t.table), column = QLatin1String(t.column);
    int added = 0;
    for (const auto& [suffix, event] : {std::pair{"_insert", QStringLiteral("INSERT")},
                                        std::pair{"_update", QStringLiteral("UPDATE OF ") + column}}) {
        const QString name = QLatin1String(t.name) + QLatin1String(suffix);
        if (found(cn, QStringLiteral("sqlite_master WHERE type = 'trigger' AND name = ? COLLATE NOCASE"), {name}))
            continue;
        ++added;
        if (!dryRun)
            cn.execute(QStringLiteral("CREATE TRIGGER %1 AFTER %2 ON %3 FOR EACH ROW WHEN %4 "
                                      "BEGIN UPDATE %3 SET %5 = %6 WHERE rowid = NEW.rowid; END")
                           .arg(name, event, table, keylessSql(column), column, newKeySql(cn)));
    }
    return added;
}

// PostgreSQL's trigger sets the key of the row before it is written; its
// condition is the trigger's own, so a row written with a key calls nothing.
int addPostgres(db::Connection& cn, const KeyedTable& t, bool dryRun)
{
    const QString table = QLatin1String(t.table), column = QLatin1String(t.column), name = QLatin1String(t.name);
    int added = 0;
    if (!found(cn,
               QStringLiteral("pg_catalog.pg_proc WHERE proname = ? "
                              "AND pronamespace = CAST(current_schema() AS regnamespace)"),
               {name})) {
        ++added;
        if (!dryRun)
            cn.execute(QStringLiteral("CREATE OR REPLACE FUNCTION %1() RETURNS trigger LANGUAGE plpgsql AS "
                                      "'BEGIN NEW.%2 := %3; RETURN NEW; END'")
                           .arg(name, column, newKeySql(cn)));
    }
    if (!found(cn, QStringLiteral("pg_catalog.pg_trigger WHERE tgrelid = to_regclass(?) AND tgname = ?"),
               {table.toLower(), name})) {
        ++added;
        if (!dryRun)
            cn.execute(QStringLiteral("CREATE TRIGGER %1 BEFORE INSERT OR UPDATE OF %2 ON %3 FOR EACH ROW WHEN %4 "
                                      "EXECUTE FUNCTION %1()")
                           .arg(name, column, table, keylessSql(column)));
    }
    return added;
}

} // namespace

int addKeyTriggers(db::Connection& cn, bool dryRun)
{
    int added = 0;
    for (const KeyedTable& t : kKeyed) {
        if (!db::columnExists(cn, QLatin1String(t.table), QLatin1String(t.column)))
            continue;
        added += cn.engine() == db::Engine::PostgreSQL ? addPostgres(cn, t, dryRun) : addSqlite(cn, t, dryRun);
    }
    return added;
}

} // namespace identity
