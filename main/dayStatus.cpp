#include "main/dayStatus.h"

#include "common/doctorDay.h"
#include "common/bookingRow.h"

#include "common/blanks.h"
#include "platform/text/characters.h"

#include "common/bookingFrames.h"
#include "common/clock.h"
#include "common/items.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlDayType.h"
#include "common/mdlFrame.h"
#include "common/records.h"

#include <QHash>
#include <QSqlQuery>

namespace {

const QString kNoSettings = QStringLiteral("予約初期情報が設定されていません。");

// A failure of a read: busy says "try again", anything else is logged.
void report(const char* code, const char* name, const QString& text, bool busy)
{
    if (busy)
        GfncDlg(34);
    else
        GfncErrLog(QString::fromLatin1(code), QString::fromLatin1(name), 1, {text});
}

void report(const char* code, const char* name, const std::exception& e)
{
    if (const auto* dbError = dynamic_cast<const db::Error*>(&e))
        report(code, name, dbError->text(), dbError->busy());
    else
        report(code, name, QString::fromUtf8(e.what()), false);
}

db::Connection& mainConnection()
{
    if (!gadoCn || !gadoCn->isOpen())
        throw db::Error(QStringLiteral("コネクション状態"));
    return *gadoCn;
}

// A number column: Null or anything else than a whole number gives def.
int intOf(const QVariant& v, int def = 0)
{
    if (v.isNull())
        return def;
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok ? n : def;
}

// A flag column holds 0 (Null is not 0).
bool isZero(const QVariant& v)
{
    if (v.isNull())
        return false;
    bool ok = false;
    const int n = v.toInt(&ok);
    return ok && n == 0;
}

QString textOf(const QVariant& v)
{
    return v.isNull() ? QString() : v.toString();
}

// Minutes since midnight of a stored time as the readers read it; -1 when it
// holds nothing or no time of day (logged once under where).
int storedMinutes(const QVariant& v, const QString& where)
{
    if (GfncHoldsNothing(v))
        return -1;
    const int m = GfncStoredMinutes(v.toString());
    if (m < 0)
        GfncLogSkippedValue(where, v);
    return m;
}

// The slot starts of one period: every frame that fits wholly before its end.
QVector<int> slotStarts(const QString& start, const QString& end, int length)
{
    QVector<int> starts;
    const int s = GfncStoredMinutes(start);
    const int e = GfncStoredMinutes(end);
    if (s < 0 || e < 0 || length <= 0)
        return starts;
    for (int t = s; t + length <= e; t += length)
        starts.append(t);
    return starts;
}

qint64 frameKey(int drid, int minutes, int ttno)
{
    return (qint64(drid) << 24) ^ (qint64(minutes) << 12) ^ qint64(ttno & 0xFFF);
}

// Tells the bookings of the day's frames apart (frames[i] is bookings[i]):
// marks each first frame and collects every booking's frames into
// view.groups. Frames whose first frame is not among them stay without a
// booking.
void groupBookings(DayView& view, const QList<bookingframes::Frame>& frames)
{
    const bookingframes::Reader reader(frames);
    for (int i = 0; i < frames.size(); ++i)
        view.bookings[i].first = reader.isFirstAt(i);
    for (int i = 0; i < frames.size(); ++i) {
        if (!view.bookings.at(i).first)
            continue;
        const int group = int(view.groups.size());
        QVector<int> members{i};
        view.bookings[i].group = group;
        for (int j : reader.followingAt(i)) {
            if (view.bookings.at(j).group < 0 && !view.bookings.at(j).first) {
                view.bookings[j].group = group;
                members.append(j);
            }
        }
        view.groups.append(members);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// DayView

QString BookedFrame::statusText() const
{
    if (status == kRsvCheckedIn)
        return kStatusCheckedIn;
    if (status == kRsvCancelled)
        return kStatusCancelled;
    return {};
}

bool DayView::timeLabel(int index) const
{
    if (index < 0 || index >= rows.size())
        return false;
    if (index == 0)
        return true;
    const DayRow& a = rows.at(index - 1);
    const DayRow& b = rows.at(index);
    return a.band != b.band || a.startMinutes != b.startMinutes;
}

bool DayView::slotEnd(int index) const
{
    if (index < 0 || index >= rows.size())
        return false;
    return index + 1 == rows.size() || timeLabel(index + 1);
}

const BookedFrame* DayView::bookingOf(int index) const
{
    if (index < 0 || index >= rows.size())
        return nullptr;
    const int b = rows.at(index).booking;
    return b >= 0 && b < bookings.size() ? &bookings.at(b) : nullptr;
}

QVector<int> DayView::framesOf(int frame) const
{
    if (frame < 0 || frame >= bookings.size())
        return {};
    const int g = bookings.at(frame).group;
    return g >= 0 && g < groups.size() ? groups.at(g) : QVector<int>();
}

// ---------------------------------------------------------------------------
// The day

int DayStatus::build(const QDate& day, int drid, const SysOpeRec& sysOpe, const QDate& maxDay, DayView& view)
{
    DayView fresh;
    fresh.day = day;
    fresh.drid = drid;
    fresh.basis = sysOpe.rsvbasef;
    const int rc = fresh.basis == 1 ? fncGetRsvChairStatInf(day, drid, maxDay, fresh.figures)
                                    : fncGetRsvStatInf(day, drid, fresh.figures);
    if (rc != -1)
        return 0;
    layoutRows(fresh.figures, drid, fresh.rows);
    if (fncSetRsvStat(fresh) != -1)
        return 0;
    view = std::move(fresh);
    m_shown = view;
    return -1;
}

int DayStatus::fncGetRsvStatInf(const QDate& day, int drid, DayFigures& figures)
{
    const char* const code = "2270";
    const char* const name = "frmMain.fncGetRsvStatInf";
    try {
        db::Connection& cn = mainConnection();
        DayFigures f;

        // 1. The doctor days: places per slot and the order of the places;
        // of a day spelt twice, the day's row (common/doctorDay.h).
        static const QStringList columns{
            QStringLiteral("rsvmax"), QStringLiteral("status"), QStringLiteral("startt1"), QStringLiteral("endt1"),
            QStringLiteral("startt2"), QStringLiteral("endt2"), QStringLiteral("startt3"), QStringLiteral("endt3"),
            QStringLiteral("startt4"), QStringLiteral("endt4"), QStringLiteral("startt5"), QStringLiteral("endt5"),
            QStringLiteral("startt6"), QStringLiteral("endt6"), QStringLiteral("startt7"), QStringLiteral("endt7"),
            QStringLiteral("startt8"), QStringLiteral("endt8")};
        for (const DoctorDayRow& r :
             GfncReadDoctorDays(cn, columns, day, day, drid == kAllDrId ? kEveryDoctor : qint64(drid))) {
            DoctorDay d;
            d.drid = int(r.drid);
            d.rsvmax = qMax(0, intOf(r.value(0)));
            d.status = intOf(r.value(1));
            for (int k = 0; k < 8; ++k) {
                const QString n = QString::number(k + 1);
                d.startt[k] = storedMinutes(r.value(2 + 2 * k), QStringLiteral("DR_SCH.startt") + n);
                d.endt[k] = storedMinutes(r.value(3 + 2 * k), QStringLiteral("DR_SCH.endt") + n);
            }
            f.doctorDays.append(d);
            for (int p = 0; p < d.rsvmax; ++p)
                f.places.append(d.drid);
        }
        f.intRsvMax = int(f.places.size());

        // 2. The frame length code.
        QVariant minitime;
        {
            QSqlQuery q = cn.query(QStringLiteral("SELECT minitime FROM SYS_OPE"));
            if (!q.next()) {
                GfncErrLog(QStringLiteral("2269"), QString::fromLatin1(name), 1, {kNoSettings});
                return 0;
            }
            minitime = q.value(0);
        }

        // 3.-6. Periods, frame length, closed days, rows.
        if (readDayRules(day, minitime, f) != -1)
            return 0;
        figures = std::move(f);
        return -1;
    } catch (const std::exception& e) {
        report(code, name, e);
        return 0;
    }
}

int DayStatus::fncGetRsvChairStatInf(const QDate& day, int drid, const QDate& maxDay, DayFigures& figures)
{
    const char* const code = "2275";
    const char* const name = "frmMain.fncGetRsvChairStatInf";
    try {
        db::Connection& cn = mainConnection();
        DayFigures f;
        QVariant minitime;
        int chairnum = 0;
        {
            QSqlQuery q = cn.query(QStringLiteral("SELECT minitime, chairnum FROM SYS_OPE"));
            if (!q.next()) {
                GfncErrLog(QStringLiteral("2274"), QString::fromLatin1(name), 1, {kNoSettings});
                return 0;
            }
            minitime = q.value(0);
            chairnum = qMax(0, intOf(q.value(1)));
        }
        // No rows after the last day the date box offers.
        if (!maxDay.isValid() || day <= maxDay) {
            if (drid == kAllDrId) {
                f.places = GfncGetItemIds(cn, chairnum);
            } else {
                f.places.append(drid);
            }
        }
        f.intRsvMax = int(f.places.size());
        if (readDayRules(day, minitime, f) != -1)
            return 0;
        figures = std::move(f);
        return -1;
    } catch (const std::exception& e) {
        report(code, name, e);
        return 0;
    }
}

int DayStatus::readDayRules(const QDate& day, const QVariant& minitimeCode, DayFigures& f)
{
    db::Connection& cn = mainConnection();

    // The periods of the weekday, when the day is open by the weekly pattern
    // or by an extra open day.
    for (int band = 0; band < 2; ++band) {
        f.dteStime[band].clear();
        f.dteEtime[band].clear();
    }
    QSqlQuery week = cn.query(QStringLiteral("SELECT closef, week1, week2, week3, week4, week5, start1, end1, start2, "
                                             "end2 FROM WEEK WHERE day = ?"),
                              {GfncWeekdayNumber(day)});
    if (week.next()) {
        const QVariant closef = week.value(0);
        const QVariant weekFlag = week.value(GfncWeekOfMonth(day));
        const QString start[2] = {textOf(week.value(6)), textOf(week.value(8))};
        const QString end[2] = {textOf(week.value(7)), textOf(week.value(9))};
        QVariantList openParams;
        const bool openDay =
            cn.query(QStringLiteral("SELECT hymd FROM OPENDAY WHERE ") + GfncStoredDaySql(QStringLiteral("hymd"), day, openParams),
                     openParams)
                .next();
        const bool open = openDay || isZero(closef) || (intOf(closef, -1) == 2 && isZero(weekFlag));
        if (open) {
            for (int band = 0; band < 2; ++band) {
                // A period needs both its times; one that ends before it starts
                // has no frame.
                const int s = GfncStoredMinutes(start[band]);
                const int e = GfncStoredMinutes(end[band]);
                if (s >= 0 && e > s) {
                    f.dteStime[band] = GfncMinutesToTime(s);
                    f.dteEtime[band] = GfncMinutesToTime(e);
                }
            }
        }
    }

    // The frame length.
    f.intMiniTime = GfncGetMiniTime(minitimeCode);
    if (f.intMiniTime <= 0)
        return 0;  // reported by GfncGetMiniTime

    // A dated closed day closes both periods, an extra open day or not.
    QVariantList holidayParams;
    if (cn.query(QStringLiteral("SELECT hymd FROM HOLIDAY WHERE ") + GfncStoredDaySql(QStringLiteral("hymd"), day, holidayParams),
                 holidayParams)
            .next()) {
        for (int band = 0; band < 2; ++band) {
            f.dteStime[band].clear();
            f.dteEtime[band].clear();
        }
    }

    // Rows: every whole frame of each open period, one row per place.
    f.lngMaxRow = 0;
    for (int band = 0; band < 2; ++band) {
        if (f.bandOpen(band))
            f.lngMaxRow += int(slotStarts(f.dteStime[band], f.dteEtime[band], f.intMiniTime).size()) * f.intRsvMax;
    }
    return -1;
}

void DayStatus::layoutRows(const DayFigures& f, int drid, QVector<DayRow>& rows)
{
    Q_UNUSED(drid);
    rows.clear();
    rows.reserve(f.lngMaxRow);
    // Place numbers: consecutive places of the same doctor or item count from 1.
    QVector<int> ttno(f.places.size());
    for (qsizetype k = 0; k < f.places.size(); ++k)
        ttno[k] = k > 0 && f.places.at(k) == f.places.at(k - 1) ? ttno.at(k - 1) + 1 : 1;
    for (int band = 0; band < 2; ++band) {
        if (!f.bandOpen(band))
            continue;
        for (int start : slotStarts(f.dteStime[band], f.dteEtime[band], f.intMiniTime)) {
            const QString stime = GfncMinutesToTime(start);
            for (qsizetype k = 0; k < f.places.size(); ++k) {
                DayRow row;
                row.band = band;
                row.startMinutes = start;
                row.stime = stime;
                row.drid = f.places.at(k);
                row.ttno = ttno.at(k);
                rows.append(row);
            }
        }
    }
}

int DayStatus::fncSetRsvStat(DayView& view)
{
    const char* const name = "frmMain.fncSetRsvStat";
    try {
        db::Connection& cn = mainConnection();
        view.bookings.clear();
        view.unplaced.clear();
        view.groups.clear();
        for (DayRow& row : view.rows)
            row.booking = -1;

        // The day's booked frames with their patients' names, in one query.
        QString sql = QStringLiteral(
            "SELECT RESERV.drid, RESERV.stime, RESERV.ttno, RESERV.ptid, RESERV.fname, RESERV.nextcare, "
            "RESERV.nexttmin, RESERV.startf, RESERV.rsvid, RESERV.status, RESERV.gid, PATIENT.knjname, "
            "RESERV.etime, RESERV.ftelno, PATIENT.ptkey, DOCTOR.drname, DOCTOR.drkey "
            "FROM RESERV LEFT OUTER JOIN PATIENT ON RESERV.ptid = PATIENT.ptid "
            "LEFT OUTER JOIN DOCTOR ON RESERV.drid = DOCTOR.drid "
            "WHERE ")
            + GfncRowHeldSql(QStringLiteral("RESERV.ptid")) + QStringLiteral(" AND ");
        QVariantList params;
        // One doctor's day by the day's values, not beside every row of the
        // doctor.
        sql += view.allView() ? GfncStoredDaySql(QStringLiteral("RESERV.tymd"), view.day, params)
                              : GfncStoredDayBesideSql(cn, QStringLiteral("RESERV"), QStringLiteral("RESERV.tymd"),
                                                       view.day, params);
        if (!view.allView()) {
            sql += QStringLiteral(" AND RESERV.drid = ?");
            params << view.drid;
        }
        // By the time each start means ("9:40" before "10:00"); a start that
        // is no time first.
        sql += QStringLiteral(" ORDER BY COALESCE(") + GfncStoredMinutesSql(QStringLiteral("RESERV.stime"))
               + QStringLiteral(", -1), RESERV.drid, RESERV.ttno");

        QHash<qint64, int> rowOfKey;
        rowOfKey.reserve(view.rows.size());
        for (int i = 0; i < view.rows.size(); ++i) {
            const DayRow& r = view.rows.at(i);
            rowOfKey.insert(frameKey(r.drid, r.startMinutes, r.ttno), i);
        }

        QList<bookingframes::Frame> frames;
        // What each row read holds, by doctor or item and place
        // (common/bookingRow.h).
        QHash<qint64, QList<RsvRowHold>> holds;
        QSqlQuery q = cn.query(sql, params);
        while (q.next()) {
            BookedFrame b;
            b.drid = intOf(q.value(0));
            b.stime = textOf(q.value(1));
            b.etime = textOf(q.value(12));
            b.ttno = intOf(q.value(2));
            b.ptid = textOf(q.value(3));
            // Who holds the row and what, as every view reads it: the
            // outside system's own rows (blanks around their marks or not)
            // are no booking of the day, but hold their place all the same.
            const RsvRowHold hold = GfncRowHold(b.stime, b.etime, b.ttno, q.value(3));
            holds[frameKey(b.drid, 0, b.ttno)].append(hold);
            const RsvHolder holder = hold.holder;
            if (holder == RsvHolder::Pseudo)
                continue;
            const QString fName = textOf(q.value(4));
            // The name on one line: a stored line break or control
            // character shows as a blank, a caller stored as breaks only as
            // a new patient.
            const QString shownFName = text::asOneLine(fName);
            if (holder == RsvHolder::Caller) {
                b.name = shownFName.isEmpty() ? kNewPatientName : QStringLiteral("★ ") + shownFName;
                b.ptName = fName;
            } else {
                b.name = text::asOneLine(textOf(q.value(11)));
                b.ptName = textOf(q.value(11));
                b.ptKey = textOf(q.value(14));
            }
            b.drName = textOf(q.value(15));
            b.drKey = textOf(q.value(16));
            b.nextCare = textOf(q.value(5));
            b.nextTmin = textOf(q.value(6));
            b.startf = intOf(q.value(7));
            b.startfText = textOf(q.value(7));
            b.rsvid = intOf(q.value(8));
            b.rsvidText = textOf(q.value(8));
            b.status = intOf(q.value(9));
            b.gid = textOf(q.value(10));

            bookingframes::Frame f;
            f.ptid = b.ptid;
            f.drid = b.drid;
            f.day = view.day;
            f.stime = GfncNormalTimeOrText(b.stime);
            f.etime = GfncNormalTime(textOf(q.value(12)));
            f.ttno = b.ttno;
            f.rsvid = q.value(8);
            f.startf = q.value(7);
            f.status = b.status;
            f.nexttmin = int(intOf(q.value(6)));
            f.fname = fName;  // read only for "XXXXXXXX"
            f.ftelno = textOf(q.value(13));
            frames.append(f);

            const int index = int(view.bookings.size());
            view.bookings.append(b);
            const int minutes = GfncStoredMinutes(b.stime);
            const int row = minutes < 0 ? -1 : rowOfKey.value(frameKey(b.drid, minutes, b.ttno), -1);
            if (row < 0 || view.rows.at(row).booking >= 0)
                view.unplaced.append(index);  // no row of its own: never shown in another's
            else
                view.rows[row].booking = index;
        }
        groupBookings(view, frames);

        // A row holds its place for its whole time, whatever the grid: the
        // free rows of its place that its time meets are no free frame (a
        // frame longer than a slot, one off the grid, one whose start is no
        // time of day, the outside system's own rows), as the week closes
        // them.
        const int length = view.figures.intMiniTime;
        view.rows.removeIf([&](const DayRow& r) {
            if (r.booking >= 0)
                return false;
            const auto here = holds.constFind(frameKey(r.drid, 0, r.ttno));
            if (here == holds.constEnd())
                return false;
            for (const RsvRowHold& hold : here.value())
                if (hold.meets(r.startMinutes, r.startMinutes + length))
                    return true;
            return false;
        });

        // The absence pass (doctor basis).
        if (view.basis == 0) {
            for (const DoctorDay& d : view.figures.doctorDays) {
                if (d.status == 1 || d.status == 2 || d.status == 3) {
                    fncSetRsvStatNonDsp(view, d);
                } else if (d.status == 4) {
                    for (int k = 0; k < 8; ++k)
                        fncSetRsvStatNonDsp(view, d, d.startt[k], d.endt[k]);
                }
            }
        }
        return -1;
    } catch (const std::exception& e) {
        report("2273", name, e);
        return 0;
    }
}

int DayStatus::fncSetRsvStatNonDsp(DayView& view, const DoctorDay& d, int from, int to)
{
    const int length = view.figures.intMiniTime;
    if (d.status == 4 && (from < 0 || to <= from))
        return 0;  // no range matches no row
    const qsizetype before = view.rows.size();
    view.rows.removeIf([&](const DayRow& r) {
        if (r.booking >= 0 || r.drid != d.drid)
            return false;
        switch (d.status) {
        case 1:
            return true;
        case 2:
            return r.band == 0;
        case 3:
            return r.band == 1;
        case 4:
            // Every slot whose time meets the range, as the week closes it.
            return r.startMinutes < to && r.startMinutes + length > from;
        default:
            return false;
        }
    });
    return int(before - view.rows.size());
}

QStringList DayStatus::takeNewlyUnplaced(const DayView& view)
{
    QStringList lines;
    for (int index : view.unplaced) {
        const BookedFrame& b = view.bookings.at(index);
        const QString line = QStringLiteral("%1 %2 ID:%3 通番:%4 予約ID:%5")
                                 .arg(view.ymd(), b.stime)
                                 .arg(b.drid)
                                 .arg(b.ttno)
                                 .arg(b.rsvidText);
        if (m_reported.contains(line))
            continue;
        m_reported.insert(line);
        lines << line;
    }
    return lines;
}

// ---------------------------------------------------------------------------
// Tips

DayTip DayStatus::tipFor(const SysOpeRec& sysOpe, bool allView, const QString& rowDrid, const QString& rowRsvid)
{
    DayTip tip;
    bool okDrid = false;
    bool okRsvid = false;
    const int drid = rowDrid.trimmed().toInt(&okDrid);
    const int rsvid = rowRsvid.trimmed().toInt(&okRsvid);
    if (!okDrid || !okRsvid)
        return tip;
    // Every stored value on one line: a line break or a control character in
    // it is a blank, so that the fields stay side by side.
    const QString label = sysOpe.rsvbasef == 1 ? text::asOneLine(sysOpe.rsvstdstr) + QStringLiteral("名：")
                                               : QStringLiteral("医師氏名：");

    // The all views name the doctor or item of the row. A number without a
    // DOCTOR row gives the label alone.
    if (allView) {
        DoctorRec doctor;
        if (GfncGetDoctor(drid, doctor, gadoCn) == 0)
            return tip;
        tip.show = true;
        tip.text = label + text::asOneLine(doctor.DrName).trimmed();
    }

    // A patient not yet registered: the telephone number kept with the booking.
    ReservRec booking;
    if (GfncGetReservRsvId(booking, rsvid, gadoCn) != -1 || GfncRowHolder(booking.ptid) != RsvHolder::Caller)
        return tip;
    DoctorRec doctor;
    if (GfncGetDoctor(booking.DrId, doctor, gadoCn) == 0)
        return tip;
    tip.show = true;
    tip.text = label + text::asOneLine(doctor.DrName).trimmed() + QStringLiteral("  電話番号：")
               + text::asOneLine(booking.fTelNo);
    return tip;
}

// ---------------------------------------------------------------------------
// Check-in

bool DayStatus::checkInAllowed(const QDate& shownDay, const SysOpeRec& sysOpe)
{
    const QDate today = Clock::today();
    if (!shownDay.isValid() || shownDay != today)
        return false;
    // The closing of today (or of a later day) has copied today's bookings
    // into the visit history already. lastday is read as a day ("2024/5/12"
    // is the 12th); empty or no date, no day is closed.
    const QDate last = GfncStoredDate(sysOpe.lastday);
    return !last.isValid() || last < today;
}

