#include "common/identity.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

namespace identity {

QString storedName(const QVariant& v)
{
    return v.isValid() && !v.isNull() ? v.toString() : QString();
}

namespace {

// The row just read against what the desk was shown: by the keys where both
// are there, else by the names, an empty one matching nothing.
Held compare(const QSqlRecord& row, const QString& keyColumn, const QString& nameColumn, const QString& shownName,
             const QString& shownKey)
{
    // Read by name: a database the start could not bring up to date (it
    // took no writes) has no key column, and its rows are told by name.
    const QString key = storedName(row.value(keyColumn)).trimmed();
    if (!key.isEmpty() && !shownKey.trimmed().isEmpty())
        return key == shownKey.trimmed() ? Held::Same : Held::Other;
    const QString name = storedName(row.value(nameColumn)).trimmed();
    if (name.isEmpty() || shownName.trimmed().isEmpty())
        return Held::Other;
    return name == shownName.trimmed() ? Held::Same : Held::Other;
}

} // namespace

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
