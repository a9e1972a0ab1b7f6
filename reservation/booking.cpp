#include "reservation/booking.h"

#include "common/clock.h"
#include "common/dailyClosing.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"
#include "reservation/rsvDb.h"

#include <QSqlQuery>

#include <optional>
#include <utility>

namespace {

// "tymd IN (...)" for the day of ymd however a row spells it ("2024/5/13");
// the values are appended to params. A text that is no date is compared as it
// is.
QString dayCondition(const QString& ymd, QVariantList& params)
{
    const QDate day = GfncStoredDate(ymd);
    if (!day.isValid()) {
        params << ymd;
        return QStringLiteral("tymd = ?");
    }
    return GfncStoredDaySql(QStringLiteral("tymd"), day, params);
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
const QString kTitleDelete = QStringLiteral("予約削除");
const QString kActionMove = QStringLiteral("移動");
const QString kActionDelete = QStringLiteral("削除");

// The message of a booking step that refused inside its transaction: shown
// once the transaction has ended (endTransaction), never while it holds the
// database.
struct PendingMessage {
    int number = 0;
    QString title;
    QStringList params;
};
PendingMessage g_messageAfter;

void showAfterTransaction(int message, const QStringList& params = {}, const QString& title = kTitleSave)
{
    g_messageAfter = {message, title, params};
}

void showPendingMessage()
{
    const PendingMessage m = std::exchange(g_messageAfter, PendingMessage{});
    if (m.number != 0)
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
// isolation level is put back. True when started.
bool beginTransaction()
{
    g_messageAfter = {};
    if (RsvDb::fncDBBiginTran() == -1)
        return true;
    RsvDb::fncDBIsoLation0();
    return false;
}

// Ends the transaction of a booking step: committed when result is -1 (0
// when the commit fails), else rolled back; then the step's message, if any.
// Returns the result after it.
int endTransaction(int result)
{
    if (result == -1) {
        if (RsvDb::fncDBCommitTran() != -1)
            result = 0;
    } else {
        rollbackIfOpen();
    }
    showPendingMessage();
    return result;
}

// A failure inside a booking step's transaction: a busy database gives -9
// and message 34 after the roll-back, any other failure is logged and gives 0.
int stepFailure(const db::Error& e, const char* code, const char* name)
{
    if (e.busy()) {
        showAfterTransaction(34);
        return -9;
    }
    logFailure(code, name, e.text());
    return 0;
}

// Claims the booking's frames inside the caller's transaction: at each start
// the lowest free place (one taken by another desk meanwhile is passed over);
// the next start is the claimed frame's end. The day and each start are read
// however the rows spell them ("2024/5/14", "9:00"), as the release reads
// them, and each frame is claimed by its stored key. claimed, when given,
// receives each frame claimed (start "HH:mm" and place) in time order. -1
// every frame claimed; -9 no place left at a start (message 34 shown after the
// roll-back). Throws db::Error.
int claimFrames(const RsvBookingValues& v, qint32 places, qint32 rsvid, QList<RsvFrameKey>* claimed = nullptr)
{
    QVariantList dayParams;
    const QString theDay = dayCondition(v.strYmd, dayParams);
    QSqlQuery find = gadoCn->prepare(
        QStringLiteral("SELECT ttno, etime, tymd, stime FROM RESERV WHERE drid = ? AND stime IN (?, ?) "
                       "AND ttno >= 1 AND ttno <= ? AND (ptid IS NULL OR ptid = '') AND ")
        + theDay + QStringLiteral(" ORDER BY ttno ASC"));
    QSqlQuery claim = gadoCn->prepare(
        QStringLiteral("UPDATE RESERV SET firstf = 1, ptid = ?, startf = ?, status = 0, nexttmin = ?, "
                       "nextcare = ?, memo = ?, ludate = ?, gid = 'G', rsvid = ?, ftelno = ?, fname = ?, "
                       "fage = ?, gikf = ?, posdate = ?, careid = ? "
                       "WHERE drid = ? AND tymd = ? AND stime = ? AND etime = ? AND ttno = ? "
                       "AND (ptid IS NULL OR ptid = '')"));
    const QString written = stamp();
    const QVariant posdate = v.blnGikobutu && v.dteGikobutu.isValid()
                                 ? QVariant(v.dteGikobutu.toString(QStringLiteral("yyyy/MM/dd")))
                                 : nullText();
    // A start as the normaliser reads it; a text that is no time as it is.
    const auto normal = [](const QString& time) {
        const QString n = GfncNormalTime(time.left(5));
        return n.isEmpty() ? time : n;
    };
    QString start = normal(v.strTime);
    int booked = 0;  // minutes of the frames claimed
    for (int i = 1; i <= v.lngRsvFrm; ++i) {
        const QStringList spelt = GfncTimeSpellings(start);
        QVariantList params{v.lngDrId, start, spelt.isEmpty() ? start : spelt.first(), places};
        params += dayParams;
        gadoCn->run(find, params);
        struct Free {
            int ttno;
            QString etime, tymd, stime;
        };
        QList<Free> free;
        while (find.next())
            free.append({find.value(0).toInt(), find.value(1).toString(), find.value(2).toString(),
                         find.value(3).toString()});
        find.finish();
        if (RsvBooking::beforeClaimHook())
            RsvBooking::beforeClaimHook()(i);
        QString next;
        for (const Free& f : std::as_const(free)) {
            gadoCn->run(claim, {v.strPtid, i > 1 ? 1 : 0, v.lngNextTmin, v.strNextCare, v.strMemo, written, rsvid,
                                v.strFTelNo, v.strFName, v.lngFAge, v.blnGikobutu ? 1 : 0, posdate, v.lngCareId,
                                v.lngDrId, f.tymd, f.stime, f.etime, f.ttno});
            if (claim.numRowsAffected() == 1) {
                next = normal(f.etime);
                if (claimed)
                    claimed->append({start, f.ttno});
                break;
            }
        }
        if (next.isEmpty()) {
            showAfterTransaction(34);
            return -9;
        }
        booked += qMax(0, GfncTimeToMinutes(next) - GfncTimeToMinutes(start));
        start = next;
    }
    // The booking's length is what its frames hold.
    if (booked > 0 && booked != v.lngNextTmin) {
        QVariantList params{booked, rsvid, v.lngDrId};
        params += dayParams;
        gadoCn->execute(QStringLiteral("UPDATE RESERV SET nexttmin = ? WHERE rsvid = ? AND drid = ? AND ") + theDay,
                        params);
    }
    return -1;
}

// Frees a booking's frames inside the caller's transaction: each frame by its
// key (start and place on the booking's doctor or item and day), still
// holding the booking's patient and number (the number only as a further
// condition: 0 stands for a booking without one). A checked-in frame is
// never freed. -1 every frame freed; kRsvChanged a frame is checked in or no
// longer the booking's (its box, naming action, shown after the roll-back).
// Throws db::Error.
int releaseFrames(qint32 drid, const QString& ymd, const QString& ptid, qint32 rsvid,
                  const QList<RsvFrameKey>& frames, const QString& action, QList<RsvFrameRow>* rows = nullptr)
{
    if (frames.isEmpty())
        return -9;
    // The frames by the day and the starts they mean, however the rows spell
    // them ("2024/5/13", "9:30"); each is then cleared by its stored key.
    QVariantList dayParams;
    const QString theDay = dayCondition(ymd, dayParams);
    QSqlQuery find = gadoCn->prepare(
        QStringLiteral("SELECT etime, status, tymd, stime FROM RESERV WHERE drid = ? AND stime IN (?, ?) "
                       "AND ptid = ? AND ttno = ? AND COALESCE(rsvid, 0) = ? AND ")
        + theDay + QStringLiteral(" ORDER BY etime ASC"));
    QSqlQuery clear = gadoCn->prepare(
        QStringLiteral("UPDATE RESERV SET firstf = 0, ptid = NULL, startf = 0, status = 0, nexttmin = NULL, "
                       "nextcare = NULL, memo = NULL, ludate = ?, gid = 'G', rsvid = NULL, ftelno = NULL, "
                       "fname = NULL, fage = NULL, gikf = NULL, posdate = NULL, careid = NULL "
                       "WHERE drid = ? AND tymd = ? AND stime = ? AND etime = ? AND ttno = ? AND ptid = ? "
                       "AND COALESCE(rsvid, 0) = ? AND (status IS NULL OR status <> 1)"));
    // The columns the release clears, read as they stand before it (a cut
    // keeps them to put the booking back).
    std::optional<QSqlQuery> before;
    if (rows)
        before = gadoCn->prepare(QStringLiteral("SELECT ") + RsvBooking::clearedColumns().join(QStringLiteral(", "))
                                 + QStringLiteral(" FROM RESERV WHERE drid = ? AND tymd = ? AND stime = ? "
                                                  "AND etime = ? AND ttno = ?"));
    const QString written = stamp();
    for (const RsvFrameKey& frame : frames) {
        const QString normal = GfncNormalTime(frame.stime.left(5));
        const QString start = normal.isEmpty() ? frame.stime : normal;
        const QStringList spelt = GfncTimeSpellings(start);
        QVariantList params{drid, start, spelt.isEmpty() ? start : spelt.first(), ptid, frame.ttno, rsvid};
        params += dayParams;
        gadoCn->run(find, params);
        QString etime, storedDay, storedStart;
        bool checkedIn = false;
        if (find.next()) {
            etime = find.value(0).toString();
            checkedIn = !find.value(1).isNull() && find.value(1).toInt() == 1;
            storedDay = find.value(2).toString();
            storedStart = find.value(3).toString();
        }
        find.finish();
        if (checkedIn) {
            showAfterTransaction(kMsgCheckedIn, {action}, kTitleDelete);
            return kRsvChanged;
        }
        if (etime.isEmpty()) {
            showAfterTransaction(kMsgBookingChanged, {action}, kTitleDelete);
            return kRsvChanged;
        }
        if (before) {
            gadoCn->run(*before, {drid, storedDay, storedStart, etime, frame.ttno});
            RsvFrameRow row{drid, storedDay, storedStart, etime, frame.ttno, {}};
            if (before->next())
                for (int i = 0; i < RsvBooking::clearedColumns().size(); ++i)
                    row.values << before->value(i);
            before->finish();
            rows->append(row);
        }
        gadoCn->run(clear, {written, drid, storedDay, storedStart, etime, frame.ttno, ptid, rsvid});
        if (clear.numRowsAffected() != 1) {
            showAfterTransaction(kMsgBookingChanged, {action}, kTitleDelete);
            return kRsvChanged;
        }
    }
    return -1;
}

// The box of a booking refused because its patient or its doctor or item is
// gone (kRsvPatientGone, kRsvDoctorGone): the patient's number, or the word
// of the basis ("担当" or the item word) and the name the book shows.
void showGone(int gone, const RsvBookingValues& v, const SysOpeRec& ope, bool afterTransaction)
{
    int message = kMsgPatientGone;
    QStringList params{v.strPtid};
    if (gone == kRsvDoctorGone) {
        message = kMsgDoctorGone;
        const QString word = ope.rsvbasef == 1 && !ope.rsvstdstr.trimmed().isEmpty() ? ope.rsvstdstr.trimmed()
                                                                                    : QStringLiteral("担当");
        params = {word, v.strDrName.trimmed().isEmpty() ? QString::number(v.lngDrId) : v.strDrName.trimmed()};
    }
    if (afterTransaction)
        showAfterTransaction(message, params);
    else
        GfncDlg(kTitleSave, message, QVariantList(params.cbegin(), params.cend()));
}

// Whether the patient of a booking (unless "XXXXXXXX") and its doctor or item
// still exist: -1 both; kRsvPatientGone; kRsvDoctorGone. With lock, inside
// the booking's transaction: the patient's row is written (as
// RsvBooking::lockPatientDay does), so that a deletion at another desk and
// this booking wait for each other, and the doctor's row is read under a
// shared lock on PostgreSQL (SQLite's transaction holds the write lock
// already). Throws db::Error; on PostgreSQL a row another desk changed since
// the transaction began gives a serialization conflict (busy).
int keysLive(db::Connection& cn, const QString& ptid, qint32 drid, bool lock)
{
    if (!ptid.isEmpty() && ptid != QLatin1String(kRsvUnregisteredPtid)) {
        const bool found =
            lock ? cn.execute(QStringLiteral("UPDATE PATIENT SET DrId = DrId WHERE ptid = ?"), {ptid}) > 0
                 : !cn.scalar(QStringLiteral("SELECT 1 FROM PATIENT WHERE ptid = ? LIMIT 1"), {ptid}).isNull();
        if (!found)
            return kRsvPatientGone;
    }
    const QString share = lock && cn.engine() == db::Engine::PostgreSQL ? QStringLiteral(" FOR SHARE") : QString();
    if (cn.scalar(QStringLiteral("SELECT drid FROM DOCTOR WHERE drid = ?") + share, {drid}).isNull())
        return kRsvDoctorGone;
    return -1;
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
// checked (keysLive; a refusal kRsvPatientGone or kRsvDoctorGone); then, when
// lockDay, the patient's day is checked (RsvBooking::lockPatientDay). A desk
// that lost such a lock to another one (a serialization conflict on
// PostgreSQL) runs its transaction again, which then sees what the other
// desk committed. The message of a refusal (33, or the box of what is gone)
// is shown after the roll-back, never while the transaction holds its locks. work runs the writes: -1 done, -9 refused,
// else a failure; it throws db::Error. Returns the result after the commit or
// roll-back; the isolation level is READ UNCOMMITTED again afterwards.
int writeTransaction(bool lockDay, const RsvBookingValues& v, const SysOpeRec& ope, const char* code,
                     const char* name, const std::function<int()>& work)
{
    const QString& ptid = v.strPtid;
    const QString& ymd = v.strYmd;
    constexpr int kAttempts = 3;
    int result = 0;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        if (!beginTransaction())
            return 0;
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
            gone = keysLive(*gadoCn, ptid, v.lngDrId, true);
            if (gone == -1 && lockDay)
                sameDay = RsvBooking::lockPatientDay(*gadoCn, ptid, ymd) == -9;
            locking = false;
            if (gone != -1) {
                showGone(gone, v, ope, true);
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
        result = endTransaction(result);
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
int prepareBooking(const RsvBookingValues& v, const SysOpeRec& ope, bool checkDay, qint32& places,
                   qint32& rsvid)
{
    // The patient and the doctor or item, before any number is drawn.
    try {
        requireConnection();
        const int gone = keysLive(*gadoCn, v.strPtid, v.lngDrId, false);
        if (gone != -1) {
            showGone(gone, v, ope, false);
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
        QVariantList params{ptid};
        const QString theDay = dayCondition(ymd, params);
        const QVariant found = gadoCn->scalar(
            QStringLiteral("SELECT 1 FROM RESERV WHERE ptid = ? AND ") + theDay + QStringLiteral(" LIMIT 1"), params);
        return found.isNull() ? -9 : -1;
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
        QVariantList params{drid};
        const QString theDay = dayCondition(ymd, params);
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT rsvmax FROM DR_SCH WHERE drid = ? AND ") + theDay, params);
        if (!q.next())
            throw db::Error(QStringLiteral("DR_SCH %1 %2").arg(drid).arg(ymd));
        if (q.value(0).isNull()) {
            GfncErrLog(QStringLiteral("3318"), QStringLiteral("frmRsvRcpt.fncDBGetRsvMax"), 3, {drid});
            return 0;
        }
        places = q.value(0).toInt();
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
        } else {
            guard.commit();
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
    r = prepareBooking(v, ope, true, places, lngRsvID);
    if (r != -1)
        return r;
    // 5.-6. The transaction at REPEATABLE READ: the one-booking-a-day rule
    // again under the lock (another desk may have booked the patient since
    // the test above), then the frames.
    const qint32 rsvid = lngRsvID;
    return writeTransaction(oneADay(v.strPtid, ope), v, ope, "3410", "fncDBInsReserve", [&] {
        // A transaction run again claims afresh.
        if (claimed)
            claimed->clear();
        const int booked = claimFrames(v, places, rsvid, claimed);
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
    QVariantList params{ptid};
    const QString theDay = dayCondition(ymd, params);
    const QVariant found =
        cn.scalar(QStringLiteral("SELECT 1 FROM RESERV WHERE ptid = ? AND ") + theDay + QStringLiteral(" LIMIT 1"), params);
    return found.isNull() ? -1 : -9;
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
                                const QList<RsvFrameKey>& frames, const KeepRows& keep)
{
    if (frames.isEmpty())
        return -9;
    if (!beginTransaction())
        return 0;
    const db::Transaction guard(*gadoCn, db::Transaction::begun);
    int result = -1;
    if (RsvDb::fncDBIsoLation2() != -1)
        result = 0;
    try {
        QList<RsvFrameRow> rows;
        if (result == -1)
            result = releaseFrames(drid, ymd, ptid, rsvid, frames, kActionDelete, keep ? &rows : nullptr);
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
        result = stepFailure(e, "3412", "fncDBDelReserve");
    }
    result = endTransaction(result);
    RsvDb::fncDBIsoLation0();
    return result;
}

int RsvBooking::fncDBMoveReserve(const QString& oldYmd, const QList<RsvFrameKey>& oldFrames, qint32 oldRsvId,
                                 const RsvBookingValues& v, qint32& lngRsvID)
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
    r = prepareBooking(v, ope, v.strYmd != oldYmd, places, newId);
    if (r != -1)
        return r;
    // One transaction: on another day the one-booking-a-day rule again
    // under the lock, then the old frames freed and the new ones claimed.
    const int result = writeTransaction(v.strYmd != oldYmd && oneADay(v.strPtid, ope), v, ope, "3330",
                                        "fncMoveRsv", [&] {
                                            int r = releaseFrames(v.lngDrId, oldYmd, v.strPtid, oldRsvId,
                                                                  oldFrames, kActionMove);
                                            if (r == -1)
                                                r = claimFrames(v, places, newId);
                                            return r;
                                        });
    if (result == -1)
        lngRsvID = newId;
    return result;
}

int RsvBooking::toggleCheckIn(qint32 drid, const QString& ymd, const QString& ptid, qint32 rsvid,
                              const QList<RsvFrameKey>& frames, int newStatus)
{
    if (frames.isEmpty())
        return kRsvChanged;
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
            // Frame by frame, the number only as a further condition: a
            // booking of the outside system may have none (0 here). The day
            // and the start however the rows spell them ("2024/5/13", "9:00").
            QVariantList dayParams;
            const QString theDay = dayCondition(ymd, dayParams);
            int changed = 0;
            for (const RsvFrameKey& f : frames) {
                if (!open)
                    break;
                const QString start = GfncNormalTime(f.stime);
                const QStringList times =
                    start.isEmpty() ? QStringList{f.stime} : QStringList{start} + GfncTimeSpellings(start);
                QVariantList params{newStatus, drid, f.ttno, ptid, rsvid};
                params += dayParams;
                for (const QString& t : times)
                    params << t;
                changed += gadoCn->execute(QStringLiteral("UPDATE RESERV SET status = ? WHERE drid = ? AND ttno = ? "
                                                          "AND ptid = ? AND COALESCE(rsvid, 0) = ? "
                                                          "AND (status IS NULL OR status <> 2) AND ")
                                               + theDay + QStringLiteral(" AND stime IN (")
                                               + QStringLiteral(", ?").repeated(int(times.size())).mid(2)
                                               + QStringLiteral(")"),
                                           params) == 1
                               ? 1
                               : 0;
            }
            if (!open)
                r = 1;  // closed by a daily closing
            else
                r = changed == int(frames.size()) ? -1 : kRsvChanged;  // changed at another desk
        } catch (const db::Error& e) {
            r = e.busy() ? kBusy : 0;
            if (!e.busy())
                logFailure("3439", "toggleCheckIn", e.text());
        }
    }
    if (r == -1)
        r = GfncCommitTran(gadoCn);
    if (r != -1) {
        if (gadoCn && gadoCn->isOpen() && gadoCn->inTransaction())
            GfncRollBackTran(gadoCn);
        // A busy database must not end silently.
        if (r == kBusy)
            GfncDlg(QStringLiteral("確認"), 34);
    }
    return r;
}

int RsvBooking::toggleCheckIn(qint32 drid, const QString& ymd, qint32 rsvid, int newStatus)
{
    QString ptid;
    QList<RsvFrameKey> frames;
    try {
        requireConnection();
        QVariantList params{drid, rsvid};
        const QString theDay = dayCondition(ymd, params);
        QSqlQuery q = gadoCn->query(QStringLiteral("SELECT stime, ttno, ptid FROM RESERV WHERE drid = ? AND rsvid = ? "
                                                   "AND ptid IS NOT NULL AND ")
                                        + theDay + QStringLiteral(" ORDER BY stime, ttno"),
                                    params);
        while (q.next()) {
            frames.append({q.value(0).toString(), q.value(1).toInt()});
            ptid = q.value(2).toString();
        }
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
    return toggleCheckIn(drid, ymd, ptid, rsvid, frames, newStatus);
}

int RsvBooking::fncDBUpdateCateTimeLastDate(qint32 careid)
{
    if (!beginTransaction())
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
    result = endTransaction(result);
    RsvDb::fncDBIsoLation0();
    return result;
}
