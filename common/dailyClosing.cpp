#include "common/dailyClosing.h"
#include "common/bookingRow.h"

#include "common/clock.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlDayType.h"
#include "common/mdlFrame.h"
#include "common/workProgress.h"
#include "common/backup.h"
#include "common/blanks.h"
#include "common/bookingFrames.h"
#include "common/msgbox.h"

#include <QCursor>
#include <QHash>
#include <QMap>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QSqlQuery>

#include <algorithm>
#include <exception>
#include <tuple>

namespace {

const QString kYmd = QStringLiteral("yyyy/MM/dd");
const QString kYm = QStringLiteral("yyyy/MM");
constexpr int kMsgBadData = 3;
constexpr int kMsgError = 1;
constexpr int kMsgBusy = 34;
constexpr int kMsgAlreadyClosed = 4911;   // today closed already, with the last closed day
constexpr int kYes = 6;
constexpr int kMsgNotClosed = 4931;  // the closing of %s failed after the purge notice: nothing deleted

// Who a row names is read by common/bookingRow.h: only a patient's frames
// reach the history and a last visit date; the undo puts back the cancelled
// frames of every row but the outside system's marks ("XXXXXXXX", a patient
// not registered yet, among them).

// The undo walks back no further than this day.
const QDate kEarliest(2001, 1, 1);

QString ymd(const QDate& d)
{
    return d.toString(kYmd);
}

// A stored day "yyyy/mm/dd" (leading zeros optional); invalid for the empty
// text and for anything that is no date.
QDate parseDay(const QString& text)
{
    return GfncStoredDate(text);
}

// The last closed day as stored now; invalid when empty or no date.
QDate storedLastday(db::Connection& cn)
{
    QSqlQuery q = cn.query(QStringLiteral("SELECT lastday FROM SYS_OPE"));
    return q.next() ? GfncStoredDate(q.value(0)) : QDate();
}

// "?, ?, ..." for n values.
QString marks(qsizetype n)
{
    QString s;
    for (qsizetype i = 0; i < n; ++i)
        s += i ? QStringLiteral(", ?") : QStringLiteral("?");
    return s;
}

QVariantList toParams(const QStringList& list)
{
    QVariantList out;
    for (const QString& s : list)
        out << s;
    return out;
}

QString describe(const std::exception& e)
{
    if (auto dbError = dynamic_cast<const db::Error*>(&e))
        return dbError->text();
    return QString::fromUtf8(e.what());
}

// A lastday that is no date: reported with message 3.
struct BadLastday {
    QString text;
};

// ---------------------------------------------------------------------------
// Program-wide state: one closing at a time, and what the automatic closing
// has already reported.

bool g_running = false;

struct AutoState {
    QDate announced;     // announced by message 76, not closed yet
    QDate busyReported;  // message 34 shown for this day
    QDate failed;        // its closing failed and was reported
    QDate failedToday;   // ... on this calendar day
    SysOpeRec failedSettings;  // ... with these settings
    bool lastdayReported = false;
    QString reportedLastday;
};
AutoState g_auto;

// The day whose purge notice (message 20) has been shown for a closing that
// has not ended yet (a busy database retries it without asking again).
QDate g_noticed;

class RunningScope {
public:
    RunningScope() { g_running = true; }
    ~RunningScope() { g_running = false; }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;
};

bool haveGui()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// The hourglass while the closing works.
class WaitCursor {
public:
    WaitCursor() : m_set(haveGui())
    {
        if (m_set)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~WaitCursor()
    {
        if (m_set)
            QGuiApplication::restoreOverrideCursor();
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool m_set;
};

// The normal cursor over a box shown while the wait cursor is up, for the
// scope.
class ArrowCursor {
public:
    ArrowCursor()
        : m_over(haveGui() && QGuiApplication::overrideCursor())
    {
        if (m_over)
            QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    }
    ~ArrowCursor()
    {
        if (m_over)
            QGuiApplication::restoreOverrideCursor();
    }
    ArrowCursor(const ArrowCursor&) = delete;
    ArrowCursor& operator=(const ArrowCursor&) = delete;

private:
    bool m_over;
};

// A catalogue message, with the normal cursor over the box. 0 when it could
// not be shown (GfncDlg has reported why).
int ask(int msgNo, const QVariantList& params = {})
{
    const ArrowCursor arrow;
    return GfncDlg(msgNo, params);
}

// The day-follow flag is off while a closing or undo runs and gets its
// previous value back afterwards (it may have been off already, under the
// settings window for example).
class DayFollowOff {
public:
    explicit DayFollowOff(DailyClosingHost& host) : m_host(host), m_was(host.dayFollow()) { m_host.setDayFollow(false); }
    ~DayFollowOff() { m_host.setDayFollow(m_was); }
    DayFollowOff(const DayFollowOff&) = delete;
    DayFollowOff& operator=(const DayFollowOff&) = delete;

private:
    DailyClosingHost& m_host;
    bool m_was;
};

// "#a#" < "#b#" as text: an empty month is earlier than any month.
bool monthBefore(const QString& lastym, const QString& month)
{
    return QStringLiteral("#") + GfncWithoutBlanks(lastym) + QStringLiteral("#") < QStringLiteral("#") + month + QStringLiteral("#");
}

// The day of a stamp "yyyy/mm/dd hh:mm:ss" as the day reader reads its first
// part; the day and the time may stand apart by any blank.
QDate stampDay(const QString& stamp)
{
    const QStringView t = GfncWithoutBlanks(QStringView(stamp));
    qsizetype end = 0;
    while (end < t.size() && !GfncIsBlank(t.at(end)))
        ++end;
    return GfncStoredDate(t.left(end).toString());
}

// The first day after last and before today that has frames, however its
// frames spell it ("2024/6/4", "2024/06/04 "); invalid when none. Always a
// day after last: the walk over the backlog steps by the calendar and ends.
QDate firstDueDay(db::Connection& cn, const QDate& last, const QDate& today)
{
    if (last.addDays(1) >= today)
        return {};
    return GfncEarliestStoredDay(cn, QStringLiteral("RESERV"), QStringLiteral("tymd"), last.addDays(1),
                                 today.addDays(-1));
}

// Takes the settings row for this transaction and reads lastday and Lastym as
// committed. On SQLite the transaction holds the write lock already. On
// PostgreSQL the table lock is the transaction's first statement: taking a
// lock reads nothing, so the REPEATABLE READ snapshot is fixed only by the
// read after it, once every guarded write that held its share lock
// (GfncLockAgainstClosing) has ended; guarded writes that come later wait for
// this transaction and then find the day closed. Another closing or undo waits
// here too and then reads the lastday this one left. Plain reads of the
// settings go on meanwhile.
void lockSettings(db::Connection& cn, QVariant& lastday, QVariant& lastym)
{
    if (cn.engine() == db::Engine::PostgreSQL)
        cn.execute(QStringLiteral("LOCK TABLE SYS_OPE IN EXCLUSIVE MODE"));
    QSqlQuery q = cn.query(QStringLiteral("SELECT lastday, Lastym FROM SYS_OPE"));
    if (!q.next())
        throw db::Error(QStringLiteral("SYS_OPE に行がありません"));
    lastday = q.value(0);
    lastym = q.value(1);
    q.finish();
}

// The range of a closing: after the last closed day (when there is one) up to d.
struct Range {
    QDate after;  // invalid: from the beginning
    QDate upTo;
    bool contains(const QDate& day) const
    {
        return day.isValid() && day <= upTo && (!after.isValid() || day > after);
    }
};

Range rangeOf(const QDate& d, const QDate& last)
{
    return Range{last, d};
}

// ---------------------------------------------------------------------------
// The one reading of a visit
//
// The visits of a range are the first frames of its finished bookings: frames
// with a patient number that is no pseudo number and no patient not yet
// registered, checked in or cancelled (status 1 or 2), on a day after the
// last closed day up to the range's end. Which frames begin a booking is the
// reading of common/bookingFrames.h: startf 0 is a first frame and 1 a
// following one; a frame whose startf is Null (a booking of the outside
// system) belongs to the booking of its number wherever it stands, or
// without a number continues the frame of the same booking (same patient,
// doctor or item, day, place and status) that ends where it starts, up to
// that booking's nexttmin. So a checked-in visit right after a cancelled
// booking of the same patient, or a second booking of his right after the
// first, is a visit of its own, and a numbered booking across places is one.
// Days and times are read as the normaliser reads them.
//
// The closing copies these visits into the history and every guard that asks
// for the visits not yet copied reads the same (checked in, not in the
// history yet), through Visits below. Nearly every day is stored as the
// program writes it ("yyyy/mm/dd", "hh:mm"): the visits of such a day are
// found, copied and counted by SQL alone. A day with any other spelling among
// its finished frames ("2024/5/13", "9:00", a start that is no time) is read
// whole into the program and through the normaliser.

struct VisitSelection {
    Range range;
    bool checkedInOnly = false;  // the guards: checked-in visits only
    int drid = 0;                // 0: every doctor or item
};

// A condition on RESERV.tymd (column) that finds every row of the range
// whatever its spelling, through the one reader of a stored day.
QString rangeWhere(db::Connection& cn, const QString& column, const Range& range, QVariantList& params)
{
    return GfncStoredDayRangeSql(cn, QStringLiteral("RESERV"), column,
                                 range.after.isValid() ? range.after.addDays(1) : QDate(), range.upTo, params);
}

// The frames that can belong to a visit: a patient's number, finished, on
// the selection's doctor or item (alias a of RESERV).
QString finishedWhere(const QString& a, const VisitSelection& sel, QVariantList& params)
{
    QString where = GfncRowPatientSql(a + QStringLiteral(".ptid")) + QStringLiteral(" AND %1.status <> 0").arg(a);
    if (sel.drid != 0) {
        where += QStringLiteral(" AND %1.drid = ?").arg(a);
        params << sel.drid;
    }
    return where;
}

// A first frame of a visit, its day and times read through the normalisers.
struct FinishedFrame {
    QString ptid;
    QDate day;
    QString stime, etime;
    int drid = 0;
    int ttno = 0;
    QVariant rsvid, startf;
    int status = 0;
    int nexttmin = 0;
    QVariant care;

    bookingframes::Frame frame() const
    {
        bookingframes::Frame f;
        f.ptid = ptid;
        f.drid = drid;
        f.day = day;
        f.stime = stime;
        f.etime = etime;
        f.ttno = ttno;
        f.rsvid = rsvid;
        f.startf = startf;
        f.status = status;
        f.nexttmin = nexttmin;
        return f;
    }
};

class Visits {
public:
    Visits(db::Connection& cn, const VisitSelection& sel) : m_cn(cn), m_sel(sel) { classifyDays(); }

    // The same days, the checked-in visits only.
    Visits checkedInOnly() const
    {
        Visits v = *this;
        v.m_sel.checkedInOnly = true;
        return v;
    }

    // Whether the range has stored days that SQL reads alone.
    bool hasRegular() const { return !m_regular.isEmpty(); }

    // Those days, "yyyy/mm/dd", in date order.
    const QStringList& regularDays() const { return m_regular; }

    // The condition (on RESERV r) that selects the visits of those days (of
    // the given ones only, when days is not empty), with the history left out
    // when notRecorded. Its values are appended.
    QString regularWhere(QVariantList& params, bool notRecorded, const QStringList& days = {}) const
    {
        const QStringList& which = days.isEmpty() ? m_regular : days;
        QString where = QStringLiteral("r.tymd IN (") + marks(which.size()) + QStringLiteral(") AND ");
        params += toParams(which);
        where += finishedWhere(QStringLiteral("r"), m_sel, params);
        if (m_sel.checkedInOnly)
            where += QStringLiteral(" AND r.status = 1");
        // A frame that continues a booking is no visit of its own; the
        // bookings are read from the frames of the same days. Where no
        // finished frame of those days is left open (startf Null, the outside
        // system's), the first frames are those marked so, and the statement
        // stays small enough to cost nothing to prepare.
        const bool open = std::any_of(which.cbegin(), which.cend(), [this](const QString& d) { return m_open.contains(d); });
        if (open)
            where += QStringLiteral(" AND ")
                     + bookingframes::firstFrameSql(QStringLiteral("r"), params, [&which](const QString& a, QVariantList& p) {
                           p += toParams(which);
                           return a + QStringLiteral(".tymd IN (") + marks(which.size()) + QStringLiteral(")");
                       });
        else
            where += QStringLiteral(" AND r.startf = 0");
        if (notRecorded)
            where += QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM PT_RSV_HST h WHERE h.ptid = r.ptid "
                                    "AND h.rsvdate = r.tymd || ' ' || r.stime)");
        return where;
    }

    // The visits of the other days, read through the normaliser, by patient,
    // day and start; without those the history holds when notRecorded.
    QList<FinishedFrame> irregular(bool notRecorded) const
    {
        if (m_irregular.isEmpty())
            return {};
        const QSet<QDate> irregularDays(m_irregular.cbegin(), m_irregular.cend());
        QVariantList params;
        const QString days = GfncStoredDayRangeSql(m_cn, QStringLiteral("RESERV"), QStringLiteral("a.tymd"),
                                                   m_irregular.first(), m_irregular.last(), params);
        QList<FinishedFrame> frames;
        {
            QSqlQuery q = m_cn.query(
                QStringLiteral("SELECT a.ptid, a.tymd, a.stime, a.etime, a.drid, a.ttno, a.rsvid, a.startf, a.status, "
                               "a.nextcare, a.nexttmin FROM RESERV a WHERE ")
                    + days + QStringLiteral(" AND ") + finishedWhere(QStringLiteral("a"), m_sel, params),
                params);
            while (q.next()) {
                FinishedFrame f;
                f.day = GfncStoredDate(q.value(1));
                if (!m_sel.range.contains(f.day) || !irregularDays.contains(f.day))
                    continue;
                f.stime = GfncNormalTime(q.value(2).toString());
                if (f.stime.isEmpty()) {
                    GfncLogSkippedValue(QStringLiteral("RESERV.stime"), q.value(2));
                    continue;
                }
                f.ptid = q.value(0).toString();
                f.etime = GfncNormalTime(q.value(3).toString());
                f.drid = q.value(4).toInt();
                f.ttno = q.value(5).toInt();
                f.rsvid = q.value(6);
                f.startf = q.value(7);
                f.status = q.value(8).toInt();
                f.care = q.value(9);
                f.nexttmin = q.value(10).toInt();
                frames.append(f);
            }
        }
        // Which frames begin a booking: every finished frame of these days is
        // read, and a frame continues only a frame of its own status, so the
        // other frames of the days cannot change the answer.
        bookingframes::Reader reader;
        for (const FinishedFrame& f : frames)
            reader.add(f.frame());
        const QSet<QString> recorded = notRecorded ? recordedOn(m_irregular) : QSet<QString>();
        QList<FinishedFrame> first;
        for (const FinishedFrame& f : frames) {
            if (m_sel.checkedInOnly && f.status != 1)
                continue;
            const bool isFirst = reader.isFirst(f.frame());
            if (isFirst && !recorded.contains(f.ptid + QLatin1Char('|') + rsvdateOf(f)))
                first.append(f);
        }
        std::sort(first.begin(), first.end(), [](const FinishedFrame& a, const FinishedFrame& b) {
            return std::tie(a.ptid, a.day, a.stime) < std::tie(b.ptid, b.day, b.stime);
        });
        return first;
    }

    static QString rsvdateOf(const FinishedFrame& f) { return ymd(f.day) + QLatin1Char(' ') + f.stime; }

private:
    // Each stored day of the range that has finished frames is regular when
    // all of them are spelt "yyyy/mm/dd" with starts and ends "hh:mm", else
    // irregular (read through the normaliser). A regular day with a finished
    // frame whose startf is Null is open (its first frames are read by the
    // rule of common/bookingFrames.h).
    //
    // A short range is read in two parts: the days as the program writes
    // them, looked up on the index by their text; and every other spelling
    // the day reader takes in the range, its test made only on the few rows
    // whose text is none of those (the test of a stored day costs more than
    // the rest of the closing's reads on a day's thousands of frames).
    void classifyDays()
    {
        constexpr qint64 kListedDays = 366;
        const QString select = QStringLiteral("SELECT a.tymd, MIN(CASE WHEN ") + GfncCanonicalTimeSql(QStringLiteral("a.stime"))
                               + QStringLiteral(" AND ") + GfncCanonicalTimeSql(QStringLiteral("a.etime"))
                               + QStringLiteral(" THEN 1 ELSE 0 END), MAX(CASE WHEN a.startf IS NULL THEN 1 ELSE 0 END) "
                                                "FROM RESERV a WHERE ");
        const Range& range = m_sel.range;
        QStringList listed;
        if (range.after.isValid() && range.after.daysTo(range.upTo) <= kListedDays)
            for (QDate d = range.after.addDays(1); d <= range.upTo; d = d.addDays(1))
                listed << ymd(d);
        QVariantList params;
        QString sql;
        if (!listed.isEmpty()) {
            const QString days = QStringLiteral("(") + marks(listed.size()) + QStringLiteral(")");
            sql = select + QStringLiteral("a.tymd IN ") + days + QStringLiteral(" AND ");
            params += toParams(listed);
            sql += finishedWhere(QStringLiteral("a"), m_sel, params) + QStringLiteral(" GROUP BY a.tymd UNION ALL ") + select
                   + QStringLiteral("a.tymd NOT IN ") + days + QStringLiteral(" AND ");
            params += toParams(listed);
        } else {
            sql = select;
        }
        sql += rangeWhere(m_cn, QStringLiteral("a.tymd"), range, params) + QStringLiteral(" AND ");
        sql += finishedWhere(QStringLiteral("a"), m_sel, params) + QStringLiteral(" GROUP BY a.tymd");
        QSqlQuery q = m_cn.query(sql, params);
        QSet<QDate> regular, irregular;
        QSet<QString> open;
        while (q.next()) {
            const QString text = q.value(0).toString();
            const QDate day = GfncStoredDate(q.value(0));
            if (!day.isValid()) {
                GfncLogSkippedValue(QStringLiteral("RESERV.tymd"), q.value(0));
                continue;
            }
            if (!range.contains(day))
                continue;
            if (text == ymd(day) && q.value(1).toInt() == 1)
                regular.insert(day);
            else
                irregular.insert(day);
            if (q.value(2).toInt() == 1)
                open.insert(ymd(day));
        }
        regular -= irregular;
        for (const QDate& day : std::as_const(regular)) {
            m_regular << ymd(day);
            if (open.contains(ymd(day)))
                m_open.insert(ymd(day));
        }
        m_regular.sort();
        m_irregular = irregular.values();
        std::sort(m_irregular.begin(), m_irregular.end());
    }

    // "ptid|rsvdate" of the history rows of these days.
    QSet<QString> recordedOn(const QList<QDate>& days) const
    {
        QSet<QString> recorded;
        QSqlQuery q = m_cn.prepare(QStringLiteral("SELECT ptid, rsvdate FROM PT_RSV_HST WHERE rsvdate >= ? AND rsvdate < ?"));
        for (const QDate& day : days) {
            m_cn.run(q, {ymd(day), ymd(day) + QLatin1Char('~')});
            while (q.next())
                recorded.insert(q.value(0).toString() + QLatin1Char('|') + q.value(1).toString());
        }
        return recorded;
    }

    db::Connection& m_cn;
    VisitSelection m_sel;
    QStringList m_regular;     // "yyyy/mm/dd"
    QSet<QString> m_open;      // the regular days with a finished frame left open
    QList<QDate> m_irregular;  // in date order
};

// One history row per visit of the range, but for a visit the history holds
// already (a range without a last closed day reaches back over days closed
// before); each patient checked in within the range gets the day of his
// latest visit there as last visit date.
void copyVisits(db::Connection& cn, const Range& range)
{
    const Visits visits(cn, {range, false, 0});
    if (visits.hasRegular()) {
        QVariantList params;
        const QString where = visits.regularWhere(params, true);
        cn.execute(QStringLiteral("INSERT INTO PT_RSV_HST (ptid, rsvdate, rsvcare, rsvkbn, Result) "
                                  "SELECT r.ptid, r.tymd || ' ' || r.stime, r.nextcare, 0, r.status FROM RESERV r WHERE ")
                       + where + QStringLiteral(" ORDER BY r.ptid, r.tymd, r.stime"),
                   params);
    }
    const QList<FinishedFrame> others = visits.irregular(true);
    if (!others.isEmpty()) {
        BulkInsert insert(cn, QStringLiteral("PT_RSV_HST"),
                          {QStringLiteral("ptid"), QStringLiteral("rsvdate"), QStringLiteral("rsvcare"),
                           QStringLiteral("rsvkbn"), QStringLiteral("Result")},
                          100);
        for (const FinishedFrame& f : others)
            insert.add({f.ptid, Visits::rsvdateOf(f),
                        f.care.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(f.care.toString()), 0,
                        f.status});
        insert.flush();
    }

    // Last visit dates, of the checked-in visits whether or not the history
    // held them already.
    // One statement per day, in date order: a patient checked in on several
    // days keeps the latest.
    const Visits checkedIn = visits.checkedInOnly();
    QHash<QString, QSqlQuery> perDay;  // by text: prepared once for the days it serves
    for (const QString& day : checkedIn.regularDays()) {
        QVariantList params{day};
        const QString sql = QStringLiteral("UPDATE PATIENT SET lastdate = ? WHERE ptid IN (SELECT r.ptid FROM RESERV r WHERE ")
                            + checkedIn.regularWhere(params, false, {day}) + QStringLiteral(")");
        auto it = perDay.find(sql);
        if (it == perDay.end())
            it = perDay.insert(sql, cn.prepare(sql));
        cn.run(*it, params);
    }
    QMap<QString, QDate> latest;
    for (const FinishedFrame& f : checkedIn.irregular(false)) {
        QDate& d = latest[f.ptid];
        if (!d.isValid() || f.day > d)
            d = f.day;
    }
    if (latest.isEmpty())
        return;
    // Unless a later visit on a regular day has set it above.
    QVariantList later;
    QString laterWhere;
    if (checkedIn.hasRegular())
        laterWhere = QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM RESERV r WHERE r.ptid = PATIENT.ptid AND r.tymd > ? AND ")
                     + checkedIn.regularWhere(later, false) + QStringLiteral(")");
    QSqlQuery update = cn.prepare(QStringLiteral("UPDATE PATIENT SET lastdate = ? WHERE ptid = ?") + laterWhere);
    for (auto it = latest.cbegin(); it != latest.cend(); ++it) {
        QVariantList params{ymd(it.value()), it.key()};
        if (checkedIn.hasRegular()) {
            params << ymd(it.value());
            params += later;
        }
        cn.run(update, params);
    }
}

// The monthly purge: everything dated up to the end of the month before the
// previous one, history excepted.
void purge(db::Connection& cn, const QDate& d)
{
    const QDate cutDay = GfncMonthEndBefore(d, 2);
    const QString cut = ymd(cutDay);
    // The program's own stamps: rows dated "2024/5/2" go with the others of
    // their day; a value that is no date is left alone (and logged).
    auto purgeTable = [&](const QString& table, const QString& column, const QString& cutText) {
        const QString padded = GfncPaddedDateSql(column);
        cn.execute(QStringLiteral("DELETE FROM %1 WHERE %2 <= ? AND %3").arg(table, column, padded), {cutText});
        QStringList old;
        {
            QSqlQuery q = cn.query(
                QStringLiteral("SELECT DISTINCT %1 FROM %2 WHERE %1 IS NOT NULL AND NOT %3").arg(column, table, padded));
            while (q.next()) {
                const QString value = q.value(0).toString();
                const QDate day = stampDay(value);
                if (!day.isValid())
                    GfncLogSkippedValue(table + QLatin1Char('.') + column, value);
                else if (day <= cutDay)
                    old << value;
            }
        }
        if (old.isEmpty())
            return;
        QSqlQuery del = cn.prepare(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(table, column));
        for (const QString& value : old)
            cn.run(del, {value});
    };
    // The tables the outside system shares: every row the reader of a stored
    // day reads as the cut day or earlier, "2024/01/31 " and "2024/1/31" too.
    auto purgeDays = [&](const QString& table, const QString& column) {
        QVariantList params;
        const QString where = GfncStoredDayRangeSql(cn, table, column, QDate(), cutDay, params);
        cn.execute(QStringLiteral("DELETE FROM %1 WHERE ").arg(table) + where, params);
    };
    purgeDays(QStringLiteral("RESERV"), QStringLiteral("tymd"));
    purgeDays(QStringLiteral("DR_SCH"), QStringLiteral("tymd"));
    purgeTable(QStringLiteral("ERR_LOG_GUI"), QStringLiteral("hdate"), cut + QStringLiteral(" 23:59:59"));
    purgeDays(QStringLiteral("MEMO"), QStringLiteral("ymd"));
    cn.execute(QStringLiteral("UPDATE SYS_OPE SET lastym = ?"), {d.toString(kYm)});
}

// The new last closed day after the undo of d: the nearest earlier day with
// frames; the day before d when there is none; never searched before 2001/01/01.
QDate dayBeforeUndone(db::Connection& cn, const QDate& d)
{
    const QDate previous = d.addDays(-1);
    if (previous < kEarliest)
        return previous;
    const QDate found = GfncLatestStoredDay(cn, QStringLiteral("RESERV"), QStringLiteral("tymd"), d);
    if (!found.isValid())
        return previous;
    return found < kEarliest ? kEarliest.addDays(-1) : found;
}

// The history rows of day d and later: those dated "yyyy/mm/dd" by their
// text, the others by the day they mean (a value that is no date stays).
void deleteHistoryFrom(db::Connection& cn, const QDate& d)
{
    const QString padded = GfncPaddedDateSql(QStringLiteral("rsvdate"));
    cn.execute(QStringLiteral("DELETE FROM PT_RSV_HST WHERE rsvdate >= ? AND ") + padded, {ymd(d)});
    QStringList later;
    {
        QSqlQuery q = cn.query(
            QStringLiteral("SELECT DISTINCT rsvdate FROM PT_RSV_HST WHERE rsvdate IS NOT NULL AND NOT ") + padded);
        while (q.next()) {
            const QString value = q.value(0).toString();
            const QDate day = stampDay(value);
            if (!day.isValid())
                GfncLogSkippedValue(QStringLiteral("PT_RSV_HST.rsvdate"), value);
            else if (day >= d)
                later << value;
        }
    }
    if (later.isEmpty())
        return;
    QSqlQuery del = cn.prepare(QStringLiteral("DELETE FROM PT_RSV_HST WHERE rsvdate = ?"));
    for (const QString& value : later)
        cn.run(del, {value});
}

// The outcome of a closing or an undo ended by an exception; called inside a
// catch block. A busy database is not logged; any other failure is logged
// under code. Other exceptions go on to the caller.
template <typename Outcome, typename Stop>
Outcome failedOutcome(const QString& code, const QString& procedure)
{
    try {
        throw;
    } catch (const BadLastday& bad) {
        GfncErrLog(code, procedure, kMsgBadData, {QStringLiteral("lastday=") + bad.text});
        return Outcome::Failed;
    } catch (const Stop& stop) {
        return stop.outcome;
    } catch (const db::Error& e) {
        if (e.busy())
            return Outcome::Busy;
        GfncErrLog(code, procedure, kMsgError, {e.text()});
        return Outcome::Failed;
    } catch (const std::exception& e) {
        GfncErrLog(code, procedure, kMsgError, {describe(e)});
        return Outcome::Failed;
    }
}

// The end steps of a closing or an undo: nothing uncommitted stays behind;
// the isolation level is set back (message 34 when the database is busy).
void endTransaction(bool isolationSet)
{
    if (gadoCn && gadoCn->inTransaction())
        GfncRollBackTran(gadoCn);
    if (isolationSet && GfncIsoLation0(gadoCn) == kBusy)
        ask(kMsgBusy);
}

// The daily button and the host after the shown day became closed or open.
void showClosed(DailyClosingHost& host, bool closed)
{
    host.setDailyEnabled(true);
    host.setDailyCaption(closed ? kCaptionDailyCancel : kCaptionDaily);
    host.todayClosingChanged(closed);
}

// A press of 日次処理 that finds today closed already (at another desk, or in
// a database restored meanwhile) says so, with the last closed day, and the
// button shows the undo when that day is today.
// The undo of day d refused because a later day, last, was closed after it
// was asked: nothing was undone. The button shows whether today is closed.
void sayLaterClosed(DailyClosingHost& host, const QDate& d, const QDate& last)
{
    const QString f = QStringLiteral("yyyy/MM/dd");
    const QString text = d.toString(f) + QStringLiteral("の日次処理は取り消していません。\r取消の確認の後に、")
                         + last.toString(f)
                         + QStringLiteral("の日次処理が行われています（日付が変わりました）。\r取り消す場合は、その日の画面からもう一度行ってください。");
    {
        const ArrowCursor arrow;
        msgbox::show(text, 48, QStringLiteral("日次処理取消"));
    }
    showClosed(host, last == Clock::today());
}

void sayAlreadyClosed(DailyClosingHost& host, const QDate& last)
{
    ask(kMsgAlreadyClosed, {last.toString(QStringLiteral("yyyy/MM/dd"))});
    if (last == Clock::today())
        showClosed(host, true);
}

} // namespace

// ---------------------------------------------------------------------------

DailyClosingProfile DailyClosingProfile::mainWindow()
{
    DailyClosingProfile p;
    p.window = QStringLiteral("frmMain");
    p.codeTickLastday = QStringLiteral("2261");
    p.codeTick = QStringLiteral("2262");
    p.codeDaily = QStringLiteral("2290");
    p.codeCmdDaily = QStringLiteral("4004");
    p.codeClick = QStringLiteral("2239");
    p.codeEnabled = QStringLiteral("4013");
    p.codeCancel = QStringLiteral("4016");
    p.stopTimerDuringManual = true;
    p.setsLastcimkymd = true;
    return p;
}

DailyClosingProfile DailyClosingProfile::reservationBook()
{
    DailyClosingProfile p;
    p.window = QStringLiteral("frmRsvRcpt");
    p.codeTickLastday = QStringLiteral("3433");
    p.codeTick = QStringLiteral("3443");
    p.codeDaily = QStringLiteral("3436");
    p.codeCmdDaily = QStringLiteral("3435");
    p.codeClick = QStringLiteral("2239");
    p.codeEnabled = QStringLiteral("3435");
    p.codeCancel = QStringLiteral("3437");
    p.stopTimerDuringManual = false;
    p.setsLastcimkymd = false;
    return p;
}

int DailyClosingHost::startBackup(const QString& logName)
{
    return fncDbBackup(false, logName);
}

DailyClosing::DailyClosing(DailyClosingHost& host, DailyClosingProfile profile)
    : m_host(host), m_profile(std::move(profile))
{
}

QString DailyClosing::name(const char* procedure) const
{
    return m_profile.window + QLatin1Char('.') + QLatin1String(procedure);
}

bool DailyClosing::running()
{
    return g_running;
}

void DailyClosing::forgetFailures()
{
    g_auto = AutoState();
}

// ---------------------------------------------------------------------------
// Automatic closing

void DailyClosing::tmrDaily_Timer()
{
    // Not while another closing runs, nor under a backup's progress window
    // (a manual backup's: its copy would miss the closing).
    if (g_running || GfncBackupRunning())
        return;
    RunningScope running;
    bool closedAny = false;
    // The days closed before a failure are backed up all the same.
    const auto backup = qScopeGuard([&] {
        if (closedAny)
            backupAfterClosing();
    });
    try {
        SysOpeRec& s = m_host.dailySettings();
        if (GfncGetSysOpe(s, gadoCn) != -1)
            return;
        const QDate last = parseDay(s.lastday);
        if (!last.isValid()) {
            if (!g_auto.lastdayReported || g_auto.reportedLastday != s.lastday) {
                g_auto.lastdayReported = true;
                g_auto.reportedLastday = s.lastday;
                GfncErrLog(m_profile.codeTickLastday, name("tmrDaily_Timer"), kMsgBadData,
                           {QStringLiteral("lastday=") + s.lastday});
            }
            return;
        }
        g_auto.lastdayReported = false;

        const QDate today = Clock::today();
        QDate due = firstDueDay(*gadoCn, last, today);
        if (!due.isValid()) {
            m_host.tickEnded();
            return;
        }
        // A day whose closing failed waits for a change before it is tried again.
        if (g_auto.failed.isValid()) {
            if (g_auto.failed == due && g_auto.failedToday == today && g_auto.failedSettings == s)
                return;
            g_auto.failed = QDate();
        }
        // The backlog is closed day by day in this tick, each day announced and
        // closed in a transaction of its own; the backup follows once, after
        // the last one.
        while (due.isValid()) {
            const SysOpeRec seen = s;
            if (g_auto.announced != due) {
                g_auto.announced = due;
                g_auto.busyReported = QDate();
                ask(kMsgDailyAnnounce, {ymd(due)});
            }
            const Outcome outcome = closeDay(due);
            switch (outcome) {
            case Outcome::Committed:
            case Outcome::AlreadyDone:
                g_auto.announced = QDate();
                g_auto.busyReported = QDate();
                closedAny = closedAny || outcome == Outcome::Committed;
                {
                    // The next day from the last closed day as stored now: the
                    // days another desk closed meanwhile are not announced.
                    const QDate stored = storedLastday(*gadoCn);
                    due = firstDueDay(*gadoCn, stored.isValid() && stored > due ? stored : due, today);
                }
                if (!due.isValid())
                    m_host.tickEnded();
                break;
            case Outcome::Busy:
                // Tried again at the next tick, without a second announcement.
                if (g_auto.busyReported != due) {
                    g_auto.busyReported = due;
                    ask(kMsgBusy);
                }
                due = QDate();
                break;
            case Outcome::Unconfirmed:
                // Told; tried again at the next tick, without a second
                // announcement, reading what the database holds by then.
                due = QDate();
                break;
            case Outcome::Failed:
                g_auto.announced = QDate();
                g_auto.busyReported = QDate();
                g_auto.failed = due;
                g_auto.failedToday = today;
                g_auto.failedSettings = seen;
                due = QDate();
                break;
            }
        }
    } catch (const db::Error& e) {
        if (e.busy())
            ask(kMsgBusy);
        else
            GfncErrLog(m_profile.codeTick, name("tmrDaily_Timer"), kMsgError, {e.text()});
    } catch (const std::exception& e) {
        GfncErrLog(m_profile.codeTick, name("tmrDaily_Timer"), kMsgError, {describe(e)});
    }
}

// ---------------------------------------------------------------------------
// The button

void DailyClosing::cmdDaily_Click()
{
    try {
        fncCmdDaily();
    } catch (const std::exception& e) {
        GfncErrLog(m_profile.codeClick, name("cmdDaily_Click"), kMsgError, {describe(e)});
    }
}

int DailyClosing::fncCmdDaily()
{
    if (g_running)
        return -1;
    RunningScope running;
    WaitCursor cursor;
    if (m_profile.stopTimerDuringManual)
        m_host.setDailyTimerEnabled(false);
    int result = -1;
    auto resultOf = [](Outcome o) {
        if (o == Outcome::Busy)
            ask(kMsgBusy);
        return o == Outcome::Committed || o == Outcome::AlreadyDone ? -1 : 0;
    };
    try {
        const QDate today = Clock::today();
        const QString caption = m_host.dailyCaption();
        if (caption == kCaptionDaily) {
            SysOpeRec& s = m_host.dailySettings();
            if (GfncGetSysOpe(s, gadoCn) != -1) {
                result = 0;
            } else {
                const QDate last = parseDay(s.lastday);
                if (!GfncHoldsNothing(s.lastday) && !last.isValid()) {
                    GfncErrLog(m_profile.codeCmdDaily, name("fncCmdDaily"), kMsgBadData,
                               {QStringLiteral("lastday=") + s.lastday});
                    result = 0;
                } else if (!last.isValid() || last < today) {
                    if (ask(kMsgDailyConfirm) == kYes) {
                        const Outcome o = closeDay(today);
                        if (o == Outcome::AlreadyDone)
                            sayAlreadyClosed(m_host, today);
                        if (o == Outcome::Committed)
                            backupAfterClosing();
                        result = resultOf(o);
                    }
                } else {
                    sayAlreadyClosed(m_host, last);
                }
            }
        } else if (caption == kCaptionDailyCancel) {
            // The undo takes back the closing of the last closed day as the
            // settings hold it now, and names it: after midnight the caption
            // of the day before may still be shown, and "本日" would be
            // another day than the one the button meant.
            SysOpeRec& s = m_host.dailySettings();
            if (GfncGetSysOpe(s, gadoCn) != -1) {
                result = 0;
            } else {
                // Without a closed day in the settings (Null, "2001/01/01"),
                // today as ever.
                const QDate last = parseDay(s.lastday);
                const QDate day = last.isValid() && last > QDate(2001, 1, 1) ? last : today;
                const int answer = day == today ? ask(kMsgDailyCancelConfirm)
                                                : ask(kMsgDailyCancelDayConfirm, {ymd(day)});
                if (answer == kYes)
                    result = resultOf(undoDay(day));
            }
        }
    } catch (const std::exception& e) {
        GfncErrLog(m_profile.codeCmdDaily, name("fncCmdDaily"), kMsgError, {describe(e)});
        result = 0;
    }
    m_host.setDailyTimerEnabled(true);
    return result;
}

int DailyClosing::fncDaily(const QDate& d)
{
    if (g_running || !d.isValid())
        return 0;
    RunningScope running;
    const Outcome o = closeDay(d);
    if (o == Outcome::Busy)
        ask(kMsgBusy);
    if (o == Outcome::Committed)
        backupAfterClosing();
    return o == Outcome::Committed || o == Outcome::AlreadyDone ? -1 : 0;
}

int DailyClosing::fncDailyCancel(const QDate& d)
{
    if (g_running || !d.isValid())
        return 0;
    RunningScope running;
    const Outcome o = undoDay(d);
    if (o == Outcome::Busy)
        ask(kMsgBusy);
    return o == Outcome::Committed || o == Outcome::AlreadyDone ? -1 : 0;
}

int DailyClosing::fncEnabledDaily(const QDate& shownDay)
{
    try {
        const QDate today = Clock::today();
        if (shownDay.isValid() && shownDay == today) {
            SysOpeRec& s = m_host.dailySettings();
            if (GfncGetSysOpe(s, gadoCn) != -1)
                return 0;
            m_host.setDailyEnabled(true);
            m_host.setDailyCaption(parseDay(s.lastday) == today ? kCaptionDailyCancel : kCaptionDaily);
        } else {
            m_host.setDailyEnabled(false);
        }
        return -1;
    } catch (const std::exception& e) {
        GfncErrLog(m_profile.codeEnabled, name("fncEnabledDaily"), kMsgError, {describe(e)});
        return 0;
    }
}

// ---------------------------------------------------------------------------
// The closing of one day

DailyClosing::Outcome DailyClosing::commitOutcome(int committed)
{
    if (committed == -1)
        return Outcome::Committed;
    if (committed == kCommitUnknown)
        return Outcome::Unconfirmed;
    return committed == kBusy ? Outcome::Busy : Outcome::Failed;
}

DailyClosing::Outcome DailyClosing::closeDay(const QDate& d)
{
    WaitCursor cursor;
    m_host.repaintWindow();
    DayFollowOff follow(m_host);
    const QString procedure = name("fncDaily");
    Outcome outcome = Outcome::Failed;
    bool isolationSet = false;
    bool purged = false;
    bool noticed = false;  // the purge notice was shown for this closing
    SysOpeRec& s = m_host.dailySettings();

    try {
        if (GfncGetSysOpe(s, gadoCn) != -1)
            return Outcome::Failed;
        if (!GfncHoldsNothing(s.lastday) && !parseDay(s.lastday).isValid())
            throw BadLastday{s.lastday};
        const QString month = d.toString(kYm);
        const QDate closedUpTo = parseDay(s.lastday);
        if (closedUpTo.isValid() && closedUpTo >= d) {
            // Closed at another desk since this desk looked: nothing to ask.
            g_noticed = QDate();
            throw Stop{Outcome::AlreadyDone};
        }
        // The purge notice is shown before the transaction, so that no other
        // desk waits on the database while the box is open, and only for a
        // closing that can run: what can be checked without writing is
        // checked first. A closing or undo running at another desk is waited
        // for (a short transaction that takes the settings as a closing does
        // and writes nothing), so that a day it has just closed, purge
        // included, is not announced. A box that cannot be shown has been
        // logged; the closing goes on.
        if (monthBefore(s.Lastym, month) && g_noticed != d) {
            QVariant settledLastday, settledLastym;
            {
                db::Transaction look(*gadoCn);
                lockSettings(*gadoCn, settledLastday, settledLastym);
            }
            const QDate settled = parseDay(settledLastday.isNull() ? QString() : settledLastday.toString());
            if (settled.isValid() && settled >= d)
                throw Stop{Outcome::AlreadyDone};
            if (monthBefore(settledLastym.isNull() ? QString() : settledLastym.toString(), month)) {
                const short ready = GfncCheckCrateReseave(d);
                if (ready != -1)
                    throw Stop{ready == kBusy ? Outcome::Busy : Outcome::Failed};
                ask(kMsgMonthly);
                g_noticed = d;
            }
        }
        noticed = g_noticed == d;

        isolationSet = true;
        const int iso = GfncIsoLation2(gadoCn);
        if (iso != -1)
            throw Stop{iso == kBusy ? Outcome::Busy : Outcome::Failed};
        // Begun here rather than through GfncBiginTran, so that a database kept
        // busy by another desk is told apart from a failure. A closing that
        // runs long shows how far it has come (the visits, the frames, the
        // purge), gone before any box.
        db::Connection& cn = *gadoCn;
        WorkProgress work(QStringLiteral("日次処理を行っています。"), 3);
        const db::Transaction tx(cn);  // rolls back on any exit but the commit below

        QVariant lockedLastday, lockedLastym;
        lockSettings(cn, lockedLastday, lockedLastym);
        const QString lastText = lockedLastday.isNull() ? QString() : lockedLastday.toString();
        const QDate last = parseDay(lastText);
        if (!GfncHoldsNothing(lastText) && !last.isValid())
            throw BadLastday{lastText};
        if (last.isValid() && last >= d) {
            outcome = Outcome::AlreadyDone;  // closed meanwhile at another desk
        } else {
            copyVisits(cn, rangeOf(d, last));
            work.step();
            const short frames = GfncCrateReseave(d);
            work.step();
            if (frames != -1) {
                outcome = frames == kBusy ? Outcome::Busy : Outcome::Failed;
            } else {
                cn.execute(QStringLiteral("UPDATE SYS_OPE SET lastday = ?"), {ymd(d)});
                if (monthBefore(lockedLastym.isNull() ? QString() : lockedLastym.toString(), month)) {
                    purge(cn, d);
                    purged = true;
                }
                work.step();
                outcome = commitOutcome(GfncCommitTran(
                    gadoCn, QStringLiteral("メイン画面の日次締めのボタンで、%1 の日次締めが済んだかどうかを確かめてください。")
                                .arg(ymd(d))));
            }
        }
    } catch (...) {
        outcome = failedOutcome<Outcome, Stop>(m_profile.codeDaily, procedure);
    }

    endTransaction(isolationSet);
    if (outcome != Outcome::Busy && outcome != Outcome::Unconfirmed && g_noticed == d)
        g_noticed = QDate();  // a busy database (or an unread commit) retries without a second notice
    if (noticed && outcome == Outcome::Failed)
        ask(kMsgNotClosed, {ymd(d)});  // the notice said rows would go: they did not
    if (outcome == Outcome::AlreadyDone && d == Clock::today())
        showClosed(m_host, true);  // another desk closed today meanwhile
    if (outcome != Outcome::Committed)
        return outcome;

    // After the commit. The closing stands whatever these steps meet.
    s.lastday = ymd(d);
    if (purged)
        s.Lastym = d.toString(kYm);
    try {
        m_host.setMaxDay();
        m_host.redrawAfterClosing();
        ask(kMsgDailyDone);
        if (d == Clock::today()) {
            showClosed(m_host, true);
            m_host.repaintWindow();
        }
    } catch (const std::exception& e) {
        GfncErrLog(m_profile.codeDaily, procedure, kMsgError, {describe(e)});
    }
    return Outcome::Committed;
}

// After the closings of one tick or press: the backup, once, with autobkupf 1
// in the settings the last closing read.
void DailyClosing::backupAfterClosing()
{
    try {
        if (m_host.dailySettings().autobkupf == 1)
            m_host.startBackup(name("fncDbBackup"));
    } catch (const std::exception& e) {
        GfncErrLog(m_profile.codeDaily, name("fncDaily"), kMsgError, {describe(e)});
    }
}

// ---------------------------------------------------------------------------
// The undo

DailyClosing::Outcome DailyClosing::undoDay(const QDate& d)
{
    WaitCursor cursor;
    DayFollowOff follow(m_host);
    const QString procedure = name("fncDailyCancel");
    Outcome outcome = Outcome::Failed;
    bool isolationSet = false;
    QDate laterClosed;

    try {
        if (GfncGetSysOpe(m_host.dailySettings(), gadoCn) != -1)
            return Outcome::Failed;
        isolationSet = true;
        const int iso = GfncIsoLation2(gadoCn);
        if (iso != -1)
            throw Stop{iso == kBusy ? Outcome::Busy : Outcome::Failed};
        // Begun here rather than through GfncBiginTran, so that a database kept
        // busy by another desk is told apart from a failure.
        db::Connection& cn = *gadoCn;
        const db::Transaction tx(cn);  // rolls back on any exit but the commit below

        QVariant lockedLastday, lockedLastym;
        lockSettings(cn, lockedLastday, lockedLastym);
        const QDate last = parseDay(lockedLastday.isNull() ? QString() : lockedLastday.toString());
        if (last.isValid() && last < d) {
            outcome = Outcome::AlreadyDone;  // undone meanwhile at another desk
        } else if (last.isValid() && last > d) {
            // A later day was closed meanwhile (the question was answered
            // after midnight): undoing d now would take that day's closing
            // back too, which nobody was asked about.
            laterClosed = last;
            outcome = Outcome::AlreadyDone;
        } else {
            QVariantList params;
            const QString theDay = GfncStoredDaySql(QStringLiteral("tymd"), d, params);
            cn.execute(QStringLiteral("UPDATE RESERV SET status = 0 WHERE ") + GfncRowHeldSql(QStringLiteral("ptid"))
                           + QStringLiteral(" AND NOT ") + GfncRowPseudoSql(QStringLiteral("ptid"))
                           + QStringLiteral(" AND ") + theDay
                           + QStringLiteral(" AND status = 2"),
                       params);
            deleteHistoryFrom(cn, d);
            const QString back = ymd(dayBeforeUndone(cn, d));
            cn.execute(QStringLiteral("UPDATE SYS_OPE SET lastday = ? WHERE lastday IS NOT NULL"), {back});
            if (m_profile.setsLastcimkymd)
                cn.execute(QStringLiteral("UPDATE SYS_OPE SET Lastcimkymd = ? WHERE Lastcimkymd IS NOT NULL"), {back});
            outcome = commitOutcome(GfncCommitTran(
                gadoCn, QStringLiteral("メイン画面の日次締めのボタンで、%1 の日次締めが取り消されたかどうかを確かめてください。")
                            .arg(ymd(d))));
            if (outcome == Outcome::Committed && !lockedLastday.isNull())
                m_host.dailySettings().lastday = back;
        }
    } catch (...) {
        outcome = failedOutcome<Outcome, Stop>(m_profile.codeCancel, procedure);
    }

    endTransaction(isolationSet);
    if (laterClosed.isValid()) {
        sayLaterClosed(m_host, d, laterClosed);
        return Outcome::Failed;
    }
    if (outcome == Outcome::AlreadyDone)
        showClosed(m_host, false);  // another desk undid the closing meanwhile
    if (outcome != Outcome::Committed)
        return outcome;

    try {
        ask(kMsgDailyCancelDone);
        showClosed(m_host, false);
        m_host.repaintWindow();
    } catch (const std::exception& e) {
        GfncErrLog(m_profile.codeCancel, procedure, kMsgError, {describe(e)});
    }
    return Outcome::Committed;
}

// ---------------------------------------------------------------------------
// Writes guarded by "day not closed"

int GfncLockAgainstClosing(ConnectionPtr& cn)
{
    // SQLite: the transaction began with the write lock, which a closing holds
    // for its whole length too.
    if (cn && cn->isOpen() && cn->engine() == db::Engine::SQLite)
        return -1;
    return GfncExecute(QStringLiteral("SELECT lastday FROM SYS_OPE FOR SHARE"), cn);
}

void GfncRecordVisitOfClosedDay(db::Connection& cn, const QString& ptid, const QDate& day, const QString& stime,
                                const QVariant& care, int status)
{
    if ((status != 1 && status != 2) || GfncRowHolder(ptid) != RsvHolder::Patient)
        return;
    const QDate last = storedLastday(cn);
    const QString start = GfncNormalTime(stime);
    if (!day.isValid() || !last.isValid() || day > last || start.isEmpty())
        return;
    const QString rsvdate = ymd(day) + QLatin1Char(' ') + start;
    if (!cn.scalar(QStringLiteral("SELECT 1 FROM PT_RSV_HST WHERE ptid = ? AND rsvdate = ? LIMIT 1"), {ptid, rsvdate})
             .isNull())
        return;
    cn.execute(QStringLiteral("INSERT INTO PT_RSV_HST (ptid, rsvdate, rsvcare, rsvkbn, Result) VALUES (?, ?, ?, 0, ?)"),
               {ptid, rsvdate, care.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(care.toString()),
                status});
    // The closing sets the day of the patient's latest visit it took in.
    // The stored last visit read as the day it means ("2024/3/1" is before
    // "2024/03/15"); one that reads as no day is none. The row is locked as
    // it is read (SQLite's transaction holds the write lock already).
    if (status == 1) {
        const QString lock = cn.engine() == db::Engine::PostgreSQL ? QStringLiteral(" FOR UPDATE") : QString();
        const QDate stored =
            GfncStoredDate(cn.scalar(QStringLiteral("SELECT lastdate FROM PATIENT WHERE ptid = ?") + lock, {ptid}));
        if (!stored.isValid() || stored < day)
            cn.execute(QStringLiteral("UPDATE PATIENT SET lastdate = ? WHERE ptid = ?"), {ymd(day), ptid});
    }
}

// ---------------------------------------------------------------------------
// Visits the closing has not yet taken in

QDate GfncFirstUnclosedVisitDay(db::Connection& cn, const QDate& today, const UnclosedVisitScope& scope, bool lockFirst)
{
    const QList<UnclosedVisit> visits = GfncUnclosedVisits(cn, today, scope, lockFirst);
    return visits.isEmpty() ? QDate() : visits.first().day;
}

QList<UnclosedVisit> GfncUnclosedVisits(db::Connection& cn, const QDate& today, const UnclosedVisitScope& scope,
                                        bool lockFirst)
{
    if (lockFirst && cn.engine() == db::Engine::PostgreSQL)
        cn.execute(QStringLiteral("LOCK TABLE SYS_OPE IN EXCLUSIVE MODE"));
    if (scope.drid < 0)
        return {};
    // The closing's range: after the last closed day (read as a day) up to
    // today, narrowed to the scope's day.
    QDate last;
    {
        QSqlQuery q = cn.query(QStringLiteral("SELECT lastday FROM SYS_OPE"));
        if (q.next())
            last = parseDay(q.value(0).isNull() ? QString() : q.value(0).toString());
    }
    Range range = rangeOf(today, last);
    if (scope.day.isValid()) {
        if (!range.contains(scope.day))
            return {};
        range = Range{scope.day.addDays(-1), scope.day};
    }
    if (range.after.isValid() && range.after >= range.upTo)
        return {};

    const Visits visits(cn, {range, true, scope.drid});
    QList<UnclosedVisit> out;
    auto add = [&](const UnclosedVisit& v) {
        if (scope.rsvids.isEmpty() || scope.rsvids.contains(v.rsvid))
            out.append(v);
    };
    if (visits.hasRegular()) {
        QVariantList params;
        const QString where = visits.regularWhere(params, true);
        QSqlQuery q = cn.query(
            QStringLiteral("SELECT r.tymd, r.stime, r.rsvid, r.drid, r.ptid, r.ttno FROM RESERV r WHERE ") + where, params);
        while (q.next()) {
            const qint64 rsvid = q.value(2).isNull() ? 0 : q.value(2).toLongLong();
            add({parseDay(q.value(0).toString()), rsvid > 0 ? rsvid : 0, q.value(3).toInt(), q.value(4).toString(),
                 q.value(1).toString(), q.value(5).toInt()});
        }
    }
    for (const FinishedFrame& f : visits.irregular(true)) {
        const qint64 rsvid = f.rsvid.isNull() ? 0 : f.rsvid.toLongLong();
        add({f.day, rsvid > 0 ? rsvid : 0, f.drid, f.ptid, f.stime, f.ttno});
    }
    std::sort(out.begin(), out.end(), [](const UnclosedVisit& a, const UnclosedVisit& b) {
        return std::tie(a.day, a.stime, a.drid, a.ttno) < std::tie(b.day, b.stime, b.drid, b.ttno);
    });
    return out;
}

QDate GfncFirstLostVisitDay(db::Connection& cn, const QDate& today, const QList<UnclosedVisit>& before,
                            const UnclosedVisitScope& scope)
{
    QSet<QString> still;
    for (const UnclosedVisit& v : GfncUnclosedVisits(cn, today, scope, false))
        still.insert(v.key());
    for (const UnclosedVisit& v : before) {
        if (!still.contains(v.key()))
            return v.day;
    }
    return {};
}
