#include "common/mdlFrame.h"
#include "common/workProgress.h"

#include "common/items.h"

#include "common/blanks.h"

#include "common/clock.h"
#include "common/mdlCOM.h"
#include "common/mdlDayType.h"

#include <QHash>
#include <QSet>

#include <optional>

namespace {

const QString kYmd = QStringLiteral("yyyy/MM/dd");
const QString kGenCode = QStringLiteral("503");
const QString kGenName = QStringLiteral("mdlUtility.GfncCrateReseave");
const QString kSlotCode = QStringLiteral("505");
const QString kSlotName = QStringLiteral("mdlUtility.PfncCrtRsv");

// A busy database ends the generation unlogged, whatever step met it.
struct Busy {};

// An integer setting read as the settings row holds it; Null or a non-number
// is an error.
int settingInt(const QSqlQuery& q, int column, const char* name, int lowest, int highest)
{
    const QVariant v = q.value(column);
    bool ok = false;
    const qlonglong n = v.toLongLong(&ok);
    if (v.isNull() || !ok || n < lowest || n > highest)
        throw db::Error(QStringLiteral("SYS_OPE.%1 が正しくありません: %2")
                            .arg(QLatin1String(name), v.isNull() ? QStringLiteral("Null") : v.toString()));
    return int(n);
}

struct Doctor {
    int drid;
    int rsvmax;
};

} // namespace

int GfncTimeToMinutes(const QString& text)
{
    const int colon = text.indexOf(QLatin1Char(':'));
    if (colon < 1 || colon > 2 || text.size() != colon + 3)
        return -1;
    bool okH = false, okM = false;
    const int h = QStringView(text).left(colon).toInt(&okH);
    const int m = QStringView(text).mid(colon + 1).toInt(&okM);
    for (QChar c : text)
        if (c != QLatin1Char(':') && !c.isDigit())
            return -1;
    if (!okH || !okM || h < 0 || h > 23 || m < 0 || m > 59)
        return -1;
    return h * 60 + m;
}

QString GfncMinutesToTime(int minutes)
{
    return QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QLatin1Char('0')).arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

namespace {

// "h:mm", "hh:mm", "h:mm:ss" or "hh:mm:ss" (seconds dropped), or three or four
// digits whose last two are the minutes; -1 when it is no time of day.
int minutesOfTimeText(QStringView t)
{
    auto digit = [&](qsizetype i) { return t.at(i) >= u'0' && t.at(i) <= u'9' ? int(t.at(i).unicode() - u'0') : -1; };
    int h = -1, m = -1;
    qsizetype colon = t.indexOf(u':');
    if (colon < 0) {
        if (t.size() < 3 || t.size() > 4)
            return -1;
        for (qsizetype i = 0; i < t.size(); ++i)
            if (digit(i) < 0)
                return -1;
        h = t.size() == 3 ? digit(0) : digit(0) * 10 + digit(1);
        m = digit(t.size() - 2) * 10 + digit(t.size() - 1);
    } else {
        if (colon < 1 || colon > 2)
            return -1;
        const qsizetype rest = t.size() - colon - 1;
        if (rest != 2 && !(rest == 5 && t.at(colon + 3) == u':'))
            return -1;
        for (qsizetype i = 0; i < t.size(); ++i)
            if (i != colon && i != colon + 3 && digit(i) < 0)
                return -1;
        h = colon == 1 ? digit(0) : digit(0) * 10 + digit(1);
        m = digit(colon + 1) * 10 + digit(colon + 2);
        if (rest == 5 && digit(colon + 4) * 10 + digit(colon + 5) > 59)
            return -1;
    }
    return h >= 0 && h <= 23 && m >= 0 && m <= 59 ? h * 60 + m : -1;
}

} // namespace

QString GfncNormalTime(const QString& text)
{
    // "hh:mm" as the program stores it is its own reading.
    if (text.size() == 5 && GfncTimeToMinutes(text) >= 0)
        return text;
    const int m = GfncStoredMinutes(text);
    return m < 0 ? QString() : GfncMinutesToTime(m);
}

int GfncStoredMinutes(const QString& stored)
{
    // "hh:mm", as the frames store it, without building a text.
    if (stored.size() == 5 && stored.at(2) == QLatin1Char(':')) {
        const auto d = [&](int i) { return stored.at(i).unicode() - '0'; };
        if (d(0) >= 0 && d(0) <= 2 && d(1) >= 0 && d(1) <= 9 && d(3) >= 0 && d(3) <= 5 && d(4) >= 0 && d(4) <= 9) {
            const int h = d(0) * 10 + d(1);
            if (h <= 23)
                return h * 60 + d(3) * 10 + d(4);
        }
    }
    return minutesOfTimeText(GfncWithoutBlanks(QStringView(stored)));
}

QString GfncStoredTime(const QString& stored)
{
    return GfncNormalTime(stored);
}

// ---------------------------------------------------------------------------
// Stored days

