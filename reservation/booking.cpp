#include "reservation/booking.h"
#include "common/bookingRow.h"

#include "common/blanks.h"
#include "common/bookingFrames.h"
#include "common/clock.h"
#include "common/doctorDay.h"
#include "common/dailyClosing.h"
#include "common/identity.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"
#include "reservation/rsvDb.h"

#include <QSqlQuery>

#include <algorithm>
#include <tuple>
#include <utility>

namespace {

// Runs select (its first column the row's tymd) with the day of ymd appended
// as a condition, and moves q to its first row on that day as the week reads
// it ("2024/5/14", "2024/05/14 "); false when there is none. A text that is
// no date is compared as it is. Throws db::Error.
bool firstOnDay(db::Connection& cn, QSqlQuery& q, const QString& select, QVariantList params, const QString& ymd)
{
    const QDate day = GfncStoredDate(ymd);
    if (!day.isValid()) {
        params << ymd;
        q = cn.query(select + QStringLiteral(" AND tymd = ?"), params);
        return q.next();
    }
    q = cn.query(select + QStringLiteral(" AND ") + GfncStoredDaySql(QStringLiteral("tymd"), day, params), params);
    while (q.next())
        if (GfncStoredDate(q.value(0)) == day)
            return true;
    return false;
}

const QString kTitleSave = QStringLiteral("予約登録");

void logFailure(const char* code, const char* name, const QString& description)
{
    GfncErrLog(QString::fromLatin1(code), QStringLiteral("frmRsvRcpt.") + QString::fromLatin1(name), 1,
               {description});
}

void requireConnection()
{
    if (!gadoCn || !gadoCn->isOpen())
        throw db::Error(QStringLiteral("コネクション状態"));
}

QString stamp()
{
    return Clock::now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

QVariant nullText()
{
    return QVariant(QMetaType::fromType<QString>());
}

// Messages of the refusals caused by another desk's change.
constexpr int kMsgPatientGone = 4971;
constexpr int kMsgDoctorGone = 4972;
constexpr int kMsgCheckedIn = 4973;
constexpr int kMsgBookingChanged = 4974;
constexpr int kMsgPatientOther = 4975;
constexpr int kMsgDoctorOther = 4976;
constexpr int kMsgCancelled = 4977;
constexpr int kMsgLength = 4978;
constexpr int kMsgNoPlace = 14;  // no free place at the time asked
constexpr int kMsgPatientSince = 4994;
constexpr int kMsgSlipNobody = 4995;
const QString kTitleDelete = QStringLiteral("予約削除");
const QString kTitleSlip = QStringLiteral("予約票印刷");
const QString kActionMove = QStringLiteral("移動");
const QString kActionDelete = QStringLiteral("削除");
const QString kActionBook = QStringLiteral("予約");
const QString kActionCut = QStringLiteral("切り取り");
const QString kActionCheckIn = QStringLiteral("受付／取消");
const QString kActionSlip = QStringLiteral("予約票印刷");

// What the desk is to look at when a step's commit could not be read back
// (the database out of reach): fixed texts, as the catalogue is out of reach
// with it. Only a cut holds a booking on this desk.
QString checkBooked(const RsvBookingValues& v, const QString& action)
{
    const QString at = GfncNormalDateOrText(v.strYmd) + QLatin1Char(' ') + GfncNormalTimeOrText(v.strTime);
    if (action == kActionMove)
        return QStringLiteral("予約表を開き直し、予約が %1 からに移ったかどうかを確かめてください。").arg(at);
    return QStringLiteral("予約表を開き直し、%1 からの予約が入ったかどうかを確かめてください。").arg(at);
}
QString checkReleased(const QString& ymd, const QList<RsvFrameKey>& frames, bool cut)
{
    const QString at = GfncNormalDateOrText(ymd) + QLatin1Char(' ') + GfncNormalTimeOrText(frames.first().stime);
    if (cut)
        return QStringLiteral("予約表を開き直し、%1 からの予約が切り取られたかどうかを確かめてください。"
                              "切り取った予約は、この端末が貼り付け待ちのまま控えています。")
            .arg(at);
    return QStringLiteral("予約表を開き直し、%1 からの予約が削除されたかどうかを確かめてください。").arg(at);
}

// The message of a booking step that refused inside its transaction: shown
// once the transaction has ended (endTransaction), never while it holds the
// database.
struct PendingMessage {
    int number = 0;
    QString title;
    QStringList params;
    QString text;  // a fixed text instead of the message number
};
PendingMessage g_messageAfter;

void showAfterTransaction(int message, const QStringList& params = {}, const QString& title = kTitleSave)
{
    g_messageAfter = {message, title, params};
}

void showPendingMessage()
{
    const PendingMessage m = std::exchange(g_messageAfter, PendingMessage{});
    if (!m.text.isEmpty())
        msgbox::show(m.text, 48, msgbox::kTitle);
    else if (m.number != 0)
        GfncDlg(m.title, m.number, QVariantList(m.params.cbegin(), m.params.cend()));
}

// Ends an open transaction of gadoCn after a failure; the failure already
// reported wins over one of the roll-back.
void rollbackIfOpen()
{
    if (gadoCn && gadoCn->isOpen() && gadoCn->inTransaction())
        RsvDb::fncDBRollBackTran();
}

// Starts the transaction of a booking step; when the start fails the
// isolation level is put back. -1 started; -9 the database is busy (another
// desk holds its write lock: message 34 shown); 0 another failure (logged).
int beginTransaction(const QString& title = kTitleSave)
{
    g_messageAfter = {};
    const int begun = RsvDb::fncDBBiginTran();
    if (begun == -1)
        return -1;
    RsvDb::fncDBIsoLation0();
    if (begun == kBusy) {
        GfncDlg(title, 34);
        return -9;
    }
    return 0;
}

// Ends the transaction of a booking step: committed when result is -1 (a
// busy commit gives -9 and message 34, another failed commit 0, one that
// could not be read back kRsvOutcomeUnknown and its box, with check), else
// rolled back; then the step's message, if any. Returns the result after it.
int endTransaction(int result, const QString& title, const QString& check)
{
    if (result == -1) {
        const int committed = RsvDb::fncDBCommitTran(check);
        if (committed == kCommitUnknown) {
            result = kRsvOutcomeUnknown;
        } else if (committed != -1) {
            rollbackIfOpen();
            result = committed == kBusy ? -9 : 0;
            if (committed == kBusy)
                showAfterTransaction(34, {}, title);
        }
    } else {
        rollbackIfOpen();
    }
    showPendingMessage();
    return result;
}

// A failure inside a booking step's transaction: a busy database gives -9
// and message 34 after the roll-back, any other failure is logged and gives 0.
int stepFailure(const db::Error& e, const char* code, const char* name, const QString& title = kTitleSave)
{
    if (e.busy()) {
        showAfterTransaction(34, {}, title);
        return -9;
    }
    logFailure(code, name, e.text());
    return 0;
}

// One frame of a doctor's or item's day as stored: its key as the row spells
// it, its start and end as the week reads them, and the booking it holds.
struct DayFrame {
    QString tymd, stime, etime;  // as stored: the frame's key
    int start = -1;              // minutes since midnight; -1 no time
    int end = -1;
    qint32 ttno = 0;
    QString ptid, fname, ftelno;
    qint64 number = 0;           // rsvid; 0 none
    QVariant startf;
    int status = 0;
    int nexttmin = 0;
    QVariantList values;         // RsvBooking::clearedColumns() as stored
};

// The frames of drid on day booked for holder, however their rows spell the
// day and the start: every spelling the week reads ("2024/5/14",
// "2024/05/14 ", " 9:00", "09:00:00"), each frame keeping its stored key;
// locked on PostgreSQL, so that what is compared is what is written
// (SQLite's transaction holds the write lock already). One query for the
// day. Throws db::Error.
QList<DayFrame> dayFrames(qint32 drid, const QDate& day, const QString& holder)
{
    QList<DayFrame> frames;
    if (!day.isValid() || holder.isEmpty())
        return frames;
    // The day's text and what sorts with it ("2024/05/14 "), and its other
    // spellings; the day is then read as the week reads it.
    QVariantList params{drid};
    QString sql = QStringLiteral("SELECT tymd, stime, etime, ttno, ptid, rsvid, startf, status, nexttmin, fname, ftelno, ")
                  + RsvBooking::clearedColumns().join(QStringLiteral(", "))
                  + QStringLiteral(" FROM RESERV WHERE drid = ? AND ")
                  + GfncStoredDayBesideSql(*gadoCn, QStringLiteral("RESERV"), QStringLiteral("tymd"), day, params)
                  + QStringLiteral(" AND ptid = ?");
    params << holder;
    if (gadoCn->engine() == db::Engine::PostgreSQL)
        sql += QStringLiteral(" FOR UPDATE");
    QSqlQuery q = gadoCn->query(sql, params);
    const int cleared = int(RsvBooking::clearedColumns().size());
    while (q.next()) {
        if (GfncStoredDate(q.value(0)) != day)
            continue;
        DayFrame f;
        f.tymd = q.value(0).toString();
        f.stime = q.value(1).toString();
        f.etime = q.value(2).toString();
        f.start = GfncStoredMinutes(f.stime);
        f.end = GfncStoredMinutes(f.etime);
        f.ttno = q.value(3).toInt();
        f.ptid = q.value(4).toString();
        f.number = q.value(5).isNull() ? 0 : q.value(5).toLongLong();
        f.startf = q.value(6);
        f.status = q.value(7).isNull() ? 0 : q.value(7).toInt();
        f.nexttmin = q.value(8).isNull() ? 0 : q.value(8).toInt();
        f.fname = q.value(9).toString();
        f.ftelno = q.value(10).toString();
        for (int i = 0; i < cleared; ++i)
            f.values << q.value(11 + i);
        frames.append(f);
    }
    return frames;
}

// The rows of drid's day on places 1 to places as a claim reads them, however
// they spell the day: each free frame by its stored key and the minutes it
// means, and what every other row holds (common/bookingRow.h). One query for
// the day. Throws db::Error.
struct ClaimDay {
    struct Frame {
        QString tymd, stime, etime;  // as stored: the frame's key
        int start = -1, end = -1;
        qint32 ttno = 0;
    };
    QList<Frame> free;       // free rows whose start and end are times, end after start
    QList<RsvRowHold> held;  // rows that hold their place

    ClaimDay(qint32 drid, const QDate& day, qint32 places)
    {
        if (!day.isValid())
            return;
        QVariantList params{drid};
        const QString sql =
            QStringLiteral("SELECT tymd, stime, etime, ttno, ptid FROM RESERV WHERE drid = ? AND ")
            + GfncStoredDayBesideSql(*gadoCn, QStringLiteral("RESERV"), QStringLiteral("tymd"), day, params)
            + QStringLiteral(" AND ttno >= 1 AND ttno <= ?");
        params << places;
        QSqlQuery q = gadoCn->query(sql, params);
        while (q.next()) {
            if (GfncStoredDate(q.value(0)) != day)
                continue;
            const RsvRowHold hold =
                GfncRowHold(q.value(1).toString(), q.value(2).toString(), q.value(3).toInt(), q.value(4));
            if (hold.held()) {
                held.append(hold);
            } else if (!hold.wholeDay && GfncStoredMinutes(q.value(2).toString()) > hold.from) {
                free.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), hold.from, hold.to,
                             hold.place});
            }
        }
    }

    // Why frame f cannot be claimed: None when no held row of its place
    // meets its time; else Pseudo when only the outside system's own rows
    // do, Held otherwise.
    RsvFrameClaim::Refusal blocked(const Frame& f) const
    {
        RsvFrameClaim::Refusal r = RsvFrameClaim::Refusal::None;
        for (const RsvRowHold& h : held) {
            if (h.place != f.ttno || !h.meets(f.start, f.end))
                continue;
            if (h.holder != RsvHolder::Pseudo)
                return RsvFrameClaim::Refusal::Held;
            r = RsvFrameClaim::Refusal::Pseudo;
        }
        return r;
    }
};

