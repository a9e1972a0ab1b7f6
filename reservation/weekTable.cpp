#include "reservation/weekTable.h"
#include "common/blanks.h"
#include "common/bookingRow.h"

#include "platform/text/characters.h"

#include <QScopeGuard>

#include "common/bookingFrames.h"
#include "common/clock.h"
#include "common/colorcode.h"
#include "common/doctorDay.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlDayType.h"
#include "common/mdlFrame.h"
#include "reservation/rsvDb.h"

#include <QHash>
#include <QLocale>
#include <QSqlQuery>

#include <algorithm>
#include <array>
#include <limits>
#include <tuple>
#include <vector>

namespace {

const QString kTitle = QStringLiteral("予約受付");

const QString kWeekSql =
    QStringLiteral("SELECT day, start1, end1, start2, end2, closef, week1, week2, week3, week4, week5 FROM WEEK");


QString ymd(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy/MM/dd"));
}

// A statement with its values.
using Statement = std::pair<QString, QVariantList>;

// The columns of a doctor's day the week reads: its closings, the places and
// the eight closed time ranges.
const QStringList& doctorDayColumns()
{
    static const QStringList columns{
        QStringLiteral("closef"),  QStringLiteral("status"),  QStringLiteral("rsvmax"),  QStringLiteral("startt1"),
        QStringLiteral("endt1"),   QStringLiteral("startt2"), QStringLiteral("endt2"),   QStringLiteral("startt3"),
        QStringLiteral("endt3"),   QStringLiteral("startt4"), QStringLiteral("endt4"),   QStringLiteral("startt5"),
        QStringLiteral("endt5"),   QStringLiteral("startt6"), QStringLiteral("endt6"),   QStringLiteral("startt7"),
        QStringLiteral("endt7"),   QStringLiteral("startt8"), QStringLiteral("endt8")};
    return columns;
}

// One doctor's (or every doctor's, kEveryDoctor) day rows of the week from
// day, however each day is spelt.
Statement doctorDays(db::Connection& cn, const QDate& day, qint64 drid)
{
    return GfncDoctorDaysStatement(cn, doctorDayColumns(), day, day.addDays(6), drid);
}

// The doctors' days a doctorDays statement read, the day's row of each
// (common/doctorDay.h): the stored day, then the columns.
QVector<QVariantList> dayRowsOf(QSqlQuery& q)
{
    QVector<QVariantList> rows;
    for (const DoctorDayRow& r : GfncDoctorDayRows(q, int(doctorDayColumns().size())))
        rows.append(QVariantList{r.tymd} + r.values);
    return rows;
}

// The week's extra open days (0) and holidays (1) from day, however each day
// is spelt.
Statement weekMarks(db::Connection& cn, const QDate& day)
{
    QVariantList params;
    QString sql = QStringLiteral("SELECT hymd, 0 FROM OPENDAY WHERE ")
                  + GfncStoredDayRangeSql(cn, QStringLiteral("OPENDAY"), QStringLiteral("hymd"), day, day.addDays(6),
                                          params);
    sql += QStringLiteral(" UNION ALL SELECT hymd, 1 FROM HOLIDAY WHERE ")
           + GfncStoredDayRangeSql(cn, QStringLiteral("HOLIDAY"), QStringLiteral("hymd"), day, day.addDays(6), params);
    return {sql, params};
}

// Every doctor but the entry for all, in number order.
Statement weekDoctors(qint64 except)
{
    return {QStringLiteral("SELECT drid FROM DOCTOR WHERE drid <> ? ORDER BY drid"), {except}};
}

// The rows of a query, each with its first `columns` values.
QVector<QVariantList> rowsOf(QSqlQuery& q, int columns)
{
    QVector<QVariantList> rows;
    while (q.next()) {
        QVariantList row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row.append(q.value(i));
        rows.append(row);
    }
    return rows;
}

// The booked frames of the week of dteDate (of one doctor, or of all for
// kRsvAllDrId), in no order, their patients read apart (readPatients): the
// week orders them by the days and times they mean once they are read (a
// stored text sorts as no day or time it means). The week's days spelt without zero padding
// ("2024/5/13", followed by blanks or not) are read by a second part of
// their own, so that the usual part keeps its plan. One doctor's week
// finds its rows by doctor and day: its test for a booked frame is written so
// that no index can serve it, for PostgreSQL would otherwise walk every booked
// frame of the patient-number index as well (its guess of their count is the
// last analysis', far below it on a busy book), a walk that grows with the
// book while the week stays a week. The week of all doctors keeps the plain
// test, whose plans measure better there.
std::pair<QString, QVariantList> bookingsStatement(db::Connection& cn, const QDate& dteDate, int lngDrId)
{
    QString sql;
    QVariantList params;
    auto part = [&](const QString& days, const QStringList& dayParams, const QString& booked) {
        if (!sql.isEmpty())
            sql += QStringLiteral(" UNION ALL ");
        sql += QStringLiteral(
                   "SELECT r.tymd, r.drid, r.stime, r.etime, r.ttno, r.ptid, r.nexttmin, r.startf, r.memo, r.nextcare, "
                   "r.rsvid, r.status, r.gid, r.ftelno, r.fname, r.fage, r.gikf, r.posdate, r.careid FROM RESERV r WHERE ")
               + days + QStringLiteral(" AND ") + booked;
        for (const QString& d : dayParams)
            params << d;
        if (lngDrId != kRsvAllDrId) {
            sql += QStringLiteral(" AND r.drid = ?");
            params << lngDrId;
        }
    };
    const QString booked = GfncRowHeldSql(QStringLiteral("r.ptid"), lngDrId == kRsvAllDrId);
    part(QStringLiteral("r.tymd >= ? AND r.tymd < ?"), {ymd(dteDate), ymd(dteDate.addDays(7))}, booked);
    // The other spellings as they are stored, blanks and all (on SQLite any
    // number of them), looked up first; one index lookup a value: a list of
    // ranges here leads SQLite to read far more of the index than the week
    // holds.
    const QStringList spelt =
        GfncStoredDaySpellings(cn, QStringLiteral("RESERV"), QStringLiteral("tymd"), dteDate, dteDate.addDays(6));
    if (!spelt.isEmpty())
        part(QStringLiteral("r.tymd IN (") + QStringLiteral(", ?").repeated(int(spelt.size())).mid(2)
                 + QStringLiteral(")"),
             spelt, booked);
    return {sql, params};
}

db::Connection& mainConnection()
{
    if (!gadoCn || !gadoCn->isOpen())
        throw db::Error(QStringLiteral("コネクション状態"));
    return *gadoCn;
}

// A failed read: busy says "try again", anything else is logged.
void report(const char* code, const char* name, const db::Error& e)
{
    if (e.busy())
        GfncDlg(kTitle, 34);
    else
        GfncErrLog(QString::fromLatin1(code), QString::fromLatin1(name), 1, {e.text()});
}

int minutesOf(const QTime& t)
{
    return t.hour() * 60 + t.minute();
}

QString textOf(const QVariant& v)
{
    return v.isNull() ? QString() : v.toString();
}

// A number column: Null or no whole number gives def.
qint64 intOf(const QVariant& v, qint64 def = 0)
{
    if (v.isNull())
        return def;
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (ok)
        return n;
    const double d = v.toString().trimmed().toDouble(&ok);
    return ok ? qint64(d) : def;
}

// A stored time of day as the readers read it, where its row is read:
// nothing (Null or blanks), a time, or a text that is no time (logged once
// under where).
struct StoredTime {
    bool given = false;  // the column holds something
    int minutes = -1;    // minutes since midnight; -1 no time of day
};

StoredTime readTime(const QVariant& v, const QString& where)
{
    StoredTime t;
    if (GfncHoldsNothing(v))
        return t;
    t.given = true;
    t.minutes = GfncStoredMinutes(v.toString());
    if (t.minutes < 0)
        GfncLogSkippedValue(where, v);
    return t;
}

// Column 1-7 of a day of the week from first; 0 for another day or none.
int columnOf(const QDate& first, const QDate& day)
{
    if (!day.isValid())
        return 0;
    const qint64 c = first.daysTo(day) + 1;
    return c >= 1 && c <= 7 ? int(c) : 0;
}

// A booked cell as a frame of the one reading of a booking's frames.
bookingframes::Entry entryOf(bookingframes::Reader& reader, const RsvCellRec& c)
{
    bookingframes::Entry e;
    e.who = reader.who(c.ptid, c.fName, c.fTelNo);
    e.drid = c.drid;
    e.day = c.tymd.toJulianDay();
    e.start = c.stime.isValid() ? minutesOf(c.stime) : -1;
    e.end = GfncStoredMinutes(c.etime);
    e.ttno = c.frameTtno > 0 ? c.frameTtno : c.ttno;
    e.number = c.RsvId;
    e.mark = c.startfOpen ? bookingframes::Mark::Open
                          : (c.startf == 0 ? bookingframes::Mark::First : bookingframes::Mark::Following);
    e.status = c.Status;
    e.nexttmin = c.NextTmin;
    return e;
}

// A booked frame without a cell, as a frame of the one reading.
bookingframes::Entry entryOf(bookingframes::Reader& reader, const RsvUnplacedFrame& u)
{
    bookingframes::Entry e;
    e.who = reader.who(u.ptid, u.fname, u.ftelno);
    e.drid = u.drid;
    e.day = u.day.toJulianDay();
    e.start = u.start;
    e.end = u.end;
    e.ttno = u.ttno;
    e.number = u.rsvid;
    e.mark = bookingframes::markOf(u.startf);
    e.status = u.status;
    e.nexttmin = u.nexttmin;
    return e;
}

// One booked row of the week as read: its day and times as the readers read
// them, the rest of what the week shows of it.
struct WeekBooking {
    QDate day;       // invalid: the stored day is no day
    int start = -1;  // minutes since midnight; -1 no time of day
    int end = -1;
    QString tymd, stime, etime;  // as stored, to name the row
    qint32 drid = 0;
    qint32 ttno = 0;
    QString ptid;
    qint64 nexttmin = 0;
    QVariant startf;
    QString memo, nextcare;
    qint32 rsvid = 0;
    qint32 status = 0;
    QString gid, ftelno, fname;
    qint32 fage = 0;
    bool gikf = false;
    QDate posdate;
    qint32 careid = 0;
    int patient = -1;  // SharedTexts::patients()
    RsvRowHold hold;   // what the row holds (common/bookingRow.h)
};

// The texts the week's booked rows repeat, kept once: a patient's number on
// each frame of the booking and of every other booking of the week, the care
// and the group on each frame, the day on every row of it, and each time of
// day on every doctor's rows. A row's own copy is let go as the next row is
// read, and its memory serves that row; a copy kept for each row would cost
// the week more than reading it.
class SharedTexts {
public:
    // A patient of the week's bookings: the number, and the chart number,
    // name and key read for it (Null for a number no patient holds).
    struct Patient {
        QString ptid, chartNo, knjName, ptKey;
    };
    // The patient of a number read, by its place in patients().
    int patient(const QVariant& stored)
    {
        const QString number = textOf(stored);
        if (m_lastPatient >= 0 && m_patients[size_t(m_lastPatient)].ptid == number)
            return m_lastPatient;  // the next frame of the same booking, as a rule
        const auto found = m_patientAt.constFind(number);
        if (found != m_patientAt.constEnd())
            return m_lastPatient = found.value();
        m_patientAt.insert(number, int(m_patients.size()));
        m_patients.push_back({number, {}, {}, {}});
        return m_lastPatient = int(m_patients.size()) - 1;
    }
    std::vector<Patient>& patients() { return m_patients; }
    // The place of a number's patient; -1 for a number not read.
    int patientOf(const QString& number) const { return m_patientAt.value(number, -1); }
    // The copy kept of a time of day read as minutes (-1: no time of day, kept
    // as it is).
    QString time(const QVariant& stored, int minutes)
    {
        const QString text = textOf(stored);
        if (minutes < 0 || minutes >= int(m_times.size()))
            return text;
        return same(m_times[size_t(minutes)], text);
    }
    // The copy kept of the day of the rows read last, and the day it reads
    // as (GfncStoredDate).
    QString day(const QVariant& stored, QDate& day)
    {
        const QString text = textOf(stored);
        if (m_dayRead && m_day == text && m_day.isNull() == text.isNull()) {
            day = m_dayAs;
            return m_day;
        }
        m_dayRead = true;
        m_day = text;
        m_dayAs = day = GfncStoredDate(stored);
        return text;
    }
    // The copy kept of a care, memo or group text; the first few distinct
    // texts are kept.
    QString word(const QVariant& stored)
    {
        const QString text = textOf(stored);
        if (text.isEmpty())
            return text;
        for (const QString& kept : m_words)
            if (kept == text)
                return kept;
        if (m_words.size() < kWords)
            m_words.push_back(text);
        return text;
    }

private:
    static constexpr size_t kWords = 16;
    // last: the copy kept of the texts that read alike; the newest text read
    // replaces it.
    static QString same(QString& last, const QString& text)
    {
        if (last == text && last.isNull() == text.isNull())
            return last;
        last = text;
        return text;
    }
    QHash<QString, int> m_patientAt;
    std::vector<Patient> m_patients;
    int m_lastPatient = -1;
    bool m_dayRead = false;
    QDate m_dayAs;
    std::array<QString, 24 * 60> m_times;
    QString m_day;
    std::vector<QString> m_words;
};

// The chart number, name and key of each patient of the week's bookings, read
// by number in one statement: once a patient, where a join would read them on
// every frame of every booking.
void readPatients(db::Connection& cn, SharedTexts& shared)
{
    std::vector<SharedTexts::Patient>& patients = shared.patients();
    if (patients.empty())
        return;
    QStringList numbers;
    numbers.reserve(qsizetype(patients.size()));
    for (const SharedTexts::Patient& p : patients)
        numbers << p.ptid;
    QSqlQuery q = cn.query(QStringLiteral("SELECT ptid, ChartNo, KnjName, ptkey FROM PATIENT WHERE ptid IN (")
                               + cn.textListSql() + QStringLiteral(")"),
                           {db::textList(numbers)});
    while (q.next()) {
        const int at = shared.patientOf(textOf(q.value(0)));
        if (at < 0)
            continue;
        SharedTexts::Patient& p = patients[size_t(at)];
        p.chartNo = textOf(q.value(1));
        p.knjName = textOf(q.value(2));
        p.ptKey = textOf(q.value(3));
    }
}

QColor rgb(int r, int g, int b)
{
    return QColor(r, g, b);
}

QColor systemColor(int index)
{
    return colorcode::toColor(colorcode::systemCode(index));
}

// One day's opening periods as slot ranges [from, to) of the week's slotTotal.
struct PeriodRows {
    bool exists = false;
    int from = 0;
    int to = 0;
};

} // namespace