namespace {

// True when column holds no NUL: SQLite's LENGTH() and SUBSTR() stop at the
// first NUL of a text ("10:00\0" is five characters to them), while the
// program reads the whole text, which is then no day or time. A text with a
// NUL is no day or time in SQL either. (PostgreSQL's texts hold no NUL.)
QString wholeTextSql(const QString& column)
{
    return QStringLiteral("%1 = SUBSTR(%1, 1)").arg(column);
}

// The day of "yyyy/m/d" with month and day of one or two digits; invalid
// otherwise.
QDate dayOfDateText(QStringView t)
{
    const qsizetype a = t.indexOf(u'/');
    const qsizetype b = a < 0 ? -1 : t.indexOf(u'/', a + 1);
    if (a != 4 || b < 6 || b > 7 || t.size() - b - 1 < 1 || t.size() - b - 1 > 2)
        return {};
    int n[3] = {0, 0, 0};
    for (qsizetype i = 0, part = 0; i < t.size(); ++i) {
        if (i == a || i == b) {
            ++part;
            continue;
        }
        const char16_t c = t.at(i).unicode();
        if (c < u'0' || c > u'9')
            return {};
        n[part] = n[part] * 10 + (c - u'0');
    }
    return QDate(n[0], n[1], n[2]);
}

// The column's name without its table alias, for a look-up of its own.
QString bareColumn(const QString& column)
{
    return column.section(QLatin1Char('.'), -1);
}

// True when column holds "yyyy/mm/dd", followed by blanks or not: such a
// value is read by its text.
QString paddedShapeSql(const QString& column)
{
    return QStringLiteral("(LENGTH(%2) = 10 AND SUBSTR(%1, 5, 1) = '/' AND SUBSTR(%1, 8, 1) = '/' AND %3)")
        .arg(column, GfncWithoutTrailingBlanksSql(column), wholeTextSql(column));
}

// True for a stored value that the zero-padded conditions read by its text:
// "yyyy/mm/dd" of a day, followed by blanks or not.
bool paddedDayText(const QString& text)
{
    const QStringView bare = GfncWithoutTrailingBlanks(QStringView(text));
    return bare.size() == 10 && GfncNormalDate(text) == bare;
}

// The condition "column begins with prefix, followed by nothing or by blanks"
// as ranges of the column's index, each with the rule for blanks beside it,
// their values appended to params.
QStringList prefixSql(const QString& column, const QString& prefix, QVariantList& params)
{
    QStringList ranges;
    for (const auto& [from, to] : GfncBlankSuffixRanges(prefix)) {
        ranges << QStringLiteral("(%1 >= ? AND %1 < ? AND %2 = ?)").arg(column, GfncWithoutTrailingBlanksSql(column));
        params << from << to << prefix;
    }
    return ranges;
}

} // namespace

QString GfncPaddedDaySql(const QString& column)
{
    auto sub = [&](int at, int len) { return QStringLiteral("SUBSTR(%1, %2, %3)").arg(column).arg(at).arg(len); };
    auto list = [](int from, int step) {
        QStringList out;
        for (int n = from; n <= 99; n += step)
            out << QStringLiteral("'%1'").arg(n, 2, 10, QLatin1Char('0'));
        return out.join(QStringLiteral(", "));
    };
    QString digits;
    for (int at : {1, 2, 3, 4, 6, 7, 9, 10})
        digits += QStringLiteral(" AND %1 BETWEEN '0' AND '9'").arg(sub(at, 1));
    const QString leap = QStringLiteral("(%1 IN (%2) OR (%1 = '00' AND %3 IN (%4)))")
                             .arg(sub(3, 2), list(4, 4), sub(1, 2), list(0, 4));
    return QStringLiteral("(") + paddedShapeSql(column) + digits
           + QStringLiteral(" AND %1 <> '0000' AND %2 BETWEEN '01' AND '12' AND %3 >= '01' AND (%3 <= '28' OR %3 <= "
                            "CASE %2 WHEN '02' THEN CASE WHEN %4 THEN '29' ELSE '28' END "
                            "WHEN '04' THEN '30' WHEN '06' THEN '30' WHEN '09' THEN '30' WHEN '11' THEN '30' "
                            "ELSE '31' END))")
                 .arg(sub(1, 4), sub(6, 2), sub(9, 2), leap);
}

QString GfncPaddedDayRangeSql(const QString& column, const QDate& from, const QDate& to, QVariantList& params)
{
    // The longest range listed day by day.
    constexpr qint64 kListedDays = 2000;
    if (!from.isValid() || !to.isValid() || from > to)
        return QStringLiteral("(1 = 0)");
    if (from.daysTo(to) > kListedDays) {
        params << from.toString(kYmd) << GfncPastBlanks(to.toString(kYmd));
        return QStringLiteral("(%1 >= ? AND %1 < ? AND ").arg(column) + GfncPaddedDaySql(column) + QStringLiteral(")");
    }
    QString list;
    for (QDate d = from; d <= to; d = d.addDays(1)) {
        list += list.isEmpty() ? QStringLiteral("?") : QStringLiteral(", ?");
        params << d.toString(kYmd);
    }
    return QStringLiteral("(%1 IN (%2))").arg(GfncWithoutTrailingBlanksSql(column), list);
}

QString GfncNormalDate(const QString& text)
{
    const QDate d = GfncStoredDate(text);
    return d.isValid() ? d.toString(kYmd) : QString();
}

QString GfncNormalDateOrText(const QString& text)
{
    const QString d = GfncNormalDate(text);
    return d.isEmpty() ? text : d;
}

QString GfncNormalTimeOrText(const QString& text)
{
    const QString t = GfncNormalTime(text);
    return t.isEmpty() ? text : t;
}

QDate GfncStoredDate(const QVariant& value)
{
    if (value.isNull())
        return {};
    return dayOfDateText(GfncWithoutBlanks(QStringView(value.toString())));
}

QStringList GfncDateSpellings(const QDate& day)
{
    QStringList out;
    if (!day.isValid())
        return out;
    const QString y = QString::number(day.year());
    const QString m = QString::number(day.month()), mm = day.toString(QStringLiteral("MM"));
    const QString d = QString::number(day.day()), dd = day.toString(QStringLiteral("dd"));
    const QString pattern = QStringLiteral("%1/%2/%3");
    for (const QString& s : {pattern.arg(y, m, d), pattern.arg(y, mm, d), pattern.arg(y, m, dd)}) {
        if (s != day.toString(kYmd) && !out.contains(s))
            out << s;
    }
    return out;
}

QStringList GfncTimeSpellings(const QString& normalTime)
{
    const int m = GfncTimeToMinutes(normalTime);
    if (m < 0 || normalTime.size() != 5)
        return {};
    const QString hh = normalTime.left(2), mm = normalTime.mid(3, 2);
    const QString h = QString::number(m / 60);
    QStringList out;
    for (const QString& s : {h + QLatin1Char(':') + mm, hh + QLatin1Char(':') + mm + QStringLiteral(":00"),
                             h + QLatin1Char(':') + mm + QStringLiteral(":00"), hh + mm, h + mm})
        if (s != normalTime && !out.contains(s))
            out << s;
    return out;
}