// The frames a booking of the minutes from start to target takes: from start
// on, at each start a free frame that no held row of its place meets, the
// next start being its end, ending exactly at target. Of the frames at a
// start the lowest place is tried first and, on one place, the longest frame
// that fits; a frame from which no chain reaches target (a frame of another
// length an outside row left, after which no frame starts) is passed over
// for the next one. Empty when there is no such chain; then tooLong tells
// that a free frame where a chain ended holds more than was left, and why
// what took the places there (a free frame a row of its place meets, or a
// row that starts there): Held (a booking), Pseudo (only the outside
// system's own rows), None (nothing: no frame starts there).
QList<ClaimDay::Frame> chainOf(const ClaimDay& day, int start, int target, RsvFrameClaim::Refusal& why,
                               bool& tooLong)
{
    using Refusal = RsvFrameClaim::Refusal;
    QMultiHash<int, int> at;  // start -> index into day.free
    for (int i = 0; i < day.free.size(); ++i)
        at.insert(day.free.at(i).start, i);
    QHash<int, int> next;      // reached start -> the frame taken there (-1: none leads to target)
    why = Refusal::None;
    tooLong = false;
    bool held = false, pseudo = false;
    std::function<bool(int)> reach = [&](int t) -> bool {
        if (t == target)
            return true;
        if (const auto seen = next.constFind(t); seen != next.constEnd())
            return seen.value() >= 0;
        next.insert(t, -1);
        QList<int> here = at.values(t);
        std::sort(here.begin(), here.end(), [&](int a, int b) {
            const ClaimDay::Frame& x = day.free.at(a);
            const ClaimDay::Frame& y = day.free.at(b);
            return x.ttno != y.ttno ? x.ttno < y.ttno : x.end > y.end;
        });
        for (int i : std::as_const(here)) {
            const ClaimDay::Frame& f = day.free.at(i);
            const Refusal blocked = day.blocked(f);
            if (blocked != Refusal::None) {
                (blocked == Refusal::Pseudo ? pseudo : held) = true;
                continue;
            }
            if (f.end > target) {
                tooLong = true;
                continue;
            }
            if (reach(f.end)) {
                next.insert(t, i);
                return true;
            }
        }
        if (here.isEmpty()) {
            // No free frame starts here: the frames that do are taken.
            for (const RsvRowHold& h : day.held) {
                if (h.wholeDay || h.from != t)
                    continue;
                (h.holder == RsvHolder::Pseudo ? pseudo : held) = true;
            }
        }
        return false;
    };
    QList<ClaimDay::Frame> chain;
    if (!reach(start)) {
        why = held ? Refusal::Held : pseudo ? Refusal::Pseudo : Refusal::None;
        return chain;
    }
    for (int t = start; t != target;) {
        const ClaimDay::Frame& f = day.free.at(next.value(t));
        chain.append(f);
        t = f.end;
    }
    return chain;
}

