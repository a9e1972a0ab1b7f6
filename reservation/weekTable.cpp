#include "reservation/weekTable.h"
#include "common/identity.h"

#include "platform/text/characters.h"

#include <QScopeGuard>

#include "common/bookingFrames.h"
#include "common/clock.h"
#include "common/colorcode.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlDayType.h"
#include "common/mdlFrame.h"
#include "reservation/rsvDb.h"

#include <QLocale>
#include <QSqlQuery>

namespace {

const QString kTitle = QStringLiteral("予約受付");

// The patient numbers that mark rows which are no patient's reservation.
const QStringList kPseudoPtids = {QStringLiteral("ATCALL"), QStringLiteral("CNFRM"), QStringLiteral("GIDNCE"),
                                  QStringLiteral("RECALL"), QStringLiteral("CANCELL")};

constexpr int kDoctorDayColumns = 20;

const QString kWeekSql =
    QStringLiteral("SELECT day, start1, end1, start2, end2, closef, week1, week2, week3, week4, week5 FROM WEEK");


// A week's extra open days (0) and holidays (1).
const QString kMarksSql = QStringLiteral("SELECT hymd, 0 FROM OPENDAY WHERE hymd >= ? AND hymd < ? "
                                         "UNION ALL SELECT hymd, 1 FROM HOLIDAY WHERE hymd >= ? AND hymd < ?");

QString ymd(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy/MM/dd"));
}

// A statement with its values.
using Statement = std::pair<QString, QVariantList>;

// One doctor's day rows of the week from day: the day, its closings, the
// places and the eight closed time ranges, however each day is spelt.
Statement doctorDays(db::Connection& cn, const QDate& day, qint64 drid)
{
    QVariantList params;
    const QString days = GfncStoredDayRangeSql(cn, QStringLiteral("DR_SCH"), QStringLiteral("tymd"), day,
                                               day.addDays(6), params);
    params << drid;
    return {QStringLiteral("SELECT tymd, closef, status, rsvmax, startt1, endt1, startt2, endt2, startt3, endt3, "
                           "startt4, endt4, startt5, endt5, startt6, endt6, startt7, endt7, startt8, endt8 "
                           "FROM DR_SCH WHERE ")
                + days + QStringLiteral(" AND drid = ?"),
            params};
}

// Every doctor's largest place count of the week from day, however each day
// is spelt; but doctor (or item) except.
Statement weekPlaces(db::Connection& cn, const QDate& day, qint64 except)
{
    QVariantList params;
    const QString days = GfncStoredDayRangeSql(cn, QStringLiteral("DR_SCH"), QStringLiteral("s.tymd"), day,
                                               day.addDays(6), params);
    params << except;
    return {QStringLiteral("SELECT d.drid, MAX(s.rsvmax) FROM DOCTOR d LEFT OUTER JOIN DR_SCH s ON s.drid = d.drid AND ")
                + days + QStringLiteral(" WHERE d.drid <> ? GROUP BY d.drid ORDER BY d.drid"),
            params};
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
// kRsvAllDrId) with their patients, in the order the week places them. The
// week's days spelt without zero padding ("2024/5/13", followed by blanks or
// not) are read by a second
// part of their own, so that the usual part keeps its plan. One doctor's week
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
                   "r.rsvid, r.status, r.gid, r.ftelno, r.fname, r.fage, r.gikf, r.posdate, r.careid, p.ChartNo, "
                   "p.KnjName, p.ptkey FROM RESERV r LEFT OUTER JOIN PATIENT p ON r.ptid = p.ptid WHERE ")
               + days + QStringLiteral(" AND ") + booked + QStringLiteral(" AND r.ptid NOT IN (?, ?, ?, ?, ?)");
        for (const QString& d : dayParams)
            params << d;
        for (const QString& pseudo : kPseudoPtids)
            params << pseudo;
        if (lngDrId != kRsvAllDrId) {
            sql += QStringLiteral(" AND r.drid = ?");
            params << lngDrId;
        }
    };
    const QString booked = lngDrId == kRsvAllDrId ? QStringLiteral("r.ptid IS NOT NULL AND r.ptid <> ''")
                                                  : QStringLiteral("COALESCE(r.ptid, '') <> ''");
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
    // tymd, stime, drid, ttno
    sql += QStringLiteral(" ORDER BY 1, 3, 2, 5");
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