// ---------------------------------------------------------------------------
// Legend

RsvLegend RsvLegend::defaults()
{
    RsvLegend l;
    const QColor buttonText = systemColor(18);
    for (QColor& c : l.fore)
        c = buttonText;
    l.back[kCellFree] = rgb(255, 255, 255);
    l.back[kCellClosed] = systemColor(15);
    l.back[kCellTime] = rgb(253, 235, 219);
    l.back[kCellFirst] = rgb(128, 255, 255);
    l.back[kCellFollow] = rgb(192, 255, 255);
    l.back[kCellPreferred] = rgb(248, 248, 177);
    l.back[kCellPast] = rgb(224, 224, 224);
    l.fore[kCellPast] = rgb(0, 0, 0);
    l.checkedIn = rgb(159, 184, 217);
    l.outside = rgb(0, 0, 255);
    l.outsideFollow = rgb(128, 128, 255);
    return l;
}

// ---------------------------------------------------------------------------
// Table access

bool RsvWeekTable::contains(int col, int row) const
{
    return !m_cells.isEmpty() && col >= 0 && col < kColumns && row >= 0 && row <= m_rows;
}

RsvCellRec& RsvWeekTable::cell(int col, int row)
{
    Q_ASSERT(contains(col, row));
    return m_cells[index(col, row)];
}

const RsvCellRec& RsvWeekTable::cell(int col, int row) const
{
    Q_ASSERT(contains(col, row));
    return m_cells[index(col, row)];
}