// The booking a desk saw, as the database holds it now, inside the caller's
// transaction: ptid's frames on drid's day (dayFrames), and which of them
// make the booking decided as everywhere (common/bookingFrames). -1 when the
// booking's frames now are exactly the frames seen (each start and place, and
// its end where the desk saw one), given in now in time order; kRsvChanged
// when the booking is gone or holds other frames now: split or merged by a
// settings save, moved, freed or taken in part, or (with shown) a caller not
// yet registered other than the one shown. Nothing is shown. Throws
// db::Error.
int bookingNow(qint32 drid, const QString& ymd, const QString& ptid, qint32 rsvid, const QList<RsvFrameKey>& seen,
               QList<DayFrame>& now, const RsvShown* shown = nullptr)
{
    now.clear();
    const QDate day = GfncStoredDate(ymd);
    if (seen.isEmpty() || !day.isValid() || ptid.isEmpty())
        return kRsvChanged;
    const QList<DayFrame> frames = dayFrames(drid, day, ptid);
    bookingframes::Reader reader;
    reader.reserve(int(frames.size()));
    for (const DayFrame& f : frames) {
        bookingframes::Entry e;
        e.who = reader.who(f.ptid, f.fname, f.ftelno);
        e.drid = drid;
        e.day = day.toJulianDay();
        e.start = f.start;
        e.end = f.end;
        e.ttno = f.ttno;
        e.number = f.number;
        e.mark = bookingframes::markOf(f.startf);
        e.status = f.status;
        e.nexttmin = f.nexttmin;
        reader.add(e);
    }
    // A seen frame is a frame now when its start and place are the same, and
    // its end where the desk saw one.
    const auto sameFrame = [](const RsvFrameKey& s, const DayFrame& f) {
        return f.start >= 0 && f.start == GfncStoredMinutes(s.stime) && f.ttno == s.ttno
               && (s.etime.isEmpty() || f.end == GfncStoredMinutes(s.etime));
    };
    int first = -1;
    for (int i = 0; i < frames.size() && first < 0; ++i)
        if (frames.at(i).number == rsvid && sameFrame(seen.first(), frames.at(i)))
            first = i;
    if (first < 0 || !reader.isFirstAt(first))
        return kRsvChanged;
    // A caller not yet registered is the caller the desk was shown (his name
    // stored with the booking), not another one booked on the same frames.
    if (shown && shown->compared() && ptid == QLatin1String(kRsvUnregisteredPtid)
        && GfncWithoutBlanks(frames.at(first).fname) != GfncWithoutBlanks(shown->ptName))
        return kRsvChanged;
    QList<int> members{first};
    members += reader.followingAt(first);
    if (members.size() != seen.size())
        return kRsvChanged;
    QList<bool> matched(members.size(), false);
    for (const RsvFrameKey& s : seen) {
        bool found = false;
        for (int m = 0; m < members.size() && !found; ++m) {
            if (!matched.at(m) && sameFrame(s, frames.at(members.at(m)))) {
                matched[m] = true;
                found = true;
            }
        }
        if (!found)
            return kRsvChanged;
    }
    for (int m : std::as_const(members))
        now.append(frames.at(m));
    std::stable_sort(now.begin(), now.end(), [](const DayFrame& a, const DayFrame& b) { return a.start < b.start; });
    return -1;
}

// Claims the booking's frames inside the caller's transaction: the chain of
// free frames of the doctor or item's day from the first start on that holds
// exactly the minutes asked (v.lngNextTmin), as chainOf finds it among the
// rows read now (a frame another desk took meanwhile is no longer free), each
// claimed by its stored key. claimed, when given, receives each frame claimed
// (start "HH:mm", place, end) in time order. -1 every frame claimed; -9 no
// chain, a booked row of the place holding the time where it ended (message
// 34 shown after the roll-back) or only the outside system's own rows or no
// frame at all there (message 14), or a claim refused all the same (a row
// written meanwhile); kRsvChanged the free frames there are longer than what
// is left (message 4978 naming the minutes and action, shown after the
// roll-back). Throws db::Error.
int claimFrames(const RsvBookingValues& v, qint32 places, qint32 rsvid, const QString& action,
                QList<RsvFrameKey>* claimed = nullptr)
{
    const int wanted = v.lngNextTmin;
    const int start = GfncStoredMinutes(v.strTime);
    if (wanted <= 0 || start < 0) {
        showAfterTransaction(kMsgBookingChanged, {action});
        return kRsvChanged;
    }
    const QDate day = GfncStoredDate(v.strYmd);
    RsvFrameClaim::Refusal why = RsvFrameClaim::Refusal::None;
    bool tooLong = false;
    const QList<ClaimDay::Frame> chain = chainOf(ClaimDay(v.lngDrId, day, places), start, start + wanted, why,
                                                 tooLong);
    if (chain.isEmpty()) {
        // Never other minutes than asked: frames longer than what is left
        // are refused, not booked over.
        if (tooLong) {
            showAfterTransaction(kMsgLength, {QString::number(wanted), action});
            return kRsvChanged;
        }
        showAfterTransaction(why == RsvFrameClaim::Refusal::Held ? 34 : kMsgNoPlace);
        return -9;
    }
    RsvFrameClaim claim(*gadoCn,
                        QStringLiteral("firstf = 1, ptid = ?, startf = ?, status = 0, nexttmin = ?, nextcare = ?, "
                                       "memo = ?, ludate = ?, gid = 'G', rsvid = ?, ftelno = ?, fname = ?, fage = ?, "
                                       "gikf = ?, posdate = ?, careid = ?"),
                        v.lngDrId, day);
    const QString written = stamp();
    const QVariant posdate = v.blnGikobutu && v.dteGikobutu.isValid()
                                 ? QVariant(v.dteGikobutu.toString(QStringLiteral("yyyy/MM/dd")))
                                 : nullText();
    for (int i = 1; i <= chain.size(); ++i) {
        if (RsvBooking::beforeClaimHook())
            RsvBooking::beforeClaimHook()(i);
        const ClaimDay::Frame& f = chain.at(i - 1);
        if (!claim.claim({v.strPtid, i > 1 ? 1 : 0, wanted, v.strNextCare, v.strMemo, written, rsvid, v.strFTelNo,
                          v.strFName, v.lngFAge, v.blnGikobutu ? 1 : 0, posdate, v.lngCareId},
                         f.tymd, f.stime, f.etime, f.ttno, f.start, f.end)) {
            showAfterTransaction(claim.refusal() == RsvFrameClaim::Refusal::Pseudo ? kMsgNoPlace : 34);
            return -9;
        }
        if (claimed)
            claimed->append({GfncMinutesToTime(f.start), f.ttno, GfncMinutesToTime(f.end)});
    }
    return -1;
}

// What the desk was shown of a booking besides its frames, compared with the
// booking's frames now (bookingNow: the frames seen): 0 the same; else the
// box of the refusal, named by what the booking is now: 4973 checked in,
// 4977 cancelled, 4974 otherwise changed. Every action on a booking compares
// here.
int shownRefusal(const RsvShown& shown, const QList<DayFrame>& now)
{
    if (shown.status < 0)
        return 0;
    for (const DayFrame& f : now) {
        if (f.status == shown.status)
            continue;
        return f.status == 1 ? kMsgCheckedIn : f.status == 2 ? kMsgCancelled : kMsgBookingChanged;
    }
    return 0;
}

int shownStill(qint32 drid, const QString& ptid, const RsvShown& shown, const QString& action, const QString& title);