// Minutes since midnight of a stored time ("h:mm", "hh:mm" or "hh:mm:ss");
// -1 when it is no time of day.
int minutesOf(const QString& stored)
{
    return GfncStoredMinutes(stored);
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

QDate dateOf(const QString& stored)
{
    QDate d = GfncStoredDate(stored);
    if (!d.isValid())
        d = QDate::fromString(stored.trimmed(), QStringLiteral("yyyy-MM-dd"));
    return d;
}

// A booked cell as a frame of the one reading of a booking's frames.
bookingframes::Entry entryOf(bookingframes::Reader& reader, const RsvCellRec& c)
{
    bookingframes::Entry e;
    e.who = reader.who(c.ptid, c.fName, c.fTelNo);
    e.drid = c.drid;
    e.day = c.tymd.toJulianDay();
    e.start = c.stime.isValid() ? minutesOf(c.stime) : -1;
    e.end = minutesOf(c.etime);
    e.ttno = c.frameTtno > 0 ? c.frameTtno : c.ttno;
    e.number = c.RsvId;
    e.mark = c.startfOpen ? bookingframes::Mark::Open
                          : (c.startf == 0 ? bookingframes::Mark::First : bookingframes::Mark::Following);
    e.status = c.Status;
    e.nexttmin = c.NextTmin;
    return e;
}

// A booked frame without a cell, on day, as a frame of the one reading.
bookingframes::Entry entryOf(bookingframes::Reader& reader, const RsvUnplacedFrame& u, const QDate& day)
{
    bookingframes::Entry e;
    e.who = reader.who(u.ptid, u.fname, u.ftelno);
    e.drid = u.drid;
    e.day = day.toJulianDay();
    e.start = minutesOf(u.stime);
    e.end = minutesOf(u.etime);
    e.ttno = u.ttno;
    e.number = u.rsvid;
    e.mark = bookingframes::markOf(u.startf);
    e.status = u.status;
    e.nexttmin = u.nexttmin;
    return e;
}

// The stored days of a week: column c (1-7) holds day c of the week. A stored
// day is found among the seven texts, no date is parsed per row.
struct WeekDays {
    QString text[7];
    explicit WeekDays(const QDate& first)
    {
        for (int c = 0; c < 7; ++c)
            text[c] = ymd(first.addDays(c));
    }
    // Column 1-7 of a stored day, 0 when it is not in the week. A stored day
    // may carry blanks around it, or be spelt without zero padding
    // ("2024/5/13"); -1 for a day of another week.
    int column(const QString& stored) const
    {
        for (int c = 0; c < 7; ++c)
            if (stored == text[c])
                return c + 1;
        const QString t = GfncNormalDate(stored);
        if (t.isEmpty())
            return 0;
        for (int c = 0; c < 7; ++c)
            if (t == text[c])
                return c + 1;
        return -1;
    }
};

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
        if (f.drid != first.drid || dateOf(f.tymd) != first.tymd)
            continue;
        reader.add(entryOf(reader, f, first.tymd));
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
        const int start = minutesOf(f.stime);
        e.stime = start >= 0 ? QTime(start / 60, start % 60) : QTime();
        e.etime = f.etime;
        e.SlotMinutes = qMax(0, minutesOf(f.etime) - minutesOf(f.stime));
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
    const QString first = ymd(dteDate);
    const QString next = ymd(dteDate.addDays(7));
    // In the order of the slots. The places come from DR_SCH only on the
    // doctor basis, which the settings read here tell: they are read either
    // way and left unused on the item basis.
    std::vector<std::pair<QString, QVariantList>> list;
    list.emplace_back(RsvDb::sysOpeSql(), QVariantList());
    list.emplace_back(kWeekSql, QVariantList());
    if (lngDrId != kRsvAllDrId)
        list.push_back(doctorDays(mainConnection(), dteDate, lngDrId));
    else
        list.push_back(weekPlaces(mainConnection(), dteDate, kRsvAllDrId));
    list.emplace_back(kMarksSql, QVariantList{first, next, first, next});
    try {
        // The patients read with the bookings hold keys (common/identity.h).
        identity::giveKeys(mainConnection());
        list.push_back(bookingsStatement(mainConnection(), dteDate, lngDrId));
        std::vector<QSqlQuery> read = mainConnection().queries(list);
        auto held = std::make_shared<Prefetched>();
        held->sysope = std::move(read[0]);
        held->week = std::move(read[1]);
        held->days = std::move(read[2]);
        held->marks = std::move(read[3]);
        held->bookings = std::move(read[4]);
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
        QString stime1, etime1, stime2, etime2;
        auto extreme = [&rows](int column, bool smallest) {
            QString best;
            for (const QVariantList& row : rows) {
                const QString v = textOf(row.at(column));
                if (v.isEmpty())
                    continue;
                if (best.isEmpty() || (smallest ? v < best : v > best))
                    best = v;
            }
            return best;
        };
        stime1 = extreme(1, true);
        etime1 = extreme(2, false);
        stime2 = extreme(3, true);
        etime2 = extreme(4, false);
        m_weekRows = rows;
        m_weekHeld = true;
        if (stime1.isEmpty() && etime1.isEmpty() && stime2.isEmpty() && etime2.isEmpty()) {
            GfncErrLog(QStringLiteral("3320"), QString::fromLatin1(name), 3, {});
            return 0;
        }
        const QString stimeText = !stime1.isEmpty() ? stime1 : stime2;
        const QString etimeText = !etime2.isEmpty() ? etime2 : etime1;
        const int startMinutes = minutesOf(stimeText);
        const int endMinutes = minutesOf(etimeText);
        if (startMinutes < 0 || endMinutes < 0) {
            GfncErrLog(QString::fromLatin1(code), QString::fromLatin1(name), 1,
                       {QStringLiteral("診療時間の開始または終了が正しくありません。（%1～%2）").arg(stimeText, etimeText)});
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
        // Every doctor's largest place count of the week, in one query. A
        // doctor without day rows in the week has no frames there: he adds no
        // places (his part of the week stays closed) and the others are shown.
        QSqlQuery q =
            takeOrRun(&Prefetched::days, [&] { return weekPlaces(mainConnection(), dteDate, kRsvAllDrId); });
        qint32 sum = places;
        QList<qint32> withoutDays;
        while (q.next()) {
            if (q.value(1).isNull()) {
                withoutDays << qint32(intOf(q.value(0)));
                continue;
            }
            sum += qint32(qMax<qint64>(0, intOf(q.value(1))));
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
        const QVector<QVariantList> rows = rowsOf(q, kDoctorDayColumns);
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
    auto period = [&](const QString& startText, const QString& endText) {
        PeriodRows p;
        if (startText.trimmed().isEmpty())
            return p;
        const int s = minutesOf(startText);
        const int e = minutesOf(endText);
        if (s < 0 || e < 0) {
            // A period without a valid start or end opens nothing.
            if (s < 0 || !endText.trimmed().isEmpty())
                badTime = true;
            return p;
        }
        p.exists = true;
        p.from = slotOf(s);
        p.to = slotOf(e);
        return p;
    };

    bool weekRead = false;
    QHash<int, QStringList> weekRows;  // weekday -> start1, end1, start2, end2
    try {
        auto take = [&](const QVariantList& row) {
            weekRead = true;
            const int day = int(intOf(row.at(0), -1));
            if (!weekRows.contains(day))
                weekRows.insert(day, {textOf(row.at(1)), textOf(row.at(2)), textOf(row.at(3)), textOf(row.at(4))});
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
            const QStringList& w = found.value();
            const PeriodRows am = period(w.at(0), w.at(1));
            const PeriodRows pm = period(w.at(2), w.at(3));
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
    const QString first = ymd(inf.dteDate);
    const QString next = ymd(inf.dteDate.addDays(7));
    const WeekDays week(inf.dteDate);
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
        // The week's extra open days and holidays, in one statement.
        QSet<QString> openDays;
        QStringList holidays;
        {
            QSqlQuery q = takeOrRun(&Prefetched::marks, kMarksSql, {first, next, first, next});
            while (q.next()) {
                if (intOf(q.value(1)) == 0)
                    openDays.insert(textOf(q.value(0)).trimmed());
                else
                    holidays.append(textOf(q.value(0)));
            }
        }
        for (int c = 1; c <= 7; ++c) {
            const QDate day = inf.dteDate.addDays(c - 1);
            if (openDays.contains(week.text[c - 1]))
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
                rows = rowsOf(read, kDoctorDayColumns);
            }
            for (const QVariantList& row : std::as_const(rows)) {
                auto value = [&row](int i) { return row.at(i); };
                const int col = week.column(textOf(value(0)));
                if (col < 1)
                    continue;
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
                    for (int k = 0; k < 8; ++k) {
                        const QString from = textOf(value(4 + 2 * k)).trimmed();
                        const QString to = textOf(value(5 + 2 * k)).trimmed();
                        if (from.isEmpty() || to.isEmpty())
                            continue;
                        const int s = minutesOf(from);
                        const int e = minutesOf(to);
                        if (s < 0 || e < 0)
                            continue;
                        for (int r = 1; r <= m_rows; ++r) {
                            const int t = minutesOf(cell(col, r).stime);
                            if (s <= t && t < e)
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
        }

        // 3. Holidays.
        for (const QString& day : std::as_const(holidays)) {
            const int col = week.column(day);
            if (col >= 1)
                closeColumn(col);
        }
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
    const QString unregistered = QString::fromLatin1(kRsvUnregisteredPtid);
    const WeekDays week(inf.dteDate);
    // The doctors' names are read again for the tips of this table.
    m_doctorNamesRead = false;
    m_doctorNames.clear();
    // Every booked frame of the week, placed or not, read together: a frame
    // whose startf is Null begins a booking unless it continues a frame of
    // the same booking (bookingframes), decided once all are read; a week
    // without such frames needs no reading of its bookings.
    QList<QPoint> unplacedAt;  // m_unplaced index, column
    QList<QPoint> booked;
    // Reader index: the booked cells in the order read, then the frames
    // without a cell. Each cell goes to the reader as it is written, from the
    // first open frame on (the cells before it then).
    bookingframes::Reader reader;
    bool reading = false;
    try {
        QSqlQuery q = [&] {
            if (m_prefetched && m_prefetched->bookings)
                return takeOrRun(&Prefetched::bookings, QString(), {});
            // Every patient read with a booking holds a key before the desk
            // keeps it to compare (common/identity.h); a prefetch gave them
            // already.
            identity::giveKeys(mainConnection());
            const auto [sql, params] = bookingsStatement(mainConnection(), inf.dteDate, inf.lngDrId);
            return mainConnection().query(sql, params);
        }();
        while (q.next()) {
            const QString tymd = textOf(q.value(0));
            const qint32 drid = qint32(intOf(q.value(1)));
            const QString stime = textOf(q.value(2));
            const qint32 ttno = qint32(intOf(q.value(4)));
            const QString ptid = textOf(q.value(5));

            const int col = week.column(tymd);
            if (col < 0)
                continue;  // a day of another week whose text sorts into this one ("2024/05/2")
            const int t = minutesOf(stime);
            const int row = col >= 1 && t >= 0 ? cellRow(col, t, ttno, m_inf.lngMaxRow) : -1;
            RsvCellRec* e = row >= 0 ? &cell(col, row) : nullptr;
            if (e && e->booked())
                e = nullptr;  // another booking holds the cell already
            if (!e) {
                RsvUnplacedFrame u;
                u.drid = drid;
                u.tymd = tymd.trimmed();
                u.stime = stime.trimmed();
                u.etime = textOf(q.value(3)).trimmed();
                u.ttno = ttno;
                u.ptid = ptid;
                u.rsvid = qint32(intOf(q.value(10)));
                u.startf = q.value(7);
                u.status = qint32(intOf(q.value(11)));
                u.nexttmin = qint32(intOf(q.value(6)));
                if (ptid == unregistered) {
                    u.fname = textOf(q.value(14));
                    u.ftelno = textOf(q.value(13));
                }
                if (col >= 1)
                    unplacedAt.append(QPoint(int(m_unplaced.size()), col));
                m_unplaced.append(u);
                continue;
            }

            const QVariant storedStartf = q.value(7);
            const bool startfOpen = bookingframes::markOf(storedStartf) == bookingframes::Mark::Open;
            const qint32 startf = startfOpen ? 0 : qint32(intOf(storedStartf));
            e->Kind = startf == 0 ? kCellFirst : kCellFollow;
            e->ptid = ptid;
            if (ptid == unregistered) {
                e->fTelNo = textOf(q.value(13));
                e->fName = textOf(q.value(14));
                e->KnjName = e->fName;
                // Shown on one line: a stored line break or control character
                // is a blank, a name of breaks only no name.
                const QString shown = text::asOneLine(e->fName);
                e->DispText = QStringLiteral("★ ") + (shown.isEmpty() ? QStringLiteral("新規患者") : shown);
            } else {
                e->KnjName = textOf(q.value(20));
                e->PtKey = textOf(q.value(21));
                e->DispText = text::asOneLine(e->KnjName);
            }
            e->drid = drid;
            e->DrKey = m_doctorKeys.value(drid);
            e->ChartNo = textOf(q.value(19));
            e->NextTmin = qint16(qBound(qint64(-32768), intOf(q.value(6)), qint64(32767)));
            e->startf = startf;
            e->Memo = textOf(q.value(8));
            e->NextCare = textOf(q.value(9));
            e->RsvId = qint32(intOf(q.value(10)));
            e->Status = qint32(intOf(q.value(11)));
            e->gid = textOf(q.value(12));
            e->fAge = qint32(intOf(q.value(15)));
            e->gikf = intOf(q.value(16)) == 1 ? qint16(-1) : qint16(0);
            e->posdate = e->gikf == -1 ? dateOf(textOf(q.value(17))) : QDate();
            e->careid = qint32(intOf(q.value(18)));
            e->frameTtno = ttno;
            e->etime = textOf(q.value(3)).trimmed();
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
    } catch (const db::Error& e) {
        // Bookings read in part are no week: the build fails, and the book
        // keeps the week it showed instead of one painted free.
        report("3325", name, e);
        return 0;
    }
    if (reading) {
        for (const QPoint& u : std::as_const(unplacedAt))
            reader.add(entryOf(reader, m_unplaced.at(u.x()), inf.dteDate.addDays(u.y() - 1)));
        for (int i = 0; i < booked.size(); ++i) {
            RsvCellRec& e = cell(booked.at(i).x(), booked.at(i).y());
            if (!e.startfOpen)
                continue;
            const bool first = reader.isFirstAt(i);
            e.Kind = first ? kCellFirst : kCellFollow;
            e.startf = first ? 0 : 1;
        }
    }

    // A booked frame holds its place for its whole time, whatever the grid:
    // a frame longer than a slot, or one off the grid that has no cell of
    // its own (the outside system's "9:40"-"10:10"), takes the free cells of
    // its place that its time overlaps, so that the week never offers them.
    // The database refuses such a claim anyway; the week shows it.
    if (!allView()) {
        const int length = m_inf.intMiniTime;
        for (const QPoint& b : std::as_const(booked)) {
            const RsvCellRec& e = cell(b.x(), b.y());
            const int start = minutesOf(e.stime);
            const int end = minutesOf(e.etime);
            if (end > start + length)
                coverOverlap(b.x(), start, end, e.frameTtno);
        }
        for (const QPoint& u : std::as_const(unplacedAt)) {
            const RsvUnplacedFrame& f = m_unplaced.at(u.x());
            coverOverlap(u.y(), minutesOf(f.stime), minutesOf(f.etime), f.ttno);
        }
    }

    // Frames without a cell are reported once for this table.
    QStringList lines;
    for (const RsvUnplacedFrame& u : std::as_const(m_unplaced)) {
        const QString key = QStringLiteral("%1 %2 %3-%4 %5 %6")
                                .arg(u.tymd, u.stime, u.etime)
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

void RsvWeekTable::coverOverlap(int col, int start, int end, int ttno)
{
    const int places = m_inf.intRsvMax;
    const int length = m_inf.intMiniTime;
    if (m_cells.isEmpty() || places <= 0 || length <= 0 || col < 1 || col > 7 || ttno < 1 || ttno > places
        || start < 0)
        return;
    if (end <= start)
        end = start + 1;  // no readable end: its start at least
    const int base = minutesOf(m_inf.dteStime);
    const int lastRow = m_rows - 1;  // the end row is never a frame's cell
    // Slots [base + k * length, + length) that meet [start, end).
    const int from = qMax(0, (start - base) >= 0 ? (start - base) / length : 0);
    for (int slot = from; base + slot * length < end; ++slot) {
        const int r = 1 + slot * places + ttno - 1;
        if (r > lastRow)
            break;
        RsvCellRec& c = cell(col, r);
        if (base + slot * length + length <= start)
            continue;
        if (c.bookable())
            c.Kind = kCellClosed;  // a past frame is offered to nobody already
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