RsvCellRec* RsvWeekTable::gridCell(int gridCol, int gridRow)
{
    return contains(gridCol - 1, gridRow - 1) ? &cell(gridCol - 1, gridRow - 1) : nullptr;
}

const RsvCellRec* RsvWeekTable::gridCell(int gridCol, int gridRow) const
{
    return contains(gridCol - 1, gridRow - 1) ? &cell(gridCol - 1, gridRow - 1) : nullptr;
}

QList<QPoint> RsvWeekTable::cellsOfBooking(qint32 rsvid) const
{
    QList<QPoint> cells;
    if (m_cells.isEmpty())
        return cells;
    for (int c = 1; c <= 7; ++c)
        for (int r = 1; r < m_rows; ++r) {
            const RsvCellRec& e = cell(c, r);
            if (e.booked() && e.RsvId == rsvid)
                cells.append(QPoint(c, r));
        }
    return cells;
}

QList<QPoint> RsvWeekTable::framesOfBooking(int col, int row) const
{
    QList<QPoint> frames;
    for (const RsvCellRec& c : bookingCells(col, row))
        if (c.GridCol > 0)
            frames.append(QPoint(c.GridCol - 1, c.GridRow - 1));
    return frames;
}

QList<RsvCellRec> RsvWeekTable::bookingCells(int col, int row) const
{
    QList<RsvCellRec> frames;
    if (col < 1 || col > 7 || row < 1 || row >= m_rows || !contains(col, row) || cell(col, row).Kind != kCellFirst)
        return frames;
    // The booked cells of the day and its frames without a cell, read
    // together (no query). Reader index i < rowOf.size(): the cell of row
    // rowOf[i]; beyond: unplaced frame unplacedAt[i - rowOf.size()].
    bookingframes::Reader reader;
    QList<int> rowOf;
    int firstIndex = -1;
    for (int r = 1; r < m_rows; ++r) {
        const RsvCellRec& c = cell(col, r);
        if (!c.booked())
            continue;
        if (r == row)
            firstIndex = int(rowOf.size());
        reader.add(entryOf(reader, c));
        rowOf.append(r);
    }
    const RsvCellRec& first = cell(col, row);
    QList<int> unplacedAt;
    for (int u = 0; u < m_unplaced.size(); ++u) {
        const RsvUnplacedFrame& f = m_unplaced.at(u);
        if (f.drid != first.drid || f.day != first.tymd)
            continue;
        reader.add(entryOf(reader, f));
        unplacedAt.append(u);
    }
    if (firstIndex < 0)
        return frames;
    frames.append(first);
    for (int i : reader.followingAt(firstIndex)) {
        if (i < rowOf.size()) {
            frames.append(cell(col, rowOf.at(i)));
            continue;
        }
        // A frame without a cell: the booking's record with the frame's key.
        const RsvUnplacedFrame& f = m_unplaced.at(unplacedAt.at(i - int(rowOf.size())));
        RsvCellRec e = first;
        e.GridCol = 0;
        e.GridRow = 0;
        e.Kind = kCellFollow;
        e.startf = 1;
        e.stime = f.start >= 0 ? QTime(f.start / 60, f.start % 60) : QTime();
        e.etime = f.end >= 0 ? GfncMinutesToTime(f.end) : QString();
        e.SlotMinutes = f.start >= 0 && f.end >= 0 ? qMax(0, f.end - f.start) : 0;
        e.ttno = f.ttno;
        e.frameTtno = f.ttno;
        e.Status = f.status;
        e.DispText.clear();
        frames.append(e);
    }
    // In time order (the reader gives them so; cells and frames without a
    // cell meet here).
    std::stable_sort(frames.begin() + 1, frames.end(),
                     [](const RsvCellRec& a, const RsvCellRec& b) { return a.stime < b.stime; });
    return frames;
}

bool RsvWeekTable::slotLastRow(int row) const
{
    const int places = m_inf.intRsvMax;
    return places > 0 && row >= 1 && row < m_rows && row % places == 0;
}

QString RsvWeekTable::doctorName(qint32 drid) const
{
    // Read when the first tip of the table asks, not with every build: only
    // tips show the names.
    if (!m_doctorNamesRead) {
        m_doctorNamesRead = true;
        m_doctorNames.clear();
        try {
            QSqlQuery q = mainConnection().query(QStringLiteral("SELECT drid, drname FROM DOCTOR"));
            while (q.next())
                m_doctorNames.insert(qint32(intOf(q.value(0))), textOf(q.value(1)));
        } catch (const db::Error& e) {
            // The tip goes without the name.
            if (!e.busy())
                GfncErrLog(QStringLiteral("3322"), QStringLiteral("frmRsvRcpt.fncInitRsvWeekInf"), 1, {e.text()});
        }
    }
    return m_doctorNames.value(drid);
}

void RsvWeekTable::closeColumn(int col)
{
    for (int r = 1; r <= m_rows; ++r)
        cell(col, r).Kind = kCellClosed;
}

// ---------------------------------------------------------------------------
// The rebuild

int RsvWeekTable::build(const QDate& dteDate, int lngDrId, SysOpeRec& sysOpe, int itemCount)
{
    RsvWeekInf inf;
    // The reader reads WEEK for every step of this build.
    m_weekHeld = false;
    m_schHeld = false;
    m_prefetchWanted = true;
    const auto release = qScopeGuard([this] {
        m_weekHeld = false;
        m_weekRows.clear();
        m_schHeld = false;
        m_schRows.clear();
        m_prefetchWanted = false;
        m_prefetched.reset();
    });
    m_failedStep = 1;
    m_doctorGone = false;
    if (fncGetRsvWeekInf(dteDate, lngDrId, sysOpe, inf, itemCount) != -1)
        return 0;
    m_failedStep = 2;
    if (fncInitRsvWeekInf(inf) != -1)
        return 0;
    m_failedStep = 3;
    if (fncSetRsvWeekCareTime(inf) != -1)
        return 0;
    m_failedStep = 4;
    if (fncSetRsvWeekClosure(inf) != -1)
        return 0;
    m_failedStep = 5;
    if (fncSetRsvWeek(inf) != -1)
        return 0;
    m_failedStep = 0;
    if (m_wishesArmed) {
        markWishes(m_wishes);
        m_wishesBuilt = true;
    }
    return -1;
}

void RsvWeekTable::markWishes(const RsvWishes& wishes)
{
    if (isEmpty())
        return;
    auto fits = [](const RsvWish& w, const RsvCellRec& c) {
        switch (w.zone) {
        case 0:
            return true;
        case 1:
            return c.AmPm == QLatin1String("AM");
        case 2:
            return c.AmPm == QLatin1String("PM");
        default:
            break;
        }
        if (w.minutes < 0 || !c.stime.isValid())
            return false;
        const int d = c.stime.hour() * 60 + c.stime.minute() - w.minutes;
        switch (w.cond) {
        case 0:
            return d == 0;
        case 1:
            return d < 0;
        case 2:
            return d >= 0;
        case 3:
            return d >= -60 && d < 60;
        default:
            return false;
        }
    };
    // The shown frame rows (the end row below them is never a frame).
    const int lastRow = maxRow() - 1;
    for (int col = 1; col <= 7; ++col) {
        const QDate day = cell(col, 0).tymd;
        if (!day.isValid())
            continue;
        const RsvWish& w = wishes[day.dayOfWeek() % 7 + 1];
        if (!w.on)
            continue;
        for (int row = 1; row <= lastRow; ++row) {
            RsvCellRec& c = cell(col, row);
            if (c.Kind == kCellFree && fits(w, c))
                c.Kind = kCellPreferred;
        }
    }
}

