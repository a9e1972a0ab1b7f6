#include "mail/mdlReCall.h"

#include "common/bookingFrames.h"
#include "common/clock.h"
#include "common/historyKeys.h"
#include "common/identity.h"
#include "common/keptfiles.h"
#include "common/mdlCOM.h"
#include "common/mdlCounter.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"
#include "common/msgbox.h"
#include "mail/mdlMail.h"
#include "platform/process/keptfile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>
#include <vector>


namespace {
// The history's note for a mail handed to the server whose desk stopped
// before it heard the outcome (or recorded it).
const QString kCutOffNote = QStringLiteral("送信中に中断されました（送信を確認できません）");
// The history's note for an entry whose desk stopped after taking it and
// before handing its mail to the server.
const QString kNotHandedNote = QStringLiteral("送信前に中断されました（送信していません）");

// The database's clock, offsetSecs from now, as SQL giving 'yyyy/mm/dd
// hh:mm:ss': every claim is stamped and judged by it, whatever the desks'
// clocks say.
QString dbClock(int offsetSecs = 0)
{
    if (gadoCn->engine() == db::Engine::PostgreSQL)
        return QStringLiteral("to_char(LOCALTIMESTAMP + INTERVAL '%1 seconds', 'YYYY/MM/DD HH24:MI:SS')")
            .arg(offsetSecs);
    return QStringLiteral("strftime('%Y/%m/%d %H:%M:%S', 'now', 'localtime', '%1 seconds')").arg(offsetSecs);
}

// A claim older than kClaimHoldSecs by the database's clock.
QString staleClaim()
{
    return QStringLiteral("cldate <= ") + dbClock(-kClaimHoldSecs);
}
} // namespace

OtListRec gudtOtList;
OtListKey gudtOtListKey;
PatientRec gudtPatient;
OtSetRec gudtOtSet;

namespace {

qint32 int32Of(const db::Recordset& rs, const char* name)
{
    const QVariant v = rs.value(QLatin1String(name));
    return v.isNull() ? 0 : qint32(v.toLongLong());
}

QString textOf(const db::Recordset& rs, const char* name)
{
    const QVariant v = rs.value(QLatin1String(name));
    return v.isNull() ? QString() : v.toString();
}

int PfncRstToOtSet(const db::Recordset& rs, OtSetRec& rec)
{
    rec = OtSetRec{};
    try {
        if (rs.eof())
            return 1;
        rec.type = int32Of(rs, "type");
        rec.uflag = int32Of(rs, "Uflag");
        rec.odate = int32Of(rs, "Odate");
        rec.spday = textOf(rs, "Spday");
        rec.rcmsgid = int32Of(rs, "RcMsgid");
        rec.iymd = textOf(rs, "Iymd");
        rec.start1 = textOf(rs, "Start1");
        rec.end1 = textOf(rs, "End1");
        rec.start2 = textOf(rs, "Start2");
        rec.end2 = textOf(rs, "End2");
        rec.start3 = textOf(rs, "Start3");
        rec.end3 = textOf(rs, "End3");
        rec.calltime = int32Of(rs, "Calltime");
        rec.maxdailnum = int32Of(rs, "MaxDailnum");
        rec.dialint = int32Of(rs, "Dialint");
        rec.cstatus = int32Of(rs, "CStatus");
        rec.rcid = int32Of(rs, "Rcid");
        rec.rccom = textOf(rs, "Rccom");
        rec.Rcatrsv = int32Of(rs, "RcAtRsv");
        return -1;
    } catch (const db::Error&) {
        return 0;
    }
}

int PfncRstToOtList(const db::Recordset& rs, OtListRec& rec)
{
    rec = OtListRec{};
    try {
        if (rs.eof())
            return 1;
        rec.type = int32Of(rs, "type");
        rec.ptid = textOf(rs, "ptid");
        rec.oymd = textOf(rs, "oymd");
        rec.tymd = textOf(rs, "tymd");
        rec.msgid = int32Of(rs, "msgid");
        rec.dailnum = int32Of(rs, "dailnum");
        rec.lastdail = textOf(rs, "lastdail");
        rec.status = int32Of(rs, "status");
        rec.Stime = textOf(rs, "Stime");
        rec.recid = int32Of(rs, "Recid");
        rec.rcid = int32Of(rs, "Rcid");
        return -1;
    } catch (const db::Error&) {
        return 0;
    }
}

// The condition that finds a stored entry by its key: every column equal to
// what was read, a Null column Null. The column names are the program's own.
QString keyCondition(const OtListKey& key, QVariantList& params)
{
    const std::pair<const char*, const QVariant*> columns[] = {
        {"recid", &key.recid}, {"rcid", &key.rcid},   {"type", &key.type},   {"ptid", &key.ptid},
        {"oymd", &key.oymd},   {"tymd", &key.tymd},   {"Stime", &key.Stime}, {"Msgid", &key.Msgid}};
    QStringList where;
    for (const auto& [name, value] : columns) {
        if (value->isNull()) {
            where << QLatin1String(name) + QStringLiteral(" IS NULL");
        } else {
            where << QLatin1String(name) + QStringLiteral(" = ?");
            params << *value;
        }
    }
    return where.join(QStringLiteral(" AND "));
}

// A start time as an entry stores it: "hh:mm" whatever the booking's row held
// ("9:00"), or the text as it came when it is no time.
QString storedTime(const QString& text)
{
    const QString t = GfncStoredTime(text);
    return t.isEmpty() ? text : t;
}

// A reservation day as an entry stores it: "yyyy/mm/dd" whatever the booking's
// row held ("2024/7/3"), or the text as it came when it is no date.
QString storedDate(const QString& text)
{
    const QString d = GfncNormalDate(text);
    return d.isEmpty() ? text : d;
}

// A text written back: a field read from Null goes back as the empty text.
QVariant txt(const QString& s)
{
    return s.isNull() ? QVariant(QString(QLatin1String(""))) : QVariant(s);
}

} // namespace

int GfncReCall(MailOutcome* outcome)
{
    if (outcome)
        *outcome = MailOutcome::NotAttempted;
    gudtSysOpe = SysOpeRec{};
    if (GfncGetSysOpe(gudtSysOpe, gadoCn) != -1)
        return 0;
    int recorded = 0;
    int withdrawn = 0;
    bool unknown = false;
    GfncSmtpSend(&recorded, &withdrawn, &unknown);
    if (withdrawn == 1) {
        if (outcome)
            *outcome = MailOutcome::Withdrawn;
        return -1;
    }
    if (withdrawn == kNotKept)
        return kNotKept;  // nothing sent: its record could not be kept on this machine's disk
    if (withdrawn != 0)
        return kBusy;  // nothing sent: the database could not confirm the claim
    // ope stays 3 only when the server took the mail (also should its record
    // fail to be written).
    const bool sent = gudtRcLog.ope == 3;
    if (outcome)
        *outcome = sent ? MailOutcome::Sent : unknown ? MailOutcome::Unknown : MailOutcome::Failed;
    if (recorded == kKept || recorded == kBusy)
        return recorded;
    // Recorded, also where another desk had meanwhile recorded the entry (a
    // desk woken after its claim was taken over): this desk's mail is in the
    // history and counts as sent.
    return recorded == -1 || recorded == 1 ? -1 : 0;
}

int PfncUpdOtList(const OtListRec& rec)
{
    if (rec.type != 1 && rec.type != 3)
        return 0;
    QVariantList params{txt(rec.oymd), txt(rec.tymd), rec.msgid, rec.dailnum, txt(rec.lastdail), rec.status,
                        txt(rec.Stime), rec.rcid};
    QString where;
    if (gudtOtListKey.type.isValid()) {
        // The entry this desk took, wherever it is stored.
        where = keyCondition(gudtOtListKey, params);
    } else {
        where = QStringLiteral("recid = ? AND type = ?");
        params << rec.recid << rec.type;
    }
    const int n = gadoCn->execute(
        QStringLiteral("UPDATE OT_LIST SET oymd = ?, tymd = ?, Msgid = ?, dailnum = ?, lastdail = ?, Status = ?, "
                       "Stime = ?, rcid = ? WHERE (Status = 0 OR Status = 1) AND ") +
            where,
        params);
    return n > 0 ? -1 : 0;
}

QString GfncClaimKey(const OtListKey& key)
{
    return GfncEntryKey({key.recid, key.rcid, key.type, key.ptid, key.oymd, key.tymd, key.Stime, key.Msgid});
}

namespace {

// Marks the entry attempted, lastdail when, only while it is still pending:
// of desks recording it at once, the first finds it and the others do not.
// Whether this call marked it.
bool markAttempted(const OtListKey& key, const QString& when)
{
    QVariantList params{when};
    const QString where = keyCondition(key, params);
    return gadoCn->execute(
               QStringLiteral("UPDATE OT_LIST SET Status = 3, lastdail = ? WHERE (Status = 0 OR Status = 1) AND ") + where,
               params) > 0;
}

// Inside the caller's transaction: an entry whose claim was marked as sending
// and has gone stale, its desk stopped after handing the mail to the server and
// before recording it, is recorded once as not confirmed: the claim taken by
// token, the entry marked attempted (lastdail the claim's time), one history
// row (ope 99, Connectf 1, the note kCutOffNote, hdate the claim's time) and
// the claim dropped. Of desks finding it at once, one updates the claim and
// the others find it no longer stale. true when this call recorded it.
bool recordCutOff(const OtListKey& key, const QString& entry)
{
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (gadoCn->execute(QStringLiteral("UPDATE MAIL_CLAIM SET token = ? WHERE entkey = ? AND clsend = 1 AND ") +
                            staleClaim(),
                        {token, entry}) <= 0)
        return false;
    const QString since =
        gadoCn->scalar(QStringLiteral("SELECT cldate FROM MAIL_CLAIM WHERE entkey = ?"), {entry}).toString();
    const bool pending = markAttempted(key, since);
    gadoCn->execute(QStringLiteral("DELETE FROM MAIL_CLAIM WHERE entkey = ? AND token = ?"), {entry, token});
    if (!pending)
        return false;
    const QVariant mailadd =
        gadoCn->scalar(QStringLiteral("SELECT atmlad FROM PATIENT WHERE ptid = ?"), {key.ptid});
    PfncInsRcLog(
        RcLogRec{since, kCutOffNote, key.ptid.toString(), 1, 99, since, 1, mailadd.toString(), QString(), entry});
    return true;
}

} // namespace

namespace {
// This machine's claims (GfncKeptClaimsFile), defined with the kept records.
bool keepClaim(const QString& entry, const QString& token);
void forgetClaim(const QString& token);
// Whether a send loop of this process runs: its claims are then in hand.
bool gSending = false;
} // namespace

