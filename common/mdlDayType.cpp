#include "common/mdlDayType.h"

#include "common/blanks.h"

#include "common/clock.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"

#include <QHash>
#include <QSet>

namespace {

const QString kYmd = QStringLiteral("yyyy/MM/dd");

QString ymd(const QDate& d)
{
    return d.toString(kYmd);
}

// A failure while reading: the text for the log and whether the database was busy.
struct ReadFailure {
    QString text;
    bool busy = false;
};

// An integer column compared with 1 as the rules do: Null or a non-number is not 1.
bool isOne(const QVariant& v)
{
    if (v.isNull())
        return false;
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    return ok && n == 1;
}

// The closing columns of one WEEK row, as the day type reads them.
struct WeekClosing {
    QVariant closef;
    QVariant weeks[5];
};

// Everything the day type of a range needs, read with one query per table.
struct Calendar {
    QSet<QString> openDays;
    QHash<QString, QVariant> holidays;  // hymd -> htype
    QHash<int, WeekClosing> week;       // weekday -> row

    // Each query ends before the next one starts: on PostgreSQL a forward-only
    // query streams its rows, and a query left alive would swallow the next one's.
    void read(db::Connection& cn, const QDate& first, const QDate& last)
    {
        const QVariantList range{ymd(first), ymd(last)};
        {
            QSqlQuery q = cn.query(QStringLiteral("SELECT hymd FROM OPENDAY WHERE hymd >= ? AND hymd <= ?"), range);
            while (q.next())
                openDays.insert(q.value(0).toString());
        }
        {
            QSqlQuery q = cn.query(
                QStringLiteral("SELECT hymd, htype FROM HOLIDAY WHERE hymd >= ? AND hymd <= ? ORDER BY hymd"), range);
            while (q.next()) {
                const QString day = q.value(0).toString();
                if (!holidays.contains(day))
                    holidays.insert(day, q.value(1));
            }
        }
        QSqlQuery q = cn.query(QStringLiteral("SELECT day, CLOSEF, week1, week2, week3, week4, week5 FROM WEEK"));
        while (q.next()) {
            if (q.value(0).isNull())
                continue;
            const int day = q.value(0).toInt();
            if (week.contains(day))
                continue;
            WeekClosing w;
            w.closef = q.value(1);
            for (int i = 0; i < 5; ++i)
                w.weeks[i] = q.value(2 + i);
            week.insert(day, w);
        }
    }

    short typeOf(const QDate& date) const
    {
        const QString day = ymd(date);
        if (openDays.contains(day))
            return kDayWorking;
        const auto h = holidays.constFind(day);
        if (h != holidays.cend()) {
            const QVariant& htype = h.value();
            bool ok = false;
            return (!htype.isNull() && htype.toLongLong(&ok) == 0 && ok) ? kDayNationalHoliday : kDayOtherClosed;
        }
        const auto w = week.constFind(GfncWeekdayNumber(date));
        if (w == week.cend())
            return kDayWorking;
        if (isOne(w->closef) || isOne(w->weeks[GfncWeekOfMonth(date) - 1]))
            return kDayRegularClosed;
        return kDayWorking;
    }
};

int readDayTypes(const QDate& first, const QDate& last, QList<short>& out)
{
    out.clear();
    try {
        if (!first.isValid() || !last.isValid())
            throw db::Error(QStringLiteral("日付が正しくありません"));
        if (!gadoCn)
            throw db::Error(QStringLiteral("コネクション状態"));
        if (last < first)
            return -1;
        Calendar cal;
        cal.read(*gadoCn, first, last);
        out.reserve(int(first.daysTo(last)) + 1);
        for (QDate d = first; d <= last; d = d.addDays(1))
            out.append(cal.typeOf(d));
        return -1;
    } catch (const db::Error& e) {
        out.clear();
        if (e.busy())
            return kBusy;
        GfncErrLog(QStringLiteral("554"), QStringLiteral("GfncIsDayType"), 1, {e.text()});
        return 0;
    }
}

// A WEEK integer column copied into a record: Null is an error, as it is for
// the record's integer fields.
int weekInt(const QSqlQuery& q, int column, const char* name)
{
    const QVariant v = q.value(column);
    bool ok = false;
    const int n = v.toInt(&ok);
    if (v.isNull() || !ok)
        throw db::Error(QStringLiteral("WEEK.%1 が数値ではありません").arg(QLatin1String(name)));
    return n;
}

} // namespace

int GfncWeekdayNumber(const QDate& date)
{
    // Qt counts Monday 1 ... Sunday 7.
    return date.dayOfWeek() % 7 + 1;
}

short GfncIsDayType(const QDate& date)
{
    QList<short> types;
    const int rc = readDayTypes(date, date, types);
    if (rc == kBusy)
        return kBusy;
    if (rc != -1 || types.size() != 1)
        return kDayTypeFailed;
    return types.front();
}

int GfncDayTypes(const QDate& first, const QDate& last, QList<short>& out)
{
    return readDayTypes(first, last, out);
}