void RsvWeekTable::prefetch(const QDate& dteDate, int lngDrId)
{
    m_prefetched.reset();
    if (RsvDb::fncDBIsoLation0() != -1)
        return;
    // In the order of the slots. The places come from DR_SCH only on the
    // doctor basis, which the settings read here tell: they are read either
    // way and left unused on the item basis.
    std::vector<std::pair<QString, QVariantList>> list;
    list.emplace_back(RsvDb::sysOpeSql(), QVariantList());
    list.emplace_back(kWeekSql, QVariantList());
    try {
        // The statements that look up the week's other spellings of a day
        // read as they are made.
        list.push_back(doctorDays(mainConnection(), dteDate, lngDrId != kRsvAllDrId ? lngDrId : kEveryDoctor));
        list.push_back(weekMarks(mainConnection(), dteDate));
        list.push_back(bookingsStatement(mainConnection(), dteDate, lngDrId));
        if (lngDrId == kRsvAllDrId)
            list.push_back(weekDoctors(kRsvAllDrId));
        std::vector<QSqlQuery> read = mainConnection().queries(list);
        auto held = std::make_shared<Prefetched>();
        held->sysope = std::move(read[0]);
        held->week = std::move(read[1]);
        held->days = std::move(read[2]);
        held->marks = std::move(read[3]);
        held->bookings = std::move(read[4]);
        if (lngDrId == kRsvAllDrId)
            held->doctors = std::move(read[5]);
        m_prefetched = std::move(held);
    } catch (const db::Error&) {
        // Each step reads for itself and reports what fails.
    }
}

QSqlQuery RsvWeekTable::takeOrRun(std::optional<QSqlQuery> Prefetched::*slot,
                                  const std::function<std::pair<QString, QVariantList>()>& statement)
{
    if (m_prefetched && (m_prefetched.get()->*slot))
        return takeOrRun(slot, QString());
    const auto [sql, params] = statement();
    return mainConnection().query(sql, params);
}

QSqlQuery RsvWeekTable::takeOrRun(std::optional<QSqlQuery> Prefetched::*slot, const QString& sql,
                                  const QVariantList& params)
{
    if (m_prefetched) {
        std::optional<QSqlQuery>& held = m_prefetched.get()->*slot;
        if (held) {
            QSqlQuery q = std::move(*held);
            held.reset();
            return q;
        }
    }
    return mainConnection().query(sql, params);
}

int RsvWeekTable::fncGetRsvWeekInf(const QDate& dteDate, int lngDrId, SysOpeRec& sysOpe, RsvWeekInf& inf,
                                   int itemCount)
{
    const char* const code = "3321";
    const char* const name = "frmRsvRcpt.fncGetRsvWeekInf";
    if (m_prefetchWanted)
        prefetch(dteDate, lngDrId);
    std::optional<QSqlQuery> settings;
    if (m_prefetched)
        settings = std::exchange(m_prefetched->sysope, std::nullopt);
    if (RsvDb::fncDBGetSysOpe(sysOpe, settings ? &*settings : nullptr) != -1)
        return 0;
    m_basis = sysOpe.rsvbasef;
    m_allPlaces.clear();
    try {
        db::Connection& cn = mainConnection();
        RsvWeekInf out;
        out.dteDate = dteDate;
        out.lngDrId = lngDrId;

        // Places per slot.
        qint32 places = 0;
        if (sysOpe.rsvbasef != 1) {
            if (fncDBGetMaxRsvMax(dteDate, lngDrId, places) != -1)
                return 0;
        } else if (lngDrId == kRsvAllDrId) {
            const QString count = QStringLiteral("SELECT COUNT(*) FROM DOCTOR WHERE drid <> ?");
            places = itemCount >= 0 ? itemCount : qint32(intOf(cn.scalar(count, {kRsvAllDrId})));
        } else {
            places = 1;
        }
        places = qBound(0, places, 32767);
        out.intRsvMax = qint16(places);
        inf.intRsvMax = out.intRsvMax;

        // Slot length, from the settings just read.
        const QVariant minitime = sysOpe.minitime;

        // Time span of the weekly pattern (every weekday row, closed ones too;
        // an empty time counts as none). The rows stay for the later steps.
        QVector<QVariantList> rows;
        {
            QSqlQuery q = takeOrRun(&Prefetched::week, kWeekSql);
            rows = rowsOf(q, 11);
        }
        // Each column's earliest start or latest end as read; a time that
        // is no time of day takes no part (its period opens nothing).
        struct Extreme {
            bool given = false;  // some row holds something
            int minutes = -1;
            QString unread;      // the first value that is no time of day
            QString text() const { return minutes >= 0 ? GfncMinutesToTime(minutes) : unread; }
        };
        auto extreme = [&rows](int column, bool smallest) {
            static const char* const names[] = {"", "start1", "end1", "start2", "end2"};
            Extreme x;
            for (const QVariantList& row : rows) {
                const StoredTime t =
                    readTime(row.at(column), QStringLiteral("WEEK.") + QString::fromLatin1(names[column]));
                if (!t.given)
                    continue;
                x.given = true;
                if (t.minutes < 0) {
                    if (x.unread.isEmpty())
                        x.unread = textOf(row.at(column));
                    continue;
                }
                if (x.minutes < 0 || (smallest ? t.minutes < x.minutes : t.minutes > x.minutes))
                    x.minutes = t.minutes;
            }
            return x;
        };
        const Extreme start1 = extreme(1, true);
        const Extreme end1 = extreme(2, false);
        const Extreme start2 = extreme(3, true);
        const Extreme end2 = extreme(4, false);
        m_weekRows = rows;
        m_weekHeld = true;
        if (!start1.given && !end1.given && !start2.given && !end2.given) {
            GfncErrLog(QStringLiteral("3320"), QString::fromLatin1(name), 3,
                       {QStringLiteral("WEEK start1, end1, start2, end2")});
            return 0;
        }
        const Extreme& first = start1.given ? start1 : start2;
        const Extreme& last = end2.given ? end2 : end1;
        const int startMinutes = first.minutes;
        const int endMinutes = last.minutes;
        if (startMinutes < 0 || endMinutes < 0) {
            GfncErrLog(QString::fromLatin1(code), QString::fromLatin1(name), 1,
                       {QStringLiteral("診療時間の開始または終了が正しくありません。（%1～%2）")
                            .arg(first.text(), last.text())});
            return 0;
        }

        const int minutes = GfncGetMiniTime(minitime);
        if (minutes <= 0)
            return 0;
        out.intMiniTime = qint16(minutes);
        inf.intMiniTime = out.intMiniTime;

        out.dteStime = QTime(startMinutes / 60, startMinutes % 60);
        out.dteEtime = QTime(endMinutes / 60, endMinutes % 60);
        const int slotTotal = qMax(0, (endMinutes - startMinutes) / minutes);
        out.lngMaxRow = 1 + places * slotTotal;
        inf = out;
        return -1;
    } catch (const db::Error& e) {
        report(code, name, e);
        return 0;
    }
}

int RsvWeekTable::fncDBGetMaxRsvMax(const QDate& dteDate, int lngDrId, qint32& places)
{
    // One doctor: the week's day rows, read once for the places here and for
    // the closures after.
    if (lngDrId != kRsvAllDrId)
        return readDoctorDays(dteDate, lngDrId, places);
    const char* const name = "frmRsvRcpt.fncDBGetMaxRsvMax";
    if (RsvDb::fncDBIsoLation0() != -1)
        return 0;
    try {
        const QString first = ymd(dteDate);
        const QString next = ymd(dteDate.addDays(7));
        // Every doctor's largest place count of the week, of the day's row
        // of each of his days. A doctor without day rows in the week has no
        // frames there: he adds no places (his part of the week stays closed)
        // and the others are shown.
        QHash<qint64, QVariant> largest;  // drid -> the largest count, Null rows left out as MAX does
        {
            QSqlQuery d =
                takeOrRun(&Prefetched::days, [&] { return doctorDays(mainConnection(), dteDate, kEveryDoctor); });
            const int rsvmax = int(doctorDayColumns().indexOf(QStringLiteral("rsvmax")));
            for (const DoctorDayRow& r : GfncDoctorDayRows(d, int(doctorDayColumns().size()))) {
                const QVariant& p = r.value(rsvmax);
                QVariant& max = largest[r.drid];
                if (!p.isNull() && (max.isNull() || intOf(p) > intOf(max)))
                    max = p;
            }
        }
        qint32 sum = places;
        m_allPlaces.clear();
        QList<qint32> withoutDays;
        QSqlQuery q = takeOrRun(&Prefetched::doctors, [&] { return weekDoctors(kRsvAllDrId); });
        while (q.next()) {
            const QVariant max = largest.value(intOf(q.value(0)));
            if (max.isNull()) {
                withoutDays << qint32(intOf(q.value(0)));
                continue;
            }
            const qint32 n = qint32(qMax<qint64>(0, intOf(max)));
            m_allPlaces.insert(qint32(intOf(q.value(0))), n);
            sum += n;
        }
        q.finish();
        places = sum;
        // Told once per doctor and week, not at every redraw.
        QStringList told;
        for (const qint32 drid : std::as_const(withoutDays)) {
            const QString key = QString::number(drid) + QLatin1Char(' ') + first;
            if (m_reportedNoDays.contains(key))
                continue;
            m_reportedNoDays.insert(key);
            told << QString::number(drid);
        }
        if (!told.isEmpty())
            GfncErrLog(QStringLiteral("3422"), QString::fromLatin1(name), 3,
                       {QStringLiteral("%1 からの週に勤務日（DR_SCH）がない担当（drid=%2）は表示されません。")
                            .arg(first, told.join(QStringLiteral(", ")))});
        return -1;
    } catch (const db::Error& e) {
        report("3421", name, e);
        return 0;
    }
}

