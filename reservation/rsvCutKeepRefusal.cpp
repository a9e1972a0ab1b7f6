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

// ---- where a record went ----

// "HH:mm" of minutes after midnight, empty for none (below 0).
QString hhmm(int minutes)
{
    return minutes < 0 ? QString() : QTime(0, 0).addSecs(minutes * 60).toString(kTime);
}

// Inside the transaction that removes the record id: how it went, and where
// it stands (the doctor or item, day, start and end), for a desk that still
// shows it cut. Throws db::Error.
void noteGone(db::Connection& cn, const QString& id, int how, const QVariant& drid,
              const QString& drName, const QString& ymd, const QString& stime,
              const QString& etime)
{
    cn.execute(QStringLiteral("DELETE FROM RSV_CUT_GONE WHERE keepid = ?"), {id});
    cn.execute(QStringLiteral("INSERT INTO RSV_CUT_GONE (keepid, gonedate, how, desk, drid, drname, tymd, stime, etime) "
                              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               {id, Clock::now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")), how,
                QSysInfo::machineHostName().left(100),
                drid.isValid() ? drid : QVariant(QMetaType::fromType<int>()), drName.left(100), ymd.left(10),
                stime.left(5), etime.left(5)});
}


// "2024/05/14 14:00～15:00　山田", the doctor's name on one line.
QString placeOf(const QString& ymd, const QString& stime, const QString& etime, const QString& drName)
{
    QString text = ymd + QLatin1Char(' ') + stime + QStringLiteral("～") + etime;
    const QString name = text::asOneLine(drName);
    if (!name.isEmpty())
        text += QStringLiteral("　") + name;
    return text;
}

// Where the record id went, its row gone from RSV_CUT. A record removed
// without a note (by an older build, or its note cleared) stands in the
// book where its frames hold it whole. Throws db::Error.
RsvKeptWhere goneWhere(db::Connection& cn, const QString& id, const RsvKeptCut* held)
{
    RsvKeptWhere w;
    QSqlQuery q = cn.query(QStringLiteral("SELECT how, gonedate, desk, drname, tymd, stime, etime "
                                          "FROM RSV_CUT_GONE WHERE keepid = ?"),
                           {id});
    if (!q.next()) {
        q.finish();
        if (held && !held->frames.isEmpty() && standsWhole(cn, *held)) {
            w.kind = RsvKeptWhere::InBook;
            w.place = RsvCutKeep::when(*held);
        }
        return w;
    }
    const int how = q.value(0).toInt();
    w.kind = how == kGoneBack ? RsvKeptWhere::InBook : how == kGonePasted ? RsvKeptWhere::Pasted
             : how == kGoneLetGo ? RsvKeptWhere::LetGo : RsvKeptWhere::Gone;
    w.at = textOf(q.value(1));
    w.desk = text::asOneLine(textOf(q.value(2)));
    w.place = placeOf(textOf(q.value(4)), textOf(q.value(5)), textOf(q.value(6)), textOf(q.value(3)));
    // This desk's own paste, whose commit's answer was lost: it stands in
    // the book where this desk pasted it.
    const auto mine = keeper().pastedHere.constFind(id);
    if (w.kind == RsvKeptWhere::Pasted && mine != keeper().pastedHere.constEnd() && *mine == w.place
        && w.desk == text::asOneLine(QSysInfo::machineHostName().left(100)))
        w.kind = RsvKeptWhere::InBook;
    return w;
}

// The where of the record id (its row as owner now, the desk being me).
// Throws db::Error.
RsvKeptWhere whereIn(db::Connection& cn, const QString& id, const QString& me)
{
    QSqlQuery q = cn.query(QStringLiteral("SELECT owner FROM RSV_CUT WHERE keepid = ?"), {id});
    if (!q.next()) {
        q.finish();
        const auto held = keeper().held.constFind(id);
        return goneWhere(cn, id, held == keeper().held.constEnd() ? nullptr : &*held);
    }
    const QString holder = textOf(q.value(0));
    q.finish();
    RsvKeptWhere w;
    w.kind = RsvKeptWhere::Held;
    if (isMine(holder, me))
        return w;
    int left = 0;
    const Holder h = holderOf(cn, holder, &left);
    if (h == Holder::Alive)
        w.kind = RsvKeptWhere::Elsewhere;
    if (h == Holder::Away) {
        w.kind = RsvKeptWhere::Away;
        w.at = leaseEnd(left);
    }
    return w;
}


int refusalOf(RsvKeptWhere::Kind kind)
{
    switch (kind) {
    case RsvKeptWhere::InBook:
        return kRsvKeptStands;
    case RsvKeptWhere::Pasted:
        return kRsvKeptPasted;
    case RsvKeptWhere::LetGo:
        return kRsvKeptLetGo;
    case RsvKeptWhere::Elsewhere:
        return kRsvKeptElsewhere;
    case RsvKeptWhere::Away:
        return kRsvKeptAway;
    default:
        return kRsvKeptGone;
    }
}

} // namespace rsvcut

