#include "schedule/scheduleSave.h"

#include "common/doctorDay.h"
#include "common/workProgress.h"

#include "common/bookingFrames.h"
#include "common/bookingRow.h"
#include "common/clock.h"
#include "common/dailyClosing.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlDayType.h"
#include "common/mdlFrame.h"
#include "common/msgbox.h"
#include "platform/db/connection.h"
#include "reports/dtrDelRsv.h"

#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace schedule {

namespace {

const QString kYmd = QStringLiteral("yyyy/MM/dd");

db::Connection& cn()
{
    if (!gadoCn)
        throw db::Error(QStringLiteral("データベースに接続されていません。"));
    return *gadoCn;
}

QVariant col(const QSqlQuery& q, const QString& name)
{
    const QSqlRecord r = q.record();
    for (int i = 0; i < r.count(); ++i)
        if (r.fieldName(i).compare(name, Qt::CaseInsensitive) == 0)
            return q.value(i);
    return {};
}

QString text(const QVariant& v)
{
    return v.isNull() ? QString() : v.toString();
}

// A stored time in another form ("9:30") is read as the time it means.
QString timeText(const QVariant& v)
{
    return GfncNormalTimeOrText(text(v));
}

Bound bound(const QVariant& v)
{
    if (v.isNull())
        return std::nullopt;
    return timeText(v);
}

// Time texts compare as "hh:mm"; the empty text sorts before every time.
bool before(const QString& a, const QString& b)
{
    return a < b;
}

// "a earlier than band time b": false when b is not set.
bool earlierThan(const Bound& a, const Bound& b)
{
    return a && b && before(*a, *b);
}

// The columns a booked frame is read with, in this order (bookedOf()).
const QString kFrameColumns =
    QStringLiteral("tymd, stime, etime, ttno, startf, rsvid, ptid, fname, ftelno, status, nexttmin");

// Whether the frame read with kFrameColumns is held (a patient, a caller or
// the outside system's own row), as every path reads its holder
// (common/bookingRow.h): Null and the empty text leave it free, whatever
// number it still carries.
bool carriesBooking(const QSqlQuery& q, int at = 0)
{
    return GfncRowHolder(q.value(at + 6)) != RsvHolder::Free;
}

// A frame read with kFrameColumns (from column `at` on), and its reading for
// common/bookingFrames.h, each with the day and times it means.
BookedFrame bookedOf(const QSqlQuery& q, int drid, bookingframes::Frame& reading, int at = 0)
{
    const auto normal = [](const QString& t, QString (*f)(const QString&)) {
        const QString n = f(t);
        return n.isEmpty() ? t : n;
    };
    BookedFrame f;
    f.storedTymd = text(q.value(at + 0));
    f.storedStime = text(q.value(at + 1));
    f.storedEtime = text(q.value(at + 2));
    f.tymd = normal(f.storedTymd, GfncNormalDate);
    f.stime = normal(f.storedStime, GfncNormalTime);
    f.etime = normal(f.storedEtime, GfncNormalTime);
    f.ttno = q.value(at + 3).toInt();
    f.startf = q.value(at + 4).isNull() ? 0 : q.value(at + 4).toInt();
    f.rsvid = q.value(at + 5).isNull() ? 0 : q.value(at + 5).toLongLong();
    f.held = carriesBooking(q, at);
    f.ptid = text(q.value(at + 6));
    f.fname = text(q.value(at + 7));
    f.ftelno = text(q.value(at + 8));
    f.status = q.value(at + 9).toInt();
    reading = bookingframes::Frame{};
    reading.ptid = f.ptid;
    reading.drid = drid;
    reading.day = GfncStoredDate(f.tymd);
    reading.stime = f.stime;
    reading.etime = f.etime;
    reading.ttno = f.ttno;
    reading.rsvid = q.value(at + 5);
    reading.startf = q.value(at + 4);
    reading.status = f.status;
    reading.nexttmin = q.value(at + 10).toInt();
    reading.fname = f.fname;  // read only for "XXXXXXXX"
    reading.ftelno = f.ftelno;
    return f;
}

QString ownKey(const BookedFrame& f)
{
    if (f.rsvid > 0)
        return QStringLiteral("#") + QString::number(f.rsvid);
    return QStringLiteral("~") + f.tymd + QLatin1Char('|') + f.stime + QLatin1Char('|') + QString::number(f.ttno)
           + QLatin1Char('|') + f.ptid;
}

// Marks the first frames and gives every frame its booking's key: a booking
// with a number by that number, one without by its first frame and the frames
// that continue it, as common/bookingFrames.h reads them.
void keyBookings(QList<BookedFrame>& frames, const QList<bookingframes::Frame>& readings)
{
    const bookingframes::Reader reader(readings);
    for (qsizetype i = 0; i < frames.size(); ++i) {
        frames[i].first = reader.isFirstAt(int(i));
        frames[i].key = frames.at(i).rsvid > 0 ? ownKey(frames.at(i)) : QString();
    }
    for (qsizetype i = 0; i < frames.size(); ++i) {
        if (frames.at(i).rsvid > 0 || !frames.at(i).first || !frames.at(i).key.isEmpty())
            continue;
        const QString key = ownKey(frames.at(i));
        frames[i].key = key;
        for (int j : reader.followingAt(int(i))) {
            if (frames.at(j).rsvid <= 0 && frames.at(j).key.isEmpty())
                frames[j].key = key;
        }
    }
    for (BookedFrame& f : frames)
        if (f.key.isEmpty())
            f.key = ownKey(f);
}

// The frame a booking's row is listed from: its first frame, else the
// earliest of its frames.
const BookedFrame* firstOf(const QList<const BookedFrame*>& frames)
{
    const BookedFrame* first = nullptr;
    for (const BookedFrame* f : frames) {
        if (f->first && (!first || !first->first || std::tie(f->tymd, f->stime) < std::tie(first->tymd, first->stime)))
            first = f;
        else if (!first || (!first->first && std::tie(f->tymd, f->stime) < std::tie(first->tymd, first->stime)))
            first = f;
    }
    return first;
}

} // namespace

bool DrSchDay::rangesEmpty() const
{
    for (int k = 0; k < 8; ++k)
        if (!startt[k].isEmpty() || !endt[k].isEmpty())
            return false;
    return true;
}

int weekdayOf(const QDate& day)
{
    return day.dayOfWeek() % 7 + 1;  // Qt: Monday 1 .. Sunday 7
}

const QStringList& dayColumns()
{
    static const QStringList columns = [] {
        QStringList c{QStringLiteral("status"), QStringLiteral("rsvmax")};
        for (int k = 1; k <= 8; ++k)
            c << QStringLiteral("Startt%1").arg(k) << QStringLiteral("Endt%1").arg(k);
        return c;
    }();
    return columns;
}