int PfncClaimOtList(OtListKey& key, QString* why)
{
    const QString entry = GfncClaimKey(key);
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString day = GfncNormalDate(key.oymd.toString());
    // On this machine's disk first: a stop from here on leaves the claim to
    // be taken back at the next start, never to wait until it is stale.
    if (!keepClaim(entry, token))
        return kNotKept;
    try {
        // Of desks taking the entry at once, one inserts the claim and the
        // others find the key taken (PostgreSQL lets them wait for the first and
        // then do nothing); of desks taking over a stale claim at once, one
        // updates it and the others find it no longer stale. A claim marked as
        // sending is never taken over: its mail may have gone.
        db::Transaction tran(*gadoCn);
        int n = gadoCn->execute(QStringLiteral("UPDATE MAIL_CLAIM SET cldate = ") + dbClock() +
                                    QStringLiteral(", token = ?, clsend = 0 WHERE entkey = ? AND COALESCE(clsend, 0) = 0 "
                                                   "AND ") +
                                    staleClaim(),
                                {token, entry});
        if (n <= 0)
            n = gadoCn->execute(QStringLiteral("INSERT INTO MAIL_CLAIM (entkey, cldate, token, oymd, clsend) VALUES "
                                               "(?, ") +
                                    dbClock() + QStringLiteral(", ?, ?, 0) ON CONFLICT (entkey) DO NOTHING"),
                                {entry, token, day.isEmpty() ? QVariant() : QVariant(day)});
        if (n <= 0) {
            forgetClaim(token);
            if (!recordCutOff(key, entry))
                return 1;
            tran.commit();
            return kCutOff;
        }
        // A desk that recorded the entry has dropped its claim: the entry is
        // then no longer pending.
        QVariantList params;
        const QString where = keyCondition(key, params);
        if (gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM OT_LIST WHERE (Status = 0 OR Status = 1) AND ") + where,
                           params)
                .toInt() == 0) {
            forgetClaim(token);
            return 1;
        }
        tran.commit();
        key.claim = token;
        return -1;
    } catch (const db::Error& e) {
        // Whether the claim was committed cannot be told: it stays on the
        // disk, taken back at the next start or press.
        if (e.busy())
            return kBusy;
        if (why)
            *why = e.text();
        return 0;
    }
}

int PfncReleaseOtList(const OtListKey& key)
{
    try {
        const int n = gadoCn->execute(QStringLiteral("DELETE FROM MAIL_CLAIM WHERE entkey = ? AND token = ?"),
                                      {GfncClaimKey(key), key.claim});
        return n > 0 ? -1 : 0;
    } catch (const db::Error&) {
        return 0;
    }
}

int PfncMarkSending(const OtListKey& key)
{
    if (!key.type.isValid() || key.claim.isEmpty())
        return -1;
    const QString entry = GfncClaimKey(key);
    for (int attempt = 1;; ++attempt) {
        try {
            // One statement, committed on its own: from here on no desk takes
            // the entry over to send it.
            const int n = gadoCn->execute(QStringLiteral("UPDATE MAIL_CLAIM SET cldate = ") + dbClock() +
                                              QStringLiteral(", clsend = 1 WHERE entkey = ? AND token = ?"),
                                          {entry, key.claim});
            return n > 0 ? -1 : 1;
        } catch (const db::Error&) {
            // The server waits for the data meanwhile; a database busy with
            // another desk's short write is asked again for a few seconds.
            if (attempt >= 10)
                return kBusy;
            QThread::msleep(200);
        }
    }
}

namespace {

int gRecordPatienceMs = 60 * 1000;

// Waits ms milliseconds while the window goes on painting and taking events.
void pauseWithEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Whether the row of a record whose entry is no longer pending was written
// before the history named its entries (an earlier version's record of a
// row it wrote, kept when it stopped before dropping the record): the
// patient's rows without a key at the record's moment are as many as the
// entries attempted then whose rows no key names (the record's own entry
// among them). Rows alike (one patient, one second) the upgrade could not
// give their keys (common/historyKeys.h): each is some entry's row, and a
// further row would record an attempt twice.
bool writtenWithoutKey(const RcLogRec& rec, const OtListKey& key)
{
    const int rows = gadoCn
                         ->scalar(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE entkey IS NULL AND ptid = ? AND "
                                                 "hdate = ?"),
                                  {rec.ptid, rec.hdate})
                         .toInt();
    const auto named = [](const QString& entry) {
        return gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE entkey = ?"), {entry}).toInt() > 0;
    };
    if (rows == 0 || named(rec.entkey))
        return false;  // a row of its own key is the one the record finds
    QSet<QString> entries{rec.entkey};
    QSqlQuery q = gadoCn->query(
        QStringLiteral("SELECT recid, rcid, type, ptid, oymd, tymd, Stime, Msgid FROM OT_LIST WHERE ptid = ? AND "
                       "lastdail = ? AND Status = 3 AND (type = 1 OR type = 3)"),
        {key.ptid, rec.hdate});
    while (q.next())
        entries.insert(GfncEntryKey({q.value(0), q.value(1), q.value(2), q.value(3), q.value(4), q.value(5),
                                     q.value(6), q.value(7)}));
    q.finish();
    int unnamed = 0;
    for (const QString& entry : std::as_const(entries))
        if (!named(entry))
            ++unnamed;
    return rows >= unnamed;
}

// An entry's certain failure noted (entkey, fdate): once.
const QString kNoteFailed =
    QStringLiteral("INSERT INTO MAIL_FAILED (entkey, fdate) VALUES (?, ?) ON CONFLICT (entkey) DO NOTHING");

// Whether a history row says its mail certainly never reached the server:
// not sent (ope 99), and neither cut off after its hand-over nor lost after
// the end of its data.
bool certainFailure(const RcLogRec& rec)
{
    if (rec.ope != 99 || rec.rcnote == kCutOffNote)
        return false;
    smtp::Result unknown;
    unknown.failure = smtp::Failure::Unknown;
    return rec.rcnote != GfncSmtpFailureText(unknown).left(255);
}

// Notes, apart from the history (which 履歴削除 may empty), that the entry's
// mail certainly did not go: the patient stays free for the day.
void noteCertainFailure(const RcLogRec& rec)
{
    if (rec.entkey.isEmpty() || !certainFailure(rec))
        return;
    gadoCn->execute(kNoteFailed, {rec.entkey, rec.hdate});
}

// The record of an attempt inside the caller's transaction (see recordOnce):
// -1 written, 1 the entry was no longer pending. Throws db::Error.
int recordInTran(const RcLogRec& rec0, const OtListRec& list, const OtListKey& key)
{
    const bool keyed = key.type.isValid();
    RcLogRec rec = rec0;
    rec.entkey = keyed ? GfncClaimKey(key) : QString();
    if (keyed && !key.claim.isEmpty())
        gadoCn->execute(QStringLiteral("DELETE FROM MAIL_CLAIM WHERE entkey = ? AND token = ?"),
                        {rec.entkey, key.claim});
    if (!keyed &&
        gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE hdate = ? AND odate = ? AND ptid = ? "
                                      "AND ope = ? AND Connectf = ? AND mailadd = ?"),
                       {rec.hdate, rec.odate, rec.ptid, rec.ope, rec.Connectf, rec.mailadd})
                .toInt() > 0)
        return -1;  // an earlier try was committed after all (its answer lost)
    const OtListKey saved = gudtOtListKey;
    gudtOtListKey = key;
    const int written = PfncUpdOtList(list);
    gudtOtListKey = saved;
    if (keyed && written != -1 && writtenWithoutKey(rec, key))
        return 1;
    if (PfncInsRcLog(rec) == -1) {
        noteCertainFailure(rec);
    } else if (rec.rcnote != kCutOffNote) {
        // A desk that found this desk's claim stale after the mail was
        // handed over recorded the entry as not confirmed: that row becomes
        // this one, and the entry's lastdail its time.
        const int replaced = gadoCn->execute(
            QStringLiteral("UPDATE RC_LOG SET hdate = ?, rcnote = ?, ptid = ?, Connectf = ?, ope = ?, odate = ?, "
                           "Outtype = ?, mailadd = ?, Subject = ? WHERE entkey = ? AND ope = 99 AND rcnote = ?"),
            {rec.hdate, rec.rcnote, rec.ptid, rec.Connectf, rec.ope, rec.odate, rec.Outtype, rec.mailadd,
             rec.Subject, rec.entkey, kCutOffNote});
        if (replaced > 0) {
            QVariantList params{rec.hdate};
            const QString where = keyCondition(key, params);
            gadoCn->execute(QStringLiteral("UPDATE OT_LIST SET lastdail = ? WHERE Status = 3 AND ") + where, params);
            noteCertainFailure(rec);
        }
    }
    return written == -1 ? -1 : 1;
}

// One try at the record of an attempt: -1 written, 1 the entry was no longer
// pending (another desk, or an earlier try of this record whose answer was
// lost, recorded it), 103 busy or away, 0 another failure.
// The entry keeps one history row whoever writes first: a record that finds
// its entry's row written (PfncInsRcLog keyed by the entry) takes the place of
// a row that says the outcome is not confirmed, when it knows more, and
// otherwise writes nothing. Both are single statements on the entry's key, so
// that of records written at once (processes starting together with one kept
// file, a desk and another that found its claim stale) one row stays.
int recordOnce(const RcLogRec& rec, const OtListRec& list, const OtListKey& key)
{
    try {
        db::Transaction tran(*gadoCn);
        const int rc = recordInTran(rec, list, key);
        tran.commit();
        return rc;
    } catch (const db::Error& e) {
        return e.busy() ? kBusy : 0;
    }
}

// A key value as read (Null, a number or a text) and back.
QJsonValue jsonOf(const QVariant& v)
{
    if (v.isNull())
        return QJsonValue();
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
        return QJsonValue(double(v.toLongLong()));
    default:
        return QJsonValue(v.toString());
    }
}

QVariant variantOf(const QJsonValue& v)
{
    if (v.isNull() || v.isUndefined())
        return QVariant();
    if (v.isDouble())
        return QVariant(qlonglong(v.toDouble()));
    return QVariant(v.toString());
}

struct KeptRecord {
    RcLogRec rec;
    OtListRec list;
    OtListKey key;
    QString name;
    QString id;            // this record among the file's
    bool sending = false;  // kept at the hand-over: the outcome not yet known
    QString owner;         // the process that keeps it (keptfile::ownerToken)
    // Handed over so late that the mail was kept back (PfncTakeBackHandOver):
    // nothing to record, only the claim's mark to take back.
    bool withdrawn = false;
    // Of a record in hand-over: whether the last bytes of the mail, and so the
    // end of its data, may have gone to the server (PfncMarkBodyEnd). Only
    // then can the server have taken the mail. A record kept before this was
    // told has no such word and counts as ended.
    bool ended = true;
};

