#include "main/schedulePrint.h"
#include "common/bookingRow.h"

#include "common/mdlFrame.h"
#include "platform/report/data.h"
#include "platform/text/characters.h"

#include <QHash>
#include <QSqlQuery>

#include <algorithm>
#include <numeric>
#include <tuple>

namespace {

const QString kMark = QStringLiteral("★");

QString valueText(const QSqlQuery& q, int column)
{
    const QVariant v = q.value(column);
    return v.isNull() ? QString() : v.toString();
}

} // namespace

SchedulePrintSettings SchedulePrint::settings() const
{
    QSqlQuery q = m_cn.query(QStringLiteral("SELECT rsvbasef, rsvstdstr, dentname FROM SYS_OPE LIMIT 1"));
    if (!q.next())
        throw db::Error(QStringLiteral("予約初期情報が設定されていません。"));
    SchedulePrintSettings s;
    s.rsvbasef = q.value(0).isNull() ? 0 : q.value(0).toInt();
    s.rsvstdstr = valueText(q, 1);
    s.dentname = valueText(q, 2);
    return s;
}

QString SchedulePrint::doctorName(int drid) const
{
    QSqlQuery q = m_cn.query(QStringLiteral("SELECT drname FROM DOCTOR WHERE drid = ?"), {drid});
    if (!q.next())
        throw db::Error(QStringLiteral("DOCTOR に drid = %1 の行がありません。").arg(drid));
    return valueText(q, 0);
}

QList<ScheduleRow> SchedulePrint::rows(const QDate& day, int drid) const
{
    QString sql = QStringLiteral(
        "SELECT RESERV.drid, RESERV.stime, RESERV.ptid, RESERV.fname, RESERV.nextcare, RESERV.status,"
        " PATIENT.ptid, PATIENT.knjname, RESERV.ttno, RESERV.etime"
        " FROM RESERV INNER JOIN DOCTOR ON DOCTOR.drid = RESERV.drid"
        " LEFT OUTER JOIN PATIENT ON RESERV.ptid = PATIENT.ptid"
        " WHERE ");
    // The day and the starts however the rows spell them ("2024/5/13", "9:00").
    QVariantList params;
    // One doctor's day by the day's values, not beside every row of the doctor.
    sql += drid == kAllDoctors ? GfncStoredDaySql(QStringLiteral("RESERV.tymd"), day, params)
                               : GfncStoredDayBesideSql(m_cn, QStringLiteral("RESERV"), QStringLiteral("RESERV.tymd"),
                                                        day, params);
    if (drid != kAllDoctors) {
        sql += QStringLiteral(" AND RESERV.drid = ?");
        params << drid;
    }
    // By the time each start means ("9:40" before "10:00"), as sorted below.
    sql += QStringLiteral(" ORDER BY COALESCE(") + GfncStoredMinutesSql(QStringLiteral("RESERV.stime"))
           + QStringLiteral(", -1), RESERV.drid, RESERV.ttno");

    QList<ScheduleRow> result;
    QList<std::tuple<QString, int, int>> order;
    // What each row holds (common/bookingRow.h), by doctor or item: a free
    // row whose place and time another row holds is no free frame, and is
    // not printed as one.
    QList<std::pair<int, RsvRowHold>> holds;
    QSqlQuery q = m_cn.query(sql, params);
    while (q.next()) {
        holds.append({q.value(0).toInt(), GfncRowHold(valueText(q, 1), valueText(q, 9), q.value(8).toInt(), q.value(2))});
        ScheduleRow row;
        row.drid = q.value(0).toInt();
        row.stime = GfncNormalTimeOrText(valueText(q, 1));
        order.append({row.stime, row.drid, q.value(8).toInt()});
        const QString rsvPtid = valueText(q, 2);
        const bool registered = GfncRowHolder(rsvPtid) == RsvHolder::Patient;
        row.ptid = registered ? valueText(q, 6) : QString();
        row.knjname = nameText(rsvPtid, valueText(q, 3), valueText(q, 7));
        row.nextcare = valueText(q, 4);
        row.statusname = statusText(q.value(5));
        result.append(row);
    }
    // In the order of the times they mean, without the free rows held.
    QList<qsizetype> index;
    for (qsizetype i = 0; i < result.size(); ++i) {
        const auto& [drid, own] = holds.at(i);
        const bool heldElsewhere = !own.held() && std::any_of(holds.cbegin(), holds.cend(), [&](const auto& h) {
            return h.first == drid && h.second.place == own.place && h.second.meets(own.from, own.to);
        });
        if (!heldElsewhere)
            index.append(i);
    }
    std::stable_sort(index.begin(), index.end(), [&](qsizetype a, qsizetype b) { return order[a] < order[b]; });
    QList<ScheduleRow> sorted;
    sorted.reserve(result.size());
    for (qsizetype i : index)
        sorted.append(result[i]);
    return sorted;
}