bool knownStatus(int status)
{
    return status >= 0 && status <= 4;
}

namespace {

// The columns a day row is read with: closef, then dayColumns().
QStringList readColumns()
{
    return QStringList{QStringLiteral("closef")} + dayColumns();
}

// A day row's value of column (one of readColumns()).
QVariant col(const DoctorDayRow& r, const QString& column)
{
    static const QStringList columns = readColumns();
    const qsizetype i = columns.indexOf(column);
    return i >= 0 ? r.value(int(i)) : QVariant();
}

db::Row rawRow(const DoctorDayRow& r)
{
    db::Row row;
    for (const QString& c : dayColumns())
        row.insert(c, col(r, c));
    return row;
}

// The doctor's days from `from` to `to`: of a day spelt twice, the day's row
// (common/doctorDay.h), as every reader takes it.
QList<DoctorDayRow> readDays(int drid, const QDate& from, const QDate& to)
{
    return GfncReadDoctorDays(cn(), readColumns(), from, to, drid);
}

// A range bound as a day row stores it: the empty text as Null.
QVariant storedBound(const QString& t)
{
    return t.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(t);
}

} // namespace

DrSchTable loadDays(int drid, const QDate& from, RawDays* raw, const QDate& to)
{
    DrSchTable table;
    if (raw)
        raw->clear();
    // The days from `from` (to `to`) however their rows spell them
    // ("2024/5/13", "2024/05/13 "), in the order of the days they mean.
    const QDate last = to.isValid() ? to : GfncLatestStoredDay(cn(), QStringLiteral("DR_SCH"), QStringLiteral("tymd"));
    if (!last.isValid() || last < from)
        return table;
    for (const DoctorDayRow& r : readDays(drid, from, last)) {
        DrSchDay d;
        d.tymd = r.tymd;
        if (raw)
            raw->insert(d.tymd, rawRow(r));
        const QVariant st = col(r, QStringLiteral("status"));
        d.status = st.isNull() ? 0 : st.toInt();
        d.rsvmax = col(r, QStringLiteral("rsvmax"));
        const QVariant cf = col(r, QStringLiteral("closef"));
        d.closef = cf.isNull() ? 0 : cf.toInt();
        for (int k = 0; k < 8; ++k) {
            d.startt[k] = timeText(col(r, QStringLiteral("Startt%1").arg(k + 1)));
            d.endt[k] = timeText(col(r, QStringLiteral("Endt%1").arg(k + 1)));
        }
        d.weekday = weekdayOf(d.date());
        table.append(d);
    }
    return table;
}

QDate DrSchDay::date() const
{
    return GfncStoredDate(tymd);
}

ScheduleSave::ScheduleSave(int drid, const QDate& firstDay, DrSchTable table)
    : m_drid(drid), m_first(firstDay), m_wanted(std::move(table))
{
    m_table = m_wanted;
}

void ScheduleSave::setLoaded(const DrSchTable& loaded, const RawDays& raw)
{
    m_hasLoaded = true;
    m_loaded = loaded;
    m_loadedRow.clear();
    for (int i = 0; i < m_loaded.size(); ++i)
        m_loadedRow.insert(m_loaded.at(i).tymd, i);
    m_loadedRaw = raw;
    m_rawTaken = true;
}

db::Row ScheduleSave::wantedFields(int idx) const
{
    db::Row fields;
    const DrSchDay& w = m_wanted.at(idx);
    const DrSchDay* l = nullptr;
    if (m_hasLoaded) {
        const auto it = m_loadedRow.constFind(w.tymd);
        if (it == m_loadedRow.constEnd())
            return fields;   // a day the window did not load: nothing of it is written
        l = &m_loaded.at(it.value());
    }
    // A closed day keeps its stored status (kClosedMark).
    if (w.status != kClosedMark && (!l || l->status != w.status))
        fields.insert(QStringLiteral("status"), w.status);
    if (!l || !db::sameValue(l->rsvmax, w.rsvmax))
        fields.insert(QStringLiteral("rsvmax"), w.rsvmax);
    for (int k = 0; k < 8; ++k) {
        if (!l || l->startt[k] != w.startt[k])
            fields.insert(QStringLiteral("Startt%1").arg(k + 1), storedBound(w.startt[k]));
        if (!l || l->endt[k] != w.endt[k])
            fields.insert(QStringLiteral("Endt%1").arg(k + 1), storedBound(w.endt[k]));
    }
    return fields;
}

std::vector<db::RowChange> ScheduleSave::rowChanges() const
{
    std::vector<db::RowChange> changes;
    for (int i = 0; i < m_wanted.size(); ++i) {
        const QString& tymd = m_wanted.at(i).tymd;
        if (!active(i) || !m_loadedRaw.contains(tymd))
            continue;
        changes.push_back({{m_drid, tymd}, m_loadedRaw.value(tymd), wantedFields(i)});
    }
    return changes;
}

std::vector<db::Collision> ScheduleSave::collisions()
{
    std::vector<db::Collision> found;
    for (int i = 0; i < m_wanted.size(); ++i) {
        const QString& tymd = m_wanted.at(i).tymd;
        if (active(i) || !m_loadedRaw.contains(tymd) || wantedFields(i).isEmpty())
            continue;
        // A day changed here that cannot take part: deleted meanwhile, or
        // given a status this save cannot carry into frames.
        if (!m_stored.contains(tymd)) {
            found.push_back({db::Collision::Kind::Deleted, {m_drid, tymd}, {}, {}, {}, {}});
        } else if (!m_other) {
            found.push_back({db::Collision::Kind::Field, {m_drid, tymd}, QStringLiteral("status"),
                             m_loadedRaw.value(tymd).value(QStringLiteral("status")),
                             m_storedRaw.value(tymd).value(QStringLiteral("status")),
                             wantedFields(i).value(QStringLiteral("status"))});
        }
    }
    db::RowWriter writer(cn(), QStringLiteral("DR_SCH"), {QStringLiteral("drid"), QStringLiteral("tymd")});
    for (db::Collision& c : writer.check(rowChanges()))
        found.push_back(std::move(c));
    return found;
}