int RsvWeekTable::fncInitRsvWeekInf(const RsvWeekInf& inf)
{
    if (inf.lngMaxRow < 1 || !inf.dteDate.isValid()) {
        GfncErrLog(QStringLiteral("3322"), QStringLiteral("frmRsvRcpt.fncInitRsvWeekInf"), 1,
                   {QStringLiteral("週の枠の大きさが正しくありません。")});
        return 0;
    }
    m_inf = inf;
    m_rows = inf.lngMaxRow;
    // The cells of a week shown before are reused where they are free and
    // large enough: a new table of this size faults in every page again.
    const qsizetype n = kColumns * (m_rows + 1);
    QVector<RsvCellRec> cells = takeSpareCells();
    if (cells.isDetached() && cells.capacity() >= n) {
        cells.clear();  // keeps its memory
        cells.resize(n);
    } else {
        cells = QVector<RsvCellRec>(n);
    }
    m_cells = std::move(cells);
    m_unplaced.clear();
    for (int c = 1; c <= 7; ++c)
        cell(c, 0).Kind = kCellDayHead;
    for (int r = 0; r <= m_rows; ++r)
        cell(0, r).Kind = kCellTime;
    return -1;
}

int RsvWeekTable::readDoctorDays(const QDate& dteDate, int lngDrId, qint32& places)
{
    const char* const name = "frmRsvRcpt.fncDBGetMaxRsvMax";
    if (RsvDb::fncDBIsoLation0() != -1)
        return 0;
    try {
        QSqlQuery q = takeOrRun(&Prefetched::days, [&] { return doctorDays(mainConnection(), dteDate, lngDrId); });
        const QVector<QVariantList> rows = dayRowsOf(q);
        // The largest place count, Null rows left out as MAX does.
        QVariant max;
        for (const QVariantList& row : rows) {
            const QVariant& p = row.at(3);
            if (!p.isNull() && (max.isNull() || intOf(p) > intOf(max)))
                max = p;
        }
        if (max.isNull()) {
            // A doctor removed at another desk has lost his day rows with his
            // row: the window binds its list anew (doctorGone()), nothing is
            // wrong with the week.
            if (mainConnection().scalar(QStringLiteral("SELECT COUNT(*) FROM DOCTOR WHERE drid = ?"), {lngDrId})
                    .toInt() == 0) {
                m_doctorGone = true;
                return 0;
            }
            GfncErrLog(QStringLiteral("3318"), QString::fromLatin1(name), 3, {lngDrId});
            return 0;
        }
        places = qint32(qMax<qint64>(0, intOf(max)));
        m_schRows = rows;
        m_schHeld = true;
        return -1;
    } catch (const db::Error& e) {
        report("3421", name, e);
        return 0;
    }
}

int RsvWeekTable::fncSetRsvWeekCareTime(const RsvWeekInf& inf)
{
    const char* const name = "frmRsvRcpt.fncSetRsvWeekCareTime";
    if (m_cells.isEmpty())
        return 0;
    const int places = inf.intRsvMax;
    const int minutes = inf.intMiniTime;
    const int rows = m_rows;
    const int spanStart = minutesOf(inf.dteStime);
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);

    // 1-3. Days, coordinates, places and slot times.
    for (int c = 0; c < kColumns - 1; ++c) {
        const QDate day = c >= 1 ? inf.dteDate.addDays(c - 1) : QDate();
        for (int r = 0; r <= rows; ++r) {
            RsvCellRec& e = cell(c, r);
            e.GridCol = c + 1;
            e.GridRow = r + 1;
            if (c >= 1)
                e.tymd = day;
            if (r == 0) {
                if (c >= 1)
                    e.DispText = japanese.toString(day, QStringLiteral("MM/dd(ddd)"));
                continue;
            }
            if (places <= 0)
                continue;
            const int slot = (r - 1) / places;
            e.ttno = (r - 1) % places + 1;
            e.SlotMinutes = minutes;
            const int t = spanStart + slot * minutes;
            e.stime = QTime((t / 60) % 24, t % 60);
            if (c == 0 && e.ttno == 1)
                e.DispText = e.stime.toString(QStringLiteral("HH:mm"));
        }
    }
    if (places <= 0 || minutes <= 0) {
        // No frame rows: only the end row, closed.
        for (int c = 1; c <= 7; ++c)
            closeColumn(c);
        return -1;
    }

    // 4-5. The weekly pattern: open the periods, close the rest.
    const int slotTotal = (rows - 1) / places;  // shown slotTotal; slot `slotTotal` is the end row
    // The slot holding a time; a time before the span is slot 0, after the
    // end row's slot the slot past it.
    auto slotOf = [&](int t) { return t < spanStart ? 0 : qMin(slotTotal + 1, (t - spanStart) / minutes); };
    bool badTime = false;
    auto period = [&](const StoredTime& start, const StoredTime& end) {
        PeriodRows p;
        if (!start.given)
            return p;
        if (start.minutes < 0 || end.minutes < 0) {
            // A period without a valid start or end opens nothing.
            if (start.minutes < 0 || end.given)
                badTime = true;
            return p;
        }
        p.exists = true;
        p.from = slotOf(start.minutes);
        p.to = slotOf(end.minutes);
        return p;
    };

    bool weekRead = false;
    // weekday -> start1, end1, start2, end2 as read
    QHash<int, std::array<StoredTime, 4>> weekRows;
    try {
        auto take = [&](const QVariantList& row) {
            weekRead = true;
            const int day = int(intOf(row.at(0), -1));
            if (weekRows.contains(day))
                return;
            static const char* const names[] = {"start1", "end1", "start2", "end2"};
            std::array<StoredTime, 4> times;
            for (int i = 0; i < 4; ++i)
                times[i] = readTime(row.at(1 + i), QStringLiteral("WEEK.") + QString::fromLatin1(names[i]));
            weekRows.insert(day, times);
        };
        if (m_weekHeld) {
            for (const QVariantList& row : std::as_const(m_weekRows))
                take(row);
        } else {
            QSqlQuery q = mainConnection().query(QStringLiteral("SELECT day, start1, end1, start2, end2 FROM WEEK"));
            while (q.next())
                take({q.value(0), q.value(1), q.value(2), q.value(3), q.value(4)});
        }
    } catch (const db::Error& e) {
        // The week stays as the frames were: every frame open.
        report("3323", name, e);
        weekRead = false;
    }

    if (weekRead) {
        for (int c = 1; c <= 7; ++c) {
            const QDate day = inf.dteDate.addDays(c - 1);
            const auto found = weekRows.constFind(GfncWeekdayNumber(day));
            if (found == weekRows.constEnd())
                continue;
            const std::array<StoredTime, 4>& w = found.value();
            const PeriodRows am = period(w[0], w[1]);
            const PeriodRows pm = period(w[2], w[3]);
            for (int r = 1; r <= rows; ++r) {
                RsvCellRec& e = cell(c, r);
                const int slot = (r - 1) / places;
                e.Kind = kCellClosed;
                e.AmPm = am.exists ? QString() : QStringLiteral("PM");
                if (am.exists && slot >= am.from && slot < am.to) {
                    e.Kind = kCellFree;
                    e.AmPm = QStringLiteral("AM");
                }
                if (pm.exists && slot >= pm.from && slot < pm.to) {
                    e.Kind = kCellFree;
                    e.AmPm = QStringLiteral("PM");
                }
            }
        }
        if (badTime)
            GfncErrLog(QStringLiteral("3323"), QString::fromLatin1(name), 1,
                       {QStringLiteral("曜日別の診療時間に正しくない時刻があります。")});
    }

    // 6. Today's free frames whose slot has begun are past.
    const QDateTime now = Clock::now();
    const QDate today = now.date();
    const QTime nowTime = now.time();
    for (int c = 1; c <= 7; ++c) {
        if (cell(c, 0).tymd != today)
            continue;
        for (int r = 1; r <= rows; ++r) {
            RsvCellRec& e = cell(c, r);
            if (e.Kind == kCellFree && e.stime < nowTime)
                e.Kind = kCellPast;
        }
    }
    return -1;
}