// A weekly time as every path reads a stored time: "hh:mm" for each spelling
// the reader takes ("9:00", "0900", " 09:00\r"), the empty text for one that
// holds nothing, and a text that is no time as it stands.
static QString weekTime(const QVariant& stored)
{
    return GfncHoldsNothing(stored) ? QString() : GfncNormalTimeOrText(stored.toString());
}

// -1 found, 1 no row, 0 logged failure, kBusy.
static int readWeek(int weekday, WeekRec& rec)
{
    try {
        if (!gadoCn)
            throw db::Error(QStringLiteral("コネクション状態"));
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT day, CLOSEF, week1, week2, week3, week4, week5, start1, "
                                                   "end1, start2, end2 FROM WEEK WHERE day = ?"),
                                    {weekday});
        if (!q.next())
            return 1;
        WeekRec r;
        r.DAY = weekInt(q, 0, "day");
        r.CLOSEF = weekInt(q, 1, "CLOSEF");
        r.WEEK1 = weekInt(q, 2, "week1");
        r.WEEK2 = weekInt(q, 3, "week2");
        r.WEEK3 = weekInt(q, 4, "week3");
        r.WEEK4 = weekInt(q, 5, "week4");
        r.WEEK5 = weekInt(q, 6, "week5");
        r.START1 = weekTime(q.value(7));
        r.END1 = weekTime(q.value(8));
        r.START2 = weekTime(q.value(9));
        r.END2 = weekTime(q.value(10));
        rec = r;
        return -1;
    } catch (const db::Error& e) {
        if (e.busy())
            return kBusy;
        GfncErrLog(QStringLiteral("555"), QStringLiteral("GfncGetWeek"), 1, {e.text()});
        return 0;
    }
}

short GfncGetWeek(int& weekday, WeekRec& rec)
{
    const int rc = readWeek(weekday, rec);
    return rc == 1 ? 0 : short(rc);
}

short GfncGetWeekRow(int weekday, WeekRec& rec)
{
    return short(readWeek(weekday, rec));
}

short GfncWeekOfMonth(const QDate& date)
{
    return short((date.day() + 6) / 7);
}

QDate GfncMonthEndBefore(const QDate& date, short months)
{
    if (!date.isValid())
        return {};
    const QDate first = QDate(date.year(), date.month(), 1).addMonths(-months);
    return QDate(first.year(), first.month(), first.daysInMonth());
}

int GfncGetMiniTime(const QVariant& code)
{
    if (!code.isNull()) {
        bool ok = false;
        const double n = code.toDouble(&ok);
        if (ok) {
            if (n == 1)
                return 60;
            if (n == 2)
                return 30;
            if (n == 3)
                return 15;
            if (n == 4)
                return 10;
        }
    }
    GfncErrLog(QStringLiteral("errno"), QStringLiteral("GGetMiniTime"), 3, {code.isNull() ? QString() : code.toString()});
    return 0;
}

int GfncHolidayList(QList<QDate>& days)
{
    try {
        if (!gadoCn)
            throw db::Error(QStringLiteral("コネクション状態"));
        QString first = ymd(Clock::today());
        QString last = first;
        {
            // The first zero-padded frame day (read on the index; the marks
            // reach back at most to it) and the last frame day however its
            // rows spell it ("2024/9/1" sorts after "2024/12/31").
            const QVariant earliest = gadoCn->scalar(QStringLiteral("SELECT MIN(tymd) FROM RESERV WHERE ")
                                                     + GfncPaddedDaySql(QStringLiteral("tymd")));
            const QDate firstDay = GfncStoredDate(earliest);
            const QDate latest = GfncLatestStoredDay(*gadoCn, QStringLiteral("RESERV"), QStringLiteral("tymd"));
            if (firstDay.isValid())
                first = ymd(firstDay);
            if (latest.isValid())
                last = ymd(latest);
        }
        QSqlQuery q = gadoCn->query(
            QStringLiteral("SELECT hymd FROM HOLIDAY WHERE hymd >= ? AND hymd <= ? AND htype = 0 ORDER BY hymd"),
            {first, last});
        QList<QDate> found;
        while (q.next()) {
            const QString text = q.value(0).toString();
            const QDate d = QDate::fromString(text, kYmd);
            if (!d.isValid())
                throw db::Error(QStringLiteral("HOLIDAY.hymd が日付ではありません: ") + text);
            if (d.dayOfWeek() != Qt::Sunday)
                found.append(d);
        }
        days = found;
        return -1;
    } catch (const db::Error& e) {
        if (e.busy())
            return kBusy;
        GfncErrLog(QStringLiteral("542"), QStringLiteral("GfncSetHoliday"), 1, {e.text()});
        return 0;
    }
}

short GfncSetHoliday(const std::function<void(const QList<QDate>&)>& apply, const QDate& date)
{
    Q_UNUSED(date);
    QList<QDate> days;
    const int rc = GfncHolidayList(days);
    if (rc == kBusy) {
        // Nothing to retry from a date box: say why the marks were not renewed.
        GfncErrLog(QStringLiteral("542"), QStringLiteral("GfncSetHoliday"), 1,
                   {QStringLiteral("データベースが使用中です")});
        return 0;
    }
    if (rc != -1)
        return 0;
    if (apply)
        apply(days);
    return -1;
}