QString GfncPaddedDateSql(const QString& column)
{
    // Ten characters "dddd/dd/dd" at its start, the value ending there or a
    // blank following ("2024/03/08 10:00:00"); "2024/03/8" and "2024/03/8 "
    // are no such value.
    QString digits;
    for (int at : {1, 2, 3, 4, 6, 7, 9, 10})
        digits += QStringLiteral(" AND SUBSTR(%1, %2, 1) BETWEEN '0' AND '9'").arg(column).arg(at);
    return QStringLiteral("(LENGTH(%1) >= 10 AND SUBSTR(%1, 5, 1) = '/' AND SUBSTR(%1, 8, 1) = '/'%2"
                          " AND (LENGTH(%1) = 10 OR %3 = '') AND %4)")
        .arg(column, digits, GfncWithoutBlanksSql(QStringLiteral("SUBSTR(%1, 11, 1)").arg(column)),
             wholeTextSql(column));
}

QString GfncCanonicalTimeSql(const QString& column)
{
    return QStringLiteral("(%1 IS NOT NULL AND LENGTH(%1) = 5 AND %2 AND SUBSTR(%1, 3, 1) = ':' "
                          "AND SUBSTR(%1, 1, 2) BETWEEN '00' AND '23' AND SUBSTR(%1, 2, 1) BETWEEN '0' AND '9' "
                          "AND SUBSTR(%1, 4, 2) BETWEEN '00' AND '59' AND SUBSTR(%1, 5, 1) BETWEEN '0' AND '9')")
        .arg(column, wholeTextSql(column));
}

QString GfncStoredMinutesSql(const QString& column)
{
    // t is the text without surrounding blanks; its shapes are told apart by
    // where the colon stands and how long it is.
    const QString t = GfncWithoutBlanksSql(column);
    auto digits = [&](std::initializer_list<int> at) {
        QString s;
        for (int i : at)
            s += QStringLiteral(" AND SUBSTR(%1, %2, 1) BETWEEN '0' AND '9'").arg(t).arg(i);
        return s;
    };
    auto num = [&](int at, int len) { return QStringLiteral("CAST(SUBSTR(%1, %2, %3) AS INTEGER)").arg(t).arg(at).arg(len); };
    const QString sql =
        QStringLiteral("(CASE WHEN %1 IS NULL OR NOT %16 THEN NULL "
                       // h:mm and h:mm:ss
                       "WHEN SUBSTR(%1, 2, 1) = ':' AND (LENGTH(%1) = 4 OR (LENGTH(%1) = 7 AND SUBSTR(%1, 5, 1) = ':'"
                       "%2 AND SUBSTR(%1, 6, 2) <= '59'))%3 AND SUBSTR(%1, 3, 2) <= '59' THEN %4 * 60 + %5 "
                       // hh:mm and hh:mm:ss
                       "WHEN SUBSTR(%1, 3, 1) = ':' AND (LENGTH(%1) = 5 OR (LENGTH(%1) = 8 AND SUBSTR(%1, 6, 1) = ':'"
                       "%6 AND SUBSTR(%1, 7, 2) <= '59'))%7 AND SUBSTR(%1, 1, 2) <= '23' AND SUBSTR(%1, 4, 2) <= '59' "
                       "THEN %8 * 60 + %9 "
                       // hmm and hhmm
                       "WHEN LENGTH(%1) = 3%10 AND SUBSTR(%1, 2, 2) <= '59' THEN %11 * 60 + %12 "
                       "WHEN LENGTH(%1) = 4%13 AND SUBSTR(%1, 1, 2) <= '23' AND SUBSTR(%1, 3, 2) <= '59' "
                       "THEN %14 * 60 + %15 END)")
            .arg(t, digits({6, 7}), digits({1, 3, 4}), num(1, 1), num(3, 2), digits({7, 8}), digits({1, 2, 4, 5}),
                 num(1, 2), num(4, 2))
            .arg(digits({1, 2, 3}), num(1, 1), num(2, 2), digits({1, 2, 3, 4}), num(1, 2), num(3, 2),
                 wholeTextSql(column));
    return sql;
}

QString GfncStoredTimeSql(const QString& column, const QString& time, QVariantList& params)
{
    const int minutes = GfncStoredMinutes(time);
    if (minutes < 0) {
        // No time of day: only that text itself.
        params << time;
        return QStringLiteral("(%1 = ?)").arg(column);
    }
    params << minutes;
    return QStringLiteral("(") + GfncStoredMinutesSql(column) + QStringLiteral(" = ?)");
}

QString GfncStoredDaySql(const QString& column, const QDate& day, QVariantList& params)
{
    return GfncStoredDaysSql(column, {day}, params);
}

QString GfncStoredDaysSql(const QString& column, const QList<QDate>& days, QVariantList& params)
{
    // Each spelling of each day as index ranges (itself and itself followed
    // by blanks), and the values that begin with a blank (as a rule none) on
    // ranges of their own, each read by the rule for blanks.
    QStringList parts;
    QList<QDate> seen;
    QVariantList spellings;
    for (const QDate& day : days) {
        if (!day.isValid() || seen.contains(day))
            continue;
        seen << day;
        for (const QString& s : QStringList{day.toString(kYmd)} + GfncDateSpellings(day)) {
            parts += prefixSql(column, s, params);
            spellings << s;
        }
    }
    if (parts.isEmpty())
        return QStringLiteral("(1 = 0)");
    parts << GfncBeginsWithBlankSql(column,
                                    GfncWithoutBlanksSql(column) + QStringLiteral(" IN (")
                                        + QStringLiteral(", ?").repeated(int(spellings.size())).mid(2)
                                        + QStringLiteral(")"),
                                    spellings, params);
    return QStringLiteral("(") + parts.join(QStringLiteral(" OR ")) + QStringLiteral(")");
}