QJsonObject toJson(const KeptRecord& k)
{
    QJsonObject o;
    o[QStringLiteral("hdate")] = k.rec.hdate;
    o[QStringLiteral("rcnote")] = k.rec.rcnote;
    o[QStringLiteral("ptid")] = k.rec.ptid;
    o[QStringLiteral("Connectf")] = k.rec.Connectf;
    o[QStringLiteral("ope")] = k.rec.ope;
    o[QStringLiteral("odate")] = k.rec.odate;
    o[QStringLiteral("Outtype")] = k.rec.Outtype;
    o[QStringLiteral("mailadd")] = k.rec.mailadd;
    o[QStringLiteral("Subject")] = k.rec.Subject;
    QJsonObject l;
    l[QStringLiteral("type")] = k.list.type;
    l[QStringLiteral("ptid")] = k.list.ptid;
    l[QStringLiteral("oymd")] = k.list.oymd;
    l[QStringLiteral("tymd")] = k.list.tymd;
    l[QStringLiteral("msgid")] = k.list.msgid;
    l[QStringLiteral("dailnum")] = k.list.dailnum;
    l[QStringLiteral("lastdail")] = k.list.lastdail;
    l[QStringLiteral("status")] = k.list.status;
    l[QStringLiteral("Stime")] = k.list.Stime;
    l[QStringLiteral("recid")] = k.list.recid;
    l[QStringLiteral("rcid")] = k.list.rcid;
    o[QStringLiteral("entry")] = l;
    QJsonObject key;
    key[QStringLiteral("recid")] = jsonOf(k.key.recid);
    key[QStringLiteral("rcid")] = jsonOf(k.key.rcid);
    key[QStringLiteral("type")] = jsonOf(k.key.type);
    key[QStringLiteral("ptid")] = jsonOf(k.key.ptid);
    key[QStringLiteral("oymd")] = jsonOf(k.key.oymd);
    key[QStringLiteral("tymd")] = jsonOf(k.key.tymd);
    key[QStringLiteral("Stime")] = jsonOf(k.key.Stime);
    key[QStringLiteral("Msgid")] = jsonOf(k.key.Msgid);
    key[QStringLiteral("keyed")] = k.key.type.isValid();
    key[QStringLiteral("claim")] = k.key.claim;
    o[QStringLiteral("key")] = key;
    o[QStringLiteral("name")] = k.name;
    o[QStringLiteral("id")] = k.id;
    o[QStringLiteral("sending")] = k.sending;
    o[QStringLiteral("owner")] = k.owner;
    if (k.withdrawn)
        o[QStringLiteral("withdrawn")] = true;
    o[QStringLiteral("ended")] = k.ended;
    return o;
}

KeptRecord fromJson(const QJsonObject& o)
{
    KeptRecord k;
    k.rec.hdate = o.value(QStringLiteral("hdate")).toString();
    k.rec.rcnote = o.value(QStringLiteral("rcnote")).toString();
    k.rec.ptid = o.value(QStringLiteral("ptid")).toString();
    k.rec.Connectf = o.value(QStringLiteral("Connectf")).toInt();
    k.rec.ope = o.value(QStringLiteral("ope")).toInt();
    k.rec.odate = o.value(QStringLiteral("odate")).toString();
    k.rec.Outtype = o.value(QStringLiteral("Outtype")).toInt();
    k.rec.mailadd = o.value(QStringLiteral("mailadd")).toString();
    k.rec.Subject = o.value(QStringLiteral("Subject")).toString();
    const QJsonObject l = o.value(QStringLiteral("entry")).toObject();
    k.list.type = l.value(QStringLiteral("type")).toInt();
    k.list.ptid = l.value(QStringLiteral("ptid")).toString();
    k.list.oymd = l.value(QStringLiteral("oymd")).toString();
    k.list.tymd = l.value(QStringLiteral("tymd")).toString();
    k.list.msgid = l.value(QStringLiteral("msgid")).toInt();
    k.list.dailnum = l.value(QStringLiteral("dailnum")).toInt();
    k.list.lastdail = l.value(QStringLiteral("lastdail")).toString();
    k.list.status = l.value(QStringLiteral("status")).toInt();
    k.list.Stime = l.value(QStringLiteral("Stime")).toString();
    k.list.recid = l.value(QStringLiteral("recid")).toInt();
    k.list.rcid = l.value(QStringLiteral("rcid")).toInt();
    const QJsonObject key = o.value(QStringLiteral("key")).toObject();
    if (key.value(QStringLiteral("keyed")).toBool()) {
        // The key's values go back as the texts they were read as; the
        // database compares them with its columns as it did when they were read.
        k.key.recid = variantOf(key.value(QStringLiteral("recid")));
        k.key.rcid = variantOf(key.value(QStringLiteral("rcid")));
        k.key.type = variantOf(key.value(QStringLiteral("type")));
        k.key.ptid = variantOf(key.value(QStringLiteral("ptid")));
        k.key.oymd = variantOf(key.value(QStringLiteral("oymd")));
        k.key.tymd = variantOf(key.value(QStringLiteral("tymd")));
        k.key.Stime = variantOf(key.value(QStringLiteral("Stime")));
        k.key.Msgid = variantOf(key.value(QStringLiteral("Msgid")));
        if (!k.key.type.isValid())
            k.key.type = QVariant(QString::number(k.list.type));
    }
    k.key.claim = key.value(QStringLiteral("claim")).toString();
    k.name = o.value(QStringLiteral("name")).toString();
    k.id = o.value(QStringLiteral("id")).toString();
    k.sending = o.value(QStringLiteral("sending")).toBool();
    k.owner = o.value(QStringLiteral("owner")).toString();
    k.withdrawn = o.value(QStringLiteral("withdrawn")).toBool();
    k.ended = o.value(QStringLiteral("ended")).toBool(true);
    return k;
}

// Whether an object of the file is a record: the history row's patient and
// moment, and the entry it records (its type one of the mail's, its patient
// the row's). A file holding anything else is damaged: it is set aside whole
// and the desk told, and nothing of it becomes a history row.
bool isRecord(const QJsonObject& o)
{
    static const QString stamp = QStringLiteral("yyyy/MM/dd HH:mm:ss");
    const QString ptid = o.value(QStringLiteral("ptid")).toString();
    const QJsonValue entry = o.value(QStringLiteral("entry"));
    if (ptid.isEmpty() || !entry.isObject() ||
        !QDateTime::fromString(o.value(QStringLiteral("hdate")).toString(), stamp).isValid())
        return false;
    const QJsonObject e = entry.toObject();
    const int type = e.value(QStringLiteral("type")).toInt();
    return (type == 1 || type == 3) && e.value(QStringLiteral("ptid")).toString() == ptid;
}

// The file of kept records, each object one record.
keptfile::File keptFile()
{
    return keptfile::File(GfncKeptRecordsFile(), isRecord);
}

// Reads, changes and writes the file as one step under its lock. change
// returns whether it changed the list; an unchanged list is not written. A
// file that cannot be read is set aside whole (and the desk told later)
// before the change starts from an empty list. false: the lock could not be
// taken, or the file not written.
bool changeKept(const std::function<bool(QList<KeptRecord>&)>& change)
{
    return keptfile::changeRecords<KeptRecord>(keptFile(), fromJson, toJson, change);
}

// This process's owner token for the kept records, and whether the process
// that keeps a record still runs (a lock only the living owner holds).
QString myOwnerToken()
{
    return keptfile::ownerToken(GfncKeptFolder());
}

bool running(const KeptRecord& k)
{
    return keptfile::ownerAlive(GfncKeptFolder(), k.owner);
}

// A claim this process took, as kept on this machine's disk.
struct KeptClaim {
    QString entry;  // MAIL_CLAIM.entkey
    QString token;  // MAIL_CLAIM.token
    QString owner;  // the process that took it (keptfile::ownerToken)
};

bool isClaim(const QJsonObject& o)
{
    return !o.value(QStringLiteral("entkey")).toString().isEmpty() &&
           !o.value(QStringLiteral("token")).toString().isEmpty();
}

QJsonObject claimJson(const KeptClaim& c)
{
    return QJsonObject{{QStringLiteral("entkey"), c.entry},
                       {QStringLiteral("token"), c.token},
                       {QStringLiteral("owner"), c.owner}};
}

KeptClaim claimOf(const QJsonObject& o)
{
    return KeptClaim{o.value(QStringLiteral("entkey")).toString(), o.value(QStringLiteral("token")).toString(),
                     o.value(QStringLiteral("owner")).toString()};
}

bool changeClaims(const std::function<bool(QList<KeptClaim>&)>& change)
{
    return keptfile::changeRecords<KeptClaim>(keptfile::File(GfncKeptClaimsFile(), isClaim), claimOf, claimJson,
                                              change);
}

bool keepClaim(const QString& entry, const QString& token)
{
    const KeptClaim c{entry, token, myOwnerToken()};
    return changeClaims([&](QList<KeptClaim>& claims) {
        claims << c;
        return true;
    });
}

void forgetClaims(const QStringList& tokens)
{
    if (tokens.isEmpty())
        return;
    changeClaims([&](QList<KeptClaim>& claims) {
        return claims.removeIf([&](const KeptClaim& c) { return tokens.contains(c.token); }) > 0;
    });
}

void forgetClaim(const QString& token)
{
    forgetClaims({token});
}

// Whether the database still holds the claim: 1 yes, 0 no, -1 it cannot say.
int claimHeld(const QString& entry, const QString& token)
{
    try {
        return gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE entkey = ? AND token = ?"),
                              {entry, token})
                           .toInt() > 0
                   ? 1
                   : 0;
    } catch (const db::Error&) {
        return -1;
    }
}

// Takes back the claims kept on this machine that no send holds: of a
// process that has ended, and this process's own outside its send loop. A
// claim marked as sending is left alone (its mail may have gone: the kept
// record of that mail, or a desk finding it stale, records it); one the
// database no longer holds is dropped from the file.
void takeBackClaims()
{
    if (!gadoCn)
        return;
    QList<KeptClaim> claims;
    if (!changeClaims([&](QList<KeptClaim>& kept) {
            claims = kept;
            return false;
        }))
        return;
    const QString me = myOwnerToken();
    QStringList gone;
    for (const KeptClaim& c : claims) {
        if (c.owner == me ? gSending : keptfile::ownerAlive(GfncKeptFolder(), c.owner))
            continue;
        try {
            gadoCn->execute(QStringLiteral("DELETE FROM MAIL_CLAIM WHERE entkey = ? AND token = ? AND "
                                           "COALESCE(clsend, 0) = 0"),
                            {c.entry, c.token});
        } catch (const db::Error&) {
            continue;  // tried again at the next start, opening or press
        }
        if (claimHeld(c.entry, c.token) == 0)
            gone << c.token;
    }
    forgetClaims(gone);
}