// Frees a booking's frames inside the caller's transaction: the booking
// whose frames the desk saw (start and place on the booking's doctor or item
// and day, and each end it saw), holding the booking's patient and number
// (the number only as a further condition: 0 stands for a booking without
// one), read as the database holds it now (bookingNow) and freed whole by
// each frame's stored key. A checked-in frame is never freed. -1 every frame
// freed; kRsvChanged a frame is checked in, or the booking's frames now are
// not the frames seen, or not what else the desk was shown (shownRefusal: a
// booking cancelled meanwhile is never freed, moved or cut; its box, naming
// action, shown after the roll-back); kRsvPatientOther or kRsvDoctorOther
// when the patient or doctor under its numbers is not the one shown (checked
// first, shownStill, when anyone was shown). rows, when given, receives each
// frame as it stood. Throws db::Error.
int releaseFrames(qint32 drid, const QString& ymd, const QString& ptid, qint32 rsvid,
                  const QList<RsvFrameKey>& frames, const RsvShown& shown, const QString& action,
                  QList<RsvFrameRow>* rows = nullptr)
{
    if (frames.isEmpty())
        return -9;
    if (shown.compared()) {
        if (const int still = shownStill(drid, ptid, shown, action, kTitleDelete); still != -1)
            return still;
    }
    QList<DayFrame> now;
    if (bookingNow(drid, ymd, ptid, rsvid, frames, now, &shown) != -1) {
        showAfterTransaction(kMsgBookingChanged, {action}, kTitleDelete);
        return kRsvChanged;
    }
    if (const int refused = shownRefusal(shown, now); refused != 0) {
        showAfterTransaction(refused, {action}, kTitleDelete);
        return kRsvChanged;
    }
    for (const DayFrame& f : std::as_const(now)) {
        if (f.status == 1) {
            showAfterTransaction(kMsgCheckedIn, {action}, kTitleDelete);
            return kRsvChanged;
        }
    }
    QSqlQuery clear = gadoCn->prepare(
        QStringLiteral("UPDATE RESERV SET firstf = 0, ptid = NULL, startf = 0, status = 0, nexttmin = NULL, "
                       "nextcare = NULL, memo = NULL, ludate = ?, gid = 'G', rsvid = NULL, ftelno = NULL, "
                       "fname = NULL, fage = NULL, gikf = NULL, posdate = NULL, careid = NULL "
                       "WHERE drid = ? AND tymd = ? AND stime = ? AND etime = ? AND ttno = ? AND ptid = ? "
                       "AND COALESCE(rsvid, 0) = ? AND (status IS NULL OR status <> 1)"));
    const QString written = stamp();
    for (const DayFrame& f : std::as_const(now)) {
        if (rows)
            rows->append({drid, f.tymd, f.stime, f.etime, f.ttno, f.values});
        gadoCn->run(clear, {written, drid, f.tymd, f.stime, f.etime, f.ttno, ptid, rsvid});
        if (clear.numRowsAffected() != 1) {
            showAfterTransaction(kMsgBookingChanged, {action}, kTitleDelete);
            return kRsvChanged;
        }
    }
    return -1;
}

// The box of a booking refused because its patient or its doctor or item is
// gone or no longer the one shown (kRsvPatientGone, kRsvPatientOther,
// kRsvDoctorGone, kRsvDoctorOther): the patient's number (and the name shown),
// or the word of the basis ("担当" or the item word) and the name the book
// shows; for one no longer shown, what was not done.
void showGone(int gone, const RsvBookingValues& v, const SysOpeRec& ope, const QString& action, bool afterTransaction,
              const QString& title = kTitleSave)
{
    int message = kMsgPatientGone;
    QStringList params{v.strPtid};
    if (gone == kRsvPatientOther) {
        message = kMsgPatientOther;
        params = {v.strPtid, v.strPtShown.trimmed(), action};
    } else if (gone == kRsvDoctorGone || gone == kRsvDoctorOther) {
        message = gone == kRsvDoctorGone ? kMsgDoctorGone : kMsgDoctorOther;
        const QString word = ope.rsvbasef == 1 && !ope.rsvstdstr.trimmed().isEmpty() ? ope.rsvstdstr.trimmed()
                                                                                    : QStringLiteral("担当");
        params = {word, v.strDrName.trimmed().isEmpty() ? QString::number(v.lngDrId) : v.strDrName.trimmed()};
        if (gone == kRsvDoctorOther)
            params << word << action;
    }
    if (afterTransaction)
        showAfterTransaction(message, params, title);
    else
        GfncDlg(title, message, QVariantList(params.cbegin(), params.cend()));
}

// Whether the patient of a booking (unless "XXXXXXXX") and its doctor or item
// are still there and still the ones v names (strPtShown and strPtKey unless
// blnPtCompared is false; strDrShown and strDrKey where not both empty): the
// ones the desk was shown (common/identity.h): -1 both; kRsvPatientGone;
// kRsvPatientOther; kRsvDoctorGone; kRsvDoctorOther. With lock, inside the booking's
// transaction: the patient's row is written (as RsvBooking::lockPatientDay
// does), so that a deletion at another desk and this booking wait for each
// other, and the doctor's row is read under a shared lock on PostgreSQL
// (SQLite's transaction holds the write lock already). Throws db::Error; on
// PostgreSQL a row another desk changed since the transaction began gives a
// serialization conflict (busy).
int keysLive(db::Connection& cn, const RsvBookingValues& v, bool lock)
{
    const QString& ptid = v.strPtid;
    if (!ptid.isEmpty() && ptid != QLatin1String(kRsvUnregisteredPtid)) {
        const identity::Held held = identity::patient(cn, ptid, v.strPtShown, v.strPtKey, lock);
        if (held == identity::Held::Gone)
            return kRsvPatientGone;
        if (held == identity::Held::Other && v.blnPtCompared)
            return kRsvPatientOther;
    }
    const identity::Held dr = identity::doctor(cn, v.lngDrId, v.strDrShown, v.strDrKey, lock);
    if (dr == identity::Held::Gone)
        return kRsvDoctorGone;
    if (dr == identity::Held::Other && !(GfncHoldsNothing(v.strDrShown) && GfncHoldsNothing(v.strDrKey)))
        return kRsvDoctorOther;
    return -1;
}

// Whether the patient and the doctor or item under a booking's numbers are
// still the ones the desk was shown with it (RsvShown), inside the caller's
// transaction with their rows locked as for a booking (keysLive): -1 they are;
// kRsvPatientOther or kRsvDoctorOther when one is gone or another now, its
// box (4975 or 4976, naming the one shown and action) shown after the
// roll-back under title. A patient's number a desk showed with nobody under
// it (no name and no key) is still so only while no PATIENT row holds it:
// one registered since is refused the same way (box 4994). A doctor shown
// without name and key is not compared, nor is a caller not yet registered
// here (bookingNow compares him). Throws db::Error.
int shownStill(qint32 drid, const QString& ptid, const RsvShown& shown, const QString& action, const QString& title)
{
    RsvBookingValues v;
    v.lngDrId = drid;
    v.strDrName = shown.drName;
    v.strDrShown = shown.drName;
    v.strDrKey = shown.drKey;
    const bool ptShown = !GfncHoldsNothing(shown.ptName) || !GfncHoldsNothing(shown.ptKey);
    const bool registered = !GfncHoldsNothing(ptid) && ptid != QLatin1String(kRsvUnregisteredPtid);
    if (!ptShown && shown.byDesk && registered) {
        // Nobody was shown under the number: the booking is the one shown
        // only while nobody is.
        if (gadoCn->query(QStringLiteral("SELECT 1 FROM PATIENT WHERE ptid = ?"), {ptid}).next()) {
            showAfterTransaction(kMsgPatientSince, {ptid, action}, title);
            return kRsvPatientOther;
        }
    }
    v.strPtid = ptShown ? ptid : QString();
    v.strPtShown = shown.ptName;
    v.strPtKey = shown.ptKey;
    int still = keysLive(*gadoCn, v, true);
    if (still == -1)
        return -1;
    // Gone or another one: either way the number no longer names the one
    // shown, and the box says so with the name the desk saw.
    v.strPtid = ptid;
    still = still == kRsvPatientGone || still == kRsvPatientOther ? kRsvPatientOther : kRsvDoctorOther;
    SysOpeRec ope;
    {
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT rsvbasef, rsvstdstr FROM SYS_OPE"));
        if (q.next()) {
            ope.rsvbasef = q.value(0).toInt();
            ope.rsvstdstr = q.value(1).toString();
        }
    }
    showGone(still, v, ope, action, true, title);
    return still;
}