namespace {

// The values of column in table that are not zero-padded but read as a day
// from `from` to `to` (both included; an invalid `from` is no lower bound), as
// they are stored, blanks and all, with the day each reads as: looked up on
// the index month by month when the range is short, with the values that
// begin with a blank on ranges of their own, else by a read of every value
// that is not zero-padded. Values that are no date are logged.
QList<std::pair<QString, QDate>> spelledDays(db::Connection& cn, const QString& table, const QString& column,
                                             const QDate& from, const QDate& to)
{
    // The longest range whose other spellings are looked up month by month
    // on the index; a longer one reads every value that is not zero-padded.
    constexpr qint64 kSpelledDays = 400;
    QList<std::pair<QString, QDate>> out;
    if (from.isValid() && from > to)
        return out;
    const QString bare = bareColumn(column);
    QString lookup;
    QVariantList lookupParams;
    if (from.isValid() && from.daysTo(to) <= kSpelledDays) {
        // Per month: "yyyy/m/..." (a one-digit month) and "yyyy/mm/d" (a
        // one-digit day), each an index range read on its own: SQLite reads
        // a list of ranges in one condition far beyond them.
        QStringList ranges;
        const QString range = QStringLiteral("SELECT %1 FROM %2 WHERE %1 >= ? AND %1 < ?").arg(bare, table);
        for (QDate month(from.year(), from.month(), 1); month <= to; month = month.addMonths(1)) {
            const QString y = QString::number(month.year());
            if (month.month() < 10) {
                ranges << range;
                const QString prefix = y + QLatin1Char('/') + QString::number(month.month());
                lookupParams << prefix + QLatin1Char('/') << prefix + QLatin1Char('0');
            }
            for (int d = 1; d <= 9; ++d) {
                const QDate day(month.year(), month.month(), d);
                if (day < from || day > to)
                    continue;
                const QString s = day.toString(QStringLiteral("yyyy/MM/")) + QString::number(d);
                for (const auto& [low, high] : GfncBlankSuffixRanges(s)) {
                    ranges << range;
                    lookupParams << low << high;
                }
            }
        }
        if (cn.engine() == db::Engine::PostgreSQL) {
            // PostgreSQL reads the ranges of one condition together on the
            // index, and plans one statement far sooner than as many.
            QStringList conditions;
            for (qsizetype i = 0; i < ranges.size(); ++i)
                conditions << QStringLiteral("(%1 >= ? AND %1 < ?)").arg(bare);
            lookup = GfncBeginsWithBlankValuesSql(table, bare);
            if (!conditions.isEmpty())
                lookup = QStringLiteral("SELECT DISTINCT %1 FROM %2 WHERE ").arg(bare, table)
                         + conditions.join(QStringLiteral(" OR ")) + QStringLiteral(" UNION ") + lookup;
        } else {
            ranges << GfncBeginsWithBlankValuesSql(table, bare);
            lookup = ranges.join(QStringLiteral(" UNION "));
        }
    } else {
        lookup = QStringLiteral("SELECT DISTINCT %1 FROM %2 WHERE %1 IS NOT NULL AND NOT ").arg(bare, table)
                 + paddedShapeSql(bare);
    }
    QSqlQuery q = cn.query(lookup, lookupParams);
    while (q.next()) {
        const QString text = q.value(0).toString();
        if (paddedDayText(text) || GfncHoldsNothing(q.value(0)))
            continue;  // zero-padded: read by its text; or no value at all
        const QDate day = GfncStoredDate(q.value(0));
        if (!day.isValid())
            GfncLogSkippedValue(table + QLatin1Char('.') + bare, q.value(0));
        else if (day <= to && (!from.isValid() || day >= from))
            out.append({text, day});
    }
    return out;
}

} // namespace

QStringList GfncStoredDaySpellings(db::Connection& cn, const QString& table, const QString& column, const QDate& from,
                                   const QDate& to)
{
    QStringList out;
    for (const auto& o : spelledDays(cn, table, column, from, to))
        out << o.first;
    return out;
}

QStringList GfncStoredDayTexts(db::Connection& cn, const QString& table, const QString& column, const QDate& day)
{
    if (!day.isValid())
        return {};
    QStringList ranges;
    QVariantList params;
    const QString range = QStringLiteral("SELECT DISTINCT %1 FROM %2 WHERE %1 >= ? AND %1 < ?").arg(column, table);
    for (const QString& s : QStringList{day.toString(kYmd)} + GfncDateSpellings(day))
        for (const auto& [low, high] : GfncBlankSuffixRanges(s)) {
            ranges << range;
            params << low << high;
        }
    ranges << GfncBeginsWithBlankValuesSql(table, column);
    QStringList out;
    QSqlQuery q = cn.query(ranges.join(QStringLiteral(" UNION ALL ")), params);
    while (q.next())
        if (GfncStoredDate(q.value(0)) == day) {
            const QString text = q.value(0).toString();
            if (!out.contains(text))
                out << text;
        }
    return out;
}

QString GfncStoredDayBesideSql(db::Connection& cn, const QString& table, const QString& column, const QDate& day,
                               QVariantList& params)
{
    const bool sqlite = cn.engine() == db::Engine::SQLite;
    const bool oneState = cn.inTransaction() && (sqlite || cn.isolation() == db::Isolation::RepeatableRead);
    const QString bare = bareColumn(column);
    if (!oneState) {
        if (!sqlite)
            return GfncStoredDaySql(column, day, params);
        return column + QStringLiteral(" IN (SELECT d.%1 FROM %2 d WHERE ").arg(bare, table)
               + GfncStoredDaySql(QStringLiteral("d.") + bare, day, params) + QStringLiteral(")");
    }
    const QStringList texts = GfncStoredDayTexts(cn, table, bare, day);
    if (texts.isEmpty())
        return QStringLiteral("(1 = 0)");
    for (const QString& t : texts)
        params << t;
    return column + QStringLiteral(" IN (") + QStringLiteral(", ?").repeated(int(texts.size())).mid(2)
           + QStringLiteral(")");
}