bool ScheduleSave::prepare()
{
    m_stamp = Clock::now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    m_released.clear();
    m_removed.clear();
    m_written = false;
    const QVariant code = cn().scalar(QStringLiteral("SELECT minitime FROM SYS_OPE"));
    m_length = GfncGetMiniTime(code);
    if (m_length <= 0)
        return false;

    m_week.clear();
    QSqlQuery w = cn().query(QStringLiteral("SELECT * FROM WEEK"));
    while (w.next()) {
        WeekBands b;
        b.start1 = bound(col(w, QStringLiteral("start1")));
        b.end1 = bound(col(w, QStringLiteral("end1")));
        b.start2 = bound(col(w, QStringLiteral("start2")));
        b.end2 = bound(col(w, QStringLiteral("end2")));
        m_week.insert(col(w, QStringLiteral("day")).toInt(), b);
    }

    m_stored.clear();
    m_storedRaw.clear();
    // The stored rows of the days, however they spell them, each under its
    // stored text (the row's key, as the desk loaded it).
    QDate lastDay = m_first;
    for (const DrSchDay& w : m_wanted)
        lastDay = std::max(lastDay, w.date());
    QHash<QDate, QString> dayRow;  // the day -> its row's stored text
    for (const DoctorDayRow& r : readDays(m_drid, m_first, lastDay)) {
        Stored st;
        const QVariant v = col(r, QStringLiteral("status"));
        st.status = v.isNull() ? 0 : v.toInt();
        st.rsvmax = col(r, QStringLiteral("rsvmax"));
        for (int k = 0; k < 8; ++k) {
            st.startt[k] = col(r, QStringLiteral("Startt%1").arg(k + 1));
            st.endt[k] = col(r, QStringLiteral("Endt%1").arg(k + 1));
        }
        m_stored.insert(r.tymd, st);
        m_storedRaw.insert(r.tymd, rawRow(r));
        dayRow.insert(r.day, r.tymd);
    }
    // Another doctor takes each day on his own row of the day, however it
    // is spelt beside the shown doctor's.
    if (m_other) {
        for (DrSchDay& w : m_wanted) {
            const auto found = dayRow.constFind(w.date());
            if (found != dayRow.constEnd())
                w.tymd = found.value();
        }
    }
    // Another doctor's day is compared with the row as the questions read it.
    if (!m_rawTaken) {
        m_loadedRaw = m_storedRaw;
        m_rawTaken = true;
    }
    // The days taking part, each merged with its stored row: the stored
    // values, and the fields this desk changed. A day the table pairs with no
    // stored row, or with a status outside 0-4, does not take part (for the
    // shown doctor a change of it collides, see collisions()).
    m_table = m_wanted;
    m_active = QVector<bool>(m_wanted.size(), false);
    for (int i = 0; i < m_wanted.size(); ++i) {
        const DrSchDay& w = m_wanted.at(i);
        if (!m_stored.contains(w.tymd) || !m_loadedRaw.contains(w.tymd))
            continue;
        const Stored st = m_stored.value(w.tymd);
        if (!knownStatus(st.status))
            continue;
        const db::Row fields = wantedFields(i);
        if (fields.isEmpty())
            continue;
        m_active[i] = true;
        DrSchDay& merged = m_table[i];
        const auto has = [&fields](const QString& c) { return fields.contains(c); };
        merged.status = has(QStringLiteral("status")) ? w.status : st.status;
        merged.rsvmax = has(QStringLiteral("rsvmax")) ? w.rsvmax : st.rsvmax;
        for (int k = 0; k < 8; ++k) {
            merged.startt[k] = has(QStringLiteral("Startt%1").arg(k + 1)) ? w.startt[k] : timeText(st.startt[k]);
            merged.endt[k] = has(QStringLiteral("Endt%1").arg(k + 1)) ? w.endt[k] : timeText(st.endt[k]);
        }
    }

    m_booked.clear();
    // The frames of the days however their rows spell them ("2024/5/13",
    // "9:00"), each read as the day and time it means.
    QVariantList bookedParams{m_drid};
    const QString days = GfncStoredDayRangeSql(cn(), QStringLiteral("RESERV"), QStringLiteral("RESERV.tymd"), m_first,
                                               lastDay, bookedParams);
    QSqlQuery b = cn().query(
        QStringLiteral("SELECT RESERV.tymd, RESERV.stime, RESERV.etime, RESERV.ttno, RESERV.startf, RESERV.rsvid, "
                       "RESERV.ptid, RESERV.fname, RESERV.ftelno, RESERV.status, RESERV.nexttmin, PATIENT.knjname, "
                       "PATIENT.mtelno, PATIENT.htelno, PATIENT.jtelno "
                       "FROM RESERV LEFT OUTER JOIN PATIENT ON RESERV.ptid = PATIENT.ptid "
                       "WHERE RESERV.drid = ? AND ")
            + days
            + QStringLiteral(" AND ") + GfncRowHeldSql(QStringLiteral("RESERV.ptid")),
        bookedParams);
    QList<std::pair<BookedFrame, bookingframes::Frame>> read;
    while (b.next()) {
        bookingframes::Frame r;
        BookedFrame f = bookedOf(b, m_drid, r);
        f.knjname = text(b.value(11));
        f.mtelno = text(b.value(12));
        f.htelno = text(b.value(13));
        f.jtelno = text(b.value(14));
        read.append({f, r});
    }
    // In the order of the days and times they mean ("9:40" before "10:00").
    std::stable_sort(read.begin(), read.end(), [](const auto& x, const auto& y) {
        return std::tie(x.first.tymd, x.first.stime, x.first.ttno, x.first.storedTymd, x.first.storedStime)
               < std::tie(y.first.tymd, y.first.stime, y.first.ttno, y.first.storedTymd, y.first.storedStime);
    });
    // Which frames begin a booking, read as the book and the daily closing
    // read it: a frame of the outside system (startf Null) continues a frame
    // of the same booking that ends where it starts.
    QList<bookingframes::Frame> readings;
    for (auto& [f, r] : read) {
        m_booked.append(f);
        readings.append(r);
    }
    keyBookings(m_booked, readings);
    return true;
}

WeekBands ScheduleSave::bands(int idx) const
{
    return m_week.value(m_table.at(idx).weekday);
}

// ---------------------------------------------------------------------------
// Booked-frame checks
// ---------------------------------------------------------------------------

QString ScheduleSave::questionSubject() const
{
    // Another doctor's day is asked naming him: Yes touches his bookings.
    return m_doctorName.isEmpty() ? QStringLiteral("設定") : QStringLiteral("担当「%1」の設定").arg(m_doctorName);
}

int ScheduleSave::reserveRec(int idx, const Bound& s, const Bound& e)
{
    if (!s || !e)
        return 0;
    const QString& day = m_table.at(idx).tymd;
    const bool found = std::any_of(m_booked.cbegin(), m_booked.cend(), [&](const BookedFrame& f) {
        return f.held && f.tymd == day && f.stime >= *s && f.stime < *e;
    });
    if (!found)
        return 0;
    return GfncDlg(QStringLiteral("削除確認"), 29, {questionSubject()}) == 6 ? 2 : 1;
}