using namespace rsvcut;

bool RsvCutKeep::tellPasteRefused(int refusal, RsvCellRec& clip, const QString& drWord, const QString& drName,
                                  const QString& id)
{
    RsvKeptCut k;
    k.ptid = clip.ptid;
    k.name = clip.KnjName;
    if (refusal == kRsvKeptStands || refusal == kRsvKeptElsewhere || refusal == kRsvKeptPasted
        || refusal == kRsvKeptLetGo || refusal == kRsvKeptAway || refusal == kRsvKeptGone) {
        // Where the paste found it, as its transaction read it.
        RsvKeptWhere w;
        if (!id.isEmpty() && keeper().refused.id == id)
            w = keeper().refused.where;
        else if (!id.isEmpty())
            w = where(id);
        const QString title = QStringLiteral("予約登録");
        if (refusal == kRsvKeptStands)
            GfncDlg(title, kMsgStandsAlready, {who(k)});
        else if (refusal == kRsvKeptElsewhere)
            GfncDlg(title, kMsgWaitsElsewhere, {who(k)});
        else if (refusal == kRsvKeptPasted)
            GfncDlg(title, kMsgPastedElsewhere, {who(k), w.place});
        else if (refusal == kRsvKeptLetGo)
            GfncDlg(title, kMsgLetGoElsewhere, {who(k), w.desk, w.at});
        else if (refusal == kRsvKeptAway)
            GfncDlg(title, kMsgAway, {who(k), w.at});
        else
            GfncDlg(title, kMsgGoneUntold, {who(k)});
        keeper().refused = {};
        return false;
    }
    if (refusal == kRsvKeptOtherDoctor) {
        // As for a doctor or item removed: the one the book shows is gone.
        GfncDlg(QStringLiteral("予約登録"), kMsgDoctorGone, {GfncWithoutBlanks(drWord), GfncWithoutBlanks(drName)});
        return false;
    }
    // Who holds the number now. Where nothing tells her from the one cut (the
    // patient had no key at the cut) and she has a name, she may be the same
    // person under a corrected name: the box names her and the held record
    // takes her name and key, so that the next paste, asked with her name,
    // books her. A patient cut with her key is another one under any other
    // key or none (her row replaced).
    QString nowName, nowKey;
    bool there = false;
    if (!id.isEmpty() && gadoCn && gadoCn->isOpen() && clip.ptid != QLatin1String(kRsvUnregisteredPtid)) {
        db::Connection& cn = *gadoCn;
        try {
            bool heldKeyless = true;
            {
                QSqlQuery q = cn.query(QStringLiteral("SELECT ptkey FROM RSV_CUT WHERE keepid = ?"), {id});
                if (q.next())
                    heldKeyless = GfncHoldsNothing(q.value(0));
            }
            QSqlQuery q = cn.query(QStringLiteral("SELECT * FROM PATIENT WHERE ptid = ?"), {clip.ptid});
            if (q.next()) {
                // As stored: the held record takes her name and key as her row holds them.
                const QVariant name = q.record().value(QStringLiteral("knjname"));
                nowName = identity::storedName(name);
                nowKey = identity::storedName(q.record().value(QStringLiteral("ptkey")));
                there = !GfncHoldsNothing(name) && heldKeyless;
            }
            q.finish();
            if (there) {
                cn.setIsolation(db::Isolation::ReadUncommitted);
                db::Transaction tx(cn);
                there = cn.execute(QStringLiteral("UPDATE RSV_CUT SET ptname = ?, ptkey = ? WHERE keepid = ? AND owner = ?"),
                                   {nowName, nowKey, id, owner(cn)})
                        == 1;
                // Unconfirmed: told as taken; the next paste compares the held
                // record with her row again and comes back here if need be.
                static_cast<void>(tx.commit({}));
            }
        } catch (const db::Error& e) {
            GfncErrLogQuiet(QStringLiteral("3460"), QStringLiteral("frmRsvRcpt.PfncPutBackCut"), e.text());
            there = false;
        }
    }
    if (!there) {
        GfncDlg(QStringLiteral("予約登録"), kMsgNotItself, {who(k), clip.ptid});
        return false;
    }
    GfncDlg(QStringLiteral("予約登録"), kMsgNowAnother, {who(k), clip.ptid, nowName});
    clip.KnjName = nowName;
    clip.PtKey = nowKey;
    if (const auto held = keeper().held.find(id); held != keeper().held.end()) {
        held->name = nowName;
        held->ptKey = nowKey;
    }
    return true;
}