QString GfncStoredDayRangeSql(db::Connection& cn, const QString& table, const QString& column, const QDate& from,
                              const QDate& to, QVariantList& params)
{
    // Zero-padded days, followed by blanks or not, by their text, up to `to`
    // followed by blanks, so that "2024/06/04 " on the range's last day is in.
    QString where = QStringLiteral("((%1 < ? AND ").arg(column) + GfncPaddedDaySql(column);
    params << GfncPastBlanks(to.toString(kYmd));
    if (from.isValid()) {
        where += QStringLiteral(" AND %1 >= ?").arg(column);
        params << from.toString(kYmd);
    }
    where += QStringLiteral(")");
    // The other spellings as they are stored, blanks and all.
    const auto others = spelledDays(cn, table, column, from, to);
    if (!others.isEmpty()) {
        where += QStringLiteral(" OR %1 IN (").arg(column) + QStringLiteral(", ?").repeated(int(others.size())).mid(2)
                 + QStringLiteral(")");
        for (const auto& o : others)
            params << o.first;
    }
    return where + QStringLiteral(")");
}

QDate GfncEarliestStoredDay(db::Connection& cn, const QString& table, const QString& column, const QDate& from,
                            const QDate& to)
{
    if (!from.isValid() || !to.isValid() || from > to)
        return {};
    // The smallest zero-padded text of the range is its earliest such day.
    QDate best = GfncStoredDate(cn.scalar(QStringLiteral("SELECT MIN(%1) FROM %2 WHERE %1 >= ? AND %1 < ? AND ")
                                              .arg(column, table)
                                              + GfncPaddedDaySql(column),
                                          {from.toString(kYmd), GfncPastBlanks(to.toString(kYmd))}));
    for (const auto& o : spelledDays(cn, table, column, from, best.isValid() ? best.addDays(-1) : to))
        if (!best.isValid() || o.second < best)
            best = o.second;
    return best;
}

void GfncLogSkippedValue(const QString& where, const QVariant& value)
{
    static QSet<QString> logged;
    const QString text = where + QStringLiteral(" が日付または時刻ではないため読み飛ばしました: ")
                         + (value.isNull() ? QStringLiteral("Null") : value.toString());
    if (logged.contains(text))
        return;
    logged.insert(text);
    GfncErrLogQuiet(QStringLiteral("3"), where, text);
}

namespace {

// The days of the distinct values of column in table, each read by the
// reader once; a value that is no day is skipped and logged. One read of the
// index: cheaper than a condition on the text of every row (whether it is
// zero-padded) for the few distinct values a table of days holds.
QList<QDate> distinctStoredDays(db::Connection& cn, const QString& table, const QString& column)
{
    QList<QDate> days;
    QSqlQuery q = cn.query(QStringLiteral("SELECT DISTINCT %1 FROM %2 WHERE %1 IS NOT NULL").arg(column, table));
    while (q.next()) {
        const QDate d = GfncStoredDate(q.value(0));
        if (d.isValid())
            days << d;
        else
            GfncLogSkippedValue(table + QLatin1Char('.') + column, q.value(0));
    }
    return days;
}

} // namespace

QDate GfncLatestStoredDay(db::Connection& cn, const QString& table, const QString& column, const QDate& before)
{
    QDate best;
    if (before.isValid()) {
        for (const QDate& d : distinctStoredDays(cn, table, column))
            if (d < before && (!best.isValid() || d > best))
                best = d;
        return best;
    }
    // A text that is not zero-padded but means a later day than every padded
    // one also sorts after them all (its shorter month or day is a higher
    // digit), so walking down from the text maximum over the unpadded and
    // unreadable values reaches the answer in a few steps. A value that
    // begins with a blank sorts apart from the days it means: those are
    // looked up on their own ranges of the index first.
    {
        QSqlQuery q = cn.query(GfncBeginsWithBlankValuesSql(table, column));
        while (q.next()) {
            if (GfncHoldsNothing(q.value(0)))
                continue;
            const QDate d = GfncStoredDate(q.value(0));
            if (!d.isValid())
                GfncLogSkippedValue(table + QLatin1Char('.') + column, q.value(0));
            else if (!best.isValid() || d > best)
                best = d;
        }
    }
    QString below;
    const QString base = QStringLiteral("SELECT MAX(%1) FROM %2 WHERE %1 IS NOT NULL").arg(column, table);
    for (;;) {
        QString sql = base;
        QVariantList params;
        if (!below.isNull()) {
            sql += QStringLiteral(" AND %1 < ?").arg(column);
            params << below;
        }
        const QVariant v = cn.scalar(sql, params);
        if (v.isNull())
            return best;
        const QString text = v.toString();
        const QDate d = GfncStoredDate(v);
        if (!d.isValid())
            GfncLogSkippedValue(table + QLatin1Char('.') + column, v);
        else if (!best.isValid() || d > best)
            best = d;
        if (d.isValid() && GfncNormalDate(text) == text)
            return best;  // padded: nothing below it means a later day
        below = text;
    }
}

QDate GfncEarliestStoredDay(db::Connection& cn, const QString& table, const QString& column)
{
    QDate best;
    for (const QDate& d : distinctStoredDays(cn, table, column))
        if (!best.isValid() || d < best)
            best = d;
    return best;
}

// ---------------------------------------------------------------------------
// BulkInsert

BulkInsert::BulkInsert(db::Connection& cn, const QString& table, const QStringList& columns, int rowsPerStatement)
    : m_cn(cn), m_table(table), m_columns(columns), m_rowsPerStatement(qMax(1, rowsPerStatement))
{
    m_pending.reserve(m_rowsPerStatement * m_columns.size());
}