// The record of the attempt in hand, as kept at its hand-over (empty: none).
QString gKeptId;

// Takes back the mark of a mail kept back after its hand-over: its claim
// goes, and the entry, still pending, is free for the next press. Whether the
// database has done it (a claim already gone counts).
bool takeBackMark(const OtListKey& key)
{
    if (!key.type.isValid() || key.claim.isEmpty())
        return true;
    try {
        gadoCn->execute(QStringLiteral("DELETE FROM MAIL_CLAIM WHERE entkey = ? AND token = ?"),
                        {GfncClaimKey(key), key.claim});
        return true;
    } catch (const db::Error&) {
        return false;
    }
}

} // namespace

int GfncRecordPatience()
{
    return gRecordPatienceMs;
}

void GsubSetRecordPatience(int ms)
{
    gRecordPatienceMs = ms;
}

void GsubSetKeptRecordsFolder(const QString& folder)
{
    GsubSetKeptFolder(folder);
}

QString GfncKeptRecordsFile()
{
    return GfncKeptFilePath(QStringLiteral("unrecorded-mail-"));
}

QString GfncKeptClaimsFile()
{
    return GfncKeptFilePath(QStringLiteral("mail-claims-"));
}

void PfncForgetClaim(const OtListKey& key)
{
    if (!key.claim.isEmpty() && claimHeld(GfncClaimKey(key), key.claim) == 0)
        forgetClaim(key.claim);
}

QStringList GfncKeptRecordNames(bool ownOnly)
{
    QList<KeptRecord> kept;
    changeKept([&](QList<KeptRecord>& records) {
        kept = records;
        return false;
    });
    QStringList names;
    for (const KeptRecord& k : kept) {
        // A mail another process of this machine hands over still, one kept
        // back, and one whose data never got its end wait for nothing.
        if (k.withdrawn || (k.sending && !k.ended) || (k.sending && k.owner != myOwnerToken() && running(k)))
            continue;
        if (ownOnly && k.owner != myOwnerToken())
            continue;  // another desk's, this machine's or not: that desk's to tell
        names << (k.name.isEmpty() ? k.rec.ptid : k.name);
    }
    return names;
}

int GfncTellKeptAside()
{
    const QStringList aside = keptFile().takeSetAside();
    for (const QString& file : aside)
        msgbox::show(QStringLiteral("この端末に保存していた送信記録のファイルが読み取れないため、次の名前で残しました。\r") +
                         file +
                         QStringLiteral("\rこのファイルにあった送信済みのメールは送信履歴に記録されていません。"
                                        "再送信する前に、患者様に届いているか確認してください。"),
                     48, msgbox::kTitle);
    return int(aside.size());
}

int GfncRecordKept(int* left)
{
    if (left)
        *left = 0;
    // Taken out under the lock, written to the database without it (a
    // record written twice is found the second time), and those written
    // dropped under the lock again: a record kept meanwhile stays.
    QList<KeptRecord> kept;
    if (!changeKept([&](QList<KeptRecord>& records) {
            kept = records;
            return false;
        }))
        return 0;
    // A record reads its entry as another desk has just committed it.
    try {
        if (!kept.isEmpty() && gadoCn->isolation() != db::Isolation::ReadUncommitted)
            gadoCn->setIsolation(db::Isolation::ReadUncommitted);
    } catch (const db::Error&) {
    }
    QStringList done;
    int waiting = 0;
    for (KeptRecord k : kept) {
        if (k.withdrawn) {
            if (takeBackMark(k.key))
                done << k.id;
            else
                ++waiting;
            continue;
        }
        if (k.sending) {
            if (running(k))
                continue;  // its process hands the mail over still
            if (!k.ended) {
                // Its process ended before the end of the mail's data went to
                // the server, which therefore delivers nothing: the claim's
                // mark is taken back and the entry, still pending, is sent at
                // the next press.
                if (takeBackMark(k.key))
                    done << k.id;
                else
                    ++waiting;
                continue;
            }
            // Its process ended after handing the end of the mail over and
            // before it heard the outcome: not confirmed.
            k.rec.ope = 99;
            k.rec.Connectf = 1;
            k.rec.rcnote = kCutOffNote;
        }
        const int rc = recordOnce(k.rec, k.list, k.key);
        if (rc == -1 || rc == 1)
            done << k.id;
        else
            ++waiting;
    }
    if (!done.isEmpty() && !changeKept([&](QList<KeptRecord>& records) {
            return records.removeIf([&](const KeptRecord& k) { return done.contains(k.id); }) > 0;
        }))
        return 0;
    // After the records, whose writing drops the claims of their mails.
    takeBackClaims();
    if (left)
        *left = waiting;
    return waiting == 0 ? -1 : kBusy;
}

int PfncHandOver()
{
    gKeptId.clear();
    // The record says that the mail's data has not got its end: a stop from
    // here on until the end is handed over leaves the entry to be taken back
    // at the next start, whether the claim's mark was committed or not.
    KeptRecord k{gudtRcLog, gudtOtList, gudtOtListKey, gudtPatient.KnjName,
                 QUuid::createUuid().toString(QUuid::WithoutBraces), true, myOwnerToken()};
    k.ended = false;
    // Only a whole record is kept: one without its entry, patient or moment
    // would make the file damaged for every record in it.
    if (!isRecord(toJson(k)) || !changeKept([&](QList<KeptRecord>& records) {
            records << k;
            return true;
        }))
        return 0;  // not on the disk: the mail does not go
    gKeptId = k.id;
    return -1;
}

namespace {

// Changes the kept record of the attempt in hand (gKeptId). One gone from the
// file meanwhile (written by another process of this user as not confirmed,
// or in a damaged file set aside) is kept again, changed likewise.
bool changeHandedOver(const std::function<void(KeptRecord&)>& change)
{
    const QString id = gKeptId;
    return changeKept([&](QList<KeptRecord>& records) {
        for (KeptRecord& k : records) {
            if (k.id == id) {
                change(k);
                return true;
            }
        }
        KeptRecord k{gudtRcLog, gudtOtList, gudtOtListKey, gudtPatient.KnjName, id, true, myOwnerToken()};
        change(k);
        records << k;
        return true;
    });
}

} // namespace

int PfncMarkBodyEnd()
{
    if (gKeptId.isEmpty())
        return 0;
    // The claim first, then the record: a record that says the end went out
    // always has its claim marked, so that no desk takes the entry over.
    const int marked = PfncMarkSending(gudtOtListKey);
    if (marked != -1) {
        // The mail does not go: its record goes again, the claim left as it
        // is (another desk's, or this desk's until it is stale). Should the
        // file not take that, the next start finds the record without the end
        // and takes back only a claim still this desk's.
        const QString id = std::exchange(gKeptId, QString());
        changeKept([&](QList<KeptRecord>& records) {
            return records.removeIf([&](const KeptRecord& r) { return r.id == id; }) > 0;
        });
        return marked;
    }
    // The mail goes now: its moment is the day it counts for (GfncMailNow),
    // in the history row and on the entry alike.
    const QString at = GfncMailNow().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    gudtRcLog.hdate = gudtRcLog.odate = gudtOtList.lastdail = at;
    return changeHandedOver([&](KeptRecord& k) {
               k.ended = true;
               k.rec.hdate = k.rec.odate = k.list.lastdail = at;
           })
               ? -1
               : 0;
}

int PfncTakeBackHandOver()
{
    const QString id = std::exchange(gKeptId, QString());
    // First the kept record says so, then the mark goes, then the record: a
    // stop at any point leaves the mark to be taken back at the next start,
    // never a mail recorded as handed over.
    if (!id.isEmpty())
        changeKept([&](QList<KeptRecord>& records) {
            for (KeptRecord& k : records)
                if (k.id == id) {
                    k.withdrawn = true;
                    return true;
                }
            return false;
        });
    // Tried for a moment only: a database still away leaves it to the record.
    bool taken = false;
    for (int attempt = 1; !(taken = takeBackMark(gudtOtListKey)) && attempt < 3; ++attempt)
        QThread::msleep(200);
    if (taken && !id.isEmpty())
        changeKept([&](QList<KeptRecord>& records) {
            return records.removeIf([&](const KeptRecord& k) { return k.id == id; }) > 0;
        });
    return taken ? -1 : 0;
}

int PfncKeepOutcome(const RcLogRec& rec)
{
    if (gKeptId.isEmpty())
        return -1;
    return changeHandedOver([&](KeptRecord& k) {
               k.rec = rec;
               k.sending = false;
           })
               ? -1
               : 0;
}

int PfncRecordAttempt(const RcLogRec& rec)
{
    // The mail has gone out, or failed, whatever the database does now: a
    // record that meets a busy database or a lost session (the connection
    // opens it again) is tried again with pauses, no transaction open while it
    // waits, so that a desk cut from the server for a moment leaves nothing to
    // be sent again.
    const QString keptId = std::exchange(gKeptId, QString());
    QElapsedTimer waited;
    waited.start();
    bool told = false;
    const int pause = qBound(100, gRecordPatienceMs / 30, 2000);
    for (;;) {
        const int rc = recordOnce(rec, gudtOtList, gudtOtListKey);
        if (rc != kBusy) {
            if (told && (rc == -1 || rc == 1))
                PfncAddStat(QStringLiteral("送信履歴に記録しました"));
            if (!keptId.isEmpty() && (rc == -1 || rc == 1))
                changeKept([&](QList<KeptRecord>& records) {
                    return records.removeIf([&](const KeptRecord& k) { return k.id == keptId; }) > 0;
                });
            return rc;
        }
        if (waited.elapsed() >= gRecordPatienceMs) {
            if (keptId.isEmpty())
                return kBusy;  // nothing went to the server: the entry is sent again later
            // The mail was handed to the server: its record stays on this
            // machine until the database takes it.
            PfncAddStat(QStringLiteral("送信履歴を記録できないため、この端末に保存しました"));
            return kKept;
        }
        if (!told) {
            PfncAddStat(QStringLiteral("データベースに接続できません。送信履歴を記録するまで待っています..."));
            told = true;
        }
        pauseWithEvents(pause);
    }
}

namespace {

// A pending entry of an earlier day, as GfncRecordPastUnsent reads it.
struct PastEntry {
    OtListKey key;
    QString day;      // its day as "yyyy/mm/dd"
    QString mailadd;  // where its mail would have gone
};

} // namespace