// Whether the one-booking-a-day rule applies to ptid under the settings ope.
bool oneADay(const QString& ptid, const SysOpeRec& ope)
{
    return ope.recaref == 0 && !ptid.isEmpty() && ptid != QLatin1String(kRsvUnregisteredPtid);
}

// The one-booking-a-day rule before a booking's transaction: -1 the patient
// may be booked that day; -9 already booked there (message 33 shown); 0 the
// check failed.
int dayFree(const QString& ptid, const QString& ymd, const SysOpeRec& ope)
{
    if (!oneADay(ptid, ope))
        return -1;
    const int r = RsvBooking::fncDBIsReserv(ptid, ymd);
    if (r == -1) {
        GfncDlg(kTitleSave, 33);
        return -9;
    }
    return r == -9 ? -1 : 0;
}

// The write transaction of a booking or a move at REPEATABLE READ. First the
// patient of v (unless "XXXXXXXX") and its doctor or item are locked and
// checked (keysLive; a refusal kRsvPatientGone, kRsvPatientOther,
// kRsvDoctorGone or kRsvDoctorOther, its box naming action); then, when
// lockDay, the patient's day is checked (RsvBooking::lockPatientDay). A desk
// that lost such a lock to another one (a serialization conflict on
// PostgreSQL) runs its transaction again, which then sees what the other
// desk committed. The message of a refusal (33, or the box of what is gone)
// is shown after the roll-back, never while the transaction holds its locks. work runs the writes: -1 done, -9 refused,
// else a failure; it throws db::Error. Returns the result after the commit or
// roll-back; the isolation level is READ UNCOMMITTED again afterwards.
int writeTransaction(bool lockDay, const RsvBookingValues& v, const SysOpeRec& ope, const QString& action,
                     const char* code, const char* name, const std::function<int()>& work)
{
    const QString& ptid = v.strPtid;
    const QString& ymd = v.strYmd;
    constexpr int kAttempts = 3;
    int result = 0;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (const int begun = beginTransaction(); begun != -1)
            return begun;
        const db::Transaction guard(*gadoCn, db::Transaction::begun);
        if (RsvDb::fncDBIsoLation2() != -1) {
            rollbackIfOpen();
            RsvDb::fncDBIsoLation0();
            return 0;
        }
        bool sameDay = false;
        bool locking = true;
        bool again = false;
        int gone = -1;
        result = -1;
        try {
            // The patient and the doctor or item, locked, then the one
            // booking a day under the patient's lock.
            gone = keysLive(*gadoCn, v, true);
            if (gone == -1 && lockDay)
                sameDay = RsvBooking::lockPatientDay(*gadoCn, ptid, ymd) == -9;
            locking = false;
            if (gone != -1) {
                showGone(gone, v, ope, action, true);
                result = gone;
            } else {
                result = sameDay ? -9 : work();
            }
        } catch (const db::Error& e) {
            if (locking && e.busy() && attempt < kAttempts)
                again = true;
            else
                result = stepFailure(e, code, name);
        }
        if (again) {
            rollbackIfOpen();
            continue;
        }
        result = endTransaction(result, kTitleSave, checkBooked(v, action));
        if (RsvDb::fncDBIsoLation0() != -1 && result == -1)
            result = 0;
        if (sameDay)
            GfncDlg(kTitleSave, 33);
        return result;
    }
    return result;
}

// The steps of a new booking before its transaction: with recaref 0 a
// registered patient already booked that day is refused when checkDay
// (message 33, -9); then the places of the doctor or item that day and a new
// number, stored at once. -1 ready, else the value to return.
int prepareBooking(const RsvBookingValues& v, const SysOpeRec& ope, const QString& action, bool checkDay,
                   qint32& places, qint32& rsvid)
{
    // The patient and the doctor or item, before any number is drawn.
    try {
        requireConnection();
        const int gone = keysLive(*gadoCn, v, false);
        if (gone != -1) {
            showGone(gone, v, ope, action, false);
            return gone;
        }
    } catch (const db::Error& e) {
        if (e.busy()) {
            GfncDlg(kTitleSave, 34);
            return 0;
        }
        logFailure("3410", "fncDBInsReserve", e.text());
        return 0;
    }
    if (checkDay) {
        const int free = dayFree(v.strPtid, v.strYmd, ope);
        if (free != -1)
            return free;
    }
    int r = RsvBooking::fncDBGetRsvMaxx(v.strYmd, v.lngDrId, ope.rsvbasef, places);
    if (r != -1)
        return r;
    r = RsvBooking::fncDBGetRsvId(rsvid);
    if (r == kBusy) {
        GfncDlg(kTitleSave, 34);
        return 0;
    }
    return r;
}

} // namespace

bool RsvShown::anyone() const
{
    return !(GfncHoldsNothing(ptName) && GfncHoldsNothing(ptKey) && GfncHoldsNothing(drName)
             && GfncHoldsNothing(drKey));
}

RsvFrameClaim::RsvFrameClaim(db::Connection& cn, const QString& set, qint32 drid, const QDate& day)
    : m_cn(cn), m_drid(drid)
{
    // The rows of the place that meet the frame's time, however they spell
    // their day and times, on whatever grid, free ones too, as the one
    // reading of a row reads them (common/bookingRow.h: its SQL form); on
    // PostgreSQL they are locked as they are read, so that two desks claiming
    // different rows over one time wait for each other and the second fails
    // as a serialization conflict (busy) instead of both booking; SQLite's
    // transaction holds the write lock already. The frame's row is written
    // when none of them is held.
    m_lead << drid;
    m_day = GfncStoredDayBesideSql(cn, QStringLiteral("RESERV"), QStringLiteral("o.tymd"), day, m_lead);
    QVariantList unused;
    m_near = QStringLiteral("SELECT o.stime, o.etime, o.ptid FROM RESERV o WHERE o.drid = ? AND ") + m_day
             + QStringLiteral(" AND o.ttno = ? AND ")
             + GfncRowMeetsSql(QStringLiteral("o.stime"), QStringLiteral("o.etime"), 0, 0, unused);
    // Kept for the session: the statement is long, and PostgreSQL parsing it
    // at every booking cost more than the claim itself.
    m_query = cn.kept(
        QStringLiteral("WITH near AS (") + m_near
        + (cn.engine() == db::Engine::PostgreSQL ? QStringLiteral(" FOR UPDATE") : QString())
        + QStringLiteral(") UPDATE RESERV SET ") + set
        + QStringLiteral(" WHERE drid = ? AND tymd = ? AND stime = ? AND etime = ? AND ttno = ? AND ")
        + GfncRowFreeSql(QStringLiteral("ptid"))
        + QStringLiteral(" AND NOT EXISTS (SELECT 1 FROM near WHERE NOT ") + GfncRowFreeSql(QStringLiteral("near.ptid"))
        + QStringLiteral(")"));
}