int RsvWeekTable::fncSetRsvWeekClosure(const RsvWeekInf& inf)
{
    if (m_cells.isEmpty())
        return 0;
    const int places = inf.intRsvMax;
    try {
        db::Connection& cn = mainConnection();

        // 1. Weekly closed days, unless the day is an extra open day.
        QHash<int, QList<qint64>> weekRows;  // weekday -> closef, week1..week5
        {
            auto take = [&weekRows](const QVariant& dayValue, auto value) {
                const int day = int(intOf(dayValue, -1));
                if (weekRows.contains(day))
                    return;
                QList<qint64> v;
                for (int i = 1; i <= 6; ++i)
                    v.append(intOf(value(i)));
                weekRows.insert(day, v);
            };
            if (m_weekHeld) {
                // closef, week1..week5 are columns 5 to 10 of the held rows.
                for (const QVariantList& row : std::as_const(m_weekRows))
                    take(row.at(0), [&row](int i) { return row.at(4 + i); });
            } else {
                QSqlQuery q =
                    cn.query(QStringLiteral("SELECT day, closef, week1, week2, week3, week4, week5 FROM WEEK"));
                while (q.next())
                    take(q.value(0), [&q](int i) { return q.value(i); });
            }
        }
        // The week's extra open days and holidays, in one statement, by the
        // days they are read as.
        bool openDay[8] = {};
        QList<int> holidays;  // columns
        {
            QSqlQuery q = takeOrRun(&Prefetched::marks, [&] { return weekMarks(cn, inf.dteDate); });
            while (q.next()) {
                const int col = columnOf(inf.dteDate, GfncStoredDate(q.value(0)));
                if (col < 1)
                    continue;
                if (intOf(q.value(1)) == 0)
                    openDay[col] = true;
                else
                    holidays.append(col);
            }
        }
        for (int c = 1; c <= 7; ++c) {
            const QDate day = inf.dteDate.addDays(c - 1);
            if (openDay[c])
                continue;
            const auto found = weekRows.constFind(GfncWeekdayNumber(day));
            if (found == weekRows.constEnd())
                continue;
            const QList<qint64>& w = found.value();
            const int weekOfMonth = (day.day() - 1) / 7 + 1;
            if (w.at(0) == 1 || (w.at(0) == 2 && w.at(weekOfMonth) == 1))
                closeColumn(c);
        }

        // 2. The doctor's day rows (only doctors have them).
        if (inf.lngDrId != kRsvAllDrId && m_basis != 1) {
            QVector<QVariantList> rows = m_schRows;
            if (!m_schHeld) {
                const Statement days = doctorDays(cn, inf.dteDate, inf.lngDrId);
                QSqlQuery read = cn.query(days.first, days.second);
                rows = dayRowsOf(read);
            }
            // A day without a row read as that day has no frames of the
            // doctor's that a booking could take: closed.
            bool dayRow[8] = {};
            const int length = inf.intMiniTime;
            for (const QVariantList& row : std::as_const(rows)) {
                auto value = [&row](int i) { return row.at(i); };
                const int col = columnOf(inf.dteDate, GfncStoredDate(value(0)));
                if (col < 1)
                    continue;
                dayRow[col] = true;
                if (intOf(value(1)) == 1)
                    closeColumn(col);
                const qint64 status = intOf(value(2));
                if (status == 1) {
                    closeColumn(col);
                } else if (status == 2 || status == 3) {
                    const QString half = status == 2 ? QStringLiteral("AM") : QStringLiteral("PM");
                    for (int r = 1; r <= m_rows; ++r)
                        if (cell(col, r).AmPm == half)
                            cell(col, r).Kind = kCellClosed;
                } else if (status == 4 && places > 0) {
                    // Each absence range closes the slots whose time meets it.
                    for (int k = 0; k < 8; ++k) {
                        const QString n = QString::number(k + 1);
                        const StoredTime from = readTime(value(4 + 2 * k), QStringLiteral("DR_SCH.startt") + n);
                        const StoredTime to = readTime(value(5 + 2 * k), QStringLiteral("DR_SCH.endt") + n);
                        if (from.minutes < 0 || to.minutes <= from.minutes)
                            continue;  // no range
                        for (int r = 1; r <= m_rows; ++r) {
                            const int t = minutesOf(cell(col, r).stime);
                            if (t < to.minutes && t + length > from.minutes)
                                cell(col, r).Kind = kCellClosed;
                        }
                    }
                }
                if (!value(3).isNull()) {
                    const qint64 dayPlaces = intOf(value(3));
                    if (places > dayPlaces)
                        for (int r = 1; r <= m_rows; ++r)
                            if (cell(col, r).ttno > dayPlaces)
                                cell(col, r).Kind = kCellClosed;
                }
            }
            for (int c = 1; c <= 7; ++c)
                if (!dayRow[c])
                    closeColumn(c);
        }

        // 3. Holidays.
        for (const int col : std::as_const(holidays))
            closeColumn(col);
        return -1;
    } catch (const db::Error& e) {
        report("3324", "frmRsvRcpt.fncSetRsvWeekClosure", e);
        return 0;
    }
}

