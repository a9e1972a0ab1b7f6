#include "reservation/rsvCutKeep.h"

#include "reservation/rsvCutKeepParts.h"
#include "common/blanks.h"
#include "common/clock.h"
#include "common/dailyClosing.h"
#include "common/identity.h"
#include "common/keptfiles.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"
#include "common/msgbox.h"
#include "common/programend.h"
#include "platform/process/keptfile.h"
#include "platform/text/characters.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSysInfo>
#include <QTimer>
#include <QUuid>
#include <algorithm>
#include <tuple>

namespace rsvcut {

// ---- the records in the database ----

QVariantList rowOf(const RsvKeptCut& k)
{
    const RsvFrameRow& first = k.frames.first();
    return {k.id,
            Clock::now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")),
            k.owner,
            k.ptid,
            k.name,
            k.ptKey,
            first.drid,
            k.drName,
            k.drKey,
            k.ymd,
            k.stime,
            k.etime,
            first.ttno,
            QString::fromUtf8(QJsonDocument(toJson(k)).toJson(QJsonDocument::Compact))};
}

// Inside a transaction: k held as a row of RSV_CUT, cut now. Throws db::Error.
void insertHeld(db::Connection& cn, const RsvKeptCut& k)
{
    cn.execute(QStringLiteral("INSERT INTO RSV_CUT (") + kColumns
                   + QStringLiteral(") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               rowOf(k));
}

// The held records (rows with their record) that where (SQL after WHERE, on
// RSV_CUT's columns) selects, in the order of day and time. A record whose
// text cannot be read is named by its columns and never put back. Throws
// db::Error.
QList<RsvKeptCut> readHeld(db::Connection& cn, const QString& where, const QVariantList& params,
                           QList<RsvKeptCut>* unreadable)
{
    QList<RsvKeptCut> out;
    QSqlQuery q = cn.query(QStringLiteral("SELECT keepid, owner, ptid, ptname, ptkey, drname, tymd, stime, etime, rec "
                                          "FROM RSV_CUT WHERE rec IS NOT NULL")
                               + (where.isEmpty() ? QString() : QStringLiteral(" AND ") + where)
                               + QStringLiteral(" ORDER BY tymd, stime, keepid"),
                           params);
    while (q.next()) {
        const QJsonObject o = QJsonDocument::fromJson(textOf(q.value(9)).toUtf8()).object();
        RsvKeptCut k;
        const bool whole = validRecord(o);
        if (whole)
            k = fromJson(o);
        k.id = textOf(q.value(0));
        k.owner = textOf(q.value(1));
        k.ptid = textOf(q.value(2));
        // The name and key as the desk last took them (a corrected name
        // taken after a refusal).
        k.name = textOf(q.value(3));
        k.ptKey = textOf(q.value(4));
        if (!whole) {
            k.drName = textOf(q.value(5));
            k.ymd = textOf(q.value(6));
            k.stime = textOf(q.value(7));
            k.etime = textOf(q.value(8));
            if (unreadable)
                *unreadable << k;
            continue;
        }
        if (k.ptid != QLatin1String(kRsvUnregisteredPtid))
            for (RsvCellRec& c : k.cells)
                if (c.ptid == k.ptid) {
                    c.KnjName = k.name;
                    c.PtKey = k.ptKey;
                }
        out << k;
    }
    return out;
}

// Takes the record k over for this desk (its owner gone, or this desk's own)
// in a transaction of its own: true when it is now this desk's. Throws
// db::Error.
bool takeOver(db::Connection& cn, RsvKeptCut& k, const QString& me)
{
    if (k.owner == me)
        return true;
    cn.setIsolation(db::Isolation::ReadUncommitted);
    db::Transaction tx(cn);
    const int n = cn.execute(QStringLiteral("UPDATE RSV_CUT SET owner = ? WHERE keepid = ? AND COALESCE(owner, '') = ?"),
                             {me, k.id, k.owner});
    if (n == 1 && cn.engine() == db::Engine::PostgreSQL)
        renewMark(cn, me);
    // Unconfirmed: not this desk's now; the next reading asks its owner again.
    if (tx.commit({}) != db::Commit::Kept || n != 1)
        return false;
    k.owner = me;
    return true;
}

// Where the holder of k stands, each owner asked once for the records of one
// reading (known), this desk counted alive. Throws db::Error.
Holder holderOnce(db::Connection& cn, const RsvKeptCut& k, const QString& me,
                  QHash<QString, std::pair<Holder, int>>& known, int* left)
{
    if (isMine(k.owner, me))
        return Holder::Alive;
    auto it = known.constFind(k.owner);
    if (it == known.constEnd()) {
        int l = 0;
        const Holder h = holderOf(cn, k.owner, &l);
        it = known.insert(k.owner, {h, l});
    }
    if (left)
        *left = it->second;
    return it->first;
}

// Whether k is this desk's (me) or its owner has ended. Throws db::Error.
bool mineToTake(db::Connection& cn, const RsvKeptCut& k, const QString& me,
                QHash<QString, std::pair<Holder, int>>& known)
{
    return isMine(k.owner, me) || holderOnce(cn, k, me, known) == Holder::Gone;
}

// The held records no living desk but this one holds, taken over by this
// desk; those of desks away within their lease in away. Throws db::Error.
QList<RsvKeptCut> takeLeft(db::Connection& cn, QList<RsvKeptCut>* unreadable,
                           QList<AwayCut>* away)
{
    const QString me = RsvCutKeep::owner(cn);
    QList<RsvKeptCut> ours;
    QHash<QString, std::pair<Holder, int>> known;
    for (RsvKeptCut& k : readHeld(cn, {}, {}, unreadable)) {
        int left = 0;
        const Holder h = holderOnce(cn, k, me, known, &left);
        if (h == Holder::Away && away)
            *away << AwayCut{k, left};
        if ((isMine(k.owner, me) || h == Holder::Gone) && takeOver(cn, k, me))
            ours << k;
    }
    return ours;
}

// Whether the patient (unless a caller not yet registered) and the doctor or
// item of k are still the ones it was cut from: there under their numbers,
// the same by their keys where both have one, else by the names kept with
// it. The patient's row is locked against a deletion at another desk, the
// doctor's read under a shared lock on PostgreSQL (SQLite's transaction
// holds the write lock already). Throws db::Error.
bool namesHold(db::Connection& cn, const RsvKeptCut& k, const QString& ptid)
{
    if (ptid != QLatin1String(kRsvUnregisteredPtid)
        && identity::patient(cn, ptid, k.name, k.ptKey, true) != identity::Held::Same)
        return false;
    return identity::doctor(cn, k.frames.first().drid, k.drName, k.drKey, true) == identity::Held::Same;
}

// Inside the put-back's transaction, its record deleted: whether k is to go
// back. -1 its booking is where the database holds it (a record of an
// earlier version: its frames hold it whole, or its noted paste stands): the
// record goes, nothing else changes; 1 not to be put back (see
// RsvCutKeep::putBack); 0 to be put back. Throws db::Error.
int standing(db::Connection& cn, const RsvKeptCut& k)
{
    const RsvFrameRow& first = k.frames.first();
    const QString ptid = first.values.value(columnAt("ptid")).toString();
    if (!k.marked) {
        if (k.pastedRsvId > 0
            && !cn.scalar(QStringLiteral("SELECT 1 FROM RESERV WHERE drid = ? AND tymd = ? AND rsvid = ? AND ptid = ? "
                                         "LIMIT 1"),
                          {k.pastedDrId, k.pastedYmd, k.pastedRsvId, ptid})
                    .isNull())
            return -1;
        if (standsWhole(cn, k))
            return -1;
    }
    // A paste noted by an earlier version and not found under its number may
    // have committed and been moved since: the desk decides.
    if (k.pastedRsvId > 0)
        return 1;
    if (!namesHold(cn, k, ptid))
        return 1;
    // Under one booking a day no other booking of the patient on the day.
    if (ptid != QLatin1String(kRsvUnregisteredPtid)) {
        const QVariant recaref = cn.scalar(QStringLiteral("SELECT recaref FROM SYS_OPE"));
        if (!recaref.isNull() && recaref.toInt() == 0 && RsvBooking::lockPatientDay(cn, ptid, first.tymd) == -9)
            return 1;
    }
    return 0;
}

// "・ID 00000001　鈴木 花子 様　2024/05/14 11:00～12:00　山田".
QString line(const RsvKeptCut& k)
{
    return QStringLiteral("・") + RsvCutKeep::who(k) + QStringLiteral(" 様　") + RsvCutKeep::when(k);
}

// ---- bookings held by desks away, put back once their lease passes ----

QString databaseTag(db::Connection& cn)
{
    const db::DataSource& s = cn.source();
    return s.host + QLatin1Char('|') + QString::number(s.port) + QLatin1Char('|') + s.database;
}

// returnLeft() in seconds, on the database of gadoCn.
void scheduleReturn(int seconds)
{
    if (!QCoreApplication::instance() || !gadoCn)
        return;
    Keeper& desk = keeper();
    if (!desk.returnTimer) {
        desk.returnTimer = new QTimer(QCoreApplication::instance());
        desk.returnTimer->setSingleShot(true);
        QObject::connect(desk.returnTimer, &QTimer::timeout, returnLeft);
    }
    desk.returnDb = databaseTag(*gadoCn);
    desk.returnTimer->start(std::max(1, seconds) * 1000);
}

// What a start named as held by desks away: those whose lease has passed put
// back as a start puts them back (one that cannot go back stays held by this
// desk, for its book); the next round set for those still away.
void returnLeft()
{
    if (!gadoCn || databaseTag(*gadoCn) != keeper().returnDb)
        return;  // another database by now
    if (gadoCn->inTransaction()) {
        scheduleReturn(5);
        return;
    }
    if (!usable()) {
        scheduleReturn(kLeaseSeconds / 3);
        return;
    }
    int next = 0;
    try {
        QList<AwayCut> away;
        const QList<RsvKeptCut> taken = takeLeft(*gadoCn, nullptr, &away);
        for (const RsvKeptCut& k : taken) {
            if (keeper().held.contains(k.id))
                continue;  // this desk's own, in its book's buffer or left for it
            if (RsvCutKeep::putBack(k) != -1) {
                keeper().held.insert(k.id, k);
                haveEndStep();
            }
        }
        for (const AwayCut& a : std::as_const(away))
            next = next == 0 ? a.second : std::min(next, a.second);
    } catch (const db::Error& e) {
        if (e.busy())
            next = 5;
        else
            GfncErrLogQuiet(QStringLiteral("3461"), QStringLiteral("frmMain.GfncPutBackKeptCuts"), e.text());
    }
    if (next > 0)
        scheduleReturn(next + 1);
}

} // namespace rsvcut

using namespace rsvcut;

QString RsvCutKeep::file()
{
    return GfncKeptFilePath(QStringLiteral("cut-booking-"));
}

int RsvCutKeep::keep(RsvKeptCut& k, const QList<RsvFrameRow>& frames)
{
    if (frames.isEmpty() || frames.first().values.size() != RsvBooking::clearedColumns().size() || !gadoCn
        || !gadoCn->isOpen())
        return kMsgCannotKeep;
    db::Connection& cn = *gadoCn;
    // What the put-back tells the patient and the doctor or item by: their
    // names and keys as stored now, inside the cut's transaction. Every
    // column: a database without the keys (see identity.h).
    if (k.ptid != QLatin1String(kRsvUnregisteredPtid)) {
        QSqlQuery q = cn.query(QStringLiteral("SELECT * FROM PATIENT WHERE ptid = ?"), {k.ptid});
        if (q.next()) {
            k.name = textOf(q.record().value(QStringLiteral("knjname")));
            k.ptKey = textOf(q.record().value(QStringLiteral("ptkey")));
        }
    }
    {
        QSqlQuery q = cn.query(QStringLiteral("SELECT * FROM DOCTOR WHERE drid = ?"), {frames.first().drid});
        if (q.next()) {
            k.drName = textOf(q.record().value(QStringLiteral("drname")));
            k.drKey = textOf(q.record().value(QStringLiteral("drkey")));
        }
    }
    k.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    try {
        k.owner = owner(cn);
    } catch (const NoOwnership& e) {
        // Held without a lock, any other desk would take it as left by an
        // ended one: the cut does not go ahead.
        GfncErrLogQuiet(QStringLiteral("3460"), QStringLiteral("frmRsvRcpt.PfncPutBackCut"), e.text());
        return kMsgCannotKeep;
    }
    if (cn.engine() == db::Engine::PostgreSQL)
        renewMark(cn, k.owner);
    k.frames = frames;
    k.marked = true;
    k.pastedRsvId = 0;
    // The booking's whole record goes with the cut's commit.
    insertHeld(cn, k);
    keeper().held.insert(k.id, k);
    haveEndStep();
    return -1;
}

void RsvCutKeep::drop(const QString& id)
{
    keeper().held.remove(id);
    dropEndStepIfNone();
}

bool RsvCutKeep::unmark(db::Connection& cn, const QString& id)
{
    return !id.isEmpty() && cn.execute(QStringLiteral("DELETE FROM RSV_CUT WHERE keepid = ?"), {id}) > 0;
}

int RsvCutKeep::pasteAsItself(db::Connection& cn, const QString& id, const RsvCellRec& clip, qint32 drid,
                              const QString& drName, const QString& drKey, const QString& ymd,
                              const QString& stime)
{
    // Held by this desk still, or left by a desk that has ended. Taken over
    // by another (this desk's lock and mark lapsed with its connection), it
    // is that desk's to put back; gone, it went where its note says.
    QString key, holder;
    const QString me = owner(cn);
    const auto refuse = [&id](const RsvKeptWhere& where) {
        keeper().refused = {id, where};
        return refusalOf(where.kind);
    };
    {
        QSqlQuery q = cn.query(QStringLiteral("SELECT owner, ptkey FROM RSV_CUT WHERE keepid = ?"), {id});
        if (!q.next()) {
            q.finish();
            return refuse(whereIn(cn, id, me));
        }
        holder = textOf(q.value(0));
        key = textOf(q.value(1));
    }
    if (!isMine(holder, me)) {
        const RsvKeptWhere where = whereIn(cn, id, me);
        if (where.kind != RsvKeptWhere::Held)
            return refuse(where);
    }
    // The booking's patient and doctor or item rows are locked by the
    // booking's transaction already (a deletion at another desk waits).
    if (clip.ptid != QLatin1String(kRsvUnregisteredPtid)
        && identity::patient(cn, clip.ptid, clip.KnjName, key, false) != identity::Held::Same)
        return kRsvKeptOtherPatient;
    if (identity::doctor(cn, drid, drName, drKey, false) != identity::Held::Same)
        return kRsvKeptOtherDoctor;
    if (cn.execute(QStringLiteral("DELETE FROM RSV_CUT WHERE keepid = ? AND owner = ?"), {id, holder}) < 1)
        return refuse(whereIn(cn, id, me));
    // Where it stands now, for a desk that still shows it cut: as long as
    // the frames it was cut from.
    const int start = GfncStoredMinutes(stime);
    int end = -1;
    if (start >= 0 && keeper().held.contains(id)) {
        const RsvKeptCut& k = keeper().held[id];
        const int from = GfncStoredMinutes(k.stime), to = GfncStoredMinutes(k.etime);
        if (from >= 0 && to > from)
            end = start + (to - from);
    }
    noteGone(cn, id, kGonePasted, drid, drName, ymd, hhmm(start), hhmm(end));
    keeper().pastedHere.insert(id, placeOf(ymd, hhmm(start), hhmm(end), drName.left(100)));
    return -1;
}

void RsvCutKeep::letGo(const QString& id)
{
    if (id.isEmpty())
        return;
    // The connection and the desk's lock taken again first, where they were
    // lost.
    if (renew()) {
        db::Connection& cn = *gadoCn;
        try {
            const QString me = owner(cn);
            cn.setIsolation(db::Isolation::ReadUncommitted);
            db::Transaction tx(cn);
            // This desk's, or left by one that has ended (nobody else would
            // put it back but a start after it): noted as let go here.
            const QString holder = textOf(cn.scalar(QStringLiteral("SELECT owner FROM RSV_CUT WHERE keepid = ?"), {id}));
            if ((isMine(holder, me) || holderOf(cn, holder) == Holder::Gone)
                && cn.execute(QStringLiteral("DELETE FROM RSV_CUT WHERE keepid = ? AND owner = ?"), {id, holder}) == 1)
                noteGone(cn, id, kGoneLetGo);
            // Unconfirmed: a record left standing is put back or named by a
            // start, as one whose desk has ended.
            static_cast<void>(tx.commit({}));
        } catch (const db::Error& e) {
            GfncErrLogQuiet(QStringLiteral("3460"), QStringLiteral("frmRsvRcpt.PfncPutBackCut"), e.text());
        }
    }
    drop(id);
}

int RsvCutKeep::putBack(const RsvKeptCut& k)
{
    if (k.frames.isEmpty())
        return 1;
    if (!usable())
        return 0;
    db::Connection& cn = *gadoCn;
    // Noted with it, for a desk that still shows it cut.
    const auto noteBack = [&] {
        noteGone(cn, k.id, kGoneBack, k.frames.first().drid, k.drName, k.ymd, k.stime, k.etime);
    };
    // Unconfirmed: told, and held still; put back again, the record found
    // gone tells that it is back.
    const db::TellUnconfirmed tell = GfncTellUnconfirmed(
        QStringLiteral("予約表を開き直し、切り取った %1 様の予約（%2）が元の枠に戻ったかどうかを確かめてください。")
            .arg(RsvCutKeep::who(k), RsvCutKeep::when(k)));
    try {
        const QString me = owner(cn);
        // Read committed: the closing's guard below reads lastday after its
        // lock (dailyClosing.h).
        cn.setIsolation(db::Isolation::ReadUncommitted);
        db::Transaction tx(cn);
        // Its record goes with it; one gone, or held by another desk, is
        // not this desk's to put back.
        if (cn.execute(QStringLiteral("DELETE FROM RSV_CUT WHERE keepid = ? AND owner = ?"), {k.id, me}) < 1)
            return -1;
        const int now = standing(cn, k);
        if (now == -1) {
            noteBack();
            return tx.commit(tell) == db::Commit::Kept ? -1 : kCommitUnknown;
        }
        if (now != 0)
            return now;  // rolled back: nothing written
        // Its frames however the day and the times are spelt now (the
        // outside system writes them anew), read once as the week reads them,
        // each then claimed by its key as stored while it is still free.
        const RsvFrameRow& day = k.frames.first();
        QList<RsvFrameRow> free;
        if (!freeFramesNow(cn, day.drid, day.tymd, free))
            return 1;
        // Each frame claimed as a booking claims it: still free, and nothing
        // booked over its time since (the outside system's own rows).
        const QStringList& columns = RsvBooking::clearedColumns();
        RsvFrameClaim put(cn, columns.join(QStringLiteral(" = ?, ")) + QStringLiteral(" = ?"), day.drid,
                          GfncStoredDate(day.tymd));
        for (const RsvFrameRow& f : k.frames) {
            const RsvFrameRow* at = nullptr;
            for (const RsvFrameRow& n : std::as_const(free))
                if (sameFrame(f, n))
                    at = &n;
            if (!at)
                return 1;  // taken meanwhile: rolled back, all or nothing
            QVariantList params;
            for (int i = 0; i < columns.size(); ++i) {
                const QVariant v = f.values.value(i);
                params << (v.isValid() && !v.isNull() ? v : typedNull(i));
            }
            if (!put.claim(params, at->tymd, at->stime, at->etime, at->ttno, GfncStoredMinutes(at->stime),
                           GfncStoredMinutes(at->etime)))
                return 1;  // taken meanwhile: rolled back, all or nothing
        }
        // A finished booking on a day the closing has taken in meanwhile:
        // the history as the closing leaves it with the booking in place.
        const int locked = GfncLockAgainstClosing(gadoCn);
        if (locked != -1)
            return locked == kBusy ? kBusy : 0;
        const RsvFrameRow& first = k.frames.first();
        const QVariant status = first.values.value(columnAt("status"));
        GfncRecordVisitOfClosedDay(cn, first.values.value(columnAt("ptid")).toString(), GfncStoredDate(first.tymd),
                                   first.stime, first.values.value(columnAt("nextcare")),
                                   status.isNull() ? 0 : status.toInt());
        noteBack();
        return tx.commit(tell) == db::Commit::Kept ? -1 : kCommitUnknown;
    } catch (const db::Error& e) {
        if (e.busy())
            return kBusy;
        GfncErrLogQuiet(QStringLiteral("3460"), QStringLiteral("frmRsvRcpt.PfncPutBackCut"), e.text());
        return 0;
    }
}

int RsvCutKeep::putBackMine()
{
    // A connection an outage lost is opened again first, and the desk's lock
    // taken again: given up at once, the bookings would wait for a start
    // after the lease.
    if (!renew())
        return int(keeper().held.size());
    // The rows the database names as this desk's, and those it holds that
    // the database does not name so (its lock lost and taken again).
    QList<RsvKeptCut> ours;
    QSet<QString> seen;
    try {
        const QString me = owner(*gadoCn);
        for (const RsvKeptCut& k : readHeld(*gadoCn, QStringLiteral("owner = ?"), {me})) {
            seen << k.id;
            ours << k;
        }
    } catch (const db::Error& e) {
        GfncErrLogQuiet(QStringLiteral("3460"), QStringLiteral("frmRsvRcpt.PfncPutBackCut"), e.text());
    }
    for (const RsvKeptCut& k : std::as_const(keeper().held))
        if (!seen.contains(k.id))
            ours << k;
    int left = 0;
    for (const RsvKeptCut& k : std::as_const(ours)) {
        if (putBack(k) == -1)
            drop(k.id);
        else
            ++left;
    }
    // The desk ends: its mark goes, so that what it could not put back is
    // free once its session ends with the program, not a lease later; no
    // renewal writes it again.
    if (keeper().renewal)
        keeper().renewal->stop();
    if (gadoCn->engine() == db::Engine::PostgreSQL && keeper().pgKey != 0) {
        try {
            db::Connection& cn = *gadoCn;
            cn.setIsolation(db::Isolation::ReadUncommitted);
            db::Transaction tx(cn);
            cn.execute(QStringLiteral("DELETE FROM RSV_DESK WHERE owner = ?"), {kPgOwner + QString::number(keeper().pgKey)});
            // Unconfirmed: a mark left behind is swept after a day.
            static_cast<void>(tx.commit({}));
        } catch (const db::Error& e) {
            GfncErrLogQuiet(QStringLiteral("3460"), QStringLiteral("frmRsvRcpt.PfncPutBackCut"), e.text());
        }
    }
    return left;
}

bool RsvCutKeep::takeWaiting(RsvKeptCut& out)
{
    if (!usable())
        return false;
    db::Connection& cn = *gadoCn;
    try {
        const QString me = owner(cn);
        QHash<QString, std::pair<Holder, int>> known;
        for (RsvKeptCut& k : readHeld(cn)) {
            if (!mineToTake(cn, k, me, known))
                continue;
            if (!takeOver(cn, k, me))
                continue;  // taken by another desk meanwhile
            out = k;
            keeper().held.insert(out.id, out);
            haveEndStep();
            return true;
        }
    } catch (const db::Error& e) {
        GfncErrLogQuiet(QStringLiteral("3460"), QStringLiteral("frmRsvRcpt.PfncPutBackCut"), e.text());
    }
    return false;
}

QList<RsvKeptCut> RsvCutKeep::all()
{
    if (!usable())
        return {};
    try {
        return readHeld(*gadoCn);
    } catch (const db::Error& e) {
        GfncErrLogQuiet(QStringLiteral("3460"), QStringLiteral("frmRsvRcpt.PfncPutBackCut"), e.text());
        return {};
    }
}

QString RsvCutKeep::who(const RsvKeptCut& k)
{
    return who(k.ptid, k.name);
}

QString RsvCutKeep::who(const QString& ptid, const QString& stored)
{
    const QString name = text::asOneLine(stored);
    if (ptid == QLatin1String(kRsvUnregisteredPtid))
        return QStringLiteral("★ ") + (name.isEmpty() ? QStringLiteral("新規患者") : name);
    if (ptid.isEmpty())
        return name;  // read from a damaged file
    return QStringLiteral("ID ") + ptid + QStringLiteral("　") + name;
}

QString RsvCutKeep::when(const RsvKeptCut& k)
{
    QString text = k.ymd + QLatin1Char(' ') + k.stime + QStringLiteral("～") + k.etime;
    const QString drName = text::asOneLine(k.drName);
    if (!drName.isEmpty())
        text += QStringLiteral("　") + drName;
    return text;
}

int GfncPutBackKeptCuts()
{
    if (!gadoCn || !gadoCn->isOpen())
        return 0;
    db::Connection& cn = *gadoCn;
    // The start: this program holds nothing cut yet.
    keeper().held.clear();
    if (keeper().returnTimer)
        keeper().returnTimer->stop();
    QList<RsvKeptCut> ours, unreadable;
    QList<AwayCut> away;
    try {
        moveKeptFile(cn);
        tellBareMarks(cn);
        ours = takeLeft(cn, &unreadable, &away);
        sweepEndedDesks(cn);
    } catch (const db::Error& e) {
        if (e.busy()) {
            GfncDlg(kTitleKept, kMsgBusy);
            return 0;
        }
        GfncErrLogQuiet(QStringLiteral("3461"), QStringLiteral("frmMain.GfncPutBackKeptCuts"), e.text());
    } catch (const std::exception& e) {
        GfncErrLogQuiet(QStringLiteral("3461"), QStringLiteral("frmMain.GfncPutBackKeptCuts"),
                        QString::fromLocal8Bit(e.what()));
    }
    // Once the database is busy the rest are not tried: each would wait as
    // long again.
    QStringList named;
    int kept = 0;
    bool busy = false;
    for (const RsvKeptCut& k : std::as_const(ours)) {
        const int r = busy ? kBusy : RsvCutKeep::putBack(k);
        if (r == -1)
            continue;
        ++kept;
        keeper().held.insert(k.id, k);
        if (r == kBusy) {
            busy = true;
            continue;
        }
        if (r == kCommitUnknown)
            continue;  // told by putBack
        named << line(k);
    }
    // A record whose text cannot be read (written by another program) is
    // named; it stays held, and nothing is put back from it.
    for (const RsvKeptCut& k : std::as_const(unreadable))
        named << line(k);
    if (kept > 0)
        haveEndStep();
    if (busy)
        GfncDlg(kTitleKept, kMsgBusy);
    if (!named.isEmpty())
        GfncDlg(kTitleKept, kMsgNotPutBack, {named});  // a line each
    // Held by desks not connected now: each named with the time its lease
    // ends, after which this program puts it back while it runs.
    if (!away.isEmpty()) {
        QStringList lines;
        int next = 0;
        for (const AwayCut& a : std::as_const(away)) {
            lines << line(a.first) + QStringLiteral("（") + leaseEnd(a.second) + QStringLiteral(" 以降）");
            next = next == 0 ? a.second : std::min(next, a.second);
        }
        GfncDlg(kTitleKept, kMsgAwayAtStart, {lines});
        scheduleReturn(next + 1);
    }
    return kept;
}

void RsvCutKeep::tellTaken(const RsvKeptCut& k)
{
    GfncDlg(kTitleKept, kMsgTakenIntoBuffer, {RsvCutKeep::who(k), RsvCutKeep::when(k)});
}