QList<ScheduleGroup> SchedulePrint::groups(const QDate& day) const
{
    QList<ScheduleGroup> result;
    QHash<int, qsizetype> index; // drid -> group
    QSqlQuery q = m_cn.query(QStringLiteral("SELECT drname, drid FROM DOCTOR WHERE drid <> ? ORDER BY drid"),
                             {kAllDoctors});
    while (q.next()) {
        ScheduleGroup group;
        group.drname = valueText(q, 0);
        group.drid = q.value(1).toInt();
        index.insert(group.drid, result.size());
        result.append(group);
    }
    // The day's rows come by time, number and place: taken per number they stay in
    // time and place order.
    for (const ScheduleRow& row : rows(day, kAllDoctors)) {
        const auto found = index.constFind(row.drid);
        if (found != index.constEnd())
            result[*found].rows.append(row);
    }
    return result;
}

bool SchedulePrint::isPseudoPatient(const QString& ptid)
{
    return GfncIsPseudoPtid(ptid);
}

QString SchedulePrint::nameText(const QString& rsvPtid, const QString& fname, const QString& knjname)
{
    if (GfncRowHolder(rsvPtid) == RsvHolder::Caller) {
        // A line break at the ends of a stored name shows nothing; one inside
        // it prints as a blank.
        const QString name = text::asOneLine(fname);
        return kMark + (name.isEmpty() ? QStringLiteral("新規患者") : name);
    }
    if (isPseudoPatient(rsvPtid))
        return {};
    return text::asOneLine(knjname);
}

QString SchedulePrint::statusText(const QVariant& status)
{
    if (status.isNull())
        return {};
    switch (status.toInt()) {
    case 1: return QStringLiteral("来院済");
    case 2: return QStringLiteral("ｷｬﾝｾﾙ");
    default: return {};
    }
}

report::ReportData SchedulePrint::flatData(const QList<ScheduleRow>& rows)
{
    report::ReportData data(
        {QStringLiteral("stime"), QStringLiteral("ptid"), QStringLiteral("knjname"), QStringLiteral("nextcare"),
         QStringLiteral("statusname")});
    for (const ScheduleRow& r : rows)
        data.addRow({r.stime, r.ptid, r.knjname, r.nextcare, r.statusname});
    return data;
}

report::ReportData SchedulePrint::groupedData(const QList<ScheduleGroup>& groups)
{
    report::ReportData data({QStringLiteral("drid"), QStringLiteral("drname"), QStringLiteral("stime"),
                             QStringLiteral("ptid"), QStringLiteral("knjname"), QStringLiteral("nextcare"),
                             QStringLiteral("statusname")});
    for (const ScheduleGroup& g : groups) {
        if (g.rows.isEmpty())
            data.addGroupRow({g.drid, g.drname});
        for (const ScheduleRow& r : g.rows)
            data.addRow({g.drid, g.drname, r.stime, r.ptid, r.knjname, r.nextcare, r.statusname});
    }
    return data;
}

QString SchedulePrint::dayCaption(const QDate& day)
{
    static const char16_t weekdays[] = u"月火水木金土日";
    if (!day.isValid())
        return {};
    return day.toString(QStringLiteral("yyyy年MM月dd日")) + QLatin1Char('(') +
           QChar(weekdays[day.dayOfWeek() - 1]) + QLatin1Char(')');
}

QString SchedulePrint::issueCaption(const QDate& today)
{
    return QStringLiteral("発行年月日  ") + today.toString(QStringLiteral("yyyy年MM月dd日"));
}