int RsvWeekTable::fncSetRsvWeek(const RsvWeekInf& inf)
{
    const char* const name = "frmRsvRcpt.fncSetRsvWeek";
    if (RsvDb::fncDBIsoLation0() != -1)
        return 0;
    if (m_cells.isEmpty())
        return -1;
    m_unplaced.clear();
    // The doctors' names are read again for the tips of this table.
    m_doctorNamesRead = false;
    m_doctorNames.clear();

    // Every booked row of the week, its day and times read as it is read.
    QVector<WeekBooking> rows;
    rows.reserve(m_bookedRowsRead + m_bookedRowsRead / 8);
    SharedTexts shared;
    try {
        QSqlQuery q = [&] {
            if (m_prefetched && m_prefetched->bookings)
                return takeOrRun(&Prefetched::bookings, QString(), {});
            const auto [sql, params] = bookingsStatement(mainConnection(), inf.dteDate, inf.lngDrId);
            return mainConnection().query(sql, params);
        }();
        const QString whereDay = QStringLiteral("RESERV.tymd"), whereStart = QStringLiteral("RESERV.stime"),
                      whereEnd = QStringLiteral("RESERV.etime");
        while (q.next()) {
            WeekBooking b;
            const QVariant tymd = q.value(0);
            b.tymd = shared.day(tymd, b.day);
            if (!b.day.isValid())
                GfncLogSkippedValue(whereDay, tymd);
            else if (columnOf(inf.dteDate, b.day) < 1)
                continue;  // a day of another week whose text sorts into this one ("2024/05/2")
            const QVariant stime = q.value(2), etime = q.value(3);
            b.start = readTime(stime, whereStart).minutes;
            b.end = readTime(etime, whereEnd).minutes;
            b.stime = shared.time(stime, b.start);
            b.etime = shared.time(etime, b.end);
            b.drid = qint32(intOf(q.value(1)));
            b.ttno = qint32(intOf(q.value(4)));
            b.patient = shared.patient(q.value(5));
            b.ptid = shared.patients()[size_t(b.patient)].ptid;
            b.hold = GfncRowHoldOf(b.start, b.end, b.ttno, q.value(5));
            b.nexttmin = intOf(q.value(6));
            b.startf = q.value(7);
            b.memo = shared.word(q.value(8));
            b.nextcare = shared.word(q.value(9));
            b.rsvid = qint32(intOf(q.value(10)));
            b.status = qint32(intOf(q.value(11)));
            b.gid = shared.word(q.value(12));
            if (b.hold.holder == RsvHolder::Caller) {
                b.ftelno = textOf(q.value(13));
                b.fname = textOf(q.value(14));
            }
            b.fage = qint32(intOf(q.value(15)));
            b.gikf = intOf(q.value(16)) == 1;
            if (b.gikf)
                b.posdate = GfncStoredDate(q.value(17));
            b.careid = qint32(intOf(q.value(18)));
            rows.append(std::move(b));
        }
        readPatients(mainConnection(), shared);
        m_bookedRowsRead = rows.size();
    } catch (const db::Error& e) {
        // Bookings read in part are no week: the build fails, and the book
        // keeps the week it showed instead of one painted free.
        report("3325", name, e);
        return 0;
    }
    // Placed in the order of the days and times they mean: day, start,
    // doctor, place (the all view stacks them so); rows of one key in the
    // order read.
    // The order is sorted by keys alone, the rows stay where they were read.
    struct Order {
        qint64 day;
        int start;
        qint32 drid, ttno;
        int at;
    };
    std::vector<Order> order;
    order.reserve(size_t(rows.size()));
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const WeekBooking& b = rows.at(i);
        order.push_back({b.day.isValid() ? b.day.toJulianDay() : std::numeric_limits<qint64>::min(), b.start, b.drid,
                         b.ttno, int(i)});
    }
    std::stable_sort(order.begin(), order.end(), [](const Order& a, const Order& b) {
        return std::tie(a.day, a.start, a.drid, a.ttno) < std::tie(b.day, b.start, b.drid, b.ttno);
    });

    // Every booked frame of the week, placed or not, read together: a frame
    // whose startf is Null begins a booking unless it continues a frame of
    // the same booking (bookingframes), decided once all are read; a week
    // without such frames needs no reading of its bookings.
    QList<QPoint> unplacedAt;  // m_unplaced index, column
    QList<QPoint> booked;
    // What each row of a day of the week holds, by column and doctor: the
    // cells of its place that its time meets are offered to nobody.
    struct DayHold {
        int col;
        qint32 drid;
        RsvRowHold hold;
    };
    QList<DayHold> holds;
    // Reader index: the booked cells in the order placed, then the frames
    // without a cell. Each cell goes to the reader as it is written, from the
    // first open frame on (the cells before it then).
    bookingframes::Reader reader;
    bool reading = false;
    for (const Order& o : order) {
        WeekBooking& b = rows[o.at];
        const int col = columnOf(inf.dteDate, b.day);
        if (col >= 1)
            holds.append({col, b.drid, b.hold});
        if (b.hold.holder == RsvHolder::Pseudo)
            continue;  // the outside system's own row: it holds, it is no booking
        const int row = col >= 1 && b.start >= 0 ? cellRow(col, b.start, b.ttno, m_inf.lngMaxRow) : -1;
        RsvCellRec* e = row >= 0 ? &cell(col, row) : nullptr;
        if (e && e->booked())
            e = nullptr;  // another booking holds the cell already
        if (!e) {
            RsvUnplacedFrame u;
            u.drid = b.drid;
            u.day = b.day;
            u.start = b.start;
            u.end = b.end;
            u.tymd = b.tymd;
            u.stime = b.stime;
            u.etime = b.etime;
            u.ttno = b.ttno;
            u.ptid = b.ptid;
            u.rsvid = b.rsvid;
            u.startf = b.startf;
            u.status = b.status;
            u.nexttmin = qint32(b.nexttmin);
            u.fname = b.fname;
            u.ftelno = b.ftelno;
            if (col >= 1)
                unplacedAt.append(QPoint(int(m_unplaced.size()), col));
            m_unplaced.append(u);
            continue;
        }

        // The row is placed once: its texts move into the cell.
        const bool startfOpen = bookingframes::markOf(b.startf) == bookingframes::Mark::Open;
        const qint32 startf = startfOpen ? 0 : qint32(intOf(b.startf));
        e->Kind = startf == 0 ? kCellFirst : kCellFollow;
        e->ptid = b.ptid;
        if (b.hold.holder == RsvHolder::Caller) {
            e->fTelNo = std::move(b.ftelno);
            e->fName = std::move(b.fname);
            e->KnjName = e->fName;
            // Shown on one line: a stored line break or control character
            // is a blank, a name of breaks only no name.
            const QString shown = text::asOneLine(e->fName);
            e->DispText = QStringLiteral("★ ") + (shown.isEmpty() ? QStringLiteral("新規患者") : shown);
        } else {
            const SharedTexts::Patient& patient = shared.patients()[size_t(b.patient)];
            e->KnjName = patient.knjName;
            e->PtKey = patient.ptKey;
            e->DispText = text::asOneLine(e->KnjName);
        }
        e->drid = b.drid;
        e->DrKey = m_doctorKeys.value(b.drid);
        e->ChartNo = shared.patients()[size_t(b.patient)].chartNo;
        e->NextTmin = qint16(qBound(qint64(-32768), b.nexttmin, qint64(32767)));
        e->startf = startf;
        e->Memo = std::move(b.memo);
        e->NextCare = std::move(b.nextcare);
        e->RsvId = b.rsvid;
        e->Status = b.status;
        e->gid = std::move(b.gid);
        e->fAge = b.fage;
        e->gikf = b.gikf ? qint16(-1) : qint16(0);
        e->posdate = b.posdate;
        e->careid = b.careid;
        e->frameTtno = b.ttno;
        // The stored text itself when it is already "hh:mm".
        e->etime = b.end >= 0 ? GfncNormalTime(b.etime) : QString();
        e->startfOpen = startfOpen;
        booked.append(QPoint(col, row));
        if (startfOpen && !reading) {
            reading = true;
            // Room for every cell of the week; only what is used is touched.
            reader.reserve(7 * m_rows);
            for (qsizetype i = 0; i + 1 < booked.size(); ++i)
                reader.add(entryOf(reader, cell(booked.at(i).x(), booked.at(i).y())));
        }
        if (reading)
            reader.add(entryOf(reader, *e));
    }
    if (reading) {
        for (const QPoint& u : std::as_const(unplacedAt))
            reader.add(entryOf(reader, m_unplaced.at(u.x())));
        for (int i = 0; i < booked.size(); ++i) {
            RsvCellRec& e = cell(booked.at(i).x(), booked.at(i).y());
            if (!e.startfOpen)
                continue;
            const bool first = reader.isFirstAt(i);
            e.Kind = first ? kCellFirst : kCellFollow;
            e.startf = first ? 0 : 1;
        }
    }

    // A row holds its place for its whole time, whatever the grid: a frame
    // longer than a slot, one off the grid without a cell of its own (the
    // outside system's "9:40"-"10:10"), one whose end is not after its start,
    // one whose start is no time of day (the whole day), and the outside
    // system's own rows take the free cells of their place that their time
    // meets, so that the week never offers them; the claim refuses them
    // alike.
    if (!allView()) {
        for (const DayHold& h : std::as_const(holds))
            coverOverlap(h.col, h.hold);
    } else {
        QList<std::tuple<int, qint32, RsvRowHold>> all;
        all.reserve(holds.size());
        for (const DayHold& h : std::as_const(holds))
            all.append({h.col, h.drid, h.hold});
        coverOverlapAll(all);
    }

    // Frames without a cell are reported once for this table.
    QStringList lines;
    for (const RsvUnplacedFrame& u : std::as_const(m_unplaced)) {
        // The day and times as read; a value no reader reads as it is
        // stored, on one line.
        const QString day = u.day.isValid() ? ymd(u.day) : text::asOneLine(u.tymd);
        const QString start = u.start >= 0 ? GfncMinutesToTime(u.start) : text::asOneLine(u.stime);
        const QString end = u.end >= 0 ? GfncMinutesToTime(u.end) : text::asOneLine(u.etime);
        const QString key = QStringLiteral("%1 %2 %3-%4 %5 %6")
                                .arg(day, start, end)
                                .arg(u.drid)
                                .arg(u.ttno)
                                .arg(u.ptid);
        if (m_reported.contains(key))
            continue;
        m_reported.insert(key);
        lines << key;
    }
    if (!lines.isEmpty()) {
        if (lines.size() > 5) {
            const qsizetype more = lines.size() - 5;
            lines = lines.mid(0, 5);
            lines << QStringLiteral("ほか%1件").arg(more);
        }
        GfncErrLog(QStringLiteral("3378"), QStringLiteral("frmRsvRcpt.fncGetCellPos"), 3,
                   {QStringLiteral("週の表に置けない予約枠があります。\n") + lines.join(QLatin1Char('\n'))});
    }
    return -1;
}