int ScheduleSave::checkReserve()
{
    int r = 0;
    for (int i = 0; i < m_table.size(); ++i) {
        const DrSchDay& d = m_table.at(i);
        if (!active(i))
            continue;
        const int oldStatus = m_stored.value(d.tymd).status;
        const int newStatus = d.status;
        const WeekBands b = bands(i);
        QList<QPair<Bound, Bound>> ranges;
        const auto morning = [&] { ranges.append({b.start1, b.end1}); };
        const auto afternoon = [&] { ranges.append({b.start2, b.end2}); };
        const auto absences = [&] {
            for (int k = 0; k < 8; ++k)
                ranges.append({Bound(d.startt[k]), Bound(d.endt[k])});
        };
        if (newStatus == 4 && (oldStatus == 0 || oldStatus == 2 || oldStatus == 3 || oldStatus == 4)) {
            absences();
        } else if (oldStatus == 0 || oldStatus == 4) {
            if (newStatus == 1) {
                morning();
                afternoon();
            } else if (newStatus == 2) {
                morning();
            } else if (newStatus == 3) {
                afternoon();
            }
        } else if (oldStatus == 2 && (newStatus == 1 || newStatus == 3)) {
            afternoon();
        } else if (oldStatus == 3 && (newStatus == 1 || newStatus == 2)) {
            morning();
        }
        for (const auto& range : ranges) {
            r = reserveRec(i, range.first, range.second);
            if (r != 0)
                return r;
        }
    }
    return r;
}