bool RsvFrameClaim::claim(const QVariantList& values, const QString& tymd, const QString& stime,
                          const QString& etime, qint32 ttno, int start, int end)
{
    m_refusal = Refusal::None;
    if (start < 0) {
        m_refusal = Refusal::Taken;
        return false;
    }
    QVariantList near = m_lead;
    near << ttno;
    GfncRowMeetsSql(QStringLiteral("o.stime"), QStringLiteral("o.etime"), start, end, near);
    QVariantList params = near;
    params << values;
    params << m_drid << tymd << stime << etime << ttno;
    m_cn.run(m_query, params);
    if (m_query.numRowsAffected() == 1)
        return true;
    // Refused: why, read from the rows that meet the time by the one reading
    // of a row (it and the statement's condition come from one definition).
    m_refusal = Refusal::Taken;
    QSqlQuery q = m_cn.query(m_near, near);
    while (q.next()) {
        const RsvRowHold hold = GfncRowHold(q.value(0).toString(), q.value(1).toString(), ttno, q.value(2));
        if (!hold.meets(start, end))
            continue;
        if (hold.holder == RsvHolder::Pseudo) {
            m_refusal = Refusal::Pseudo;
            break;
        }
        m_refusal = Refusal::Held;
    }
    return false;
}

std::function<void(int)>& RsvBooking::beforeClaimHook()
{
    static std::function<void(int)> hook;
    return hook;
}

bool RsvBooking::freeSpan(const RsvWeekTable& table, const QDate& dteYmd, const QTime& dteHms, int intNextTmin,
                          QList<int>* cols, QList<int>* rows, const QList<RsvCellRec>& own)
{
    if (cols)
        cols->clear();
    if (rows)
        rows->clear();
    if (table.isEmpty() || intNextTmin <= 0)
        return false;
    // Rows run by start and, within a start, by place: one pass meets the
    // starts in order, and the first free place of a start moves t on.
    QTime t = dteHms;
    int total = 0;
    for (int col = 1; col <= 7; ++col) {
        for (int row = 1; row < table.maxRow(); ++row) {
            const RsvCellRec& c = table.cell(col, row);
            const bool usable = c.bookable() || (!own.isEmpty() && isOwnFrame(c, own));
            if (!usable || c.tymd != dteYmd || c.stimeText() != t.toString(QStringLiteral("HH:mm")))
                continue;
            if (c.SlotMinutes <= 0)
                return false;
            if (cols)
                cols->append(col);
            if (rows)
                rows->append(row);
            total += c.SlotMinutes;
            if (total >= intNextTmin)
                return true;
            const QTime next = t.addSecs(c.SlotMinutes * 60);
            if (next <= t)  // past midnight: no frame follows
                return false;
            t = next;
        }
    }
    return false;
}

bool RsvBooking::isOwnFrame(const RsvCellRec& c, const QList<RsvCellRec>& frames)
{
    if (!c.booked())
        return false;
    const int place = c.frameTtno > 0 ? c.frameTtno : c.ttno;
    for (const RsvCellRec& f : frames) {
        if (f.tymd == c.tymd && f.stime == c.stime && (f.frameTtno > 0 ? f.frameTtno : f.ttno) == place
            && f.drid == c.drid && f.ptid == c.ptid && f.RsvId == c.RsvId && f.fName == c.fName
            && f.fTelNo == c.fTelNo)
            return true;
    }
    return false;
}

int RsvBooking::fncDBIsReserv(const QString& ptid, const QString& ymd)
{
    if (RsvDb::fncDBIsoLation0() != -1)
        return 0;
    try {
        requireConnection();
        QSqlQuery q;
        return firstOnDay(*gadoCn, q, QStringLiteral("SELECT tymd FROM RESERV WHERE ptid = ?"), {ptid}, ymd) ? -1 : -9;
    } catch (const db::Error& e) {
        if (e.busy()) {
            GfncDlg(kTitleSave, 34);
            return 0;
        }
        logFailure("3417", "fncDBIsReserv", e.text());
        return 0;
    }
}

int RsvBooking::fncDBGetRsvMaxx(const QString& ymd, qint32 drid, int rsvbasef, qint32& places)
{
    if (rsvbasef == 1) {
        places = 1;
        return -1;
    }
    try {
        requireConnection();
        // The day's row of the doctor's day, however many spellings it has.
        const QDate day = GfncStoredDate(ymd);
        const QList<DoctorDayRow> rows = GfncReadDoctorDays(*gadoCn, {QStringLiteral("rsvmax")}, day, day, drid);
        if (rows.isEmpty())
            throw db::Error(QStringLiteral("DR_SCH %1 %2").arg(drid).arg(ymd));
        if (rows.first().value(0).isNull()) {
            GfncErrLog(QStringLiteral("3318"), QStringLiteral("frmRsvRcpt.fncDBGetRsvMax"), 3, {drid});
            return 0;
        }
        places = rows.first().value(0).toInt();
        return -1;
    } catch (const db::Error& e) {
        if (e.busy()) {
            GfncDlg(kTitleSave, 34);
            return 0;
        }
        logFailure("3423", "fncDBGetRsvMaxx", e.text());
        return 0;
    }
}

int RsvBooking::fncDBGetRsvId(qint32& lngRsvID)
{
    int result = 0;
    try {
        requireConnection();
        if (gadoCn->inTransaction())
            throw db::Error(QStringLiteral("トランザクションは既に開始されています"));
        // One statement draws and stores the number; the row count tells a
        // counter without its one row. The statement's row lock is all it
        // needs: at the lower level a desk that waited for another one's draw
        // reads the number that desk stored, where REPEATABLE READ would
        // fail it on PostgreSQL as a serialization conflict.
        gadoCn->setIsolation(db::Isolation::ReadUncommitted);
        db::Transaction guard(*gadoCn);
        QSqlQuery q = gadoCn->query(
            QStringLiteral("UPDATE RSV_ID SET rsvid = CASE WHEN rsvid IS NULL OR rsvid < 0 OR rsvid >= ? THEN 1 "
                           "ELSE rsvid + 1 END RETURNING rsvid"),
            {2147483647});
        int count = 0;
        qint32 drawn = 0;
        while (q.next()) {
            drawn = q.value(0).toInt();
            ++count;
        }
        if (count != 1) {
            gadoCn->rollback();
            result = -9;
        } else if (guard.commit({}) != db::Commit::Kept) {
            // Nothing of the booking is written yet: it is not made, and is
            // made again with a number drawn again (a number skipped at most).
            result = kBusy;
        } else {
            lngRsvID = drawn;
            result = -1;
        }
    } catch (const db::Error& e) {
        if (gadoCn && gadoCn->isOpen() && gadoCn->inTransaction()) {
            try {
                gadoCn->rollback();
            } catch (const db::Error&) {
            }
        }
        if (e.busy()) {
            result = kBusy;
        } else {
            logFailure("3414", "fncDBGetRsvId", e.text());
            result = 0;
        }
    }
    if (RsvDb::fncDBIsoLation0() != -1 && result == -1)
        result = 0;
    return result;
}