QSqlQuery& BulkInsert::statementFor(int rows)
{
    auto it = m_statements.find(rows);
    if (it != m_statements.end())
        return it->second;
    QString one = QStringLiteral("(");
    for (int c = 0; c < m_columns.size(); ++c)
        one += c ? QStringLiteral(", ?") : QStringLiteral("?");
    one += QLatin1Char(')');
    QString sql = QStringLiteral("INSERT INTO ") + m_table + QStringLiteral(" (") + m_columns.join(QStringLiteral(", "))
                  + QStringLiteral(") VALUES ");
    for (int r = 0; r < rows; ++r) {
        if (r)
            sql += QStringLiteral(", ");
        sql += one;
    }
    return m_statements.emplace(rows, m_cn.prepare(sql)).first->second;
}

void BulkInsert::add(const QVariantList& row)
{
    Q_ASSERT(row.size() == m_columns.size());
    m_pending.append(row);
    if (m_pending.size() >= m_rowsPerStatement * m_columns.size())
        flush();
}

void BulkInsert::flush()
{
    if (m_pending.isEmpty())
        return;
    const int rows = int(m_pending.size() / m_columns.size());
    QVariantList values;
    values.swap(m_pending);
    m_pending.reserve(m_rowsPerStatement * m_columns.size());
    m_cn.run(statementFor(rows), values);
    m_written += rows;
}

// ---------------------------------------------------------------------------
// FrameWriter

QStringList FrameWriter::columns()
{
    return {QStringLiteral("drid"),     QStringLiteral("tymd"),     QStringLiteral("stime"),
            QStringLiteral("etime"),    QStringLiteral("ttno"),     QStringLiteral("firstf"),
            QStringLiteral("ptid"),     QStringLiteral("startf"),   QStringLiteral("status"),
            QStringLiteral("nexttmin"), QStringLiteral("nextcare"), QStringLiteral("memo"),
            QStringLiteral("ftelno"),   QStringLiteral("fname"),    QStringLiteral("fage"),
            QStringLiteral("ludate"),   QStringLiteral("gid"),      QStringLiteral("rsvid")};
}

QVariantList FrameWriter::row(int drid, const QString& ymd, const QString& stime, const QString& etime, int ttno,
                              const QString& ludate)
{
    const QVariant nullText{QMetaType::fromType<QString>()};
    const QVariant nullInt{QMetaType::fromType<int>()};
    return {drid,     ymd,      stime,    etime,    ttno,   0,      nullText,          0, 0,
            nullInt,  nullText, nullText, nullText, nullText, nullInt, ludate, QStringLiteral("G"), nullInt};
}

namespace {

// The first five columns of row() change from frame to frame; the others are
// the same for every free frame and are handed to the writer once.
constexpr int kKeyColumns = 5;

db::BulkWriter::Fixed fixedFrameColumns(const QString& ludate)
{
    const QStringList names = FrameWriter::columns();
    const QVariantList values = FrameWriter::row(0, {}, {}, {}, 0, ludate);
    db::BulkWriter::Fixed fixed;
    for (int c = kKeyColumns; c < names.size(); ++c)
        fixed.append({names.at(c), values.at(c)});
    return fixed;
}

// "hh:mm" bytes of every minute of the day, made once.
const QByteArray& timeBytes(int minutes)
{
    static const QList<QByteArray> table = [] {
        QList<QByteArray> t;
        t.reserve(24 * 60 + 1);
        for (int m = 0; m <= 24 * 60; ++m)
            t.append(GfncMinutesToTime(m).toLatin1());
        return t;
    }();
    return table.at(qBound(0, minutes, 24 * 60));
}

} // namespace

