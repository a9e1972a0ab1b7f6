/*
 * Reads DR_SCH rows for a span of days and returns one row per drid and day, even when a day is
 * stored under several spellings of tymd. GfncReadDoctorDays builds the statement, runs it and
 * hands the open query to GfncDoctorDayRows, which relies on the statement's column order: drid,
 * tymd, then the requested columns. GfncDoctorDayPrefers decides which spelling's row is kept.
 */
#include "common/doctorDay.h"

#include "common/mdlFrame.h"

#include <QHash>

#include <algorithm>
#include <tuple>

bool GfncDoctorDayPrefers(const QString& a, const QString& b)
{
    // The program's own spelling: the normal form of itself, no blank around it.
    const bool ownA = !a.isEmpty() && GfncNormalDate(a) == a;
    const bool ownB = !b.isEmpty() && GfncNormalDate(b) == b;
    if (ownA != ownB)
        return ownA;
    // With both or neither in normal form, byte order decides, so the result does not depend on
    // the order the rows arrive in.
    return a.toUtf8() < b.toUtf8();
}

std::pair<QString, QVariantList> GfncDoctorDaysStatement(db::Connection& cn, const QStringList& columns,
                                                         const QDate& from, const QDate& to, qint64 drid)
{
    QVariantList params;
    QString sql = QStringLiteral("SELECT drid, tymd");
    for (const QString& c : columns)
        sql += QStringLiteral(", ") + c;
    sql += QStringLiteral(" FROM DR_SCH WHERE ");
    // One day by the ranges of its spellings; a longer span looks up the
    // spellings it holds.
    sql += from == to ? GfncStoredDaySql(QStringLiteral("tymd"), from, params)
                      : GfncStoredDayRangeSql(cn, QStringLiteral("DR_SCH"), QStringLiteral("tymd"), from, to, params);
    if (drid != kEveryDoctor) {
        sql += QStringLiteral(" AND drid = ?");
        // The day condition has already appended its values, so drid must be bound last, as its
        // placeholder stands last.
        params << drid;
    }
    return {sql, params};
}

QList<DoctorDayRow> GfncDoctorDayRows(QSqlQuery& q, int columns)
{
    QList<DoctorDayRow> rows;
    QHash<std::pair<qint64, qint64>, qsizetype> at;  // (drid, julian day) -> index in rows
    while (q.next()) {
        DoctorDayRow r;
        r.day = GfncStoredDate(q.value(1));
        if (!r.day.isValid())
            continue;
        r.drid = q.value(0).toLongLong();
        r.tymd = q.value(1).toString();
        r.values.reserve(columns);
        for (int i = 0; i < columns; ++i)
            r.values.append(q.value(2 + i));
        const std::pair<qint64, qint64> key{r.drid, r.day.toJulianDay()};
        const auto found = at.constFind(key);
        if (found == at.constEnd()) {
            at.insert(key, rows.size());
            rows.append(std::move(r));
        } else if (GfncDoctorDayPrefers(r.tymd, rows.at(found.value()).tymd)) {
            // Replaced in place, so the index held in at stays valid.
            rows[found.value()] = std::move(r);
        }
    }
    // Sorted only after the loop, because moving rows earlier would break the indexes in at.
    std::sort(rows.begin(), rows.end(), [](const DoctorDayRow& a, const DoctorDayRow& b) {
        return std::tie(a.drid, a.day) < std::tie(b.drid, b.day);
    });
    return rows;
}

QList<DoctorDayRow> GfncReadDoctorDays(db::Connection& cn, const QStringList& columns, const QDate& from,
                                       const QDate& to, qint64 drid)
{
    // An invalid or reversed span gives an empty list without a query.
    if (!from.isValid() || !to.isValid() || to < from)
        return {};
    const auto [sql, params] = GfncDoctorDaysStatement(cn, columns, from, to, drid);
    QSqlQuery q = cn.query(sql, params);
    return GfncDoctorDayRows(q, int(columns.size()));
}