int RsvBooking::fncDBInsReserve(const RsvBookingValues& v, qint32& lngRsvID,
                                const std::function<int(db::Connection&)>& alsoWrite, QList<RsvFrameKey>* claimed)
{
    // 1. The settings afresh.
    SysOpeRec ope;
    int r = RsvDb::fncDBGetSysOpe(ope);
    if (r != -1)
        return r;
    if (v.lngDrId == kRsvAllDrId || v.lngRsvFrm < 1)
        return 0;
    // 2.-4. One booking a day per registered patient, the places of the
    // doctor or item that day, the number.
    qint32 places = 0;
    r = prepareBooking(v, ope, kActionBook, true, places, lngRsvID);
    if (r != -1)
        return r;
    // 5.-6. The transaction at REPEATABLE READ: the one-booking-a-day rule
    // again under the lock (another desk may have booked the patient since
    // the test above), then the frames.
    const qint32 rsvid = lngRsvID;
    return writeTransaction(oneADay(v.strPtid, ope), v, ope, kActionBook, "3410", "fncDBInsReserve", [&] {
        // A transaction run again claims afresh.
        if (claimed)
            claimed->clear();
        const int booked = claimFrames(v, places, rsvid, kActionBook, claimed);
        if (booked == -1 && alsoWrite)
            return alsoWrite(*gadoCn);
        return booked;
    });
}

int RsvBooking::lockPatientDay(db::Connection& cn, const QString& ptid, const QString& ymd)
{
    // A write on the patient's row: on SQLite the transaction holds the
    // write lock already; on PostgreSQL a second desk waits here for the
    // first one's commit and then fails as a serialization conflict.
    cn.execute(QStringLiteral("UPDATE PATIENT SET DrId = DrId WHERE ptid = ?"), {ptid});
    QSqlQuery q;
    return firstOnDay(cn, q, QStringLiteral("SELECT tymd FROM RESERV WHERE ptid = ?"), {ptid}, ymd) ? -9 : -1;
}

int RsvBooking::fncChkOneADay(const QString& ptid, const QString& ymd)
{
    SysOpeRec ope;
    if (RsvDb::fncDBGetSysOpe(ope) != -1)
        return 0;
    return dayFree(ptid, ymd, ope);
}

const QStringList& RsvBooking::clearedColumns()
{
    // As the release's UPDATE clears them.
    static const QStringList columns{
        QStringLiteral("firstf"), QStringLiteral("ptid"),   QStringLiteral("startf"),  QStringLiteral("status"),
        QStringLiteral("nexttmin"), QStringLiteral("nextcare"), QStringLiteral("memo"), QStringLiteral("ludate"),
        QStringLiteral("gid"),    QStringLiteral("rsvid"),  QStringLiteral("ftelno"),  QStringLiteral("fname"),
        QStringLiteral("fage"),   QStringLiteral("gikf"),   QStringLiteral("posdate"), QStringLiteral("careid")};
    return columns;
}

bool RsvBooking::clearedColumnIsNumber(int index)
{
    static const QStringList numbers{QStringLiteral("firstf"), QStringLiteral("startf"), QStringLiteral("status"),
                                     QStringLiteral("nexttmin"), QStringLiteral("rsvid"), QStringLiteral("fage"),
                                     QStringLiteral("gikf"), QStringLiteral("careid")};
    return numbers.contains(clearedColumns().value(index));
}

int RsvBooking::fncDBDelReserve(qint32 drid, const QString& ymd, const QString& ptid, qint32 rsvid,
                                const QList<RsvFrameKey>& frames, const KeepRows& keep, const RsvShown& shown)
{
    if (frames.isEmpty())
        return -9;
    if (const int begun = beginTransaction(kTitleDelete); begun != -1)
        return begun;
    const db::Transaction guard(*gadoCn, db::Transaction::begun);
    int result = -1;
    if (RsvDb::fncDBIsoLation2() != -1)
        result = 0;
    try {
        QList<RsvFrameRow> rows;
        if (result == -1)
            result = releaseFrames(drid, ymd, ptid, rsvid, frames, shown, keep ? kActionCut : kActionDelete,
                                   keep ? &rows : nullptr);
        // Written down before the commit lets the frames go.
        if (result == -1 && keep) {
            const int kept = keep(rows);
            if (kept != -1) {
                if (kept != 0)
                    showAfterTransaction(kept, {}, kTitleDelete);
                result = kRsvNotKept;
            }
        }
    } catch (const db::Error& e) {
        result = stepFailure(e, "3412", "fncDBDelReserve", kTitleDelete);
    }
    result = endTransaction(result, kTitleDelete, checkReleased(ymd, frames, bool(keep)));
    RsvDb::fncDBIsoLation0();
    return result;
}

int RsvBooking::fncDBMoveReserve(const QString& oldYmd, const QList<RsvFrameKey>& oldFrames, qint32 oldRsvId,
                                 const RsvBookingValues& v, qint32& lngRsvID, const RsvShown& shown)
{
    SysOpeRec ope;
    int r = RsvDb::fncDBGetSysOpe(ope);
    if (r != -1)
        return r;
    if (v.lngDrId == kRsvAllDrId || v.lngRsvFrm < 1 || oldFrames.isEmpty())
        return 0;
    // Another day: one booking a day per registered patient.
    qint32 places = 0;
    qint32 newId = 0;
    r = prepareBooking(v, ope, kActionMove, v.strYmd != oldYmd, places, newId);
    if (r != -1)
        return r;
    // One transaction: on another day the one-booking-a-day rule again
    // under the lock, then the old frames freed and the new ones claimed.
    const int result = writeTransaction(v.strYmd != oldYmd && oneADay(v.strPtid, ope), v, ope, kActionMove,
                                        "3330", "fncMoveRsv", [&] {
                                            // Its patient and doctor are checked already
                                            // (writeTransaction, by v).
                                            int r = releaseFrames(v.lngDrId, oldYmd, v.strPtid, oldRsvId,
                                                                  oldFrames, shown.statusOnly(), kActionMove);
                                            if (r == -1)
                                                r = claimFrames(v, places, newId, kActionMove);
                                            return r;
                                        });
    if (result == -1)
        lngRsvID = newId;
    return result;
}

