#include "common/identity.h"

#include "common/mdlCOM.h"
#include "common/mdlDB.h"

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
// matching nothing.
Held compare(const QSqlRecord& row, const QString& keyColumn, const QString& nameColumn, const QString& shownName,
             const QString& shownKey)
{
    // Read by name: a database the start could not bring up to date (it
    // took no writes) has no key column.
    const QString key = storedName(row.value(keyColumn)).trimmed();
    if (!shownKey.trimmed().isEmpty())
        return key == shownKey.trimmed() ? Held::Same : Held::Other;
    const QString name = storedName(row.value(nameColumn)).trimmed();
    if (name.isEmpty() || shownName.trimmed().isEmpty())
        return Held::Other;
    return name == shownName.trimmed() ? Held::Same : Held::Other;
}

// A stored key sorts at or after "0" (the keys this program writes are hex
// digits and hyphens); Null, the empty text and blanks are no key. Written
// so that the index on the key column finds them.
const QString kNoKey = QStringLiteral("(%1 IS NULL OR %1 < '0')");

int keyTable(db::Connection& cn, const QString& table, const QString& idColumn, const QString& keyColumn,
             bool dryRun)
{
    const QString noKey = kNoKey.arg(keyColumn);
    QVariantList ids;
    {
        QSqlQuery q = cn.query(QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(idColumn, table, noKey));
        while (q.next())
            ids << q.value(0);
    }
    if (dryRun || ids.isEmpty())
        return int(ids.size());
    // Each row by itself and only while it has no key: a desk keying it at
    // the same moment stores first and this one leaves it (on PostgreSQL the
    // update waits for the other's commit and then finds the key).
    QSqlQuery give =
        cn.prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ? AND %4").arg(table, keyColumn, idColumn, noKey));
    int keyed = 0;
    for (const QVariant& id : std::as_const(ids)) {
        cn.run(give, {QUuid::createUuid().toString(QUuid::WithoutBraces), id});
        keyed += give.numRowsAffected() == 1 ? 1 : 0;
        give.finish();
    }
    return keyed;
}

} // namespace

int giveKeys(db::Connection& cn, bool dryRun)
{
    return keyTable(cn, QStringLiteral("PATIENT"), QStringLiteral("ptid"), QStringLiteral("ptkey"), dryRun)
           + keyTable(cn, QStringLiteral("DOCTOR"), QStringLiteral("drid"), QStringLiteral("drkey"), dryRun);
}

int giveKeysReported(db::Connection* cn, const QString& code, const QString& name)
{
    try {
        if (!cn || !cn->isOpen())
            throw db::Error(QStringLiteral("コネクション状態"));
        giveKeys(*cn);
        return -1;
    } catch (const db::Error& e) {
        if (e.busy())
            return kBusy;
        GfncErrLog(code, name, 1, {e.text()});
        return 0;
    }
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