FrameWriter::FrameWriter(db::Connection& cn, const QDateTime& stamp)
    : m_rows(cn, QStringLiteral("RESERV"), columns().mid(0, kKeyColumns),
             fixedFrameColumns(stamp.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"))))
{
}

void FrameWriter::addSlot(int drid, const QString& ymd, int startMinutes, int lengthMinutes, int places)
{
    if (ymd != m_ymd) {
        m_ymd = ymd;
        m_ymdUtf8 = ymd.toUtf8();
    }
    const QByteArray& stime = timeBytes(startMinutes);
    const QByteArray& etime = timeBytes(startMinutes + lengthMinutes);
    for (int k = 1; k <= places; ++k)
        m_rows.add(drid).add(m_ymdUtf8).add(stime).add(etime).add(k).endRow();
}

// ---------------------------------------------------------------------------
// Slots of one period

static short slotFailure(const QString& text)
{
    GfncErrLog(kSlotCode, kSlotName, 1, {text});
    return 0;
}

short PfncCrtRsv(FrameWriter& writer, const QDate& day, int drid, const QString& start, const QString& end,
                 int length, int places)
{
    const int s = GfncStoredMinutes(start);
    const int f = GfncStoredMinutes(end);
    if (s < 0 || f < 0)
        return slotFailure(QStringLiteral("時刻が正しくありません: %1-%2").arg(start, end));
    if (length < 1)
        return slotFailure(QStringLiteral("枠の長さが正しくありません: %1").arg(length));
    if (f < s)
        return 1;
    try {
        const QString ymd = day.toString(kYmd);
        // A slot ending exactly at the end is still made; a shorter rest is not.
        for (int t = s; t + length <= f; t += length)
            writer.addSlot(drid, ymd, t, length, places);
        return -1;
    } catch (const db::Error& e) {
        if (e.busy())
            return kBusy;
        return slotFailure(e.text());
    }
}

// ---------------------------------------------------------------------------
// The generator

// The settings the frame generator works from. The query ends before the next
// one starts (a live forward-only query on PostgreSQL would swallow the next
// one's rows). A length of 0 or less was logged with message 3.
struct GenerationSettings {
    int horizon = 0;
    int basis = 0;
    int chairnum = 0;  // read for the item basis only
    int length = 0;
};

static GenerationSettings readGenerationSettings(db::Connection& cn)
{
    GenerationSettings s;
    QVariant minitime;
    {
        QSqlQuery q = cn.query(QStringLiteral("SELECT maxrsv, minitime, rsvbasef, chairnum FROM SYS_OPE"));
        if (!q.next())
            throw db::Error(QStringLiteral("SYS_OPE に行がありません"));
        s.horizon = settingInt(q, 0, "maxrsv", -32768, 32767);
        minitime = q.value(1);
        s.basis = settingInt(q, 2, "rsvbasef", 0, 1);
        s.chairnum = s.basis == 1 ? settingInt(q, 3, "chairnum", -32768, 32767) : 0;
    }
    s.length = GfncGetMiniTime(minitime);
    return s;
}

// The days the generator still has to make: from the day after the last
// generated day (at the earliest the base date) to the base date plus the
// horizon. False when nothing is left to make.
static bool generationRange(db::Connection& cn, int basis, const QDate& base, int horizon, QDate& first, QDate& end)
{
    // A row dated "2024/5/2" counts as that day; a value that is no date is
    // skipped (and logged).
    const QDate stored = GfncLatestStoredDay(cn, basis == 0 ? QStringLiteral("DR_SCH") : QStringLiteral("RESERV"),
                                             QStringLiteral("tymd"));
    QDate last = base.addDays(-1);
    if (stored.isValid() && stored > last)
        last = stored;
    first = last.addDays(1);
    end = base.addDays(horizon);
    return first <= end;
}

// The doctors frames are made for, with their place counts; a count that is
// Null or no number refuses the generation (and its check).
static QList<Doctor> readDoctors(db::Connection& cn)
{
    QList<Doctor> doctors;
    QSqlQuery q = cn.query(QStringLiteral("SELECT drid, rsvmax FROM DOCTOR WHERE drid <> ? ORDER BY drid"), {9999});
    while (q.next()) {
        const QVariant rsvmax = q.value(1);
        bool ok = false;
        const int places = rsvmax.toInt(&ok);
        if (rsvmax.isNull() || !ok)
            throw db::Error(QStringLiteral("DOCTOR.rsvmax が数値ではありません: drid=%1").arg(q.value(0).toInt()));
        doctors.append({q.value(0).toInt(), places});
    }
    return doctors;
}

static short generate(db::Connection& cn, const QDate& base)
{
    // 1. Settings.
    const GenerationSettings settings = readGenerationSettings(cn);
    if (settings.length <= 0)
        return 0;  // logged with message 3; a zero length would never end a period
    const int basis = settings.basis, length = settings.length;

    // 2-4. The range: from the day after the last generated day, at the earliest
    // the base date, to the base date plus the horizon.
    QDate first, end;
    if (!generationRange(cn, basis, base, settings.horizon, first, end))
        return -1;

    // Day types of the whole range, the doctors and the weekly rows are read once.
    QList<short> types;
    const int typesRc = GfncDayTypes(first, end, types);
    if (typesRc == kBusy)
        throw Busy{};
    if (typesRc != -1)
        return 0;

    // The items of the item basis, numbered as every reader numbers them.
    QList<int> items;
    if (basis == 1)
        items = GfncGetItemIds(cn, settings.chairnum);

    QList<Doctor> doctors;
    if (basis == 0)
        doctors = readDoctors(cn);

    QHash<int, WeekRec> weekRows;
    FrameWriter frames(cn, Clock::now());
    db::BulkWriter daysOfDoctors(cn, QStringLiteral("DR_SCH"),
                                 {QStringLiteral("drid"), QStringLiteral("tymd"), QStringLiteral("closef"),
                                  QStringLiteral("rsvmax")},
                                 {{QStringLiteral("status"), 0}});

    // A weekday period that ends before it starts gives no frames; it is logged
    // once per weekday and period, however many days and doctors it has.
    QSet<int> loggedPeriods;
    auto period = [&](const QDate& day, int number, int band, const QString& start, const QString& end,
                      int places) -> short {
        if (start.isEmpty() || end.isEmpty())
            return -1;
        const short rc = PfncCrtRsv(frames, day, number, start, end, length, places);
        if (rc != 1)
            return rc;
        const int weekday = GfncWeekdayNumber(day);
        const int key = weekday * 2 + band;
        if (!loggedPeriods.contains(key)) {
            loggedPeriods.insert(key);
            GfncErrLog(kSlotCode, kSlotName, 1,
                       {QStringLiteral("時間帯が日付を越えています: WEEK day=%1 %2-%3").arg(weekday).arg(start, end)});
        }
        return -1;
    };
    auto periods = [&](const QDate& day, int number, const WeekRec& w, int places) -> short {
        const short rc = period(day, number, 0, w.START1, w.END1, places);
        if (rc != -1)
            return rc;
        return period(day, number, 1, w.START2, w.END2, places);
    };

    // 6. Day by day, each a step of the work (the written rows go to the
    // database as they come), the rows still held last.
    WorkProgress work(QStringLiteral("予約枠を作成しています。"), int(types.size()) + 1);
    for (int i = 0; i < types.size(); ++i) {
        if (i > 0)
            work.step();
        const QDate day = first.addDays(i);
        const bool closed = types[i] != kDayWorking;
        const WeekRec* week = nullptr;
        if (!closed) {
            const int weekday = GfncWeekdayNumber(day);
            auto found = weekRows.find(weekday);
            if (found == weekRows.end()) {
                WeekRec rec;
                const short rc = GfncGetWeekRow(weekday, rec);
                if (rc == kBusy)
                    throw Busy{};
                if (rc == 1) {
                    GfncErrLog(kGenCode, kGenName, 3, {QStringLiteral("WEEK day=%1").arg(weekday)});
                    return 0;
                }
                if (rc != -1)
                    return 0;
                found = weekRows.insert(weekday, rec);
            }
            week = &found.value();
        }

        if (basis == 1) {
            if (closed)
                continue;
            for (const int item : items) {
                const short rc = periods(day, item, *week, 1);
                if (rc == kBusy)
                    throw Busy{};
                if (rc != -1)
                    return 0;
            }
            continue;
        }

        const QString ymd = day.toString(kYmd);
        const QByteArray ymdBytes = ymd.toUtf8();
        for (const Doctor& d : doctors) {
            daysOfDoctors.add(d.drid).add(ymdBytes).add(closed ? 1 : 0).add(d.rsvmax).endRow();
            if (closed)
                continue;
            const short rc = periods(day, d.drid, *week, d.rsvmax);
            if (rc == kBusy)
                throw Busy{};
            if (rc != -1)
                return 0;
        }
    }
    work.step();
    daysOfDoctors.flush();
    frames.flush();
    work.step();
    return -1;
}

// The generator and its check need the main connection and a base date.
static bool readyToGenerate(const QDate& base)
{
    if (!gadoCn || !gadoCn->isOpen()) {
        GfncErrLog(kGenCode, kGenName, 1, {QStringLiteral("コネクション状態")});
        return false;
    }
    if (!base.isValid()) {
        GfncErrLog(kGenCode, kGenName, 1, {QStringLiteral("基準日が正しくありません")});
        return false;
    }
    return true;
}

short GfncCrateReseave(const QDate& base)
{
    if (!readyToGenerate(base))
        return 0;
    try {
        // Inside the caller's transaction; a call without one gets a transaction
        // of its own, so that a failure never leaves half a generation behind.
        // The guard rolls it back on any exit but its commit.
        std::optional<db::Transaction> own;
        if (!gadoCn->inTransaction())
            own.emplace(*gadoCn);
        const short rc = generate(*gadoCn, base);
        const QString check = QStringLiteral("予約表を開き直し、予約枠が作られたかどうかを確かめてください。");
        if (rc == -1 && own && own->commit(GfncTellUnconfirmed(check)) != db::Commit::Kept)
            return kCommitUnknown;
        return rc;
    } catch (const Busy&) {
        return kBusy;
    } catch (const db::Error& e) {
        if (e.busy())
            return kBusy;
        GfncErrLog(kGenCode, kGenName, 1, {e.text()});
        return 0;
    }
}

short GfncCheckCrateReseave(const QDate& base)
{
    if (!readyToGenerate(base))
        return 0;
    try {
        db::Connection& cn = *gadoCn;
        const GenerationSettings settings = readGenerationSettings(cn);
        if (settings.length <= 0)
            return 0;
        const int basis = settings.basis;
        QDate first, end;
        if (!generationRange(cn, basis, base, settings.horizon, first, end))
            return -1;
        QList<short> types;
        const int typesRc = GfncDayTypes(first, end, types);
        if (typesRc != -1)
            return typesRc == kBusy ? short(kBusy) : short(0);
        // Frames are made, and their times read, only for doctors or items;
        // the doctors are read as the generator reads them.
        const bool framesMade = basis == 1 || !readDoctors(cn).isEmpty();
        QSet<int> weekdays;
        for (int i = 0; i < types.size(); ++i) {
            if (types[i] != kDayWorking)
                continue;
            const int weekday = GfncWeekdayNumber(first.addDays(i));
            if (weekdays.contains(weekday))
                continue;
            WeekRec rec;
            const short rc = GfncGetWeekRow(weekday, rec);
            if (rc == kBusy)
                return kBusy;
            if (rc == 1) {
                GfncErrLog(kGenCode, kGenName, 3, {QStringLiteral("WEEK day=%1").arg(weekday)});
                return 0;
            }
            if (rc != -1)
                return 0;
            weekdays.insert(weekday);
            if (!framesMade)
                continue;
            for (const auto& [start, finish] : {std::pair{rec.START1, rec.END1}, std::pair{rec.START2, rec.END2}}) {
                if (start.isEmpty() || finish.isEmpty())
                    continue;
                if (GfncStoredMinutes(start) < 0 || GfncStoredMinutes(finish) < 0) {
                    GfncErrLog(kSlotCode, kSlotName, 1, {QStringLiteral("時刻が正しくありません: %1-%2").arg(start, finish)});
                    return 0;
                }
            }
        }
        return -1;
    } catch (const db::Error& e) {
        if (e.busy())
            return kBusy;
        GfncErrLog(kGenCode, kGenName, 1, {e.text()});
        return 0;
    }
}

// ---------------------------------------------------------------------------
// The month and day of a stored day

QString GfncStoredMonthDaySql(db::Connection& cn, const QString& table, const QString& column, int month, int day,
                              QVariantList& params)
{
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return QStringLiteral("(1 = 0)");
    // Every spelling of the month and day ("3/5", "03/05", "3/05", "03/5")
    // after the year's slash; what stands around them is the reader's to judge.
    QStringList patterns;
    for (const QString& m : {QString::number(month), QStringLiteral("%1").arg(month, 2, 10, QLatin1Char('0'))})
        for (const QString& d : {QString::number(day), QStringLiteral("%1").arg(day, 2, 10, QLatin1Char('0'))}) {
            const QString p = QStringLiteral("%/") + m + QLatin1Char('/') + d + QLatin1Char('%');
            if (!patterns.contains(p))
                patterns << p;
        }
    QStringList likes;
    for (int i = 0; i < patterns.size(); ++i)
        likes << column + QStringLiteral(" LIKE ?");
    QSqlQuery q = cn.query(QStringLiteral("SELECT DISTINCT ") + column + QStringLiteral(" FROM ") + table
                               + QStringLiteral(" WHERE ") + likes.join(QStringLiteral(" OR ")),
                           QVariantList(patterns.cbegin(), patterns.cend()));
    QStringList values;
    while (q.next()) {
        const QDate d = GfncStoredDate(q.value(0));
        if (d.isValid() && d.month() == month && d.day() == day)
            values << q.value(0).toString();
    }
    if (values.isEmpty())
        return QStringLiteral("(1 = 0)");
    for (const QString& v : std::as_const(values))
        params << v;
    return QStringLiteral("(") + column + QStringLiteral(" IN (") + QStringLiteral(", ?").repeated(int(values.size())).mid(2)
           + QStringLiteral("))");
}
