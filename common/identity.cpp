#include "common/identity.h"

#include <QSqlQuery>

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

Held doctor(db::Connection& cn, qint32 drid, const QString& shownName, bool lock)
{
    const QString share = lock && cn.engine() == db::Engine::PostgreSQL ? QStringLiteral(" FOR SHARE") : QString();
    QSqlQuery q = cn.query(QStringLiteral("SELECT drname FROM DOCTOR WHERE drid = ?") + share, {drid});
    return compare(q, shownName);
}

} // namespace identity