int RsvBooking::toggleCheckIn(qint32 drid, const QString& ymd, const QString& ptid, qint32 rsvid,
                              const QList<RsvFrameKey>& frames, int newStatus, const RsvShown& shownTo,
                              const RsvCheckInCaller& caller)
{
    if (frames.isEmpty())
        return kRsvChanged;
    g_messageAfter = {};
    int r = GfncBiginTran(gadoCn);
    if (r != -1) {
        if (r == kBusy)
            GfncDlg(QStringLiteral("確認"), 34);
        return r;
    }
    const db::Transaction guard(*gadoCn, db::Transaction::begun);
    // A daily closing at another desk is waited for, then the day must still
    // be open when the statement runs.
    r = GfncLockAgainstClosing(gadoCn);
    if (r == -1) {
        try {
            // The day must still be open: lastday read as the day it means
            // ("2024/5/12" is the 12th; empty or no date, no day is closed).
            const QDate day = GfncStoredDate(ymd);
            bool open = day.isValid();
            {
                QSqlQuery q = gadoCn->query(QStringLiteral("SELECT lastday FROM SYS_OPE"));
                while (q.next()) {
                    const QDate last = GfncStoredDate(q.value(0));
                    if (last.isValid() && last >= day)
                        open = false;
                }
            }
            // The booking as the database holds it now, the number only as
            // a further condition (a booking of the outside system may have
            // none: 0 here), its day and starts however the rows spell them;
            // then each of its frames by its stored key.
            int changed = 0;
            QList<DayFrame> now;
            bool same = false;
            int refused = kMsgBookingChanged;
            // The patient and doctor under its numbers first: the ones shown.
            const int still =
                open && shownTo.compared() ? shownStill(drid, ptid, shownTo, kActionCheckIn, QStringLiteral("確認")) : -1;
            if (open && still == -1) {
                same = bookingNow(drid, ymd, ptid, rsvid, frames, now, &shownTo) == -1;
                if (same) {
                    // Not what the desk shows, or (nothing shown) cancelled,
                    // meanwhile.
                    refused = shownRefusal(RsvShown{caller.shownStatus}, now);
                    for (const DayFrame& f : std::as_const(now))
                        if (caller.shownStatus < 0 && f.status == 2)
                            refused = kMsgCancelled;
                    same = refused == 0;
                    if (same)
                        refused = kMsgBookingChanged;
                }
            }
            if (open && same) {
                const bool shown = caller.shownStatus >= 0;
                QSqlQuery set = gadoCn->prepare(
                    QStringLiteral("UPDATE RESERV SET status = ? WHERE drid = ? AND tymd = ? AND stime = ? "
                                   "AND etime = ? AND ttno = ? AND ptid = ? AND COALESCE(rsvid, 0) = ?")
                    + (shown ? QStringLiteral(" AND COALESCE(status, 0) = ?")
                             : QStringLiteral(" AND (status IS NULL OR status <> 2)")));
                for (const DayFrame& f : std::as_const(now)) {
                    QVariantList values{newStatus, drid, f.tymd, f.stime, f.etime, f.ttno, ptid, rsvid};
                    if (shown)
                        values << caller.shownStatus;
                    gadoCn->run(set, values);
                    changed += set.numRowsAffected() == 1 ? 1 : 0;
                }
            }
            if (!open)
                r = 1;  // closed by a daily closing
            else if (still != -1)
                r = still;  // another patient or doctor under the numbers (its box after the roll-back)
            else
                r = same && changed == int(now.size()) ? -1 : kRsvChanged;  // changed at another desk
            if (r == kRsvChanged && caller.message)
                *caller.message = refused;
        } catch (const db::Error& e) {
            r = e.busy() ? kBusy : 0;
            if (!e.busy())
                GfncErrLog(caller.code, caller.name, 1, {e.text()});
        }
    }
    if (r == -1)
        r = GfncCommitTran(gadoCn, QStringLiteral("予約表を開き直し、%1 からの予約の%2が記録されたかどうかを確かめてください。")
                                       .arg(GfncNormalDateOrText(ymd) + QLatin1Char(' ')
                                                + GfncNormalTimeOrText(frames.first().stime),
                                            newStatus == 0 ? QStringLiteral("受付の取り消し") : QStringLiteral("受付")));
    if (r != -1) {
        if (gadoCn && gadoCn->isOpen() && gadoCn->inTransaction())
            GfncRollBackTran(gadoCn);
        // A busy database must not end silently.
        if (r == kBusy)
            GfncDlg(QStringLiteral("確認"), 34);
    }
    // The box of a refusal by name, once the transaction has ended.
    if (r == kRsvPatientOther || r == kRsvDoctorOther)
        showPendingMessage();
    g_messageAfter = {};
    return r;
}

int RsvBooking::toggleCheckIn(qint32 drid, const QString& ymd, qint32 rsvid, int newStatus, const RsvShown& shown)
{
    QString ptid;
    QList<RsvFrameKey> frames;
    try {
        requireConnection();
        QSqlQuery q;
        bool more = firstOnDay(*gadoCn, q, QStringLiteral("SELECT tymd, stime, ttno, ptid, etime FROM RESERV "
                                                          "WHERE drid = ? AND rsvid = ? AND ")
                                               + GfncRowHeldSql(QStringLiteral("ptid")),
                               {drid, rsvid}, ymd);
        for (const QDate day = GfncStoredDate(ymd); more; more = q.next()) {
            if (day.isValid() && GfncStoredDate(q.value(0)) != day)
                continue;
            frames.append({q.value(1).toString(), q.value(2).toInt(), q.value(4).toString()});
            ptid = q.value(3).toString();
        }
        // In the order of the times they mean (" 9:00" before "10:00").
        std::stable_sort(frames.begin(), frames.end(), [](const RsvFrameKey& a, const RsvFrameKey& b) {
            return GfncStoredMinutes(a.stime) < GfncStoredMinutes(b.stime);
        });
    } catch (const db::Error& e) {
        if (e.busy()) {
            GfncDlg(QStringLiteral("確認"), 34);
            return kBusy;
        }
        logFailure("3439", "toggleCheckIn", e.text());
        return 0;
    }
    if (rsvid <= 0)
        return kRsvChanged;
    return toggleCheckIn(drid, ymd, ptid, rsvid, frames, newStatus, shown);
}

int RsvBooking::slipNow(qint32 drid, const QString& ymd, const QString& ptid, qint32 rsvid,
                        const QList<RsvFrameKey>& frames, const RsvShown& shown, QString& kana)
{
    if (frames.isEmpty())
        return kRsvChanged;
    if (const int begun = beginTransaction(kTitleSlip); begun != -1)
        return begun;
    const db::Transaction guard(*gadoCn, db::Transaction::begun);
    int result = -1;
    if (RsvDb::fncDBIsoLation2() != -1)
        result = 0;
    bool noRow = false;
    try {
        // Who is under the numbers, then the booking's frames: both as shown.
        if (result == -1 && shown.compared())
            result = shownStill(drid, ptid, shown, kActionSlip, kTitleSlip);
        QList<DayFrame> now;
        if (result == -1 && bookingNow(drid, ymd, ptid, rsvid, frames, now, &shown) != -1) {
            showAfterTransaction(kMsgBookingChanged, {kActionSlip}, kTitleSlip);
            result = kRsvChanged;
        }
        if (result == -1) {
            if (ptid == QLatin1String(kRsvUnregisteredPtid)) {
                kana = now.first().fname;
            } else {
                QSqlQuery q = gadoCn->query(QStringLiteral("SELECT knaname FROM PATIENT WHERE ptid = ?"), {ptid});
                noRow = !q.next();
                kana = noRow ? QString() : q.value(0).toString();  // a Null reading prints an empty line
            }
            // A number no patient is registered under (the outside system
            // books callers so): the slip names the caller the booking holds.
            if (noRow && !GfncWithoutBlanks(now.first().fname).isEmpty()) {
                kana = now.first().fname;
                noRow = false;
            } else if (noRow) {
                showAfterTransaction(kMsgSlipNobody, {ptid}, kTitleSlip);
            }
        }
    } catch (const db::Error& e) {
        result = stepFailure(e, "4026", "smn_print_Click", kTitleSlip);
    }
    // Nothing was written: the read ends with a roll-back.
    const int read = result;
    result = endTransaction(result == -1 ? -2 : result, kTitleSlip, QString());  // never commits
    RsvDb::fncDBIsoLation0();
    if (read == -1)
        return noRow ? 1 : -1;
    return result;
}

int RsvBooking::fncDBUpdateCateTimeLastDate(qint32 careid)
{
    if (beginTransaction() != -1)
        return 0;
    const db::Transaction guard(*gadoCn, db::Transaction::begun);
    int result = RsvDb::fncDBIsoLation2();
    if (result == -1) {
        try {
            gadoCn->execute(QStringLiteral("UPDATE CARE_TYPE SET lastdate = ? WHERE careid = ?"), {stamp(), careid});
        } catch (const db::Error& e) {
            if (e.busy())
                showAfterTransaction(34);
            else
                logFailure("3919", "fncDBUpdateCateTimeLastDate", e.text());
            result = 0;
        }
    }
    result = endTransaction(result, kTitleSave,
                            QStringLiteral("処置内容の一覧で、この処置が最近使ったものとして並んでいるかどうかを"
                                           "確かめてください（予約は記録されています）。"));
    RsvDb::fncDBIsoLation0();
    return result;
}