QDateTime GfncDatabaseNow()
{
    const QString at = gadoCn->scalar(QStringLiteral("SELECT ") + dbClock()).toString();
    return QDateTime::fromString(at, QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

QDateTime GfncMailNow()
{
    if (gadoCn && gadoCn->isOpen() && gadoCn->engine() == db::Engine::PostgreSQL) {
        try {
            const QDateTime at = GfncDatabaseNow();
            if (at.isValid())
                return at;
        } catch (const db::Error&) {
        }
    }
    return Clock::now();
}

int GfncRecordPastUnsent(int* recorded)
{
    if (recorded)
        *recorded = 0;
    const QDateTime now = Clock::now();
    try {
        if (gadoCn->isolation() != db::Isolation::ReadUncommitted && GfncIsoLation0(gadoCn) != -1)
            return 0;
        // A day has ended when this desk's clock and the database's both say
        // so: the earlier of the two todays.
        const QDateTime dbNow = GfncDatabaseNow();
        if (!dbNow.isValid())
            throw db::Error(QStringLiteral("データベースの時刻を読み取れません"));
        const QString today = std::min(now.date(), dbNow.date()).toString(QStringLiteral("yyyy/MM/dd"));
        // Pending entries of the mail types whose day is not today (however it
        // is written); which of them lie before today is decided by the day they
        // mean. Each day's entries are recorded once, so this stays short.
        QVariantList days{today};
        for (const QString& other : GfncDateSpellings(std::min(now.date(), dbNow.date())))
            days << other;
        std::vector<PastEntry> past;
        {
            QSqlQuery q = gadoCn->query(
                QStringLiteral("SELECT l.recid, l.rcid, l.type, l.ptid, l.oymd, l.tymd, l.Stime, l.Msgid, p.atmlad "
                               "FROM OT_LIST l LEFT OUTER JOIN PATIENT p ON p.ptid = l.ptid "
                               "WHERE (l.Status = 0 OR l.Status = 1) AND (l.type = 1 OR l.type = 3) AND l.oymd NOT IN (") +
                    QStringLiteral(", ?").repeated(int(days.size())).mid(2) +
                    QStringLiteral(") AND EXISTS (SELECT 1 FROM OT_SET s WHERE s.type = l.type AND s.rcid = l.rcid)"),
                days);
            while (q.next()) {
                PastEntry e;
                e.key = OtListKey{q.value(0), q.value(1), q.value(2), q.value(3),
                                  q.value(4), q.value(5), q.value(6), q.value(7), QString()};
                e.day = GfncNormalDate(e.key.oymd.toString());
                e.mailadd = q.value(8).toString();
                if (!e.day.isEmpty() && e.day < today)
                    past.push_back(std::move(e));
            }
        }
        // Rows are locked in one order at every desk, so that desks recording
        // at once wait for each other instead of deadlocking.
        std::sort(past.begin(), past.end(),
                  [](const PastEntry& a, const PastEntry& b) { return GfncClaimKey(a.key) < GfncClaimKey(b.key); });
        if (past.empty() &&
            gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE oymd < ? AND ") + staleClaim(),
                           {today})
                    .toInt() == 0)
            return -1;  // nothing to write: no transaction

        const int rc = GfncBiginTran(gadoCn);
        if (rc != -1)
            return rc == kBusy ? kBusy : 0;
        const db::Transaction guard(*gadoCn, db::Transaction::begun);
        // Each entry is taken by its claim row as a sending desk takes it, and
        // kept so until the commit: a desk claiming it meanwhile waits and then
        // finds it taken (or recorded), and an entry a desk has claimed, at
        // whatever time its clock shows, is left to that desk until its claim
        // is stale. Claiming and recording thus exclude each other on both
        // engines.
        const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QSqlQuery claimOf = gadoCn->prepare(
            QStringLiteral("SELECT cldate, COALESCE(clsend, 0), CASE WHEN ") + staleClaim() +
            QStringLiteral(" THEN 1 ELSE 0 END FROM MAIL_CLAIM WHERE entkey = ?"));
        QSqlQuery takeOver = gadoCn->prepare(QStringLiteral("UPDATE MAIL_CLAIM SET cldate = ") + dbClock() +
                                             QStringLiteral(", token = ? WHERE entkey = ? AND COALESCE(clsend, 0) = 0 "
                                                            "AND ") +
                                             staleClaim());
        QSqlQuery take = gadoCn->prepare(QStringLiteral("INSERT INTO MAIL_CLAIM (entkey, cldate, token, oymd, clsend) "
                                                        "VALUES (?, ") +
                                         dbClock() + QStringLiteral(", ?, ?, 0) ON CONFLICT (entkey) DO NOTHING"));
        QSqlQuery dropClaim =
            gadoCn->prepare(QStringLiteral("DELETE FROM MAIL_CLAIM WHERE entkey = ? AND token = ?"));
        QSqlQuery failed = gadoCn->prepare(kNoteFailed);
        QSqlQuery history = gadoCn->prepare(
            QStringLiteral("INSERT INTO RC_LOG (hdate, rcnote, ptid, Connectf, ope, odate, Outtype, mailadd, Subject, "
                           "entkey) VALUES (?, ?, ?, 0, 99, ?, 1, ?, '', ?) ON CONFLICT (entkey) DO NOTHING"));
        int n = 0;
        for (const PastEntry& e : past) {
            const QString entry = GfncClaimKey(e.key);
            gadoCn->run(claimOf, {entry});
            const bool claimed = claimOf.next();
            const QString since = claimed ? claimOf.value(0).toString() : QString();
            const bool sending = claimed && claimOf.value(1).toInt() == 1;
            const bool stale = claimed && claimOf.value(2).toInt() == 1;
            claimOf.finish();
            if (claimed && !stale)
                continue;  // a desk is sending it still
            if (sending) {
                // Its mail went to the server and its desk stopped: recorded
                // once as not confirmed, never sent again.
                if (recordCutOff(e.key, entry))
                    ++n;
                continue;
            }
            QSqlQuery& claim = claimed ? takeOver : take;
            gadoCn->run(claim, claimed ? QVariantList{token, entry} : QVariantList{entry, token, e.day});
            const int got = claim.numRowsAffected();
            claim.finish();
            if (got <= 0)
                continue;  // a desk took it just now: its to send
            // Marked attempted only while still pending: of desks recording at
            // once, the first writes the row and the others find nothing left.
            // Its lastdail is the time of its history row.
            const QString when = claimed && !since.isEmpty() ? since : e.day + QStringLiteral(" 23:59:59");
            const QString why = claimed ? kNotHandedNote : QStringLiteral("送信日のうちに送信されませんでした");
            const bool pending = markAttempted(e.key, when);
            gadoCn->run(dropClaim, {entry, token});
            if (!pending)
                continue;
            gadoCn->run(history, {when, why, e.key.ptid.toString(), when, e.mailadd, entry});
            if (history.numRowsAffected() > 0) {
                ++n;
                gadoCn->run(failed, {entry, when});
                failed.finish();
            }
            history.finish();
        }
        // Claims of earlier days whose entries are gone or recorded.
        gadoCn->execute(QStringLiteral("DELETE FROM MAIL_CLAIM WHERE oymd < ? AND ") + staleClaim(), {today});
        // Certain failures count for the day their mail went: those of
        // before yesterday tell nothing any more (the stamps are this
        // program's own, "yyyy/mm/dd hh:mm:ss").
        gadoCn->execute(QStringLiteral("DELETE FROM MAIL_FAILED WHERE fdate < ?"),
                        {std::min(now.date(), dbNow.date()).addDays(-1).toString(QStringLiteral("yyyy/MM/dd"))});
        const int committed = GfncCommitTran(gadoCn);
        if (committed != -1)
            return committed == kBusy ? kBusy : 0;
        GfncIsoLation0(gadoCn);
        if (recorded)
            *recorded = n;
        return -1;
    } catch (const db::Error& e) {
        // The transaction, if begun, was rolled back as its guard went.
        if (e.busy())
            return kBusy;
        GfncErrLog(QStringLiteral("3020"), QStringLiteral("mdlReCall.GfncRecordPastUnsent"), 1, {e.text()});
        return 0;
    }
}

int PfncGetRcID()
{
    constexpr qint64 kLast = 2147483647;
    try {
        // One atomic statement: the row stays locked by the caller's transaction,
        // so a desk drawing at the same moment waits and then draws past this one.
        const int n = gadoCn->execute(QStringLiteral(
            "UPDATE RC_ID SET rcid = CASE WHEN rcid IS NULL OR rcid < 0 OR rcid >= 2147483647 THEN 1 "
            "ELSE rcid + 1 END"));
        qint64 v = 1;
        if (n == 0)
            gadoCn->execute(QStringLiteral("INSERT INTO RC_ID (rcid) VALUES (1)"));
        else
            v = gadoCn->scalar(QStringLiteral("SELECT rcid FROM RC_ID LIMIT 1")).toLongLong();
        // Past every batch number in OT_SET, the outside system's included.
        const QVariant top = gadoCn->scalar(QStringLiteral("SELECT MAX(rcid) FROM OT_SET"));
        if (!top.isNull() && top.toLongLong() >= v) {
            if (top.toLongLong() < kLast) {
                v = top.toLongLong() + 1;
            } else {
                // The numbers are used up to the last: the lowest one free from v on.
                QSqlQuery used = gadoCn->query(
                    QStringLiteral("SELECT DISTINCT rcid FROM OT_SET WHERE rcid >= ? ORDER BY rcid"), {v});
                while (used.next() && used.value(0).toLongLong() == v)
                    ++v;
                used.finish();
                if (v > kLast)
                    throw db::Error(QStringLiteral("OT_SET: 配信番号に空きがありません"));
            }
            gadoCn->execute(QStringLiteral("UPDATE RC_ID SET rcid = ?"), {v});
        }
        return int(v);
    } catch (const db::Error& e) {
        // Inside the caller's transaction a busy database is the caller's to
        // tell, after its roll-back.
        if (e.busy() && gadoCn->inTransaction())
            throw;
        if (e.busy())
            GsubMailBusyBox();
        else
            GfncErrLog(QStringLiteral("3014"), QStringLiteral("frmRcMain.PfncGetRcID"), 1, {e.text()});
        return -1;
    }
}

namespace {

// Whether the history row of an attempted entry (RC_LOG by its key) says its
// mail went or may have gone: sent (ope 3), or handed over whole and its
// answer never came (the connection cut after the data's end, or the desk
// stopped after it). A mail that certainly never reached the server (no
// connection, TLS, login, sender or recipient refused, an error reply to the
// data, not handed over at all) leaves the patient free; that is noted apart
// from the history (MAIL_FAILED), so that it holds whatever is deleted from
// the history. An entry without either (the outside system's, recorded
// before the history named its entries, or whose row was deleted) may have
// been sent.
LeftOut::Why attemptOutcome(const QStringList& entries, bool* free)
{
    *free = false;
    if (gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM MAIL_FAILED WHERE entkey IN (?, ?)"),
                       {entries.value(0), entries.value(entries.size() - 1)})
            .toInt() > 0) {
        *free = true;
        return LeftOut::Sent;
    }
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT ope, rcnote FROM RC_LOG WHERE entkey IN (?, ?)"),
                                {entries.value(0), entries.value(entries.size() - 1)});
    if (!q.next())
        return LeftOut::MaybeSent;
    const int ope = q.value(0).toInt();
    const QString note = q.value(1).toString();
    q.finish();
    if (ope == 3)
        return LeftOut::Sent;
    smtp::Result unknown;
    unknown.failure = smtp::Failure::Unknown;
    if (note == kCutOffNote || note == GfncSmtpFailureText(unknown))
        return LeftOut::MaybeSent;
    *free = true;
    return LeftOut::Sent;
}

