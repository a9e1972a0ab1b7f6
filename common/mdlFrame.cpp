#include "common/mdlFrame.h"

#include "common/items.h"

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

QString GfncNormalTime(const QString& text)
{
    // "hh:mm" as the program stores it is its own reading.
    if (text.size() == 5 && GfncTimeToMinutes(text) >= 0)
        return text;
    QString t = text.trimmed();
    if (!t.contains(QLatin1Char(':'))) {
        // Digits only: the last two are the minutes.
        if (t.size() < 3 || t.size() > 4)
            return {};
        for (QChar c : t)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return {};
        t.insert(t.size() - 2, QLatin1Char(':'));
    }
    for (QChar c : t)
        if (c != QLatin1Char(':') && (c < QLatin1Char('0') || c > QLatin1Char('9')))
            return {};
    const int m = GfncTimeToMinutes(t);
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
    QString text = stored.trimmed();
    if (text.size() == 8 && text.at(5) == QLatin1Char(':'))
        text.truncate(5);
    return GfncTimeToMinutes(text);
}

QString GfncStoredTime(const QString& stored)
{
    const int m = GfncStoredMinutes(stored);
    return m >= 0 ? GfncMinutesToTime(m) : GfncNormalTime(stored);
}

// ---------------------------------------------------------------------------
// Stored days

QString GfncNormalDate(const QString& text)
{
    const QString t = text.trimmed();
    const QStringList parts = t.split(QLatin1Char('/'));
    if (parts.size() != 3 || parts[0].size() != 4 || parts[1].isEmpty() || parts[1].size() > 2 || parts[2].isEmpty()
        || parts[2].size() > 2)
        return {};
    for (const QString& part : parts)
        for (QChar c : part)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return {};
    const QDate d(parts[0].toInt(), parts[1].toInt(), parts[2].toInt());
    return d.isValid() ? d.toString(kYmd) : QString();
}

QDate GfncStoredDate(const QVariant& value)
{
    if (value.isNull())
        return {};
    // "yyyy/mm/dd" as the program stores it, read without building texts.
    const QString text = value.toString();
    if (text.size() == 10 && text.at(4) == QLatin1Char('/') && text.at(7) == QLatin1Char('/')) {
        int n[3] = {0, 0, 0};
        bool digits = true;
        for (int i = 0, part = 0; i < 10 && digits; ++i) {
            if (i == 4 || i == 7) {
                ++part;
                continue;
            }
            const char16_t c = text.at(i).unicode();
            digits = c >= u'0' && c <= u'9';
            n[part] = n[part] * 10 + (c - u'0');
        }
        if (digits)
            return QDate(n[0], n[1], n[2]);
    }
    const QString n = GfncNormalDate(text);
    return n.isEmpty() ? QDate() : QDate::fromString(n, kYmd);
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
    if (normalTime.size() == 5 && normalTime.startsWith(QLatin1Char('0')))
        return {normalTime.mid(1)};
    return {};
}

QString GfncPaddedDateSql(const QString& column)
{
    return QStringLiteral("(SUBSTR(%1, 5, 1) = '/' AND SUBSTR(%1, 8, 1) = '/' AND (LENGTH(%1) = 10 OR SUBSTR(%1, 11, 1) = ' '))")
        .arg(column);
}

QString GfncCanonicalTimeSql(const QString& column)
{
    return QStringLiteral("(%1 IS NOT NULL AND LENGTH(%1) = 5 AND SUBSTR(%1, 3, 1) = ':' "
                          "AND SUBSTR(%1, 1, 2) BETWEEN '00' AND '23' AND SUBSTR(%1, 2, 1) BETWEEN '0' AND '9' "
                          "AND SUBSTR(%1, 4, 2) BETWEEN '00' AND '59' AND SUBSTR(%1, 5, 1) BETWEEN '0' AND '9')")
        .arg(column);
}

QString GfncWeekDaySql(const QString& column, const QDate& day, QVariantList& params)
{
    params << day.toString(kYmd) << day.addDays(1).toString(kYmd);
    QString sql = QStringLiteral("(%1 >= ? AND %1 < ?").arg(column);
    const QStringList others = GfncDateSpellings(day);
    if (!others.isEmpty()) {
        sql += QStringLiteral(" OR %1 IN (").arg(column) + QStringLiteral(", ?").repeated(int(others.size())).mid(2)
               + QStringLiteral(")");
        for (const QString& o : others)
            params << o;
    }
    return sql + QStringLiteral(")");
}

QString GfncStoredDaySql(const QString& column, const QDate& day, QVariantList& params)
{
    const QStringList spellings = QStringList{day.toString(kYmd)} + GfncDateSpellings(day);
    for (const QString& s : spellings)
        params << s;
    return column + QStringLiteral(" IN (") + QStringLiteral(", ?").repeated(int(spellings.size())).mid(2)
           + QStringLiteral(")");
}

