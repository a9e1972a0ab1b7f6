#include "calendar/holidayApply.h"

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
#include "reports/dtrDelRsv.h"
#include "settings/systemSave.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>

#include <algorithm>
#include <optional>
#include <tuple>

namespace holiday {

namespace {

const QString kYmd = QStringLiteral("yyyy/MM/dd");
const QString kApplyCode = QStringLiteral("2102");
const QString kApplyName = QStringLiteral("frmHoliday.cmdRegist_Click");
constexpr int kAllDoctors = 9999;
constexpr int kYes = 6;

// A date to be closed holds bookings and the confirmation is still to be asked.
struct AskFirst {};
// A date to be closed holds visits not yet in the history.
struct CheckedIn {};
// A date was changed here and at another desk.
struct Collided {};

int intOr(const QVariant& v, int def)
{
    bool ok = false;
    const int n = v.toInt(&ok);
    return v.isNull() || !ok ? def : n;
}

QString textOf(const QVariant& v)
{
    return v.isNull() ? QString() : v.toString();
}

struct Doctor {
    int drid;
    int rsvmax;
};

QList<Doctor> readDoctors(db::Connection& cn)
{
    QList<Doctor> doctors;
    QSqlQuery q = cn.query(QStringLiteral("SELECT drid, rsvmax FROM DOCTOR WHERE drid <> ? ORDER BY drid"),
                           {kAllDoctors});
    while (q.next())
        doctors.append({q.value(0).toInt(), intOr(q.value(1), 0)});
    return doctors;
}

// Whether the day has frames, however its rows spell it ("2024/5/13").
bool hasFrames(db::Connection& cn, const QDate& day)
{
    QVariantList params;
    const QString where = GfncStoredDaySql(QStringLiteral("tymd"), day, params);
    return !cn.scalar(QStringLiteral("SELECT drid FROM RESERV WHERE ") + where + QStringLiteral(" LIMIT 1"), params)
                .isNull();
}

// Every doctor's day row of the date, the day's row of each doctor
// (common/doctorDay.h): status, places and absence ranges.
QList<DoctorDayRow> readDoctorDays(db::Connection& cn, const QDate& day)
{
    QStringList columns{QStringLiteral("status"), QStringLiteral("rsvmax")};
    for (int j = 1; j <= 8; ++j)
        columns << QStringLiteral("Startt%1").arg(j) << QStringLiteral("Endt%1").arg(j);
    return GfncReadDoctorDays(cn, columns, day, day);
}

} // namespace

// ---------------------------------------------------------------------------
// Report rows

QList<CancelledRow> reportRows(QList<CancelledRow> rows)
{
    if (rows.isEmpty())
        return rows;
    std::stable_sort(rows.begin(), rows.end(),
                     [](const CancelledRow& a, const CancelledRow& b) { return a.tymd < b.tymd; });
    const QDateTime blankKey(QDate(3000, 12, 31), QTime(23, 59));
    while (rows.size() % kRowsPerPage != 0) {
        CancelledRow blank;
        blank.tymd = blankKey;
        rows.append(blank);
    }
    return rows;
}

// ---------------------------------------------------------------------------
// Dated rows

LoadedDays readDays(db::Connection& cn, const QDate& from)
{
    LoadedDays days;
    for (auto* table : {&days.holiday, &days.openday}) {
        const QString name = table == &days.holiday ? QStringLiteral("HOLIDAY") : QStringLiteral("OPENDAY");
        QSqlQuery q = cn.query(QStringLiteral("SELECT hymd, hname, htype FROM ") + name +
                                   QStringLiteral(" WHERE hymd >= ? ORDER BY hymd"),
                               {from.toString(kYmd)});
        while (q.next())
            table->insert(q.value(0).toString(),
                          db::Row{{QStringLiteral("hname"), q.value(1)}, {QStringLiteral("htype"), q.value(2)}});
    }
    return days;
}

bool HolidayApply::writeDayRows(db::Connection& cn, const QList<PendingEntry>& entries, int initf)
{
    const QStringList columns{QStringLiteral("hname"), QStringLiteral("htype")};
    db::RowWriter holidays(cn, QStringLiteral("HOLIDAY"), {QStringLiteral("hymd")});
    db::RowWriter opendays(cn, QStringLiteral("OPENDAY"), {QStringLiteral("hymd")});
    std::vector<db::RowChange> holidayChanges, opendayChanges;
    QSet<QString> collided;
    for (const PendingEntry& e : entries) {
        const QString ymd = e.day.toString(kYmd);
        std::optional<db::Row> holidayRow, opendayRow;   // what the entry wants
        if (e.type == kNationalHoliday || e.type == kOtherClosed)
            holidayRow = db::Row{{QStringLiteral("hname"), e.name},
                                 {QStringLiteral("htype"), e.type == kNationalHoliday ? 0 : 1}};
        else if (e.type == kWorkingDay && initf == 1)
            opendayRow = db::Row{{QStringLiteral("hname"), e.name}, {QStringLiteral("htype"), 2}};
        const auto plan = [&](db::RowWriter& writer, const QMap<QString, db::Row>& loaded,
                              const std::optional<db::Row>& wanted, std::vector<db::RowChange>& changes) {
            const std::optional<db::Row> was =
                loaded.contains(ymd) ? std::optional<db::Row>(loaded.value(ymd)) : std::nullopt;
            if (was || wanted) {
                changes.push_back({{ymd}, was, wanted});
                return;
            }
            // No row loaded and none wanted: one added at another desk meanwhile
            // is a change of the same date.
            if (writer.read({ymd}, columns))
                collided.insert(ymd);
        };
        plan(holidays, m_loaded.holiday, holidayRow, holidayChanges);
        plan(opendays, m_loaded.openday, opendayRow, opendayChanges);
    }
    for (const db::Collision& c : holidays.check(holidayChanges))
        collided.insert(c.key.value(0).toString());
    for (const db::Collision& c : opendays.check(opendayChanges))
        collided.insert(c.key.value(0).toString());
    if (collided.isEmpty()) {
        if (!holidays.apply(holidayChanges).empty() || !opendays.apply(opendayChanges).empty())
            throw db::Error(QStringLiteral("祝祭日・その他が他の端末で変更されています。"));
        return true;
    }
    QStringList days(collided.cbegin(), collided.cend());
    days.sort();
    for (const QString& d : days)
        m_collided.append(QDate::fromString(d, kYmd));
    return false;
}

// ---------------------------------------------------------------------------
// Weekly hours, slots, doctors' days

WeekTable readWeek(db::Connection& cn)
{
    WeekTable week;
    QSqlQuery q = cn.query(QStringLiteral("SELECT day, start1, end1, start2, end2 FROM WEEK ORDER BY day"));
    while (q.next()) {
        const int day = intOr(q.value(0), 0);
        if (day < 1 || day > 7)
            continue;
        week[day - 1] = {textOf(q.value(1)), textOf(q.value(2)), textOf(q.value(3)), textOf(q.value(4))};
    }
    return week;
}

QList<QPair<QString, QString>> bandSlots(const QString& start, const QString& end, int minutes)
{
    QList<QPair<QString, QString>> found;
    // Read as every stored time is ("9:00", "09:00:00"), so the end compares
    // as "hh:mm" text.
    const QString st = GfncNormalTime(start);
    const QString et = GfncNormalTime(end);
    if (st.isEmpty() || et.isEmpty() || minutes < 1)
        return found;
    int s = GfncTimeToMinutes(st);
    if (s < 0 || GfncTimeToMinutes(et) < 0)
        return found;
    // The end is compared as text, as the stored times are.
    for (;;) {
        const int e = s + minutes;
        if (e >= 24 * 60)
            break;   // no slot wraps into the next day
        const QString etime = GfncMinutesToTime(e);
        if (etime > et)
            break;
        found.append({GfncMinutesToTime(s), etime});
        s = e;
    }
    return found;
}

bool slotKept(const DoctorDay& day, int band, const QString& stime, const QString& etime)
{
    switch (day.status) {
    case 0:
        return true;
    case 3:
        return band == 1;
    case 2:
        return band == 2;
    case 4:
        for (int j = 0; j < 8; ++j) {
            const QString& from = day.starts[j];
            const QString& to = day.ends[j];
            if (!from.isEmpty() && !to.isEmpty() && stime >= from && etime <= to)
                return false;
        }
        return true;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Frame end of the item basis

QDate itemFrameEnd(db::Connection& cn, const QDate& loadDay, int maxrsv)
{
    QDate end = loadDay.addDays(-1);
    // The last frame day however it is spelt; a value that is no date is
    // skipped (and logged).
    const QDate stored = GfncLatestStoredDay(cn, QStringLiteral("RESERV"), QStringLiteral("tymd"));
    if (stored.isValid())
        end = stored;
    const QDate limit = loadDay.addDays(maxrsv);

    QSet<QString> closed;
    {
        QSqlQuery q = cn.query(QStringLiteral("SELECT hymd FROM HOLIDAY WHERE hymd >= ? AND hymd <= ? ORDER BY hymd"),
                               {loadDay.toString(kYmd), limit.toString(kYmd)});
        while (q.next())
            closed.insert(q.value(0).toString());
    }
    std::array<std::array<int, 5>, 7> flags{};
    {
        QSqlQuery q = cn.query(QStringLiteral("SELECT day, week1, week2, week3, week4, week5 FROM WEEK ORDER BY day"));
        while (q.next()) {
            const int day = intOr(q.value(0), 0);
            if (day < 1 || day > 7)
                continue;
            for (int w = 0; w < 5; ++w)
                flags[day - 1][w] = intOr(q.value(w + 1), 0);
        }
    }
    while (end.toString(kYmd) < limit.toString(kYmd)) {
        const QDate d = end.addDays(1);
        const int weekFlag = flags[GfncWeekdayNumber(d) - 1][GfncWeekOfMonth(d) - 1];
        if (weekFlag == 0 && !closed.contains(d.toString(kYmd)))
            break;
        end = d;
    }
    return end;
}

// ---------------------------------------------------------------------------
// Guards

Guard guard(db::Connection& cn)
{
    if (settingsave::atrsvReceptionActive(cn))
        return Guard::ReceptionActive;
    int atrsvf = 0;
    {
        QSqlQuery q = cn.query(QStringLiteral("SELECT Atrsvf FROM SYS_OPE"));
        if (!q.next())
            throw db::Error(QStringLiteral("SYS_OPE に行がありません"));
        atrsvf = intOr(q.value(0), 0);
    }
    return settingsave::atrsvLineBusy(cn, atrsvf) ? Guard::LineBusy : Guard::Free;
}

// ---------------------------------------------------------------------------
// The apply

std::function<void(const QString&)>& HolidayApply::stepHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

HolidayApply::HolidayApply(const QDate& loadDay, const QDate& frameEnd, const WeekTable& week)
    : m_loadDay(loadDay), m_frameEnd(frameEnd), m_week(week)
{
}

HolidayApply::Result HolidayApply::apply(const QList<PendingEntry>& entries, const Confirm& confirm)
{
    m_answer = 0;
    m_refusedDay = QDate();
    m_cancelled.clear();
    m_collided.clear();
    if (!gadoCn || !gadoCn->isOpen()) {
        GfncErrLog(kApplyCode, kApplyName, 1, {QStringLiteral("コネクション状態")});
        return Result::Failed;
    }
    db::Connection& cn = *gadoCn;

    auto rollback = [&cn] {
        try {
            if (cn.inTransaction())
                cn.rollback();
            cn.setIsolation(db::Isolation::ReadUncommitted);
        } catch (const db::Error&) {
        }
    };

    // The question comes after a roll-back, never inside the transaction: on
    // Yes the transaction runs again and removes the bookings it then finds.
    for (;;) {
        try {
            if (!m_hasLoaded)
                setLoaded(readDays(cn, m_loadDay));
            int minitimeMinutes = 0, initf = 0, rsvbasef = 0;
            QVariant minitime;
            {
                QSqlQuery q = cn.query(QStringLiteral("SELECT minitime, Initf, rsvbasef FROM SYS_OPE ORDER BY dentname"));
                if (!q.next())
                    throw db::Error(QStringLiteral("SYS_OPE に行がありません"));
                minitime = q.value(0);
                initf = intOr(q.value(1), 0);
                rsvbasef = intOr(q.value(2), 0);
            }
            // A frame length code outside 1-4 is logged here and makes no slots.
            minitimeMinutes = GfncGetMiniTime(minitime);

            db::Transaction tx(cn);  // rolls back on any exit but the commit
            // A date a step of the work: an apply that runs long shows how far
            // it has come.
            WorkProgress work(QStringLiteral("休診日・診療日を反映しています。"), int(entries.size()) + 1);
            // The dates' own rows first: a date another desk changed meanwhile
            // stops the apply before anything is written.
            if (!writeDayRows(cn, entries, initf))
                throw Collided{};
            work.step();
            for (qsizetype i = entries.size() - 1; i >= 0; --i) {
                const PendingEntry& e = entries[i];
                const QString ymd = e.day.toString(kYmd);
                if (e.type == kNationalHoliday || e.type == kOtherClosed || e.type == kRegularClosed) {
                    if (e.day <= Clock::today()
                        && GfncFirstUnclosedVisitDay(cn, Clock::today(), {0, e.day, {}}, true).isValid()) {
                        m_refusedDay = e.day;
                        throw CheckedIn{};
                    }
                    closeDate(cn, e, ymd, rsvbasef);
                } else if (e.type == kWorkingDay && initf == 1) {
                    addOpenDayFrames(cn, e.day, ymd, minitimeMinutes, rsvbasef);
                }
                if (const auto& hook = stepHook())
                    hook(ymd);
                work.step();
            }
            const QString check = QStringLiteral("この画面を開き直し、祝祭日・その他の設定が保存されたかどうかを確かめてください。");
            if (tx.commit(GfncTellUnconfirmed(check)) != db::Commit::Kept) {
                rollback();  // sets the isolation level back
                return Result::Unconfirmed;
            }
            cn.setIsolation(db::Isolation::ReadUncommitted);
            return Result::Stored;
        } catch (const AskFirst&) {
            rollback();
            m_cancelled.clear();
            m_answer = confirm ? confirm() : 0;
            if (m_answer != kYes)
                return Result::Declined;
            continue;
        } catch (const CheckedIn&) {
            rollback();
            m_cancelled.clear();
            return Result::Refused;
        } catch (const Collided&) {
            rollback();
            m_cancelled.clear();
            return Result::Collided;
        } catch (const db::Error& err) {
            rollback();
            m_cancelled.clear();
            if (err.busy())
                return Result::Busy;
            GfncErrLog(kApplyCode, kApplyName, 1, {err.text()});
            return Result::Failed;
        }
    }
}

void HolidayApply::closeDate(db::Connection& cn, const PendingEntry& e, const QString& ymd, int rsvbasef)
{
    // The bookings of the date, one row each (its first frame), the outside
    // telephone system's too: a frame without a number that holds a patient
    // number, and a frame whose startf is Null, are read as the book and the
    // daily closing read them (common/bookingFrames.h), so a booking of two
    // such frames is one row.
    // The date's rows however they spell it ("2024/5/13").
    QVariantList dayParams;
    const QString theDay = GfncStoredDaySql(QStringLiteral("tymd"), e.day, dayParams);
    struct Booked {
        bookingframes::Frame frame;
        QString stime;  // as shown: normalised, else as stored
        QString fname, ftelno, knjname, htelno, mtelno, jtelno;
    };
    QList<Booked> booked;
    {
        // The list is read from the rows the deletion takes, so that a booking
        // another desk commits while this runs is on it: on PostgreSQL the
        // deletion waits for a desk that holds a frame of the date and then
        // takes the frame as that desk committed it.
        QSqlQuery q = cn.query(QStringLiteral("DELETE FROM RESERV WHERE ") + theDay
                                   + QStringLiteral(" RETURNING drid, stime, etime, ttno, ptid, rsvid, startf, status, "
                                                    "fname, ftelno, nexttmin"),
                               dayParams);
        while (q.next()) {
            // A free frame is no booking, whatever number it still carries
            // (common/bookingRow.h reads who holds a row).
            if (GfncRowHolder(q.value(4)) == RsvHolder::Free)
                continue;
            Booked b;
            b.stime = GfncNormalTimeOrText(textOf(q.value(1)));
            b.frame.drid = q.value(0).toInt();
            b.frame.day = e.day;
            b.frame.stime = b.stime;
            b.frame.etime = GfncNormalTime(textOf(q.value(2)));
            b.frame.ttno = q.value(3).toInt();
            b.frame.ptid = textOf(q.value(4));
            b.frame.rsvid = q.value(5);
            b.frame.startf = q.value(6);
            b.frame.status = intOr(q.value(7), 0);
            b.fname = textOf(q.value(8));
            b.ftelno = textOf(q.value(9));
            b.frame.nexttmin = intOr(q.value(10), 0);
            b.frame.fname = b.fname;  // read only for "XXXXXXXX"
            b.frame.ftelno = b.ftelno;
            booked.append(b);
        }
    }
    {
        // The patients' names and telephones, one read per patient.
        QHash<QString, QStringList> patients;
        QSqlQuery p = cn.prepare(QStringLiteral("SELECT KnjName, htelno, Mtelno, Jtelno FROM PATIENT WHERE ptid = ?"));
        for (Booked& b : booked) {
            const QString& ptid = b.frame.ptid;
            if (GfncRowHolder(ptid) != RsvHolder::Patient)
                continue;
            if (!patients.contains(ptid)) {
                cn.run(p, {ptid});
                QStringList v{QString(), QString(), QString(), QString()};
                if (p.next())
                    v = {textOf(p.value(0)), textOf(p.value(1)), textOf(p.value(2)), textOf(p.value(3))};
                p.finish();
                patients.insert(ptid, v);
            }
            const QStringList& v = patients[ptid];
            b.knjname = v.at(0);
            b.htelno = v.at(1);
            b.mtelno = v.at(2);
            b.jtelno = v.at(3);
        }
    }
    bookingframes::Reader reader;
    for (const Booked& b : booked)
        reader.add(b.frame);
    std::stable_sort(booked.begin(), booked.end(), [](const Booked& a, const Booked& b) {
        return std::tie(a.stime, a.frame.drid, a.frame.ttno) < std::tie(b.stime, b.frame.drid, b.frame.ttno);
    });
    QList<CancelledRow> rows;
    for (const Booked& b : booked) {
        if (!reader.isFirst(b.frame))
            continue;
        const QString tymd = ymd;
        const QString& ptid = b.frame.ptid;
        const QDateTime when =
            QDateTime::fromString(tymd + QLatin1Char(' ') + b.stime, QStringLiteral("yyyy/MM/dd HH:mm"));
        CancelledRow row;
        row.rsvdate = when.isValid() ? when.toString(QStringLiteral("yyyy年MM月dd日 HH:mm"))
                                     : tymd + QLatin1Char(' ') + b.stime;
        row.ptid = ptid;
        row.tymd = when;
        const dtrDelRsv::Named who =
            dtrDelRsv::named({ptid, b.fname, b.ftelno, b.knjname, b.mtelno, b.htelno, b.jtelno});
        row.knjname = who.knjname;
        row.telno = who.telno;
        rows.append(row);
    }
    // The bookings of a closing date are removed only after a Yes, asked by
    // apply() once this transaction (and the deletion) has been rolled back.
    if (!rows.isEmpty() && m_answer != kYes)
        throw AskFirst{};
    m_cancelled.append(rows);

    if (rsvbasef == 0)
        cn.execute(QStringLiteral("UPDATE DR_SCH SET closef = 1 WHERE ") + theDay, dayParams);
}

void HolidayApply::addOpenDayFrames(db::Connection& cn, const QDate& day, const QString& ymd, int minutes,
                                    int rsvbasef)
{
    const WeekHours& hours = m_week[GfncWeekdayNumber(day) - 1];
    const QList<QPair<QString, QString>> bands[2] = {bandSlots(hours.start1, hours.end1, minutes),
                                                     bandSlots(hours.start2, hours.end2, minutes)};

    if (rsvbasef != 0) {
        // Items: only dates up to which the generator has already run, and only
        // when the date has no frame at all.
        if (!m_frameEnd.isValid() || ymd < m_loadDay.toString(kYmd) || ymd > m_frameEnd.toString(kYmd))
            return;
        if (hasFrames(cn, day))
            return;
        FrameWriter frames(cn, Clock::now());
        for (const Doctor& item : readDoctors(cn))
            for (const auto& band : bands)
                for (const auto& slot : band)
                    frames.addSlot(item.drid, ymd, GfncTimeToMinutes(slot.first), minutes, 1);
        frames.flush();
        return;
    }

    // Doctors: only dates whose doctor day rows the generator has made.
    const QList<DoctorDayRow> rows = readDoctorDays(cn, day);
    if (rows.isEmpty())
        return;
    QVariantList dayParams;
    const QString theDay = GfncStoredDaySql(QStringLiteral("tymd"), day, dayParams);
    if (!hasFrames(cn, day)) {
        // Every doctor's day row of the date, read once.
        QHash<int, DoctorDay> days;
        for (const DoctorDayRow& r : rows) {
            DoctorDay d;
            d.status = intOr(r.value(0), 0);
            d.places = intOr(r.value(1), 0);
            if (d.status == 4) {
                for (int j = 0; j < 8; ++j) {
                    // A stored time in another form ("9:30") is read as the time it means.
                    d.starts[j] = GfncNormalTime(textOf(r.value(2 + 2 * j)));
                    d.ends[j] = GfncNormalTime(textOf(r.value(3 + 2 * j)));
                }
            }
            days.insert(int(r.drid), d);
        }
        FrameWriter frames(cn, Clock::now());
        for (const Doctor& doctor : readDoctors(cn)) {
            DoctorDay d;
            auto found = days.constFind(doctor.drid);
            if (found != days.constEnd()) {
                d = found.value();
            } else {
                // No day row of this doctor beside the others': present, with
                // the doctor's own place count.
                d.places = doctor.rsvmax;
            }
            for (int b = 0; b < 2; ++b)
                for (const auto& slot : bands[b])
                    if (slotKept(d, b + 1, slot.first, slot.second))
                        frames.addSlot(doctor.drid, ymd, GfncTimeToMinutes(slot.first), minutes, d.places);
        }
        frames.flush();
    }
    cn.execute(QStringLiteral("UPDATE DR_SCH SET closef = 0 WHERE ") + theDay, dayParams);
}

} // namespace holiday