// Whether the patient has, on the day, a booking (as the book tells bookings
// apart, common/bookingFrames.h) that starts at stime ("hh:mm") and is not
// cancelled: the one the list's row named.
bool bookingStands(const QString& ptid, const QString& tymd, const QString& stime)
{
    const QDate day = QDate::fromString(GfncNormalDate(tymd), QStringLiteral("yyyy/MM/dd"));
    if (!day.isValid())
        return false;
    QVariantList params{ptid};
    const QString onDay = GfncStoredDaySql(QStringLiteral("tymd"), day, params);
    QSqlQuery q = gadoCn->query(QStringLiteral("SELECT drid, tymd, stime, etime, ttno, rsvid, startf, status, nexttmin "
                                               "FROM RESERV WHERE ptid = ? AND ") +
                                    onDay,
                                params);
    bookingframes::Reader reader;
    QList<QPair<QString, bool>> starts;  // each frame's start and whether it is cancelled
    while (q.next()) {
        bookingframes::Frame f;
        f.day = GfncStoredDate(q.value(1));
        if (f.day != day)
            continue;  // sorts with the day's text, but is another day
        f.ptid = ptid;
        f.drid = int(q.value(0).toLongLong());
        f.stime = GfncStoredTime(q.value(2).toString());
        f.etime = GfncStoredTime(q.value(3).toString());
        f.ttno = int(q.value(4).toLongLong());
        f.rsvid = q.value(5);
        f.startf = q.value(6);
        f.status = int(q.value(7).toLongLong());
        f.nexttmin = int(q.value(8).toLongLong());
        starts.append({f.stime, f.status == 2});
        reader.add(std::move(f));
    }
    q.finish();
    for (int i = 0; i < starts.size(); ++i)
        if (reader.isFirstAt(i) && !starts.at(i).second && starts.at(i).first == stime)
            return true;
    return false;
}

// The days whose lists may have mails going today: yesterday, today and
// (from a desk whose clock runs ahead) tomorrow by this desk's clock and by
// the mail's (GfncMailNow), in every spelling.
QVariantList listDays(const QDate& deskDay, const QDate& mailDay)
{
    QVariantList days;
    for (const QDate& d : {deskDay, deskDay.addDays(-1), deskDay.addDays(1), mailDay, mailDay.addDays(-1),
                           mailDay.addDays(1)}) {
        const QString padded = d.toString(QStringLiteral("yyyy/MM/dd"));
        if (!days.contains(padded))
            days << padded;
        for (const QString& other : GfncDateSpellings(d))
            if (!days.contains(other))
                days << other;
    }
    return days;
}

// An entry of those days for the same purpose as another: a recall of the
// same kind, a confirmation of the same booking.
struct PurposeEntry {
    int status = 0;
    bool batch = false;  // its batch row exists: the send loop takes it
    QString oymd;        // its list's day, "yyyy/mm/dd"
    QString went;        // the day its attempt went (lastdail, else its list's day)
    QString entry;       // its key (GfncEntryKey)
    // The key it had when it was taken: the write-back of an attempt stores
    // a start read as Null as the empty text (a recall's), the key of its
    // history row names the Null.
    QString taken;
};

// The query of the patient's entries of a type on the days (listDays).
QSqlQuery purposeQuery(int dayCount)
{
    return gadoCn->prepare(
        QStringLiteral("SELECT l.Status, l.Msgid, l.tymd, l.Stime, CASE WHEN EXISTS (SELECT 1 FROM OT_SET s "
                       "WHERE s.type = l.type AND s.rcid = l.rcid) THEN 1 ELSE 0 END, l.oymd, l.lastdail, "
                       "l.recid, l.rcid, l.type, l.ptid FROM OT_LIST l "
                       "WHERE l.ptid = ? AND l.type = ? AND l.oymd IN (") +
        QStringLiteral(", ?").repeated(dayCount).mid(2) + QStringLiteral(")"));
}

// The patient's entries for the purpose (type 3: kind msgid; type 1: the
// booking tymd, stime as stored entries write them).
QList<PurposeEntry> samePurpose(QSqlQuery& q, const QVariant& ptid, int type, int msgid, const QString& tymd,
                                const QString& stime, const QVariantList& days)
{
    QList<PurposeEntry> same;
    gadoCn->run(q, QVariantList{ptid, type} + days);
    while (q.next()) {
        const bool match = type == 3 ? q.value(1).toInt() == msgid
                                     : storedDate(q.value(2).toString()) == tymd &&
                                           storedTime(q.value(3).toString()) == stime;
        if (!match)
            continue;
        PurposeEntry e;
        e.status = q.value(0).toInt();
        e.batch = q.value(4).toInt() == 1;
        e.oymd = GfncNormalDate(q.value(5).toString());
        const QString went = GfncNormalDate(q.value(6).toString().trimmed().section(QLatin1Char(' '), 0, 0));
        e.went = went.isEmpty() ? e.oymd : went;
        e.entry = GfncEntryKey({q.value(7), q.value(8), q.value(9), q.value(10), q.value(5), q.value(2), q.value(3),
                                q.value(1)});
        e.taken = q.value(3).toString().isEmpty()
                      ? GfncEntryKey({q.value(7), q.value(8), q.value(9), q.value(10), q.value(5), q.value(2),
                                      QVariant(), q.value(1)})
                      : e.entry;
        same << e;
    }
    q.finish();
    return same;
}

// Of an attempted entry: whether its mail went or may have gone on the day
// (any day for an empty one; attemptOutcome), and which.
std::optional<LeftOut::Why> wentOn(const PurposeEntry& e, const QString& day)
{
    if (e.status != 3 || (!day.isEmpty() && e.went != day))
        return std::nullopt;
    bool free = false;
    const LeftOut::Why why = attemptOutcome({e.entry, e.taken}, &free);
    if (free)
        return std::nullopt;
    return why;
}

// Whether a desk holds the entry by a claim.
bool claimed(const QString& entry)
{
    return gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE entkey = ?"), {entry}).toInt() > 0;
}

} // namespace

int GfncMakeBatch(int k, const QList<RecipientRow>& rows, QList<LeftOut>* leftOut, QList<RecipientRow>* accepted)
{
    if (leftOut)
        leftOut->clear();
    if (accepted)
        accepted->clear();
    const int type = k <= 6 ? 3 : 1;
    const QDate deskDay = Clock::today();
    const QString today = deskDay.toString(QStringLiteral("yyyy/MM/dd"));
    // The day a mail counts for is the day it went, by the database's clock
    // where it has one: a list of yesterday may have sent after midnight.
    const QDate mailDay = GfncMailNow().date();
    const QString mailToday = mailDay.toString(QStringLiteral("yyyy/MM/dd"));
    const QVariantList days = listDays(deskDay, mailDay);
    if (const int begun = GfncBiginTran(gadoCn); begun != -1) {
        if (begun == kBusy)
            GsubMailBusyBox();
        return 0;
    }
    const db::Transaction guard(*gadoCn, db::Transaction::begun);
    QList<LeftOut> left;
    QList<RecipientRow> taken;
    try {
        const int n = PfncGetRcID();
        if (n < 0) {
            GfncRollBackTran(gadoCn);
            return 0;
        }
        gadoCn->execute(QStringLiteral("INSERT INTO OT_SET (type, rcid, uflag, odate, iymd, start2, end2, start3, "
                                       "end3, cstatus, rcmsgid, Rcatrsv) VALUES (?, ?, 0, NULL, NULL, NULL, NULL, "
                                       "NULL, NULL, 0, ?, 0)"),
                        {type, n, k});
        QSqlQuery findPatient = gadoCn->prepare(QStringLiteral("SELECT ptid, knjname FROM PATIENT WHERE ptid = ?"));
        QSqlQuery entriesOf = purposeQuery(int(days.size()));
        QSqlQuery insert = gadoCn->prepare(
            QStringLiteral("INSERT INTO OT_LIST (oymd, tymd, type, ptid, Msgid, dailnum, lastdail, Status, Stime, "
                           "recid, rcid) VALUES (?, ?, ?, ?, ?, 0, NULL, 0, ?, ?, ?)"));
        QSet<QString> listed;  // the purposes of this list: patient, and booking for a confirmation
        for (const RecipientRow& row : rows) {
            if (row.ptid.isEmpty())
                break;
            gadoCn->run(findPatient, {row.ptid});
            const bool exists = findPatient.next();
            const QString name = exists ? findPatient.value(1).toString() : QString();
            findPatient.finish();
            if (!exists)
                continue;  // deleted since the search: no entry
            // As the list showed her; a list without her name by her number.
            const QString shown = row.name.trimmed().isEmpty() ? row.ptid : row.name;
            // The number names whom the list named, or another person now.
            if (identity::patient(*gadoCn, row.ptid, row.name, row.key, false) != identity::Held::Same) {
                left.append({shown, LeftOut::AnotherPerson, row.ptid});
                continue;
            }
            const QString tymd = type == 3 ? today : storedDate(row.tymd);
            const QString stime = type == 3 ? QString() : storedTime(row.stime);
            const QString purpose = row.ptid + QLatin1Char('|') + tymd + QLatin1Char('|') + stime;
            if (listed.contains(purpose))
                continue;
            listed.insert(purpose);
            // A confirmation goes only for the booking as it stands.
            if (type == 1 && !bookingStands(row.ptid, tymd, stime)) {
                left.append({shown, LeftOut::BookingChanged,
                             tymd.mid(5) + QLatin1Char(' ') + stime});
                continue;
            }
            // An entry for the same purpose: pending in today's lists, it is
            // the one the send loop mails; of another day, it goes only while
            // a desk holds it. Attempted, its mail counts on the day it went,
            // and only when it went or may have gone.
            bool pending = false;
            std::optional<LeftOut::Why> why;
            for (const PurposeEntry& e : samePurpose(entriesOf, row.ptid, type, k, tymd, stime, days)) {
                if (e.status == 0 || e.status == 1) {
                    if (!e.batch)
                        continue;  // no batch row: never sent
                    if (e.oymd == today)
                        pending = true;
                    else if ((e.oymd > today || claimed(e.entry)) && !why)
                        why = LeftOut::Sending;  // a desk whose day it is sends it
                    continue;
                }
                if (const auto went = wentOn(e, mailToday); went && (!why || *went == LeftOut::Sent))
                    why = went;
            }
            if (pending) {
                taken << row;
                continue;
            }
            if (why) {
                left.append({shown, *why, row.ptid});
                continue;
            }
            const int e = GfncGetRecID();
            if (e < 0) {
                GfncRollBackTran(gadoCn);
                return 0;
            }
            if (type == 3)
                gadoCn->run(insert, {today, today, 3, row.ptid, k, QVariant(), e, n});
            else
                gadoCn->run(insert, {today, tymd, 1, row.ptid, k, stime, e, n});
            taken << row;
        }
        if (const int committed = GfncCommitTran(gadoCn); committed != -1) {
            if (committed == kBusy)
                GsubMailBusyBox();
            return 0;
        }
        GfncIsoLation0(gadoCn);
        if (leftOut)
            *leftOut = left;
        if (accepted)
            *accepted = taken;
        return -1;
    } catch (const db::Error& e) {
        GfncRollBackTran(gadoCn);
        if (e.busy())
            GsubMailBusyBox();
        else
            GfncErrLog(QStringLiteral("3006"), QStringLiteral("frmRcMain.cmdSendMail_Click"), 1, {e.text()});
        return 0;
    }
}

