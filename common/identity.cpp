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

Held compare(QSqlQuery& q, const QString& shownName)
{
    if (!q.next())
        return Held::Gone;
    return storedName(q.value(0)).trimmed() == shownName.trimmed() ? Held::Same : Held::Other;
}

} // namespace

Held patient(db::Connection& cn, const QString& ptid, const QString& shownName, bool lock)
{
    if (lock && cn.execute(QStringLiteral("UPDATE PATIENT SET DrId = DrId WHERE ptid = ?"), {ptid}) < 1)
        return Held::Gone;
    QSqlQuery q = cn.query(QStringLiteral("SELECT KnjName FROM PATIENT WHERE ptid = ?"), {ptid});
    return compare(q, shownName);
}

Held doctor(db::Connection& cn, qint32 drid, const QString& shownName, const QString& shownKey, bool lock)
{
    const QString share = lock && cn.engine() == db::Engine::PostgreSQL ? QStringLiteral(" FOR SHARE") : QString();
    // Every column: a database the start could not bring up to date (it took
    // no writes) has no key column, and its rows are told by their names.
    QSqlQuery q = cn.query(QStringLiteral("SELECT * FROM DOCTOR WHERE drid = ?") + share, {drid});
    if (!q.next())
        return Held::Gone;
    const QSqlRecord row = q.record();
    const QString key = storedName(row.value(QStringLiteral("drkey"))).trimmed();
    if (!key.isEmpty() && !shownKey.trimmed().isEmpty())
        return key == shownKey.trimmed() ? Held::Same : Held::Other;
    return storedName(row.value(QStringLiteral("drname"))).trimmed() == shownName.trimmed() ? Held::Same
                                                                                           : Held::Other;
}

QString newDoctorKey()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace identity