int ScheduleSave::checkRsvMax()
{
    for (int i = 0; i < m_table.size(); ++i) {
        const DrSchDay& d = m_table.at(i);
        if (!active(i))
            continue;
        const Stored st = m_stored.value(d.tymd);
        if (st.rsvmax.isNull() || d.rsvmax.isNull() || st.rsvmax.toInt() <= d.rsvmax.toInt())
            continue;
        const int count = d.rsvmax.toInt();
        const bool found = std::any_of(m_booked.cbegin(), m_booked.cend(), [&](const BookedFrame& f) {
            return f.held && f.tymd == d.tymd && f.ttno > count;
        });
        if (found)
            return GfncDlg(QStringLiteral("削除確認"), 29, {questionSubject()}) == 6 ? 2 : 1;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Cancelled-reservation list
// ---------------------------------------------------------------------------

QList<CancelledRow> ScheduleSave::cancelledRows() const
{
    QList<CancelledRow> rows;
    QSet<QString> listed;
    const auto addBooking = [&](const BookedFrame& f) {
        if (listed.contains(f.key))
            return;
        listed.insert(f.key);
        const QDate day = GfncStoredDate(f.tymd);
        CancelledRow r;
        r.rsvdate = dtrDelRsv::dateTimeText(day, f.stime);
        r.ptid = f.ptid;
        const dtrDelRsv::Named who = dtrDelRsv::named(
            {f.ptid, f.fname, f.ftelno, f.knjname, f.mtelno, f.htelno, f.jtelno});
        r.knjname = who.knjname;
        r.telno = who.telno;
        r.rsvid = f.rsvid;
        const int start = GfncStoredMinutes(f.stime);
        r.tymd = QDateTime(day, start < 0 ? QTime() : QTime(start / 60, start % 60));
        r.key = f.key;
        rows.append(r);
    };
    const auto sorted = [&rows] {
        std::stable_sort(rows.begin(), rows.end(),
                         [](const CancelledRow& a, const CancelledRow& b) { return a.tymd < b.tymd; });
    };
    if (m_written) {
        // What write() took: each booking once, from its first frame.
        QHash<QString, QList<const BookedFrame*>> byKey;
        QStringList order;
        for (const BookedFrame& f : m_removed) {
            if (!byKey.contains(f.key))
                order << f.key;
            byKey[f.key].append(&f);
        }
        for (const QString& key : std::as_const(order))
            addBooking(*firstOf(byKey.value(key)));
        sorted();
        return rows;
    }
    // One rule: the day's bookings with a frame that passes the filter and
    // lies within [s, e], each listed from its first frame among the day's
    // frames (the earliest of its frames when none is marked first).
    const auto rule = [&](const QString& day, const std::function<bool(const BookedFrame&)>& filter,
                          const QString& s, const QString& e) {
        for (const BookedFrame& f : m_booked) {
            if (f.tymd != day || !filter(f) || !(f.stime >= s && f.etime <= e))
                continue;
            if (listed.contains(f.key))
                continue;
            QList<const BookedFrame*> frames;
            for (const BookedFrame& g : m_booked)
                if (g.key == f.key && g.tymd == day)
                    frames.append(&g);
            addBooking(*firstOf(frames));
        }
    };
    const auto all = [](const BookedFrame&) { return true; };
    const auto first = [](const BookedFrame& f) { return f.first; };
    const QString min = QStringLiteral("00:00"), max = QStringLiteral("24:00");
    for (int i = 0; i < m_table.size(); ++i) {
        const DrSchDay& d = m_table.at(i);
        if (!active(i))
            continue;
        const WeekBands b = m_week.value(d.weekday);
        if (d.status != 0 && d.closef == 0) {
            if (d.status == 1) {
                rule(d.tymd, first, min, max);
            } else if (d.status == 2) {
                if (b.start1 && b.end1 && !b.start1->isEmpty() && !b.end1->isEmpty()) {
                    const QString e = *b.end1;
                    rule(d.tymd, [&](const BookedFrame& f) { return f.etime <= e && f.first; }, *b.start1, e);
                }
            } else if (d.status == 3) {
                if (b.start2 && b.end2 && !b.start2->isEmpty() && !b.end2->isEmpty())
                    rule(d.tymd, all, *b.start2, *b.end2);
            } else if (d.status == 4) {
                for (int k = 0; k < 8; ++k)
                    if (!d.startt[k].isEmpty() && !d.endt[k].isEmpty())
                        rule(d.tymd, all, d.startt[k], d.endt[k]);
            }
        }
        // A lowered count releases every booking with a frame above it, also
        // one whose first frame lies on a place that stays.
        const int count = d.count();
        rule(d.tymd, [count](const BookedFrame& f) { return f.ttno > count; }, min, max);
    }
    sorted();
    return rows;
}

QSet<qint64> ScheduleSave::cancelledIds() const
{
    QSet<qint64> ids;
    for (const CancelledRow& r : cancelledRows())
        if (r.rsvid > 0)
            ids.insert(r.rsvid);
    return ids;
}

QSet<QString> ScheduleSave::cancelledFrames() const
{
    const auto told = [](const BookedFrame& f) {
        QStringList t{f.tymd, f.stime, f.etime, QString::number(f.ttno), QString::number(f.rsvid), f.ptid};
        if (GfncRowHolder(f.ptid) == RsvHolder::Caller)
            t << f.fname << f.ftelno;
        return t.join(QLatin1Char('|'));
    };
    QSet<QString> frames;
    if (m_written) {
        for (const BookedFrame& f : m_removed)
            frames.insert(told(f));
        return frames;
    }
    // The frames of each listed booking on the day it is listed on.
    QSet<QString> listed;
    for (const CancelledRow& r : cancelledRows())
        listed.insert(r.key + QLatin1Char('\n') + r.tymd.date().toString(kYmd));
    for (const BookedFrame& f : m_booked)
        if (listed.contains(f.key + QLatin1Char('\n') + f.tymd))
            frames.insert(told(f));
    return frames;
}

QDate ScheduleSave::refusedDay(bool lockFirst)
{
    m_unclosed.clear();
    m_unclosedVisits = GfncUnclosedVisits(cn(), Clock::today(), {m_drid, {}, {}}, lockFirst);
    for (const UnclosedVisit& v : std::as_const(m_unclosedVisits))
        if (v.rsvid > 0)
            m_unclosed.insert(v.rsvid, v.day);
    return firstUnclosedDay(cancelledIds());
}

QDate ScheduleSave::releasedVisitDay() const
{
    const QDate released = firstUnclosedDay(m_released);
    // Any other visit whose first frame the passes took away (a booking
    // without a number goes with its frames, unlisted).
    const QDate lost = GfncFirstLostVisitDay(cn(), Clock::today(), m_unclosedVisits, {m_drid, {}, {}});
    if (!released.isValid())
        return lost;
    return lost.isValid() && lost < released ? lost : released;
}

QDate ScheduleSave::firstUnclosedDay(const QSet<qint64>& rsvids) const
{
    QDate first;
    for (qint64 id : rsvids) {
        const QDate d = m_unclosed.value(id);
        if (d.isValid() && (!first.isValid() || d < first))
            first = d;
    }
    return first;
}

int showCancelled(const QList<CancelledRow>& rows, QWidget* parent)
{
    try {
        if (rows.isEmpty())
            return -1;
        report::ReportData list = dtrDelRsv::newList(dtrDelRsv::kWithRsvId | dtrDelRsv::kWithTymd);
        for (const CancelledRow& r : rows)
            dtrDelRsv::addRow(list, r.rsvdate, r.ptid, r.knjname, r.telno, r.rsvid, r.tymd);
        dtrDelRsv::show(list, false, parent);
        return -1;
    } catch (const db::Error& e) {
        GfncErrLog(QStringLiteral("2018"), QStringLiteral("frmDrInfoCal.PfncPrtRsv"), 1, {e.text()});
    } catch (const std::exception& e) {
        GfncErrLog(QStringLiteral("2018"), QStringLiteral("frmDrInfoCal.PfncPrtRsv"), 1, {QString::fromLocal8Bit(e.what())});
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Frame removal and creation
// ---------------------------------------------------------------------------

void ScheduleSave::releaseAndDelete(const QString& tymd, const QString& cond, const QVariantList& condParams)
{
    // The part's frames go, and every booking that had a frame among them is
    // released on all its other frames. What is listed is what the statements
    // took: the rows the deletion returns, and the other frames of those
    // bookings read under a lock before they are released. So a booking that
    // another desk commits while this runs is either on the list or kept (on
    // PostgreSQL the deletion waits for a desk that holds a frame of the part
    // and then takes the frame as that desk committed it).
    // The day's rows however they spell it ("2024/5/13").
    const QDate day = GfncStoredDate(tymd);
    QVariantList dayParams{m_drid};
    const QString theDay = QStringLiteral("drid = ? AND ")
                           + GfncStoredDaySql(QStringLiteral("tymd"), day, dayParams) + QStringLiteral(" AND ");
    QVariantList which = dayParams;
    which += condParams;
    const QString lock = cn().engine() == db::Engine::PostgreSQL ? QStringLiteral(" FOR UPDATE") : QString();
    const QString release = QStringLiteral(
        "UPDATE RESERV SET firstf = 0, ptid = NULL, startf = 0, status = 0, nexttmin = NULL, nextcare = NULL, "
        "memo = NULL, ftelno = NULL, fname = NULL, fage = NULL, ludate = ?, gid = ?, rsvid = NULL WHERE ");

    QList<BookedFrame> numbered, numberless;
    QList<bookingframes::Frame> numberlessReadings;
    {
        QSqlQuery q = cn().query(QStringLiteral("DELETE FROM RESERV WHERE ") + theDay + cond
                                     + QStringLiteral(" RETURNING ") + kFrameColumns,
                                 which);
        while (q.next()) {
            if (!carriesBooking(q))
                continue;
            bookingframes::Frame r;
            BookedFrame f = bookedOf(q, m_drid, r);
            if (f.rsvid > 0) {
                numbered.append(f);
            } else {
                numberless.append(f);
                numberlessReadings.append(r);
            }
        }
    }

    // Bookings with a number: released by their number on the doctor's day
    // (a booking is one doctor and day; the outside system may give its
    // bookings numbers that one of another day also carries).
    QList<qint64> ids;
    for (const BookedFrame& f : std::as_const(numbered))
        if (!ids.contains(f.rsvid))
            ids.append(f.rsvid);
    constexpr qsizetype kChunk = 400;
    for (qsizetype at = 0; at < ids.size(); at += kChunk) {
        const QList<qint64> chunk = ids.mid(at, kChunk);
        const QString in = QStringLiteral("rsvid IN (") + QStringLiteral(", ?").repeated(int(chunk.size())).mid(2)
                           + QStringLiteral(")");
        QVariantList params = dayParams;
        for (qint64 id : chunk)
            params << id;
        {
            QSqlQuery q = cn().query(QStringLiteral("SELECT ") + kFrameColumns + QStringLiteral(" FROM RESERV WHERE ")
                                         + theDay + in + lock,
                                     params);
            while (q.next()) {
                bookingframes::Frame r;
                numbered.append(bookedOf(q, m_drid, r));
            }
        }
        QVariantList set{m_stamp, QStringLiteral("G")};
        set += params;
        cn().execute(release + theDay + in, set);
        for (qint64 id : chunk)
            m_released.insert(id);
    }
    for (BookedFrame& f : numbered) {
        f.key = ownKey(f);
        f.first = f.startf == 0;
    }

    // Bookings without a number (the outside system's): the frames that
    // continue a deleted frame, or that it continues, are one booking with
    // it, read among the day's frames without a number; the rest of such a
    // booking is released as well.
    if (!numberless.isEmpty()) {
        const qsizetype deleted = numberless.size();
        {
            QSqlQuery q = cn().query(QStringLiteral("SELECT ") + kFrameColumns + QStringLiteral(" FROM RESERV WHERE ")
                                         + theDay
                                         + GfncRowHeldSql(QStringLiteral("ptid"))
                                         + QStringLiteral(" AND COALESCE(rsvid, 0) = 0") + lock,
                                     dayParams);
            while (q.next()) {
                bookingframes::Frame r;
                numberless.append(bookedOf(q, m_drid, r));
                numberlessReadings.append(r);
            }
        }
        keyBookings(numberless, numberlessReadings);
        QSet<QString> touched;
        for (qsizetype i = 0; i < deleted; ++i)
            touched.insert(numberless.at(i).key);
        QSqlQuery freeFrame = cn().prepare(
            release
            + QStringLiteral("drid = ? AND tymd = ? AND stime = ? AND etime = ? AND ttno = ? AND ptid = ? "
                             "AND COALESCE(rsvid, 0) = 0"));
        for (qsizetype i = 0; i < numberless.size(); ++i) {
            const BookedFrame& f = numberless.at(i);
            if (!touched.contains(f.key))
                continue;
            if (i >= deleted)
                cn().run(freeFrame, {m_stamp, QStringLiteral("G"), m_drid, f.storedTymd, f.storedStime,
                                     f.storedEtime, f.ttno, f.ptid});
            m_removed.append(f);
        }
    }
    m_removed += numbered;
}

void ScheduleSave::nameRemoved()
{
    QHash<QString, const BookedFrame*> known;
    for (const BookedFrame& f : std::as_const(m_booked))
        if (f.held && !known.contains(f.ptid))
            known.insert(f.ptid, &f);
    QSqlQuery patient;
    bool prepared = false;
    QHash<QString, QStringList> read;
    for (BookedFrame& f : m_removed) {
        if (!f.held)
            continue;
        if (const BookedFrame* k = known.value(f.ptid)) {
            f.knjname = k->knjname;
            f.mtelno = k->mtelno;
            f.htelno = k->htelno;
            f.jtelno = k->jtelno;
            continue;
        }
        // A patient booked by another desk after the save read its frames.
        if (!read.contains(f.ptid)) {
            if (!prepared) {
                patient = cn().prepare(
                    QStringLiteral("SELECT knjname, mtelno, htelno, jtelno FROM PATIENT WHERE ptid = ?"));
                prepared = true;
            }
            cn().run(patient, {f.ptid});
            QStringList v{QString(), QString(), QString(), QString()};
            if (patient.next())
                v = {text(patient.value(0)), text(patient.value(1)), text(patient.value(2)), text(patient.value(3))};
            patient.finish();
            read.insert(f.ptid, v);
        }
        const QStringList& v = read[f.ptid];
        f.knjname = v.at(0);
        f.mtelno = v.at(1);
        f.htelno = v.at(2);
        f.jtelno = v.at(3);
    }
}

// Modes: 1 the whole day (start1 to end2 with the lunch gap), 2 the morning
// band, 3 the afternoon band, 4 inside s-e, 5 outside s-e. A frame belongs to
// the part in modes 1-4 when it lies wholly inside, in mode 5 when it starts
// before s or ends after e, by the times its start and end mean however they
// are spelt ("9:30"). A Null bound does nothing.
void ScheduleSave::delRecord(int mode, int idx, const Bound& s, const Bound& e)
{
    if (!s || !e)
        return;
    const WeekBands b = bands(idx);
    QString from, to;
    switch (mode) {
    case 1:
        if (b.start1 && b.end1 && b.start2 && b.end2) {
            from = *b.start1;
            to = *b.end2;
        } else if (b.start1 && b.end1) {
            from = *b.start1;
            to = *b.end1;
        } else if (b.start2 && b.end2) {
            from = *b.start2;
            to = *b.end2;
        } else {
            return;
        }
        break;
    case 2:
        if (!b.start1 || !b.end1)
            return;
        from = *b.start1;
        to = *b.end1;
        break;
    case 3:
        if (!b.start2 || !b.end2)
            return;
        from = *b.start2;
        to = *b.end2;
        break;
    case 4:
    case 5:
        from = *s;
        to = *e;
        break;
    default:
        return;
    }
    // Inside an empty span no frame lies: nothing to release or delete.
    if (mode != 5 && !before(from, to))
        return;
    // An empty bound sorts before every time.
    const int f = from.isEmpty() ? -1 : GfncTimeToMinutes(from);
    const int t = to.isEmpty() ? -1 : GfncTimeToMinutes(to);
    QVariantList params;
    const QString cond = framesWhere(m_table.at(idx).tymd, params, [&](int sm, int em) {
        return mode == 5 ? (sm < f || em > t) : (sm >= f && em <= t);
    });
    if (!cond.isEmpty())
        releaseAndDelete(m_table.at(idx).tymd, cond, params);
}

QString ScheduleSave::framesWhere(const QString& tymd, QVariantList& params,
                                  const std::function<bool(int, int)>& pick) const
{
    // The day's start and end pairs as stored, each read as the times it
    // means ("9:30" is 09:30, as prepare() reads the booked frames); a pair
    // that is no time is never picked.
    QVariantList dayParams{m_drid};
    const QString theDay = GfncStoredDaySql(QStringLiteral("tymd"), GfncStoredDate(tymd), dayParams);
    QStringList terms;
    QSqlQuery q = cn().query(
        QStringLiteral("SELECT DISTINCT stime, etime FROM RESERV WHERE drid = ? AND ") + theDay
            + QStringLiteral(" AND stime IS NOT NULL AND etime IS NOT NULL"),
        dayParams);
    while (q.next()) {
        const int sm = GfncTimeToMinutes(GfncNormalTime(q.value(0).toString()));
        const int em = GfncTimeToMinutes(GfncNormalTime(q.value(1).toString()));
        if (sm < 0 || em < 0 || !pick(sm, em))
            continue;
        terms << QStringLiteral("(stime = ? AND etime = ?)");
        params << q.value(0).toString() << q.value(1).toString();
    }
    if (terms.isEmpty())
        return {};
    return QStringLiteral("(") + terms.join(QStringLiteral(" OR ")) + QStringLiteral(")");
}

// Modes: 1 both bands, 2 the afternoon band, 3 the morning band, 5 s-e
// clipped to the bands, 6 the morning band outside s-e, 7 the afternoon band
// outside s-e; any other mode creates nothing. Frames that exist are kept.
void ScheduleSave::addRecord(int mode, int idx, const Bound& s, const Bound& e)
{
    if (!s || !e)
        return;
    const WeekBands b = bands(idx);
    QList<QPair<Bound, Bound>> stretches;
    switch (mode) {
    case 1:
        stretches = {{b.start1, b.end1}, {b.start2, b.end2}};
        break;
    case 2:
        stretches = {{b.start2, b.end2}};
        break;
    case 3:
        stretches = {{b.start1, b.end1}};
        break;
    case 5:
        if (earlierThan(s, b.end1)) {
            const Bound a = (b.start1 && !before(*b.start1, *s)) ? b.start1 : s;
            if (!before(*b.end1, *e)) {
                stretches = {{a, e}};
            } else {
                stretches = {{a, b.end1}};
                if (b.start2 && before(*b.start2, *e)) {
                    const Bound end = (b.end2 && !before(*b.end2, *e)) ? e : b.end2;
                    stretches.append({b.start2, end});
                }
            }
        } else if (earlierThan(s, b.end2)) {
            const Bound a = (b.start2 && !before(*b.start2, *s)) ? b.start2 : s;
            const Bound end = before(*e, *b.end2) ? e : b.end2;
            stretches = {{a, end}};
        }
        break;
    case 6:
        if (b.start1 && before(*b.start1, *s))
            stretches.append({b.start1, s});
        if (earlierThan(e, b.end1))
            stretches.append({(b.start1 && !before(*b.start1, *e)) ? b.start1 : e, b.end1});
        break;
    case 7:
        if (b.start2 && before(*b.start2, *s))
            stretches.append({b.start2, earlierThan(s, b.end2) ? s : b.end2});
        if (earlierThan(e, b.end2))
            stretches.append({e, b.end2});
        break;
    default:
        return;
    }
    if (stretches.isEmpty())
        return;
    const DrSchDay& d = m_table.at(idx);
    QSet<QString> existing;
    {
        // The day's frames however their rows spell the day and the times.
        QVariantList params{m_drid};
        const QString theDay = GfncStoredDaySql(QStringLiteral("tymd"), d.date(), params);
        QSqlQuery q =
            cn().query(QStringLiteral("SELECT stime, etime, ttno FROM RESERV WHERE drid = ? AND ") + theDay, params);
        while (q.next())
            existing.insert(GfncNormalTime(q.value(0).toString()) + GfncNormalTime(q.value(1).toString())
                            + QString::number(q.value(2).toInt()));
    }

    // A stretch gets the whole frames of its band's grid that lie inside it:
    // frames follow each other from the band's start, as the frame generator
    // lays them, and none reaches past the stretch's end (a range off the grid
    // gets no part frame at either end).
    const auto origin = [&](const QString& a) -> int {
        for (const Bound& start : {b.start2, b.start1})
            if (start && !start->isEmpty() && !before(a, *start)) {
                const int m = GfncTimeToMinutes(*start);
                if (m >= 0)
                    return m;
            }
        return GfncTimeToMinutes(a);
    };
    BulkInsert insert(cn(), QStringLiteral("RESERV"), FrameWriter::columns());
    for (const auto& st : stretches) {
        const Bound& a = st.first;
        const Bound& z = st.second;
        if (!a || !z || a->isEmpty() || z->isEmpty())
            continue;
        const int from = GfncTimeToMinutes(*a);
        const int to = GfncTimeToMinutes(*z);
        if (from < 0 || to < 0)
            throw db::Error(QStringLiteral("時刻が正しくありません: %1 - %2").arg(*a, *z));
        const int grid = origin(*a);
        const int first = grid + (from - grid + m_length - 1) / m_length * m_length;
        for (int sm = first; sm + m_length <= to; sm += m_length) {
            const int em = sm + m_length;
            if (em > 24 * 60 - 1)
                break;
            const QString stime = GfncMinutesToTime(sm), etime = GfncMinutesToTime(em);
            for (int p = 1; p <= d.count(); ++p) {
                const QString key = stime + etime + QString::number(p);
                if (existing.contains(key))
                    continue;
                existing.insert(key);
                insert.add(FrameWriter::row(m_drid, d.tymd, stime, etime, p, m_stamp));
            }
        }
    }
    insert.flush();
}

// ---------------------------------------------------------------------------
// The passes
// ---------------------------------------------------------------------------

void ScheduleSave::statusTransition(int i, const Stored& old)
{
    const DrSchDay& d = m_table.at(i);
    const int o = old.status;
    const int n = d.status;
    const Bound empty = QString();
    const WeekBands b = bands(i);
    const auto newRange = [&](int k) { return QPair<Bound, Bound>{Bound(d.startt[k]), Bound(d.endt[k])}; };
    const auto storedRange = [&](int k) { return QPair<Bound, Bound>{bound(old.startt[k]), bound(old.endt[k])}; };
    const auto delNewRanges = [&] {
        for (int k = 0; k < 8; ++k)
            delRecord(4, i, newRange(k).first, newRange(k).second);
    };
    if (!statusChanges(i, old))
        return;
    switch (o) {
    case 0:
        if (n == 1)
            delRecord(1, i, empty, empty);
        else if (n == 2)
            delRecord(2, i, empty, empty);
        else if (n == 3)
            delRecord(3, i, empty, empty);
        else
            delNewRanges();
        return;
    case 1:
        if (n == 0) {
            addRecord(1, i, empty, empty);
        } else if (n == 2) {
            addRecord(2, i, empty, empty);
        } else if (n == 3) {
            addRecord(3, i, empty, empty);
        } else {
            addRecord(1, i, empty, empty);
            delNewRanges();
        }
        return;
    case 2:
        if (n == 0) {
            addRecord(3, i, empty, empty);
        } else if (n == 1) {
            delRecord(3, i, empty, empty);
        } else if (n == 3) {
            addRecord(3, i, empty, empty);
            delRecord(3, i, empty, empty);
        } else {
            addRecord(3, i, empty, empty);
            delNewRanges();
        }
        return;
    case 3:
        if (n == 0) {
            addRecord(2, i, empty, empty);
        } else if (n == 1) {
            delRecord(2, i, empty, empty);
        } else if (n == 2) {
            addRecord(2, i, empty, empty);
            delRecord(2, i, empty, empty);
        } else {
            addRecord(2, i, empty, empty);
            delNewRanges();
        }
        return;
    default:
        break;
    }
    // Stored status 4.
    if (n == 0) {
        for (int k = 0; k < 8; ++k)
            addRecord(5, i, storedRange(k).first, storedRange(k).second);
        return;
    }
    if (n == 1) {
        for (int k = 0; k < 8; ++k)
            delRecord(5, i, storedRange(k).first, storedRange(k).second);
        return;
    }
    if (n == 4) {
        // Ranges to ranges, compared as sets: the frames of every stored range
        // come back first, then those of every new range go (releasing their
        // bookings), so that the order in which the ranges stand is of no
        // account and no bookable frame is left inside a new range.
        for (int k = 0; k < 8; ++k)
            addRecord(5, i, storedRange(k).first, storedRange(k).second);
        delNewRanges();
        return;
    }
    for (int k = 0; k < 8; ++k) {
        const QString S = timeText(old.startt[k]), E = timeText(old.endt[k]);
        if (n == 2) {
            if (b.end1 && before(S, *b.end1)) {
                delRecord(4, i, b.start1, S);
                delRecord(4, i, E, b.end1);
                addRecord(5, i, b.start2, E);
            } else if (b.end2 && before(S, *b.end2)) {
                addRecord(5, i, S, E);
                delRecord(2, i, empty, empty);
            } else {
                delRecord(2, i, empty, empty);
            }
        } else {
            if (b.end1 && before(S, *b.end1)) {
                addRecord(5, i, S, E);
                delRecord(3, i, empty, empty);
            } else {
                delRecord(3, i, empty, empty);
            }
        }
    }
}

namespace {

// The used ranges of a day as a sorted list of "start-end" texts.
QStringList rangeSet(const QString* starts, const QString* ends)
{
    QStringList set;
    for (int k = 0; k < 8; ++k)
        if (!starts[k].isEmpty() || !ends[k].isEmpty())
            set << starts[k] + QLatin1Char('-') + ends[k];
    set.sort();
    return set;
}

} // namespace

bool ScheduleSave::statusChanges(int i, const Stored& old) const
{
    const DrSchDay& d = m_table.at(i);
    const int o = old.status;
    const int n = d.status;
    if (n == kClosedMark || o < 0 || o > 4 || n < 0 || n > 4)
        return false;
    if (o != n)
        return true;
    if (o != 4)
        return false;
    QString S[8], E[8];
    for (int k = 0; k < 8; ++k) {
        S[k] = timeText(old.startt[k]);
        E[k] = timeText(old.endt[k]);
    }
    return rangeSet(S, E) != rangeSet(d.startt, d.endt);
}

QList<int> ScheduleSave::changedRows() const
{
    QList<int> rows;
    for (int i = 0; i < m_table.size(); ++i) {
        const DrSchDay& d = m_table.at(i);
        if (!active(i))
            continue;
        const Stored old = m_stored.value(d.tymd);
        const bool count = !old.rsvmax.isNull() && !d.rsvmax.isNull() && old.rsvmax.toInt() != d.rsvmax.toInt();
        if (count || statusChanges(i, old))
            rows.append(i);
    }
    return rows;
}

void ScheduleSave::write()
{
    m_written = true;
    m_removed.clear();
    // Each day twice a step of the work (its count, then its status), the
    // day rows last.
    WorkProgress work(QStringLiteral("担当者スケジュールを保存しています。"), 2 * int(m_table.size()) + 1);
    // Count change: places above a lowered count go with their bookings
    // released; a raised count gets its new places at every frame time.
    for (int i = 0; i < m_table.size(); ++i) {
        work.step();
        const DrSchDay& d = m_table.at(i);
        if (!active(i))
            continue;
        const Stored old = m_stored.value(d.tymd);
        if (old.rsvmax.isNull() || d.rsvmax.isNull())
            continue;
        const int oldCount = old.rsvmax.toInt(), newCount = d.rsvmax.toInt();
        if (oldCount > newCount) {
            releaseAndDelete(d.tymd, QStringLiteral("ttno > ?"), {newCount});
        } else if (oldCount < newCount) {
            QSet<QString> existing;
            QList<QPair<QString, QString>> times;
            QVariantList params{m_drid};
            const QString theDay = GfncStoredDaySql(QStringLiteral("tymd"), d.date(), params);
            QSqlQuery q = cn().query(QStringLiteral("SELECT stime, etime, ttno FROM RESERV WHERE drid = ? AND ") + theDay,
                                     params);
            QSet<QPair<QString, QString>> seen;
            while (q.next()) {
                // The times they mean ("9:00" is 09:00); a time that is no
                // time gets no new place.
                const QPair<QString, QString> t{GfncNormalTime(q.value(0).toString()),
                                                GfncNormalTime(q.value(1).toString())};
                if (t.first.isEmpty() || t.second.isEmpty())
                    continue;
                if (!seen.contains(t)) {
                    seen.insert(t);
                    times.append(t);
                }
                existing.insert(t.first + t.second + QString::number(q.value(2).toInt()));
            }
            std::sort(times.begin(), times.end());
            BulkInsert insert(cn(), QStringLiteral("RESERV"), FrameWriter::columns());
            for (const auto& t : times)
                for (int p = oldCount + 1; p <= newCount; ++p)
                    if (!existing.contains(t.first + t.second + QString::number(p)))
                        insert.add(FrameWriter::row(m_drid, d.tymd, t.first, t.second, p, m_stamp));
            insert.flush();
        }
    }

    // Status change.
    for (int i = 0; i < m_table.size(); ++i) {
        work.step();
        if (!active(i))
            continue;
        statusTransition(i, m_stored.value(m_table.at(i).tymd));
    }

    // The day rows: only the fields this desk changed (a closed day keeps its
    // stored status); empty ranges are stored as Null.
    db::RowWriter writer(cn(), QStringLiteral("DR_SCH"), {QStringLiteral("drid"), QStringLiteral("tymd")});
    const std::vector<db::Collision> collided = writer.apply(rowChanges());
    if (!collided.empty())
        throw db::Error(QStringLiteral("担当者スケジュールの %1 が他の端末で変更されています。")
                            .arg(collided.front().key.value(1).toString()));
    nameRemoved();
    work.step();
}

} // namespace schedule

namespace schedule {

namespace {

// Message 16 as a question: its text from the catalogue with Yes and No.
int askOffGrid(const QString& title, const QString& what)
{
    QString text;
    try {
        const QVariant msg = cn().scalar(QStringLiteral("SELECT msgstr FROM ERR_MSG WHERE msgid = ?"), {16});
        if (!msg.isNull())
            text = msg.toString().replace(QStringLiteral("%s"), what);
    } catch (const db::Error&) {
    }
    if (text.isEmpty())
        return GfncDlg(title, 16, {what});
    text += QChar(13) + QStringLiteral("予約枠の区切りに合っていませんが、このまま続けますか？");
    return msgbox::show(text, 4 + 48 + 256, msgbox::kTitle);
}

} // namespace

QString rangeName(int k)
{
    return QStringLiteral("%1行目の時間設定").arg(k + 1);
}

bool checkRange(const QString& title, const QString& start, const QString& end, int unit, const QString& what)
{
    const int s = start.isEmpty() ? -1 : GfncTimeToMinutes(GfncNormalTime(start));
    const int e = end.isEmpty() ? -1 : GfncTimeToMinutes(GfncNormalTime(end));
    // No time, or no span: refused.
    if (s < 0 || e < 0 || e - s < 1) {
        GfncDlg(title, 16, {what});
        return false;
    }
    // Off the frame grid: asked; Yes goes on.
    if (unit > 0 && (s % 60) % unit != 0 && askOffGrid(title, what) != 6)
        return false;
    if (unit > 0 && (e % 60) % unit != 0 && askOffGrid(title, what) != 6)
        return false;
    return true;
}

} // namespace schedule