int PfncGetOtSet(OtSetRec& rec, qint32 lngType, qint32 lngRcid)
{
    rec = OtSetRec{};
    if (lngType != 1 && lngType != 3)
        return -1;
    RecordsetPtr rs;
    if (GfncOpenRecordset(rs, QStringLiteral("SELECT * FROM OT_SET WHERE type = ? AND rcid = ? LIMIT 1"), 3, 1, gadoCn,
                          {lngType, lngRcid}) != -1)
        return 0;
    int result = rs->eof() ? 1 : (PfncRstToOtSet(*rs, rec) == -1 ? -1 : 0);
    if (GfncCloseRecordset(rs) != -1)
        result = 0;
    return result;
}

int PfncSetOtSetStatus(qint32 lngType)
{
    if (lngType != 1 && lngType != 3)
        return 0;
    try {
        const int changed = gadoCn->execute(QStringLiteral("UPDATE OT_SET SET cstatus = 1 WHERE type = ? AND rcid = 0 "
                                                           "AND (cstatus IS NULL OR cstatus <> 2)"),
                                            {lngType});
        if (changed > 0) {
            gudtOtSet.cstatus = 1;
            return -1;
        }
        // No row changed: either the outside system holds it at 2, or it is gone.
        const QVariant v = gadoCn->scalar(QStringLiteral("SELECT cstatus FROM OT_SET WHERE type = ? AND rcid = 0 LIMIT 1"),
                                          {lngType});
        if (!v.isValid())
            return 0;
        gudtOtSet.cstatus = v.isNull() ? 0 : v.toInt();
        return -1;
    } catch (const db::Error& e) {
        if (e.busy())
            GsubMailBusyBox();
        return 0;
    }
}

namespace {

// A pending entry of the selection, with where it is stored.
struct PendingEntry {
    OtListRec rec;
    OtListKey key;
    QString order;  // start time as "hh:mm" (empty first), then patient number
    RecipientRow shown;  // the row of this desk's list that names it
};

// A patient's purpose, as an entry or a list's row names it: a recall of a
// kind, a confirmation of a booking (its day and start read as what they
// mean).
QString purposeOf(const QString& ptid, int type, int msgid, const QString& tymd, const QString& stime)
{
    if (type == 3)
        return ptid + QStringLiteral("|3|") + QString::number(msgid);
    return ptid + QStringLiteral("|1|") + storedDate(tymd) + QLatin1Char('|') + storedTime(stime);
}

QVariant keyValue(const db::Recordset& rs, const char* name)
{
    return rs.value(QLatin1String(name));
}

// Of the entries another desk had taken, those still unsent now: held by a
// claim (sendable from its time + kClaimHoldSecs by the database's clock, told
// in this desk's time; a claim marked as sending: an invalid time, its mail is
// with the server), or let go (sendable now). An entry no longer pending has
// been handled: *notSent counts those recorded as not sent (the history row of
// its lastdail has ope 99). Read without a transaction; a database that cannot
// say leaves the list as far as it came.
void heldByOthers(const std::vector<OtListKey>& keys, QList<QPair<QString, QDateTime>>& held, int* notSent)
{
    held.clear();
    *notSent = 0;
    const QDateTime now = Clock::now();
    const QString format = QStringLiteral("yyyy/MM/dd HH:mm:ss");
    try {
        for (const OtListKey& key : keys) {
            QVariantList params;
            const QString where = keyCondition(key, params);
            QSqlQuery entry = gadoCn->query(
                QStringLiteral("SELECT Status, lastdail FROM OT_LIST WHERE ") + where + QStringLiteral(" LIMIT 1"),
                params);
            if (!entry.next())
                continue;
            const int status = entry.value(0).toInt();
            const QString lastdail = entry.value(1).toString();
            entry.finish();
            if (status != 0 && status != 1) {
                if (gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM RC_LOG WHERE ptid = ? AND hdate = ? AND "
                                                  "ope = 99"),
                                   {key.ptid, lastdail})
                        .toInt() > 0)
                    ++*notSent;
                continue;
            }
            QDateTime from = now;
            QSqlQuery claim = gadoCn->query(QStringLiteral("SELECT cldate, COALESCE(clsend, 0), ") + dbClock() +
                                                QStringLiteral(" FROM MAIL_CLAIM WHERE entkey = ?"),
                                            {GfncClaimKey(key)});
            if (claim.next()) {
                const QDateTime since = QDateTime::fromString(claim.value(0).toString(), format);
                const QDateTime dbNow = QDateTime::fromString(claim.value(2).toString(), format);
                if (claim.value(1).toInt() == 1)
                    from = QDateTime();
                else if (since.isValid() && dbNow.isValid() && dbNow.secsTo(since) + kClaimHoldSecs > 0)
                    from = now.addSecs(dbNow.secsTo(since) + kClaimHoldSecs);
            }
            claim.finish();
            const QVariant name =
                gadoCn->scalar(QStringLiteral("SELECT knjname FROM PATIENT WHERE ptid = ?"), {key.ptid});
            QString who = name.toString();
            if (who.isEmpty())
                who = key.ptid.toString();
            held.append({who, from});
        }
    } catch (const db::Error&) {
    }
}

// Whether another entry for the same purpose takes this one's place: one
// whose mail went or may have gone today, one of an earlier day's list that a
// desk holds (its mail may be going), or one of a later list still pending
// (a list of yesterday sending after midnight gives way to today's). The
// reason in words, or empty: this entry's mail may go.
QString purposeTakenElsewhere(const PendingEntry& pe)
{
    const QDate mailDay = GfncMailNow().date();
    const QVariantList days = listDays(Clock::today(), mailDay);
    const QString own = GfncNormalDate(pe.rec.oymd);
    const QString ownKey = GfncClaimKey(pe.key);
    QSqlQuery q = purposeQuery(int(days.size()));
    const QList<PurposeEntry> same = samePurpose(q, pe.key.ptid, pe.rec.type, pe.rec.msgid, storedDate(pe.rec.tymd),
                                                 storedTime(pe.rec.Stime), days);
    const auto told = [](LeftOut::Why why) {
        return why == LeftOut::Sent
                   ? QStringLiteral("本日すでに同じメールを送信しているため送信しませんでした")
                   : QStringLiteral("本日同じメールを送信した可能性がある（届いたかどうか確認できない）ため送信しませんでした");
    };
    for (const PurposeEntry& e : same) {
        if (e.entry == ownKey)
            continue;
        const bool pending = e.status == 0 || e.status == 1;
        if (e.oymd > own) {
            // A later list's entry goes first, whatever this desk's clock says.
            if (pending && e.batch)
                return QStringLiteral("後から作った配信対象で同じメールを送信するため送信しませんでした");
            if (const auto went = wentOn(e, QString()))
                return told(*went);
            continue;
        }
        if (const auto went = wentOn(e, mailDay.toString(QStringLiteral("yyyy/MM/dd"))))
            return told(*went);
        if (pending && e.oymd < own && claimed(e.entry))
            return QStringLiteral("他の端末が同じメールを送信中のため送信しませんでした");
    }
    return {};
}

// What the check just before a mail found (checkBeforeMail).
enum class Checked {
    Go,       // the mail goes
    LeftOut,  // another person under the number, or the booking changed: recorded, named
    GaveWay,  // another entry has the purpose: recorded
    Gone,     // the patient is no longer registered: recorded
    Busy,     // the database could not say: nothing written
    Failed,   // a failure (its text in *why): nothing written
};

