#include "settings/frameRebuild.h"

#include "common/doctorDay.h"

#include "common/bookingFrames.h"
#include "common/bookingRow.h"
#include "common/clock.h"
#include "common/dailyClosing.h"
#include "common/identity.h"
#include "common/mdlDayType.h"
#include "common/mdlFrame.h"
#include "common/workProgress.h"
#include "reports/dtrDelRsv.h"

#include <QSqlQuery>
#include <QTime>

#include <algorithm>
#include <tuple>

namespace settingsave {

namespace {

const QString kYmd = QStringLiteral("yyyy/MM/dd");
constexpr int kYes = 6;
constexpr int kMsgBasisToItems = 27;
constexpr int kMsgBasisToDoctors = 28;
constexpr int kMsgBookingsHit = 29;
constexpr int kMsgDoctorRemoved = 30;
constexpr int kMsgShorter = 45;

int minutesOf(const QVariant& v)
{
    return v.isNull() ? -1 : GfncTimeToMinutes(GfncNormalTime(v.toString()));
}

int intOr(const QVariant& v, int def)
{
    bool ok = false;
    const int n = v.toInt(&ok);
    return v.isNull() || !ok ? def : n;
}

// Sunday 0 .. Saturday 6.
int weekdayIndex(const QDate& d) { return d.dayOfWeek() % 7; }

// A frame holds a booking while it is held (common/bookingRow.h).
const QString kBookedFrame = GfncRowHeldSql(QStringLiteral("RESERV.ptid"));

// A frame becomes free again; its place and its care columns stay. The frame
// is named by its keys, the patient and the number only as further conditions.
const QString kReleaseSet = QStringLiteral(
    "UPDATE RESERV SET firstf = 0, ptid = NULL, startf = 0, status = 0, nexttmin = NULL, nextcare = NULL, "
    "memo = NULL, ftelno = NULL, fname = NULL, fage = NULL, ludate = ?, gid = 'G', rsvid = NULL "
    "WHERE drid = ? AND tymd = ? AND stime = ? AND etime = ? AND ttno = ? AND ptid = ? AND ");

} // namespace

FrameRebuild::Week FrameRebuild::weekOf(const std::array<WeekDay, 7>& w)
{
    Week out{};
    for (size_t i = 0; i < 7; ++i) {
        Day& d = out[i];
        d.closef = w[i].closef;
        for (size_t k = 0; k < 5; ++k)
            d.weeks[k] = w[i].weeks[k];
        d.s1 = minutesOf(w[i].start1);
        d.e1 = minutesOf(w[i].end1);
        d.s2 = minutesOf(w[i].start2);
        d.e2 = minutesOf(w[i].end2);
        // A band is kept only with both of its times.
        if (d.s1 < 0 || d.e1 < 0)
            d.s1 = d.e1 = -1;
        if (d.s2 < 0 || d.e2 < 0)
            d.s2 = d.e2 = -1;
    }
    return out;
}

QString FrameRebuild::ymd(const QDate& d) const { return d.toString(kYmd); }

FrameRebuild::FrameRebuild(db::Connection& cn, const StoredSettings& stored, const SystemInput& in,
                           const QDate& procDate)
    : m_cn(cn), m_proc(procDate)
{
    m_oldLen = GfncGetMiniTime(stored.minitime);
    if (m_oldLen <= 0)
        throw db::Error(QStringLiteral("予約単位が正しくありません"));
    m_newLen = in.miniTimeIndex >= 0 && in.miniTimeIndex < 4 ? frameMinutes(in) : m_oldLen;
    m_oldBasis = stored.rsvbasef == 1 ? 1 : 0;
    m_itemWord = in.rsvStandard;
    m_newBasis = in.rsvBase == 1 ? 1 : 0;

    m_oldWeek = weekOf(stored.week);
    m_newWeek = weekOf(newWeek(in));
    m_weekChanged = settingsave::weekChanged(stored, in);
    for (size_t i = 0; i < 7; ++i) {
        const Day& a = m_oldWeek[i];
        Day& b = m_newWeek[i];
        b.hoursChanged = a.s1 != b.s1 || a.e1 != b.e1 || a.s2 != b.s2 || a.e2 != b.e2;
    }

    for (const StoredSettings::Doctor& d : stored.doctors)
        m_oldDr.append({d.drid, d.rsvmax});
    int place = 0;
    for (const ListRow& r : in.list) {
        if (r.name.isEmpty())
            continue;
        Entry e;
        e.name = r.name;
        e.dispNo = ++place;
        bool ok = false;
        const int id = r.drid.isNull() ? 0 : r.drid.toString().trimmed().toInt(&ok);
        e.id = ok ? id : 0;
        const auto old = std::find_if(m_oldDr.cbegin(), m_oldDr.cend(), [&](const OldEntry& o) { return o.id == e.id; });
        e.fixedId = e.id != 0 && old == m_oldDr.cend();
        if (m_newBasis == 1)
            e.count = 1;
        else if (r.countIndex >= 0)
            e.count = r.countIndex + 1;
        else
            e.count = old != m_oldDr.cend() ? old->count : 1;
        m_newDr.append(e);
    }

    {
        QSqlQuery q = m_cn.query(QStringLiteral("SELECT maxrsv FROM SYS_OPE"));
        if (!q.next())
            throw db::Error(QStringLiteral("SYS_OPE に行がありません"));
        m_maxrsv = intOr(q.value(0), 0);
    }
    // The last generated day however it is spelt ("2024/9/1" sorts after
    // "2024/12/31"); a value that is no date is skipped and logged.
    m_lastDay = GfncLatestStoredDay(m_cn, m_oldBasis == 1 ? QStringLiteral("RESERV") : QStringLiteral("DR_SCH"),
                                    QStringLiteral("tymd"));

    const QDate to = std::max(m_proc.addDays(m_maxrsv), m_lastDay.isValid() ? m_lastDay : m_proc);
    {
        QSqlQuery q = m_cn.query(QStringLiteral("SELECT hymd, htype FROM HOLIDAY WHERE hymd >= ? AND hymd <= ?"),
                                 {ymd(m_proc), ymd(to)});
        while (q.next())
            m_holidays.insert(q.value(0).toString(), intOr(q.value(1), 0));
    }
    {
        QSqlQuery q = m_cn.query(QStringLiteral("SELECT hymd FROM OPENDAY WHERE hymd >= ? AND hymd <= ?"),
                                 {ymd(m_proc), ymd(to)});
        while (q.next())
            m_openDays.insert(q.value(0).toString());
    }
    m_stamp = Clock::now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

int FrameRebuild::newIndexOf(int id) const
{
    for (int i = 0; i < m_newDr.size(); ++i)
        if (m_newDr[i].id == id && id != 0)
            return i;
    return -1;
}

bool FrameRebuild::needed() const
{
    if (basisChanged() || m_oldLen != m_newLen || m_weekChanged)
        return true;
    for (const Entry& e : m_newDr) {
        if (e.id == 0 || e.fixedId)
            return true;
    }
    for (const OldEntry& o : m_oldDr) {
        const int j = newIndexOf(o.id);
        if (j < 0 || (m_newBasis == 0 && m_newDr[j].count != o.count))
            return true;
    }
    return false;
}

int FrameRebuild::dayType(const Week& w, const QDate& d) const
{
    const QString t = ymd(d);
    if (m_openDays.contains(t))
        return 0;
    const auto h = m_holidays.constFind(t);
    if (h != m_holidays.cend())
        return h.value() == 0 ? 1 : 2;
    const Day& day = w[size_t(weekdayIndex(d))];
    const int k = (d.day() + 6) / 7;
    if (day.closef == 1 || day.weeks[size_t(k - 1)] == 1)
        return 3;
    return 0;
}

void FrameRebuild::lockAgainstClosing(db::Connection& cn, const QDate& procDate)
{
    // The scope names no doctor: nothing is read but the lock is taken, as
    // the closing's guard takes it (on PostgreSQL; SQLite's transaction holds
    // the write lock already).
    GfncUnclosedVisits(cn, procDate, {-1, procDate, {}}, true);
}

QDate FrameRebuild::firstUnclosedVisitDay(bool lockFirst)
{
    // The lock comes first in every case, before anything is read, so that a
    // check-in committed at another desk meanwhile is seen by every read below.
    if (lockFirst)
        lockAgainstClosing(m_cn, m_proc);
    if (basisChanged() || m_oldLen != m_newLen)
        return GfncFirstUnclosedVisitDay(m_cn, m_proc, {}, false);
    QDate first;
    for (const OldEntry& o : m_oldDr) {
        if (newIndexOf(o.id) >= 0)
            continue;
        const QDate d = GfncFirstUnclosedVisitDay(m_cn, m_proc, {o.id, m_proc, {}}, false);
        if (d.isValid() && (!first.isValid() || d < first))
            first = d;
    }
    if (first.isValid())
        return first;
    // Checked-in bookings of the processing date that a new weekly pattern or
    // a lowered count releases, each named by its doctor, day and number.
    QList<Booking> hits;
    if (m_weekChanged)
        hits << weekHits(nullptr);
    if (m_oldBasis == 0) {
        for (const OldEntry& o : m_oldDr) {
            const int j = newIndexOf(o.id);
            if (j >= 0 && m_newDr[j].count < o.count)
                hits << countHits(o.id, o.count, m_newDr[j].count);
        }
    }
    // Each hit is matched with the visits of the day as the closing reads
    // them: by its number, or, without one, by its first frame.
    if (hits.isEmpty())
        return {};
    const QList<UnclosedVisit> visits = GfncUnclosedVisits(m_cn, m_proc, {0, m_proc, {}}, false);
    for (const Booking& b : hits) {
        if (GfncStoredDate(b.tymd) != m_proc)
            continue;
        const qint64 rsvid = b.rsvid.isNull() ? 0 : qMax<qint64>(b.rsvid.toLongLong(), 0);
        const QString stime = GfncNormalTime(b.first.stime);
        for (const UnclosedVisit& v : visits) {
            if (v.drid != b.drid || v.ptid != b.ptid || v.rsvid != rsvid)
                continue;
            if (rsvid > 0 || (v.stime == stime && v.ttno == b.first.ttno))
                return v.day;
        }
    }
    return {};
}

// ---------------------------------------------------------------------------
// Which bookings a change hits

QString FrameRebuild::Booking::key() const
{
    return QStringLiteral("%1|%2|%3|%4|%5").arg(drid).arg(tymd, first.stime, first.etime).arg(first.ttno);
}

QString FrameRebuild::framesFrom(const QDate& from, const QString& column, QVariantList& params)
{
    QDate last = GfncLatestStoredDay(m_cn, QStringLiteral("RESERV"), QStringLiteral("tymd"));
    if (!last.isValid() || last < from)
        last = from;
    return GfncStoredDayRangeSql(m_cn, QStringLiteral("RESERV"), column, from, last, params);
}

QString FrameRebuild::drDaysFrom(const QDate& from, QVariantList& params)
{
    QDate last = GfncLatestStoredDay(m_cn, QStringLiteral("DR_SCH"), QStringLiteral("tymd"));
    if (!last.isValid() || last < from)
        last = from;
    return GfncStoredDayRangeSql(m_cn, QStringLiteral("DR_SCH"), QStringLiteral("tymd"), from, last, params);
}

QList<DoctorDayRow> FrameRebuild::doctorDaysFrom(const QDate& from, const QStringList& columns, qint64 drid)
{
    QDate last = GfncLatestStoredDay(m_cn, QStringLiteral("DR_SCH"), QStringLiteral("tymd"));
    if (!last.isValid() || last < from)
        last = from;
    return GfncReadDoctorDays(m_cn, columns, from, last, drid);
}

QString FrameRebuild::framesBefore(const QDate& day, QVariantList& params)
{
    return GfncStoredDayRangeSql(m_cn, QStringLiteral("RESERV"), QStringLiteral("tymd"), QDate(), day.addDays(-1),
                                 params);
}

// The columns of a booked frame, as rowOf reads them.
const QString kRowColumns = QStringLiteral(
    "RESERV.drid, RESERV.tymd, RESERV.stime, RESERV.etime, RESERV.ttno, RESERV.startf, RESERV.rsvid, RESERV.ptid, "
    "RESERV.ftelno, RESERV.fname, RESERV.status, RESERV.nexttmin");

FrameRebuild::Row FrameRebuild::rowOf(const QSqlQuery& q, bool withPatient)
{
    Row r;
    r.drid = q.value(0).toInt();
    r.tymd = q.value(1).toString();
    // The day it means ("2024/5/13").
    r.day = GfncStoredDate(q.value(1));
    r.frame = Frame{q.value(2).toString(), q.value(3).toString(), q.value(4).toInt(), false};
    r.startf = q.value(5);
    r.rsvid = q.value(6).isNull() ? QVariant() : QVariant(q.value(6).toLongLong());
    r.ptid = q.value(7).toString();
    r.ftelno = q.value(8).toString();
    r.fname = q.value(9).toString();
    r.status = intOr(q.value(10), 0);
    r.nexttmin = intOr(q.value(11), 0);
    if (withPatient) {
        r.knjname = q.value(12).toString();
        r.htelno = q.value(13).toString();
        r.mtelno = q.value(14).toString();
        r.jtelno = q.value(15).toString();
    }
    return r;
}

QList<FrameRebuild::Booking> FrameRebuild::bookingsOf(const QList<Row>& rows)
{
    auto frameOf = [&](const Row& r) {
        bookingframes::Frame f;
        f.ptid = r.ptid;
        f.drid = r.drid;
        f.day = r.day;
        f.stime = GfncNormalTimeOrText(r.frame.stime);
        f.etime = GfncNormalTime(r.frame.etime);
        f.ttno = r.frame.ttno;
        f.rsvid = r.rsvid;
        f.startf = r.startf;
        f.status = r.status;
        f.nexttmin = r.nexttmin;
        f.fname = r.fname;  // read only for "XXXXXXXX"
        f.ftelno = r.ftelno;
        return f;
    };
    bookingframes::Reader reader;  // its i-th frame is rows[i]
    for (const Row& r : rows)
        reader.add(frameOf(r));
    auto bookingOf = [](const Row& r) {
        Booking b;
        b.drid = r.drid;
        b.tymd = r.tymd;
        b.day = r.day;
        b.first = r.frame;
        b.rsvid = r.rsvid;
        b.ptid = r.ptid;
        b.ftelno = r.ftelno;
        b.fname = r.fname;
        b.status = r.status;
        b.knjname = r.knjname;
        b.htelno = r.htelno;
        b.mtelno = r.mtelno;
        b.jtelno = r.jtelno;
        b.frames.append(r.frame);
        return b;
    };
    QList<Booking> out;
    QSet<int> taken;
    for (int i = 0; i < rows.size(); ++i) {
        if (!reader.isFirstAt(i) || taken.contains(i))
            continue;
        taken.insert(i);
        Booking b = bookingOf(rows[i]);
        for (int j : reader.followingAt(i)) {
            if (taken.contains(j))
                continue;
            taken.insert(j);
            b.frames.append(rows[j].frame);
        }
        out.append(b);
    }
    // A frame that follows no first frame is a booking of its own: it is
    // listed and released like any other, never deleted unlisted.
    for (int i = 0; i < rows.size(); ++i) {
        if (!taken.contains(i))
            out.append(bookingOf(rows[i]));
    }
    // In the order of the days and starts they mean, then of the doctors or
    // items and places.
    std::stable_sort(out.begin(), out.end(), [](const Booking& a, const Booking& b) {
        return std::make_tuple(a.day, minutesOf(a.first.stime), a.drid, a.first.ttno)
               < std::make_tuple(b.day, minutesOf(b.first.stime), b.drid, b.first.ttno);
    });
    return out;
}

QList<FrameRebuild::Booking> FrameRebuild::readBookings(const QString& extra, const QVariantList& params)
{
    QVariantList p;
    const QString days = framesFrom(m_proc, QStringLiteral("RESERV.tymd"), p);
    p << params;
    QSqlQuery q = m_cn.query(QStringLiteral("SELECT ") + kRowColumns
                                 + QStringLiteral(", PATIENT.KnjName, PATIENT.htelno, PATIENT.Mtelno, PATIENT.Jtelno "
                                                  "FROM RESERV LEFT OUTER JOIN PATIENT ON RESERV.ptid = PATIENT.ptid "
                                                  "WHERE ")
                                 + days + QStringLiteral(" AND ") + kBookedFrame + extra,
                             p);
    QList<Row> rows;
    while (q.next()) {
        Row r = rowOf(q, true);
        // A value that is no date is no day from the processing date on.
        if (r.day.isValid() && r.day >= m_proc)
            rows.append(r);
    }
    return bookingsOf(rows);
}

void FrameRebuild::removeFrames(const QString& cond, const QVariantList& params, bool withPtid)
{
    // The free frames first: a frame another desk books from now on waits for
    // this save and then finds no frame. What the second statement deletes is
    // what was booked before, whether or not this save had read it.
    m_cn.execute(QStringLiteral("DELETE FROM RESERV WHERE (") + cond
                     + QStringLiteral(") AND ") + GfncRowFreeSql(QStringLiteral("RESERV.ptid")),
                 params);
    QList<Row> rows;
    {
        QSqlQuery q = m_cn.query(QStringLiteral("DELETE FROM RESERV WHERE ") + cond + QStringLiteral(" RETURNING ")
                                     + QString(kRowColumns).remove(QStringLiteral("RESERV.")),
                                 params);
        while (q.next()) {
            Row r = rowOf(q, false);
            if (GfncRowHolder(r.ptid) == RsvHolder::Free)
                continue;  // a frame made meanwhile, free
            r.frame.gone = true;
            rows.append(r);
        }
    }
    if (rows.isEmpty())
        return;

    // The rest of those bookings: the booked frames still stored on the same
    // doctors' or items' days, read together.
    {
        // By the day each row means, however its frames spell it.
        const auto dayKey = [](const Row& r) {
            return QString::number(r.drid) + QLatin1Char('|') + GfncNormalDate(r.tymd);
        };
        QSet<QString> dayKeys;
        QStringList drids;
        QList<QDate> days;
        for (const Row& r : rows) {
            const QDate day = GfncStoredDate(r.tymd);
            if (!day.isValid())
                continue;
            dayKeys.insert(dayKey(r));
            if (!drids.contains(QString::number(r.drid)))
                drids << QString::number(r.drid);
            if (!days.contains(day))
                days << day;
        }
        constexpr int kChunk = 200;
        for (int at = 0; at < days.size(); at += kChunk) {
            const QList<QDate> part = days.mid(at, kChunk);
            QVariantList p;
            for (const QString& d : drids)
                p << d.toInt();
            const QString theDays = GfncStoredDaysSql(QStringLiteral("RESERV.tymd"), part, p);
            QSqlQuery q = m_cn.query(QStringLiteral("SELECT ") + kRowColumns + QStringLiteral(" FROM RESERV WHERE ")
                                         + kBookedFrame + QStringLiteral(" AND RESERV.drid IN (")
                                         + QStringLiteral(", ?").repeated(int(drids.size())).mid(2)
                                         + QStringLiteral(") AND ") + theDays,
                                     p);
            while (q.next()) {
                Row r = rowOf(q, false);
                if (dayKeys.contains(dayKey(r)))
                    rows.append(r);
            }
        }
    }

    QList<Booking> hit;
    for (const Booking& b : bookingsOf(rows)) {
        if (std::any_of(b.frames.cbegin(), b.frames.cend(), [](const Frame& f) { return f.gone; }))
            hit.append(b);
    }
    // The patients' names and numbers, read together.
    QHash<QString, QStringList> patients;  // ptid -> name, home, mobile, employer
    {
        QStringList ptids;
        for (const Booking& b : hit)
            if (GfncRowHolder(b.ptid) != RsvHolder::Caller && !ptids.contains(b.ptid))
                ptids << b.ptid;
        constexpr int kChunk = 400;
        for (int at = 0; at < ptids.size(); at += kChunk) {
            const QStringList part = ptids.mid(at, kChunk);
            QSqlQuery q = m_cn.query(QStringLiteral("SELECT ptid, KnjName, htelno, Mtelno, Jtelno FROM PATIENT "
                                                    "WHERE ptid IN (")
                                         + QStringLiteral(", ?").repeated(int(part.size())).mid(2)
                                         + QStringLiteral(")"),
                                     QVariantList(part.cbegin(), part.cend()));
            while (q.next())
                patients.insert(q.value(0).toString(), {q.value(1).toString(), q.value(2).toString(),
                                                        q.value(3).toString(), q.value(4).toString()});
        }
    }
    for (Booking& b : hit) {
        const QStringList pt = patients.value(b.ptid);
        if (!pt.isEmpty()) {
            b.knjname = pt[0];
            b.htelno = pt[1];
            b.mtelno = pt[2];
            b.jtelno = pt[3];
        }
        addRow(b, withPtid);
        // Whole or not at all: what is left of it becomes free.
        release(b, true);
    }
}

void FrameRebuild::noteUnread(const QString& extra, const QVariantList& params)
{
    // Zero-padded days are read by every reader; the rest is read here.
    QSqlQuery q = m_cn.query(
        QStringLiteral("SELECT RESERV.drid, RESERV.tymd, RESERV.stime, RESERV.ttno, RESERV.ptid, RESERV.rsvid, "
                       "RESERV.fname, RESERV.ftelno, PATIENT.KnjName, DOCTOR.drname FROM RESERV "
                       "LEFT OUTER JOIN PATIENT ON RESERV.ptid = PATIENT.ptid "
                       "LEFT OUTER JOIN DOCTOR ON RESERV.drid = DOCTOR.drid WHERE NOT (")
            + GfncPaddedDaySql(QStringLiteral("RESERV.tymd")) + QStringLiteral(") AND ") + kBookedFrame + extra,
        params);
    QHash<QString, int> at;  // booking -> index in m_unread
    while (q.next()) {
        if (GfncStoredDate(q.value(1)).isValid())
            continue;
        const QString ptid = q.value(4).toString();
        const qint64 rsvid = q.value(5).isNull() ? 0 : q.value(5).toLongLong();
        // One entry per booking: its doctor or item, its day and its patient
        // as stored, and its number.
        const QString key = QStringLiteral("%1|%2|%3|%4").arg(q.value(0).toInt()).arg(q.value(1).toString(), ptid)
                                .arg(rsvid);
        const QString stime = q.value(2).toString();
        if (m_unreadKeys.contains(key)) {
            const auto it = at.constFind(key);
            if (it != at.cend()) {
                UnreadReservation& r = m_unread[it.value()];
                const int m = GfncStoredMinutes(stime), was = GfncStoredMinutes(r.stime);
                if (m >= 0 && (was < 0 || m < was)) {
                    r.stime = stime;
                    r.ttno = q.value(3).toInt();
                }
            }
            continue;
        }
        m_unreadKeys.insert(key);
        UnreadReservation r;
        r.drid = q.value(0).toInt();
        r.drname = q.value(9).toString();
        r.tymd = q.value(1).toString();
        r.stime = stime;
        r.ttno = q.value(3).toInt();
        r.ptid = ptid;
        r.knjname = dtrDelRsv::named({ptid, q.value(6).toString(), q.value(7).toString(), q.value(8).toString(), {},
                                      {}, {}})
                        .knjname;
        r.rsvid = int(rsvid);
        at.insert(key, int(m_unread.size()));
        m_unread.append(r);
    }
}

QList<FrameRebuild::Booking> FrameRebuild::weekHits(QString* kinds)
{
    QList<Booking> hits;
    QHash<QString, int> absent;  // "drid|ymd" -> status 2 or 3
    if (m_newBasis == 0) {
        for (const DoctorDayRow& r : doctorDaysFrom(m_proc, {QStringLiteral("status")})) {
            const int status = intOr(r.value(0), 0);
            if (status == 2 || status == 3)
                absent.insert(QString::number(r.drid) + QLatin1Char('|') + ymd(r.day), status);
        }
    }
    auto note = [&](QChar kind, const Booking& b) {
        hits.append(b);
        if (kinds && !kinds->contains(kind))
            kinds->append(kind);
    };
    for (const Booking& b : readBookings()) {
        const QDate d = b.day;
        if (dayType(m_oldWeek, d) != 0 || dayType(m_newWeek, d) != 0) {
            note(QLatin1Char('C'), b);
            continue;
        }
        const Day& nd = m_newWeek[size_t(weekdayIndex(d))];
        if (!nd.hoursChanged)
            continue;
        const int status = absent.value(QString::number(b.drid) + QLatin1Char('|') + ymd(d), 0);
        // A booking goes when one of its frames lies outside the new bands, or
        // in a band its doctor is away that day.
        const bool hit = std::any_of(b.frames.cbegin(), b.frames.cend(), [&](const Frame& f) {
            const int st = minutesOf(f.stime);
            const int et = minutesOf(f.etime);
            const bool inside =
                (nd.band1() && st >= nd.s1 && et <= nd.e1) || (nd.band2() && st >= nd.s2 && et <= nd.e2);
            if (!inside)
                return true;
            return (status == 2 && nd.band1() && st < nd.e1 && et > nd.s1)
                   || (status == 3 && nd.band2() && st < nd.e2 && et > nd.s2);
        });
        if (hit)
            note(QLatin1Char('H'), b);
    }
    return hits;
}

QList<QDate> FrameRebuild::countDays(int id, int oldCount)
{
    QList<QDate> days;
    for (const DoctorDayRow& r : doctorDaysFrom(m_proc, {QStringLiteral("rsvmax"), QStringLiteral("status")}, id)) {
        bool ok = false;
        const int count = r.value(0).toInt(&ok);
        if (!r.value(0).isNull() && ok && count == oldCount && intOr(r.value(1), 0) != 1)
            days << r.day;
    }
    return days;
}

QList<FrameRebuild::Booking> FrameRebuild::countHits(int id, int oldCount, int newCount)
{
    QSet<QString> days;  // the doctor's working days from the processing date that still carry the stored count
    for (const QDate& day : countDays(id, oldCount))
        days.insert(ymd(day));
    QList<Booking> hits;
    if (days.isEmpty())
        return hits;
    for (const Booking& b : readBookings(QStringLiteral(" AND RESERV.drid = ?"), {id})) {
        if (days.contains(ymd(b.day))
            && std::any_of(b.frames.cbegin(), b.frames.cend(), [&](const Frame& f) { return f.ttno > newCount; }))
            hits.append(b);
    }
    return hits;
}

// ---------------------------------------------------------------------------
// The impact check

bool FrameRebuild::PfncBlnCheckSet(const Ask& ask)
{
    auto yes = [&](int msg, const QVariantList& params) { return ask(msg, params) == kYes; };
    auto anyBooking = [&](const QString& extra, const QVariantList& params) {
        QVariantList p;
        const QString days = framesFrom(m_proc, QStringLiteral("RESERV.tymd"), p);
        p << params;
        return m_cn.scalar(QStringLiteral("SELECT COUNT(*) FROM RESERV WHERE ") + days + QStringLiteral(" AND ")
                               + kBookedFrame + extra,
                           p)
                   .toInt()
               > 0;
    };

    if (basisChanged()) {
        if (!yes(m_oldBasis == 1 ? kMsgBasisToDoctors : kMsgBasisToItems, {}))
            return false;
        if (anyBooking({}, {}) && !yes(kMsgBookingsHit, {QStringLiteral("予約基準")}))
            return false;
        return true;
    }
    if (regenerates()) {
        if (anyBooking({}, {}))
            return yes(kMsgBookingsHit, {QStringLiteral("最小予約単位")});
        if (m_newLen < m_oldLen)
            return yes(kMsgShorter, {});
        return true;
    }
    if (m_newLen < m_oldLen && !yes(kMsgShorter, {}))
        return false;

    for (const OldEntry& o : m_oldDr) {
        if (newIndexOf(o.id) >= 0 || !anyBooking(QStringLiteral(" AND drid = ?"), {o.id}))
            continue;
        if (m_oldBasis == 1 ? !yes(kMsgBookingsHit, {m_itemWord}) : !yes(kMsgDoctorRemoved, {}))
            return false;
        break;
    }
    if (m_newBasis == 0) {
        for (const OldEntry& o : m_oldDr) {
            const int j = newIndexOf(o.id);
            if (j < 0 || m_newDr[j].count >= o.count || countHits(o.id, o.count, m_newDr[j].count).isEmpty())
                continue;
            if (!yes(kMsgBookingsHit, {QStringLiteral("同時人数")}))
                return false;
            break;
        }
    }
    if (m_weekChanged) {
        QString kinds;
        weekHits(&kinds);
        for (const QChar k : kinds) {
            if (!yes(kMsgBookingsHit, {k == QLatin1Char('C') ? QStringLiteral("休日") : QStringLiteral("時間")}))
                return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// The list of removed reservations

void FrameRebuild::addRow(const Booking& b, bool withPtid)
{
    // Each booking once, however many steps take it.
    if (m_listed.contains(b.key()))
        return;
    m_listed.insert(b.key());
    const QDate day = b.day;
    const QString stime = GfncNormalTimeOrText(b.first.stime);
    RemovedReservation r;
    r.rsvdate = dtrDelRsv::eraDateTimeText(day, stime);
    if (withPtid)
        r.ptid = b.ptid;
    const dtrDelRsv::Named who = dtrDelRsv::named(
        {b.ptid, b.fname, b.ftelno, b.knjname, b.mtelno, b.htelno, b.jtelno});
    r.knjname = who.knjname;
    r.telno = who.telno;
    r.rsvid = b.rsvid.isNull() ? 0 : int(b.rsvid.toLongLong());
    const int minutes = GfncStoredMinutes(b.first.stime);
    r.tymd = QDateTime(day, minutes < 0 ? QTime() : QTime(minutes / 60, minutes % 60));
    m_removed.append(r);
}

int FrameRebuild::release(const Booking& b, bool onlyKept)
{
    if (!m_releaseNumbered) {
        m_releaseNumbered = m_cn.prepare(kReleaseSet + QStringLiteral("rsvid = ?"));
        m_releaseNumberless = m_cn.prepare(kReleaseSet + QStringLiteral("rsvid IS NULL"));
    }
    int n = 0;
    for (const Frame& f : b.frames) {
        if (onlyKept && f.gone)
            continue;
        QVariantList params{m_stamp, b.drid, b.tymd, f.stime, f.etime, f.ttno, b.ptid};
        QSqlQuery& q = b.rsvid.isNull() ? *m_releaseNumberless : *m_releaseNumbered;
        if (!b.rsvid.isNull())
            params << b.rsvid;
        m_cn.run(q, params);
        n += std::max(q.numRowsAffected(), 0);
    }
    return n;
}

void FrameRebuild::listAndRelease(const QList<Booking>& bookings, bool withPtid)
{
    QSet<QString> released;
    for (const Booking& b : bookings) {
        if (released.contains(b.key()))
            continue;
        released.insert(b.key());
        if (release(b, false) > 0)
            addRow(b, withPtid);
    }
}

// ---------------------------------------------------------------------------
// Removal

std::function<void(const QString&, int)>& FrameRebuild::removalHook()
{
    static std::function<void(const QString&, int)> hook;
    return hook;
}

std::function<void()>& FrameRebuild::splitHook()
{
    static std::function<void()> hook;
    return hook;
}

void FrameRebuild::PfncBlnDelRsv()
{
    const QString p = ymd(m_proc);
    auto hook = [](const char* step, int id) {
        if (removalHook())
            removalHook()(QString::fromLatin1(step), id);
    };
    // Every frame goes: the bookings from the processing date are listed from
    // what their deletion returns, then the rest (the days before) goes.
    auto removeAll = [&] {
        hook("all", 0);
        QVariantList params;
        const QString days = framesFrom(m_proc, QStringLiteral("tymd"), params);
        removeFrames(days, params);
    };
    // The frames before the processing date go unlisted; a frame whose day
    // no reader places is no day before or after it and stays.
    auto removePast = [&] {
        QVariantList params;
        const QString before = framesBefore(m_proc, params);
        m_cn.execute(QStringLiteral("DELETE FROM RESERV WHERE ") + before, params);
    };
    if (basisChanged()) {
        removeAll();
        noteUnread();
        removePast();
        m_cn.execute(QStringLiteral("DELETE FROM DOCTOR"));
        if (m_oldBasis == 0) {
            m_cn.execute(QStringLiteral("DELETE FROM DR_SCH"));
            m_cn.execute(QStringLiteral("UPDATE ATRSV_INIT SET adr = 0, adrid = 0 WHERE adr = 2"));
            m_cn.execute(QStringLiteral("UPDATE PATIENT SET DrId = 0 WHERE DrId > 0"));
        } else {
            // Day rows left from an earlier doctor basis would stop the new
            // doctors' days from being generated.
            QVariantList params;
            const QString days = drDaysFrom(m_proc, params);
            m_cn.execute(QStringLiteral("DELETE FROM DR_SCH WHERE ") + days, params);
        }
        m_lastDay = QDate();
        return;
    }

    if (m_oldLen != m_newLen)
        removePast();
    if (regenerates()) {
        // Every frame from the processing date on goes, each booking listed
        // from what its deletion returns; the frames before it are gone.
        removeAll();
        noteUnread();
        // The doctors' days keep their status and absence ranges: the frames
        // are made again around them. A range off the new grid is widened to
        // the frames it touches, so that no absent time becomes bookable.
        widenRanges();
        m_framesKept = false;
    }

    // The weekly pattern: bookings first (whole bookings are released), then
    // the frames the new pattern no longer has, one deletion per day; a
    // booking made meanwhile on such a frame is listed from the deletion.
    if (m_weekChanged && m_framesKept) {
        listAndRelease(weekHits(nullptr), false);
        hook("week", 0);
        QHash<QString, QList<QPair<int, int>>> absentByDay;  // ymd -> (drid, status)
        if (m_newBasis == 0) {
            for (const DoctorDayRow& r : doctorDaysFrom(m_proc, {QStringLiteral("status")})) {
                const int status = intOr(r.value(0), 0);
                if (status == 2 || status == 3)
                    absentByDay[ymd(r.day)].append({int(r.drid), status});
            }
        }
        // Each day's rows however they spell it ("2024/5/13").
        auto run = [&](const QString& sql, const QDate& day, const QVariantList& after) {
            QVariantList params;
            const QString theDay = GfncStoredDaySql(QStringLiteral("tymd"), day, params);
            params += after;
            removeFrames(theDay + sql, params, false);
        };
        // The times read as every path reads them ("9:30", "09:30:00"); a
        // band that is not set matches no frame.
        const QString st = GfncStoredMinutesSql(QStringLiteral("stime"));
        const QString et = GfncStoredMinutesSql(QStringLiteral("etime"));
        auto bound = [](int m, bool start) { return m < 0 ? (start ? 24 * 60 : -1) : m; };
        for (QDate d = m_proc; m_lastDay.isValid() && d <= m_lastDay; d = d.addDays(1)) {
            if (dayType(m_oldWeek, d) != 0)
                continue;
            const QString t = ymd(d);
            if (dayType(m_newWeek, d) != 0) {
                run({}, d, {});
                continue;
            }
            const Day& nd = m_newWeek[size_t(weekdayIndex(d))];
            if (!nd.hoursChanged)
                continue;
            run(QStringLiteral(" AND NOT ((%1 >= ? AND %2 <= ?) OR (%1 >= ? AND %2 <= ?))").arg(st, et), d,
                {bound(nd.s1, true), bound(nd.e1, false), bound(nd.s2, true), bound(nd.e2, false)});
            for (const auto& [drid, status] : absentByDay.value(t)) {
                const bool morning = status == 2;
                if (morning ? nd.band1() : nd.band2())
                    run(QStringLiteral(" AND drid = ? AND %1 >= ? AND %1 < ?").arg(st), d,
                        {drid, morning ? nd.s1 : nd.s2, morning ? nd.e1 : nd.e2});
            }
        }
    }

    // Removed doctors or items: their bookings from the processing date are
    // listed and their frames from then on deleted; a doctor also loses his
    // day rows from then on and every reference.
    for (const OldEntry& o : m_oldDr) {
        if (newIndexOf(o.id) >= 0)
            continue;
        if (m_framesKept) {
            // Listed from what the deletion returns.
            hook("doctor", o.id);
            QVariantList params{o.id};
            const QString days = framesFrom(m_proc, QStringLiteral("tymd"), params);
            removeFrames(QStringLiteral("drid = ? AND ") + days, params);
            noteUnread(QStringLiteral(" AND RESERV.drid = ?"), {o.id});
        }
        m_cn.execute(QStringLiteral("DELETE FROM DOCTOR WHERE drid = ?"), {o.id});
        if (m_oldBasis == 0) {
            QVariantList params{o.id};
            const QString days = drDaysFrom(m_proc, params);
            m_cn.execute(QStringLiteral("DELETE FROM DR_SCH WHERE drid = ? AND ") + days, params);
            m_cn.execute(QStringLiteral("UPDATE ATRSV_INIT SET adr = 0, adrid = 0 WHERE adr = 2 AND adrid = ?"), {o.id});
            m_cn.execute(QStringLiteral("UPDATE PATIENT SET DrId = 0 WHERE DrId = ?"), {o.id});
        }
    }

    // Lowered counts: every booking with a frame above the new count is listed
    // and released whole, then the places above it go.
    if (m_oldBasis == 0) {
        for (const OldEntry& o : m_oldDr) {
            const int j = newIndexOf(o.id);
            if (j < 0 || m_newDr[j].count >= o.count)
                continue;
            const int n = m_newDr[j].count;
            if (m_framesKept) {
                listAndRelease(countHits(o.id, o.count, n));
                hook("count", o.id);
                // The places above it on those days, whatever spelling the
                // frames give the day ("2024/5/13").
                const QList<QDate> days = countDays(o.id, o.count);
                if (!days.isEmpty()) {
                    QVariantList params{o.id, n};
                    QStringList theDays;
                    for (const QDate& d : std::as_const(days))
                        theDays << GfncStoredDaySql(QStringLiteral("tymd"), d, params);
                    removeFrames(QStringLiteral("drid = ? AND ttno > ? AND (") + theDays.join(QStringLiteral(" OR "))
                                     + QStringLiteral(")"),
                                 params);
                }
            }
            m_cn.execute(QStringLiteral("UPDATE DOCTOR SET rsvmax = ? WHERE drid = ?"), {n, o.id});
            QVariantList params{n, o.count, o.id};
            const QString days = drDaysFrom(m_proc, params);
            m_cn.execute(QStringLiteral("UPDATE DR_SCH SET rsvmax = ? WHERE rsvmax = ? AND drid = ? AND ") + days,
                         params);
        }
    }
}

// ---------------------------------------------------------------------------
// Rebuild

QList<FrameRebuild::DrDay> FrameRebuild::readDrDays(const QDate& from, const QDate& to)
{
    QList<DrDay> out;
    QStringList columns{QStringLiteral("status"), QStringLiteral("rsvmax")};
    for (int k = 1; k <= 8; ++k)
        columns << QStringLiteral("Startt%1").arg(k) << QStringLiteral("Endt%1").arg(k);
    // The days however their rows spell them ("2024/5/13", "2024/05/13 "),
    // the day's row of each, by doctor and the day each means.
    for (const DoctorDayRow& r : GfncReadDoctorDays(m_cn, columns, from, to)) {
        DrDay d;
        d.drid = int(r.drid);
        d.day = r.day;
        d.status = intOr(r.value(0), 0);
        d.rsvmax = intOr(r.value(1), 0);
        for (int k = 0; k < 8; ++k) {
            const int s = minutesOf(r.value(2 + 2 * k));
            const int e = minutesOf(r.value(3 + 2 * k));
            if (s >= 0 && e >= 0)
                d.ranges.append({s, e});
        }
        out.append(d);
    }
    return out;
}

void FrameRebuild::widenRanges()
{
    const int n = m_newLen;
    QStringList columns{QStringLiteral("status")};
    QString set;
    for (int k = 1; k <= 8; ++k) {
        columns << QStringLiteral("Startt%1").arg(k) << QStringLiteral("Endt%1").arg(k);
        set += (k > 1 ? QStringLiteral(", ") : QString()) + QStringLiteral("Startt%1 = ?, Endt%1 = ?").arg(k);
    }
    QList<QVariantList> changes;
    {
        // The day's row of each doctor's partly absent day.
        for (const DoctorDayRow& r : doctorDaysFrom(m_proc, columns)) {
            if (intOr(r.value(0), 0) != 4)
                continue;
            QVariantList row;
            bool changed = false;
            for (int k = 0; k < 8; ++k) {
                const QVariant sv = r.value(1 + 2 * k), ev = r.value(2 + 2 * k);
                const int s = minutesOf(sv), e = minutesOf(ev);
                if (s < 0 || e < 0) {
                    row << sv << ev;
                    continue;
                }
                const int ws = s / n * n;
                const int we = std::min((e + n - 1) / n * n, 23 * 60 + 59);
                const QString st = GfncMinutesToTime(ws), et = GfncMinutesToTime(we);
                // A stored time in another form ("9:30") is written as "hh:mm" too.
                changed = changed || st != sv.toString() || et != ev.toString();
                row << st << et;
            }
            if (changed)
                changes.append(row << r.drid << r.tymd);
        }
    }
    if (changes.isEmpty())
        return;
    QSqlQuery upd = m_cn.prepare(QStringLiteral("UPDATE DR_SCH SET ") + set + QStringLiteral(" WHERE drid = ? AND tymd = ?"));
    for (const QVariantList& row : changes)
        m_cn.run(upd, row);
}

void FrameRebuild::fill(const QDate& from, const QDate& to)
{
    if (!from.isValid() || !to.isValid() || from > to)
        return;
    const int n = m_newLen;
    auto key = [&](int drid, const QDate& day, int st, int et, int ttno) -> qint64 {
        return ((((qint64(drid) * 4096 + (m_proc.daysTo(day) & 4095)) * 1440 + st) * 1440 + et) * 16) + (ttno & 15);
    };
    QSet<qint64> existing;
    {
        // The frames there however their days and times are spelt.
        QVariantList params;
        const QString days =
            GfncStoredDayRangeSql(m_cn, QStringLiteral("RESERV"), QStringLiteral("tymd"), from, to, params);
        QSqlQuery q = m_cn.query(QStringLiteral("SELECT drid, tymd, stime, etime, ttno FROM RESERV WHERE ") + days,
                                 params);
        while (q.next()) {
            const int st = minutesOf(q.value(2));
            const int et = minutesOf(q.value(3));
            const QDate day = GfncStoredDate(q.value(1));
            if (st >= 0 && et >= 0 && day.isValid())
                existing.insert(key(q.value(0).toInt(), day, st, et, q.value(4).toInt()));
        }
    }
    BulkInsert out(m_cn, QStringLiteral("RESERV"), FrameWriter::columns());
    auto band = [&](int drid, const QDate& day, int s, int e, int places, const QList<QPair<int, int>>& ranges) {
        if (s < 0 || e < 0)
            return;
        const QString t = ymd(day);
        for (int st = s; st + n <= e; st += n) {
            // A frame that overlaps an absent range is not made.
            const bool excluded = std::any_of(ranges.cbegin(), ranges.cend(), [&](const QPair<int, int>& r) {
                return st < r.second && st + n > r.first;
            });
            if (excluded)
                continue;
            for (int p = 1; p <= places; ++p) {
                if (existing.contains(key(drid, day, st, st + n, p)))
                    continue;
                out.add(FrameWriter::row(drid, t, GfncMinutesToTime(st), GfncMinutesToTime(st + n), p, m_stamp));
            }
        }
    };

    if (m_newBasis == 1) {
        // A day a step of the work.
        WorkProgress work(QStringLiteral("予約枠を作成しています。"), int(from.daysTo(to)) + 1);
        for (QDate d = from; d <= to; d = d.addDays(1)) {
            if (d > from)
                work.step();
            if (dayType(m_newWeek, d) != 0)
                continue;
            const Day& w = m_newWeek[size_t(weekdayIndex(d))];
            for (const Entry& e : m_newDr) {
                band(e.id, d, w.s1, w.e1, e.count, {});
                band(e.id, d, w.s2, w.e2, e.count, {});
            }
        }
    } else {
        // A doctor's day a step of the work.
        const QList<DrDay> days = readDrDays(from, to);
        WorkProgress work(QStringLiteral("予約枠を作成しています。"), int(days.size()) + 1);
        for (const DrDay& r : days) {
            work.step();
            if (r.status == 1 || dayType(m_newWeek, r.day) != 0)
                continue;
            const Day& w = m_newWeek[size_t(weekdayIndex(r.day))];
            const QList<QPair<int, int>> ranges = r.status == 4 ? r.ranges : QList<QPair<int, int>>{};
            if (r.status != 2)
                band(r.drid, r.day, w.s1, w.e1, r.rsvmax, ranges);
            if (r.status != 3)
                band(r.drid, r.day, w.s2, w.e2, r.rsvmax, ranges);
        }
    }
    out.flush();
}

void FrameRebuild::split()
{
    const int o = m_oldLen, n = m_newLen;
    const QStringList cols{QStringLiteral("drid"),     QStringLiteral("tymd"),    QStringLiteral("stime"),
                           QStringLiteral("etime"),    QStringLiteral("ttno"),    QStringLiteral("firstf"),
                           QStringLiteral("ptid"),     QStringLiteral("startf"),  QStringLiteral("status"),
                           QStringLiteral("nexttmin"), QStringLiteral("nextcare"), QStringLiteral("memo"),
                           QStringLiteral("ftelno"),   QStringLiteral("fname"),   QStringLiteral("fage"),
                           QStringLiteral("ludate"),   QStringLiteral("gid"),     QStringLiteral("rsvid"),
                           QStringLiteral("careid")};
    // The absence ranges of the doctors' partly absent days: a free piece that
    // lies wholly inside one is not made (nor kept, for the frame's own row),
    // so that no absent time becomes bookable, as the fill leaves them out.
    QHash<QString, QList<QPair<int, int>>> absent;  // "drid|ymd" -> ranges
    if (m_newBasis == 0) {
        for (const DrDay& d : readDrDays(m_proc, m_lastDay.isValid() ? m_lastDay : m_proc))
            if (d.status == 4 && !d.ranges.isEmpty())
                absent.insert(QString::number(d.drid) + QLatin1Char('|') + ymd(d.day), d.ranges);
    }
    auto inside = [&](const QList<QPair<int, int>>& ranges, int st, int et) {
        return std::any_of(ranges.cbegin(), ranges.cend(),
                           [&](const QPair<int, int>& r) { return st >= r.first && et <= r.second; });
    };
    QList<QVariantList> pieces;
    QList<QVariantList> dropped;  // free frames whose shortened row lies inside an absence
    // The start and end spellings of the frames split ("9:00" as well as
    // "09:00"), each with the start in minutes.
    QHash<QPair<QString, QString>, int> starts;
    QVariantList fromProc;
    const QString days = framesFrom(m_proc, QStringLiteral("tymd"), fromProc);
    {
        // The pieces are written from what this reads, so the frames are
        // locked as they are read: a booking, a move or a deletion another
        // desk commits first is read as it committed, and one that comes
        // later waits for this save and then meets the frames of the new
        // length (on SQLite the save's transaction holds the write lock from
        // its start). Under REPEATABLE READ a frame changed since the
        // transaction's snapshot fails the read as busy: the save is rolled
        // back whole.
        const QString lock = m_cn.engine() == db::Engine::PostgreSQL ? QStringLiteral(" FOR UPDATE") : QString();
        QSqlQuery q = m_cn.query(QStringLiteral("SELECT drid, tymd, stime, etime, ttno, firstf, ptid, status, "
                                                "nexttmin, nextcare, memo, ftelno, fname, fage, gid, rsvid, careid "
                                                "FROM RESERV WHERE ")
                                     + days + lock,
                                 fromProc);
        while (q.next()) {
            const int st = GfncStoredMinutes(q.value(2).toString());
            const int et = GfncStoredMinutes(q.value(3).toString());
            const QDate d = GfncStoredDate(q.value(1));
            if (st < 0 || et - st != o || !d.isValid() || d < m_proc)
                continue;
            starts.insert({q.value(2).toString(), q.value(3).toString()}, st);
            const Day& w = m_newWeek[size_t(weekdayIndex(d))];
            int bandEnd = -1;
            if (w.band1() && st >= w.s1 && st < w.e1)
                bandEnd = w.e1;
            else if (w.band2() && st >= w.s2 && st < w.e2)
                bandEnd = w.e2;
            // A booked frame names a patient, with or without a number.
            const bool booked = GfncRowHolder(q.value(6)) != RsvHolder::Free;
            const QList<QPair<int, int>> ranges =
                booked ? QList<QPair<int, int>>{} : absent.value(q.value(0).toString() + QLatin1Char('|') + ymd(d));
            if (inside(ranges, st, st + n))
                dropped.append({q.value(0), q.value(1), q.value(2), GfncMinutesToTime(st + n), q.value(4)});
            for (int k = n; k < o && st + k + n <= bandEnd; k += n) {
                if (inside(ranges, st + k, st + k + n))
                    continue;
                pieces.append({q.value(0), q.value(1), GfncMinutesToTime(st + k), GfncMinutesToTime(st + k + n),
                               q.value(4), q.value(5), q.value(6), booked ? 1 : 0, q.value(7), q.value(8), q.value(9),
                               q.value(10), q.value(11), q.value(12), q.value(13), m_stamp, q.value(14), q.value(15),
                               q.value(16)});
            }
        }
    }
    if (splitHook())
        splitHook()();
    // The frames keep their row and get the new length, one statement per
    // start and end as stored.
    QSqlQuery shorten = m_cn.prepare(QStringLiteral("UPDATE RESERV SET etime = ? WHERE stime = ? AND etime = ? AND ") + days);
    for (auto it = starts.cbegin(); it != starts.cend(); ++it) {
        QVariantList params{GfncMinutesToTime(it.value() + n), it.key().first, it.key().second};
        params += fromProc;
        m_cn.run(shorten, params);
    }
    if (!dropped.isEmpty()) {
        QSqlQuery del = m_cn.prepare(QStringLiteral("DELETE FROM RESERV WHERE drid = ? AND tymd = ? AND stime = ? AND "
                                                    "etime = ? AND ttno = ? AND ")
                                     + GfncRowFreeSql(QStringLiteral("ptid")));
        for (const QVariantList& k : dropped)
            m_cn.run(del, k);
    }
    BulkInsert out(m_cn, QStringLiteral("RESERV"), cols);
    for (const QVariantList& r : pieces)
        out.add(r);
    out.flush();
}

void FrameRebuild::PfncBlnCrtRsv()
{
    const QString p = ymd(m_proc);
    if (basisChanged()) {
        // The list was written afresh, numbered 1, 2, 3 in list order.
        for (int i = 0; i < m_newDr.size(); ++i) {
            m_newDr[i].id = i + 1;
            m_newDr[i].fixedId = false;
        }
        return;
    }

    if (m_oldLen != m_newLen) {
        // The outside system's lengths stay whole multiples of the frame length.
        m_cn.execute(QStringLiteral("UPDATE ATRSV_INIT SET ftime = ? WHERE firstf = 1 AND (ftime < ? OR ftime % ? <> 0)"),
                     {m_newLen, m_newLen, m_newLen});
        m_cn.execute(QStringLiteral("UPDATE ATRSV_INIT SET atime = ? WHERE atime < ? OR atime % ? <> 0"),
                     {m_newLen, m_newLen, m_newLen});
    }
    bool frames = regenerates() || m_weekChanged;
    if (splits()) {
        split();
        frames = true;
    }

    // Added doctors or items: a row added in the window takes the smallest
    // number not in use, a row with a number unknown to DOCTOR keeps it.
    QSet<int> used;
    {
        QSqlQuery q = m_cn.query(QStringLiteral("SELECT drid FROM DOCTOR"));
        while (q.next())
            used.insert(q.value(0).toInt());
    }
    QList<int> added;
    QSqlQuery insDoctor = m_cn.prepare(
        QStringLiteral(
            "INSERT INTO DOCTOR (drid, drname, drkey, rsvmax, dispno, atrsv, priority) VALUES (?, ?, ?, ?, ?, ?, ?)"));
    for (Entry& e : m_newDr) {
        if (e.id != 0 && !e.fixedId)
            continue;
        if (e.id == 0) {
            int id = 1;
            while (used.contains(id))
                ++id;
            e.id = id;
        }
        e.fixedId = false;
        used.insert(e.id);
        m_cn.run(insDoctor, {e.id, e.name, identity::newDoctorKey(), e.count, e.dispNo, 1, e.id});
        added << e.id;
        frames = true;
    }
    if (m_newBasis == 0 && !added.isEmpty() && m_lastDay.isValid() && m_lastDay >= m_proc) {
        BulkInsert days(m_cn, QStringLiteral("DR_SCH"),
                        {QStringLiteral("drid"), QStringLiteral("tymd"), QStringLiteral("closef"),
                         QStringLiteral("status"), QStringLiteral("rsvmax")});
        for (QDate d = m_proc; d <= m_lastDay; d = d.addDays(1)) {
            const int closed = dayType(m_newWeek, d) != 0 ? 1 : 0;
            for (const Entry& e : m_newDr)
                if (added.contains(e.id))
                    days.add({e.id, ymd(d), closed, 0, e.count});
        }
        days.flush();
    }

    // Raised counts: the doctor and his days that still carry the stored count.
    if (m_newBasis == 0) {
        for (const OldEntry& o : m_oldDr) {
            const int j = newIndexOf(o.id);
            if (j < 0 || m_newDr[j].count <= o.count)
                continue;
            m_cn.execute(QStringLiteral("UPDATE DOCTOR SET rsvmax = ? WHERE drid = ?"), {m_newDr[j].count, o.id});
            QVariantList params{m_newDr[j].count, o.count, o.id};
            const QString days = drDaysFrom(m_proc, params);
            m_cn.execute(QStringLiteral("UPDATE DR_SCH SET rsvmax = ? WHERE rsvmax = ? AND drid = ? AND ") + days,
                         params);
            frames = true;
        }
    }

    // Closed-day marks of the generated days by the new pattern.
    if (m_newBasis == 0 && m_weekChanged && m_lastDay.isValid()) {
        // Each day's rows however they spell it ("2024/5/13").
        for (QDate d = m_proc; d <= m_lastDay; d = d.addDays(1)) {
            const bool was = dayType(m_oldWeek, d) != 0;
            const bool now = dayType(m_newWeek, d) != 0;
            if (was == now)
                continue;
            QVariantList params{now ? 1 : 0, now ? 1 : 0};
            m_cn.execute(QStringLiteral("UPDATE DR_SCH SET closef = ? WHERE closef <> ? AND ")
                             + GfncStoredDaySql(QStringLiteral("tymd"), d, params),
                         params);
        }
    }

    if (frames && m_lastDay.isValid())
        fill(m_proc, m_lastDay);
}

void FrameRebuild::PfncCrateReseave()
{
    QDate from = m_lastDay.isValid() ? m_lastDay.addDays(1) : m_proc;
    if (from < m_proc)
        from = m_proc;
    const QDate to = m_proc.addDays(m_maxrsv);
    if (from > to)
        return;
    if (m_newBasis == 0) {
        BulkInsert days(m_cn, QStringLiteral("DR_SCH"),
                        {QStringLiteral("drid"), QStringLiteral("tymd"), QStringLiteral("closef"),
                         QStringLiteral("status"), QStringLiteral("rsvmax")});
        for (QDate d = from; d <= to; d = d.addDays(1)) {
            const int closed = dayType(m_newWeek, d) != 0 ? 1 : 0;
            for (const Entry& e : m_newDr)
                days.add({e.id, ymd(d), closed, 0, e.count});
        }
        days.flush();
    }
    fill(from, to);
}

} // namespace settingsave