QString GfncStoredDayRangeSql(db::Connection& cn, const QString& table, const QString& column, const QDate& from,
                              const QDate& to, QVariantList& params)
{
    // The longest range whose other spellings are listed one by one.
    constexpr qint64 kSpelledDays = 400;
    const QString padded = GfncPaddedDateSql(column);
    QString where = QStringLiteral("(") + padded + QStringLiteral(" AND %1 <= ?").arg(column);
    params << to.toString(kYmd);
    if (from.isValid()) {
        where += QStringLiteral(" AND %1 >= ?").arg(column);
        params << from.toString(kYmd);
    }
    where += QStringLiteral(")");
    QStringList others;
    if (from.isValid() && from.daysTo(to) <= kSpelledDays) {
        for (QDate day = from; day <= to; day = day.addDays(1))
            others += GfncDateSpellings(day);
    } else {
        QSqlQuery q = cn.query(
            QStringLiteral("SELECT DISTINCT %1 FROM %2 WHERE %1 IS NOT NULL AND NOT %3").arg(column, table, padded));
        while (q.next()) {
            const QDate day = GfncStoredDate(q.value(0));
            if (!day.isValid())
                GfncLogSkippedValue(table + QLatin1Char('.') + column, q.value(0));
            else if (day <= to && (!from.isValid() || day >= from))
                others << q.value(0).toString();
        }
    }
    if (!others.isEmpty()) {
        where += QStringLiteral(" OR %1 IN (").arg(column) + QStringLiteral(", ?").repeated(int(others.size())).mid(2)
                 + QStringLiteral(")");
        for (const QString& s : others)
            params << s;
    }
    return QStringLiteral("(") + where + QStringLiteral(")");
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

QDate GfncLatestStoredDay(db::Connection& cn, const QString& table, const QString& column, const QDate& before)
{
    // A text that is not zero-padded but means a later day than every padded
    // one also sorts after them all (its shorter month or day is a higher
    // digit), so walking down from the text maximum over the unpadded and
    // unreadable values reaches the answer in a few steps.
    QDate best;
    QString below;
    const QString base = QStringLiteral("SELECT MAX(%1) FROM %2 WHERE %1 IS NOT NULL").arg(column, table);
    for (;;) {
        QString sql = base;
        QVariantList params;
        if (before.isValid()) {
            // Padded values before the bound, and every other value.
            sql += QStringLiteral(" AND (%1 < ? OR NOT %2)").arg(column, GfncPaddedDateSql(column));
            params << before.toString(kYmd);
        }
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
        else if ((!before.isValid() || d < before) && (!best.isValid() || d > best))
            best = d;
        if (d.isValid() && GfncNormalDate(text) == text && (!before.isValid() || d < before))
            return best;  // padded: nothing below it means a later day
        below = text;
    }
}

QDate GfncEarliestStoredDay(db::Connection& cn, const QString& table, const QString& column)
{
    const QString padded = GfncPaddedDateSql(column);
    QDate best;
    {
        // The earliest padded value that is a day.
        QString below;
        for (;;) {
            QString sql = QStringLiteral("SELECT MIN(%1) FROM %2 WHERE %3").arg(column, table, padded);
            QVariantList params;
            if (!below.isNull()) {
                sql += QStringLiteral(" AND %1 > ?").arg(column);
                params << below;
            }
            const QVariant v = cn.scalar(sql, params);
            if (v.isNull())
                break;
            const QDate d = GfncStoredDate(v);
            if (d.isValid()) {
                best = d;
                break;
            }
            GfncLogSkippedValue(table + QLatin1Char('.') + column, v);
            below = v.toString();
        }
    }
    QSqlQuery q = cn.query(
        QStringLiteral("SELECT DISTINCT %1 FROM %2 WHERE %1 IS NOT NULL AND NOT %3").arg(column, table, padded));
    while (q.next()) {
        const QDate d = GfncStoredDate(q.value(0));
        if (!d.isValid())
            GfncLogSkippedValue(table + QLatin1Char('.') + column, q.value(0));
        else if (!best.isValid() || d < best)
            best = d;
    }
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
    const int s = GfncTimeToMinutes(start);
    const int f = GfncTimeToMinutes(end);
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

    // 6. Day by day.
    for (int i = 0; i < types.size(); ++i) {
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
    daysOfDoctors.flush();
    frames.flush();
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
        if (rc == -1 && own)
            own->commit();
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
                if (GfncTimeToMinutes(start) < 0 || GfncTimeToMinutes(finish) < 0) {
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