// The check of the entry in hand (gudtOtList, gudtOtListKey, taken by this
// desk) just before its mail, in one transaction that holds the patient's
// row: whom the number names now against whom the list showed, a
// confirmation's booking as it stands, and whether another entry has the
// purpose. An entry that may not go is recorded as not sent in that same
// transaction, so that a desk checking the same patient's other entry waits
// for this decision and finds it recorded (of two lists that would each give
// way to the other, exactly one does). Go: gudtPatient holds the patient.
Checked checkBeforeMail(const PendingEntry& pe, LeftOut* left, QString* why)
{
    const QString ptid = pe.rec.ptid;
    QString note;
    try {
        db::Transaction tran(*gadoCn);
        const identity::Held held = identity::patient(*gadoCn, ptid, pe.shown.name, pe.shown.key, true);
        gudtPatient = PatientRec{};
        if (held != identity::Held::Gone && GfncGetPatient(ptid, gudtPatient, gadoCn) != -1)
            throw db::Error(QStringLiteral("PATIENT ") + ptid);
        const QString shownName = pe.shown.name.trimmed().isEmpty() ? ptid : pe.shown.name;
        Checked result = Checked::Go;
        if (held == identity::Held::Gone) {
            note = QStringLiteral("患者が登録されていないため送信しませんでした");
            result = Checked::Gone;
        } else if (held == identity::Held::Other) {
            note = QStringLiteral("対象検索の後でこのIDが別の患者様のものになったため送信しませんでした");
            *left = LeftOut{shownName, LeftOut::AnotherPerson, ptid};
            result = Checked::LeftOut;
        } else if (pe.rec.type == 1 &&
                   !bookingStands(ptid, storedDate(pe.rec.tymd), storedTime(pe.rec.Stime))) {
            note = QStringLiteral("対象検索の後で予約が取り消されたか変更されたため送信しませんでした");
            *left = LeftOut{shownName, LeftOut::BookingChanged,
                            storedDate(pe.rec.tymd).mid(5) + QLatin1Char(' ') + storedTime(pe.rec.Stime)};
            result = Checked::LeftOut;
        } else {
            note = purposeTakenElsewhere(pe);
            if (!note.isEmpty())
                result = Checked::GaveWay;
        }
        if (result == Checked::Go) {
            tran.commit();
            return Checked::Go;
        }
        const QString now = Clock::now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
        gudtOtList.status = 3;
        gudtOtList.lastdail = now;
        // The address the mail would have gone to: the list's, never that of
        // another person now under the number.
        const QString address = result == Checked::LeftOut ? pe.shown.mailadd : gudtPatient.atmlad;
        gudtRcLog = RcLogRec{now, note.left(255), ptid, 0, 99, now, 1, address, QString()};
        recordInTran(gudtRcLog, gudtOtList, gudtOtListKey);
        tran.commit();
        // After the commit: the status line and the mail error log.
        PfncAddStat(result == Checked::LeftOut ? GfncLeftOutLine(*left) : note);
        MailLogRec mlog;
        mlog.type = gudtOtList.type;
        mlog.ptid = ptid;
        gintMailLogSeq = 0;
        PfncWriteMailLog(note, 1, mlog);
        return result;
    } catch (const db::Error& e) {
        if (e.busy())
            return Checked::Busy;
        *why = e.text();
        return Checked::Failed;
    }
}

} // namespace

int fncSendMail(int k, const QList<RecipientRow>& listed, SendTally* tally)
{
    SendTally local;
    SendTally& n = tally ? *tally : local;
    n = SendTally{};
    const qint32 t = k <= 6 ? 3 : 1;
    gudtOtSet = OtSetRec{};
    gudtOtList = OtListRec{};
    gudtOtListKey = OtListKey{};
    QString why;
    bool stoppedSilently = false;
    // The claims this loop takes are in hand until it ends.
    const QScopedValueRollback<bool> sending(gSending, true);
    try {
        // A claim reads the entry as another desk has just committed it.
        if (gadoCn->isolation() != db::Isolation::ReadUncommitted && GfncIsoLation0(gadoCn) != -1)
            return 0;
        // Every pending entry of today of any batch whose batch row exists (one
        // row per entry, however many batch rows share its number); today
        // however the outside system writes it ("2024/7/1").
        QVariantList days{Clock::today().toString(QStringLiteral("yyyy/MM/dd"))};
        for (const QString& other : GfncDateSpellings(Clock::today()))
            days << other;
        RecordsetPtr rs;
        const int rc = GfncOpenRecordset(
            rs,
            QStringLiteral("SELECT l.type, l.rcid, l.ptid, l.oymd, l.tymd, l.Msgid, l.dailnum, l.lastdail, l.Status, "
                           "l.Stime, l.recid FROM OT_LIST l "
                           "WHERE (l.Status = 0 OR l.Status = 1) AND (l.type = 1 OR l.type = 3) AND l.oymd IN (") +
                QStringLiteral(", ?").repeated(int(days.size())).mid(2) +
                QStringLiteral(") AND EXISTS (SELECT 1 FROM OT_SET s WHERE s.type = l.type AND s.rcid = l.rcid)"),
            3, 1, gadoCn, days);
        if (rc == kBusy)
            GsubMailBusyBox();
        if (rc != -1)
            return 0;
        // The purposes this desk's list names, each with the row that names it.
        QHash<QString, RecipientRow> ownList;
        for (const RecipientRow& row : listed)
            ownList.insert(t == 3 ? purposeOf(row.ptid, 3, k, {}, {}) : purposeOf(row.ptid, 1, k, row.tymd, row.stime),
                           row);
        std::vector<PendingEntry> entries;
        for (; !rs->eof(); rs->moveNext()) {
            PendingEntry e;
            if (PfncRstToOtList(*rs, e.rec) != -1) {
                stoppedSilently = true;
                break;
            }
            // Only what this desk's list showed: another desk's entry is its own.
            const auto row = ownList.constFind(
                purposeOf(e.rec.ptid, e.rec.type, e.rec.msgid, e.rec.tymd, e.rec.Stime));
            if (e.rec.type != t || row == ownList.constEnd())
                continue;
            e.shown = *row;
            e.key = OtListKey{keyValue(*rs, "recid"), keyValue(*rs, "rcid"),  keyValue(*rs, "type"),
                              keyValue(*rs, "ptid"),  keyValue(*rs, "oymd"),  keyValue(*rs, "tymd"),
                              keyValue(*rs, "Stime"), keyValue(*rs, "Msgid"), QString()};
            // Entries without a start time first, then by the time it means
            // ("9:00" before "10:00"), then by patient number.
            const QString time = e.key.Stime.isNull() ? QString() : storedTime(e.rec.Stime);
            e.order = (e.key.Stime.isNull() ? QStringLiteral("0") : QStringLiteral("1")) + time + QLatin1Char('|') +
                      e.rec.ptid;
            entries.push_back(std::move(e));
        }
        GfncCloseRecordset(rs);
        if (stoppedSilently)
            return 0;
        std::stable_sort(entries.begin(), entries.end(),
                         [](const PendingEntry& a, const PendingEntry& b) { return a.order < b.order; });
        const int total = int(entries.size());
        if (total == 0) {
            n.completed = true;
            return 0;
        }
        int reached = 0;  // entries this desk attempted or found claimed elsewhere
        std::vector<OtListKey> others;  // entries another desk had taken
        for (const PendingEntry& entry : entries) {
            OtSetRec kindRow;
            if (PfncGetOtSet(kindRow, t, 0) != -1) {
                why = QStringLiteral("OT_SET (type %1, rcid 0)").arg(t);
                break;
            }
            gudtOtList = entry.rec;
            gudtOtListKey = entry.key;
            gudtOtSet = OtSetRec{};
            gudtOtSet.type = entry.rec.type;
            gudtOtSet.rcid = entry.rec.rcid;
            // Taken before anything is sent: an entry another desk holds is its own.
            const int claimed = PfncClaimOtList(gudtOtListKey, &why);
            if (claimed == kCutOff) {
                // Its mail went to the server from a desk that stopped: recorded
                // here as not confirmed, never sent again.
                ++reached;
                ++n.unknown;
                continue;
            }
            if (claimed == 1) {
                ++reached;
                ++n.othersTook;
                others.push_back(entry.key);
                continue;
            }
            if (claimed == kBusy) {
                GsubMailBusyBox();
                stoppedSilently = true;
                break;
            }
            if (claimed == kNotKept) {
                PfncAddStat(QStringLiteral("この端末に送信の記録を保存できないため、送信しませんでした"));
                GsubMailNotKeptBox(GfncKeptFolder());
                stoppedSilently = true;
                break;
            }
            if (claimed != -1) {
                why = QStringLiteral("OT_LIST recid %1: %2").arg(entry.rec.recid).arg(why);
                break;
            }
            // However this entry ends, its claim leaves this machine's disk
            // once the database no longer holds it.
            const auto settle = qScopeGuard([] { PfncForgetClaim(gudtOtListKey); });
            // Checked now, just before its mail: the person, the booking, the purpose.
            LeftOut left;
            const Checked checked = checkBeforeMail(entry, &left, &why);
            if (checked == Checked::Busy || checked == Checked::Failed) {
                PfncReleaseOtList(gudtOtListKey);  // not attempted: pending again
                if (checked == Checked::Busy) {
                    GsubMailBusyBox();
                    stoppedSilently = true;
                } else {
                    why = QStringLiteral("OT_LIST recid %1: %2").arg(gudtOtList.recid).arg(why);
                }
                break;
            }
            if (checked != Checked::Go) {
                ++reached;
                if (checked == Checked::Gone)
                    ++n.failed;
                else if (checked == Checked::LeftOut)
                    n.leftOut << left;
                continue;
            }
            MailOutcome outcome = MailOutcome::NotAttempted;
            const int step = GfncReCall(&outcome);
            if (outcome == MailOutcome::Withdrawn) {
                // Taken over by another desk while this one waited: its to
                // send and record; this desk goes on with the rest.
                ++reached;
                ++n.othersTook;
                others.push_back(entry.key);
                continue;
            }
            if (outcome == MailOutcome::NotAttempted)
                PfncReleaseOtList(gudtOtListKey);
            else
                ++reached;
            if (outcome == MailOutcome::Sent)
                ++n.sent;
            else if (outcome == MailOutcome::Failed)
                ++n.failed;
            else if (outcome == MailOutcome::Unknown)
                ++n.unknown;
            if (step == kKept) {
                // Sent, its record kept on this machine: the database is away,
                // so the rest waits for the next press.
                n.unrecorded << (gudtPatient.KnjName.isEmpty() ? gudtOtList.ptid : gudtPatient.KnjName);
                stoppedSilently = true;
                break;
            }
            if (step == kNotKept) {
                // Its record could not be kept on this machine's disk: not
                // sent, the entry pending for the next press.
                GsubMailNotKeptBox(GfncKeptFolder());
                stoppedSilently = true;
                break;
            }
            if (step == kBusy) {
                // Its record waits for the database: the claim holds the
                // entry until it is stale.
                GsubMailBusyBox();
                stoppedSilently = true;
                break;
            }
            if (step != -1) {
                why = QStringLiteral("OT_LIST recid %1").arg(gudtOtList.recid);
                break;
            }
            if (PfncSetOtSetStatus(t) != -1) {
                why = QStringLiteral("OT_SET (type %1, rcid 0)").arg(t);
                break;
            }
        }
        n.notReached = total - reached;
        heldByOthers(others, n.held, &n.othersNotSent);
        if (why.isEmpty() && !stoppedSilently) {
            n.completed = true;
            return -1;
        }
        if (stoppedSilently)
            return 0;
    } catch (const db::Error& e) {
        why = e.text();
    }
    GfncErrLog(QStringLiteral("3007"), QStringLiteral("frmRcMain.fncSendMail"), 1, {why});
    return 0;
}