bool RsvWeekTable::fncGetCellPos(const QDate& dteYmd, const QTime& dteHms, int intTtno, int lngMaxRow,
                                 qint32& lngCol, qint32& lngRow) const
{
    lngCol = 0;
    lngRow = 0;
    if (m_cells.isEmpty() || !dteYmd.isValid() || !dteHms.isValid())
        return false;
    const qint64 c = m_inf.dteDate.daysTo(dteYmd) + 1;
    if (c < 1 || c > 7)
        return false;
    const int r = cellRow(int(c), minutesOf(dteHms), intTtno, lngMaxRow);
    if (r < 0)
        return false;
    lngCol = qint32(c) + 1;
    lngRow = r + 1;
    return true;
}

void RsvWeekTable::coverOverlap(int col, const RsvRowHold& hold)
{
    const int places = m_inf.intRsvMax;
    const int length = m_inf.intMiniTime;
    if (m_cells.isEmpty() || places <= 0 || length <= 0 || col < 1 || col > 7 || hold.place < 1
        || hold.place > places)
        return;
    const int base = minutesOf(m_inf.dteStime);
    const int lastRow = m_rows - 1;  // the end row is never a frame's cell
    // Slots [base + k * length, + length) that meet [from, to).
    const int first = hold.from > base ? (hold.from - base) / length : 0;
    for (int slot = first; base + slot * length < hold.to; ++slot) {
        const int r = 1 + slot * places + hold.place - 1;
        if (r > lastRow)
            break;
        RsvCellRec& c = cell(col, r);
        if (c.bookable())
            c.Kind = kCellClosed;  // a past frame is offered to nobody already
    }
}

void RsvWeekTable::coverOverlapAll(const QList<std::tuple<int, qint32, RsvRowHold>>& holds)
{
    const int places = m_inf.intRsvMax;
    const int length = m_inf.intMiniTime;
    if (m_cells.isEmpty() || places <= 0 || length <= 0)
        return;
    const int base = minutesOf(m_inf.dteStime);
    const int lastRow = m_rows - 1;  // the end row is never a frame's cell
    const int slotCount = (lastRow - 1) / places + 1;
    // The places of each slot that a row holds, by doctor or item and place
    // (a place its doctor or item has in the week); a place held by a row
    // shown in the slot is shown already.
    const auto placeKey = [](qint32 drid, qint32 ttno) { return (qint64(drid) << 32) | quint32(ttno); };
    QHash<qint64, QSet<qint64>> held;  // column * slotCount + slot -> places
    for (const auto& [col, drid, hold] : holds) {
        if (col < 1 || col > 7 || hold.place < 1 || hold.place > m_allPlaces.value(drid, m_basis == 1 ? 1 : 0))
            continue;
        const int first = hold.from > base ? (hold.from - base) / length : 0;
        for (int slot = first; slot < slotCount && base + slot * length < hold.to; ++slot)
            held[qint64(col) * slotCount + slot].insert(placeKey(drid, hold.place));
    }
    for (auto it = held.begin(); it != held.end(); ++it) {
        const int col = int(it.key() / slotCount);
        const int slot = int(it.key() % slotCount);
        const int firstRow = 1 + slot * places;
        const int endRow = qMin(firstRow + places, lastRow + 1);
        QSet<qint64>& taken = it.value();
        for (int r = firstRow; r < endRow; ++r) {
            const RsvCellRec& c = cell(col, r);
            if (c.booked())
                taken.remove(placeKey(c.drid, c.frameTtno));
        }
        // The slot's last free cells close, one for each place held there.
        qsizetype close = taken.size();
        for (int r = endRow - 1; r >= firstRow && close > 0; --r) {
            RsvCellRec& c = cell(col, r);
            if (c.bookable()) {
                c.Kind = kCellClosed;
                --close;
            }
        }
    }
}

int RsvWeekTable::cellRow(int col, int minutes, int ttno, int lngMaxRow) const
{
    const int places = m_inf.intRsvMax;
    const int length = m_inf.intMiniTime;
    if (m_cells.isEmpty() || places <= 0 || length <= 0 || col < 1 || col > 7)
        return -1;
    const int offset = minutes - minutesOf(m_inf.dteStime);
    if (offset < 0 || offset % length != 0)
        return -1;
    const int slot = offset / length;
    const int lastRow = qMin(lngMaxRow, m_rows) - 1;  // the end row is never a frame's cell
    const int firstRow = 1 + slot * places;
    if (allView()) {
        for (int r = firstRow; r < firstRow + places && r <= lastRow; ++r)
            if (cell(col, r).ptid.isEmpty())
                return r;
        return -1;
    }
    if (ttno < 1 || ttno > places)
        return -1;
    const int r = firstRow + ttno - 1;
    return r <= lastRow ? r : -1;
}

// ---------------------------------------------------------------------------
// Painting and tips

RsvCellLook RsvWeekTable::look(int col, int row, const RsvLegend& legend) const
{
    RsvCellLook l;
    if (!contains(col, row) || col >= kColumns - 1)
        return l;
    const RsvCellRec& e = cell(col, row);
    const int kind = e.Kind;
    auto gidRule = [&](const QColor& own, bool follow) {
        if (e.gid == QLatin1String("G"))
            return own;
        if (e.gid == QLatin1String("C"))
            return follow ? legend.outsideFollow : legend.outside;
        return QColor();
    };
    l.text = e.DispText;
    switch (kind) {
    case kCellDayHead:
        l.button = true;
        break;
    case kCellTime:
        if (row != 0) {
            l.back = legend.back[kCellTime];
            l.fore = legend.fore[kCellTime];
        }
        break;
    case kCellFirst:
        l.back = e.Status == 1 ? legend.checkedIn : legend.back[kCellFirst];
        l.fore = gidRule(legend.fore[kCellFirst], false);
        break;
    case kCellFollow:
        l.back = legend.back[kCellFollow];
        l.fore = gidRule(legend.fore[kCellFollow], true);
        break;
    case kCellPast:
        l.writeText = false;
        l.back = legend.back[kCellPast];
        l.fore = gidRule(legend.fore[kCellPast], false);
        break;
    case kCellFree:
    case kCellClosed:
    case kCellPreferred:
        l.back = legend.back[kind];
        l.fore = gidRule(legend.fore[kind], false);
        break;
    default:
        break;
    }
    return l;
}

QString RsvWeekTable::tipText(int col, int row, bool allEntry, const SysOpeRec& sysOpe) const
{
    if (!contains(col, row))
        return {};
    const RsvCellRec& e = cell(col, row);
    if (!e.booked())
        return {};
    // Every stored value on one line: a line break or a control character in
    // it is a blank, so that the fields stay side by side.
    const QString name = text::asOneLine(doctorName(e.drid)).trimmed();
    const QString label = text::asOneLine(sysOpe.rsvstdstr);
    const QString telNo = text::asOneLine(e.fTelNo);
    QString tip = QStringLiteral("ID：") + text::asOneLine(e.ptid).trimmed() + QStringLiteral("  内容：")
                  + text::asOneLine(e.NextCare);
    if (allEntry) {
        if (sysOpe.rsvbasef == 0)
            tip += QStringLiteral("  医師氏名：") + name;
        else if (sysOpe.rsvbasef == 1)
            tip += QStringLiteral("  ") + label + QStringLiteral("：") + name;
    }
    if (e.ptid == QLatin1String(kRsvUnregisteredPtid)) {
        if (sysOpe.rsvbasef == 0)
            tip = QStringLiteral("医師氏名：") + name + QStringLiteral("  電話番号：") + telNo;
        else if (sysOpe.rsvbasef == 1)
            tip = label + QStringLiteral("名：") + name + QStringLiteral("  電話番号：") + telNo;
    }
    return tip;
}