RsvKeptCopy RsvCutKeep::copyAfter(int refusal)
{
    if (refusal == kRsvKeptStands || refusal == kRsvKeptPasted || refusal == kRsvKeptElsewhere)
        return RsvKeptCopy::Drop;
    if (refusal == kRsvKeptLetGo || refusal == kRsvKeptGone)
        return RsvKeptCopy::AsCopy;
    return RsvKeptCopy::Keep;
}

int RsvCutKeep::refusalIfMoved(const QString& id)
{
    if (id.isEmpty())
        return -1;
    const RsvKeptWhere w = where(id);
    if (w.kind == RsvKeptWhere::Held || w.kind == RsvKeptWhere::Unreachable)
        return -1;
    keeper().refused = {id, w};
    return refusalOf(w.kind);
}

RsvKeptWhere RsvCutKeep::where(const QString& id)
{
    RsvKeptWhere w;
    if (!usable()) {
        w.kind = RsvKeptWhere::Unreachable;
        return w;
    }
    db::Connection& cn = *gadoCn;
    // Read twice at most: a session lost since the last statement is opened
    // again by the first.
    for (int tries = 0; tries < 2; ++tries) {
        try {
            const QString me = owner(cn);
            if (!cn.inTransaction())
                cn.setIsolation(db::Isolation::ReadUncommitted);
            return whereIn(cn, id, me);
        } catch (const db::Error& e) {
            if (!e.busy()) {
                GfncErrLogQuiet(QStringLiteral("3460"), QStringLiteral("frmRsvRcpt.PfncPutBackCut"), e.text());
                break;
            }
        }
    }
    w = RsvKeptWhere();
    w.kind = cn.isOpen() ? RsvKeptWhere::Held : RsvKeptWhere::Unreachable;
    return w;
}

bool RsvCutKeep::askLetGo(const QString& id, const RsvCellRec& clip)
{
    if (id.isEmpty())
        return true;
    const RsvKeptWhere w = where(id);
    const QString title = QStringLiteral("予約表を閉じる");
    switch (w.kind) {
    case RsvKeptWhere::Held:
    case RsvKeptWhere::LetGo:
    case RsvKeptWhere::Gone:
        return true;  // not pasted anywhere: 5021 says so
    case RsvKeptWhere::InBook:
    case RsvKeptWhere::Pasted:
    case RsvKeptWhere::Elsewhere:
        drop(id);  // it stands elsewhere: the buffer has nothing to give up
        return false;
    case RsvKeptWhere::Away:
        GfncDlg(title, kMsgAwayAtClose, {who(clip.ptid, clip.KnjName), w.at});
        drop(id);
        return false;
    case RsvKeptWhere::Unreachable:
        // Held by this desk still: its end puts it back, or its book takes
        // it again at the next opening.
        msgbox::show(QStringLiteral("データベースにつながらないため、切り取った %1 様の予約は、貼り付け待ちのまま予約表を閉じます。\r"
                                    "この予約は消えていません。この端末を終了するときに元の枠に戻し、戻せない場合は次に予約表を開いたときに"
                                    "貼り付け待ちになります（終了するときもつながらない場合は、しばらくして他の端末が起動したときに戻します）。")
                         .arg(who(clip.ptid, clip.KnjName)),
                     48, msgbox::kTitle);
        return false;
    }
    return true;
}

void RsvCutKeep::tellUnreachable(const RsvCellRec& clip)
{
    // A fixed text: the catalogue is in the database out of reach.
    msgbox::show(QStringLiteral("データベースにつながらないため、切り取った %1 様の予約を貼り付けませんでした。\r"
                                "この予約は消えていません。貼り付け待ちのまま残してありますので、データベースにつながってから、"
                                "もう一度貼り付けてください。")
                     .arg(who(clip.ptid, clip.KnjName)),
                 48, msgbox::kTitle);
}
