#include "common/identity.h"

#include "common/blanks.h"
#include "common/mdlDB.h"
#include "platform/db/upgrade.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

namespace identity {

QString storedName(const QVariant& v)
{
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

namespace {

// The row just read against what the desk was shown: by the key the desk
// read (a row without it is another one), else by the names, an empty one
// matching nothing. Keys and names are read by the one rule for blanks
// (common/blanks.h), as every reader reads them.
Held compare(const QSqlRecord& row, const QString& keyColumn, const QString& nameColumn, const QString& shownName,
             const QString& shownKey)
{
    // Read by name: a database the start could not bring up to date (it
    // took no writes) has no key column.
    const QString key = GfncWithoutBlanks(storedName(row.value(keyColumn)));
    const QString shown = GfncWithoutBlanks(shownKey);
    if (!shown.isEmpty())
        return key == shown ? Held::Same : Held::Other;
    const QString name = GfncWithoutBlanks(storedName(row.value(nameColumn)));
    const QString shownAs = GfncWithoutBlanks(shownName);
    if (name.isEmpty() || shownAs.isEmpty())
        return Held::Other;
    return name == shownAs ? Held::Same : Held::Other;
}

// The SQL condition true for a row of column without a key, as
// GfncHoldsNothingSql reads it (Null, empty or blanks alone), written so that
// the index on the column finds those rows: a value of blanks alone is empty
// or begins with a blank, which the ranges of GfncBeginsWithBlankSql hold.
// The whole rule then decides within those ranges.
QString noKeySql(const QString& column)
{
    return QStringLiteral("(%1 IS NULL OR %2)")
        .arg(column, GfncBeginsWithBlankSql(column, GfncHoldsNothingSql(column)));
}

// Keyed at once, this many rows or more leave PostgreSQL's statistics of the
// table behind: they are taken again, or every lookup of a key (the one in
// the start's look for keyless rows to begin with) is planned as if most rows still had none.
constexpr int kKeyedForStatistics = 500;

// Statistics of table taken again on PostgreSQL, inside the caller's
// transaction under a savepoint (a failure, say a wait for the server's own
// worker on the table cut short, leaves the transaction as it was): the
// planner's picture only, nothing anyone reads changes. Never throws.
void refreshStatistics(db::Connection& cn, const QString& table)
{
    if (cn.engine() != db::Engine::PostgreSQL)
        return;
    const bool inner = cn.inTransaction();
    try {
        if (inner)
            cn.execute(QStringLiteral("SAVEPOINT korvo_keys"));
        cn.execute(QStringLiteral("ANALYZE ") + table);
        if (inner)
            cn.execute(QStringLiteral("RELEASE SAVEPOINT korvo_keys"));
    } catch (const db::Error&) {
        if (inner) {
            try {
                cn.execute(QStringLiteral("ROLLBACK TO SAVEPOINT korvo_keys"));
                cn.execute(QStringLiteral("RELEASE SAVEPOINT korvo_keys"));
            } catch (const db::Error&) {
            }
        }
    }
}

int keyTable(db::Connection& cn, const QString& table, const QString& idColumn, const QString& keyColumn,
             bool dryRun)
{
    const QString noKey = noKeySql(keyColumn);
    // One index lookup when every row has its key, and then no write is
    // begun (on SQLite a write would wait for the lock of any desk writing).
    // Counted rather than looked for with LIMIT 1, which could lead the
    // planner to walk the table for a first row it expects early.
    const int lacking = cn.scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2").arg(table, noKey)).toInt();
    if (dryRun || lacking == 0)
        return lacking;
    // Every row without a key in one statement, each only while it has none:
    // a desk keying the same rows at the same moment stores first and this
    // one leaves them. On SQLite the write lock orders the two; on
    // PostgreSQL the rows are locked in the order of their numbers, so two
    // desks never wait for each other both ways, and a row the other desk
    // keyed meanwhile is read again and left.
    int keyed = 0;
    if (cn.engine() == db::Engine::PostgreSQL) {
        keyed = cn.execute(QStringLiteral("WITH lacking AS (SELECT %2 FROM %1 WHERE %4 ORDER BY %2 FOR UPDATE) "
                                          "UPDATE %1 SET %3 = %5 FROM lacking WHERE %1.%2 = lacking.%2 AND %4")
                               .arg(table, idColumn, keyColumn, noKey, newKeySql(cn)));
    } else {
        keyed = cn.execute(
            QStringLiteral("UPDATE %1 SET %2 = %3 WHERE %4").arg(table, keyColumn, newKeySql(cn), noKey));
    }
    keyed = qMax(keyed, 0);
    if (keyed >= kKeyedForStatistics)
        refreshStatistics(cn, table);
    return keyed;
}

} // namespace

int giveKeys(db::Connection& cn, bool dryRun)
{
    return keyTable(cn, QStringLiteral("PATIENT"), QStringLiteral("ptid"), QStringLiteral("ptkey"), dryRun)
           + keyTable(cn, QStringLiteral("DOCTOR"), QStringLiteral("drid"), QStringLiteral("drkey"), dryRun);
}

QString newKeySql(const db::Connection& cn)
{
    return db::randomKeySql(cn.engine());
}

Held patient(db::Connection& cn, const QString& ptid, const QString& shownName, const QString& shownKey, bool lock)
{
    if (lock && cn.execute(QStringLiteral("UPDATE PATIENT SET DrId = DrId WHERE ptid = ?"), {ptid}) < 1)
        return Held::Gone;
    QSqlQuery q = cn.query(QStringLiteral("SELECT * FROM PATIENT WHERE ptid = ?"), {ptid});
    if (!q.next())
        return Held::Gone;
    return compare(q.record(), QStringLiteral("ptkey"), QStringLiteral("KnjName"), shownName, shownKey);
}

Held doctor(db::Connection& cn, qint32 drid, const QString& shownName, const QString& shownKey, bool lock)
{
    const QString share = lock && cn.engine() == db::Engine::PostgreSQL ? QStringLiteral(" FOR SHARE") : QString();
    QSqlQuery q = cn.query(QStringLiteral("SELECT * FROM DOCTOR WHERE drid = ?") + share, {drid});
    if (!q.next())
        return Held::Gone;
    return compare(q.record(), QStringLiteral("drkey"), QStringLiteral("drname"), shownName, shownKey);
}

QString newDoctorKey()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString newPatientKey()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace identity
