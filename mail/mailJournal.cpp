// What left: the record of each mail's attempt. Kept on this machine's disk
// before the mail goes to the server (the hand-over, the end of its data, its
// outcome), then written to the send history with the entry marked attempted,
// once per entry however many desks and starts write it.

#include "mail/recall.h"

#include "common/historyKeys.h"
#include "common/keptfiles.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/msgbox.h"
#include "platform/process/keptfile.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <utility>

using namespace recall;

namespace recall {

int gRecordPatienceMs = 60 * 1000;

// Waits ms milliseconds while the window goes on painting and taking events.
// Once the program is ending no event loop runs any more: the rest of the
// pause is slept.
void pauseWithEvents(int ms)
{
    QElapsedTimer slept;
    slept.start();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    if (const qint64 left = ms - slept.elapsed(); left > 0)
        QThread::msleep(ulong(left));
}

// What the last record the database did not take met: kBusy or kUnreachable
// (GfncRecordWait).
int gRecordWait = 0;

int dbWaitOf(const db::Error& e)
{
    if (!e.busy())
        return 0;
    return gadoCn && gadoCn->lost() ? kUnreachable : kBusy;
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
// lost, recorded it), 103 busy (held by other work), kUnreachable out of
// reach (dbWaitOf), 0 another failure.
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
        // Unconfirmed: tried again as when away; the record is keyed, so a
        // later try finds it written.
        return tran.commit({}) == db::Commit::Kept ? rc : kBusy;
    } catch (const db::Error& e) {
        const int wait = dbWaitOf(e);
        if (wait != 0)
            gRecordWait = wait;
        return wait;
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

bool running(const KeptRecord& k)
{
    return keptfile::ownerAlive(GfncKeptFolder(), k.owner);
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

} // namespace recall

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

namespace recall {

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

} // namespace recall

int PfncMarkBodyEnd()
{
    if (gKeptId.isEmpty())
        return 0;
    // The claim first, then the record: a record that says the end went out
    // always has its claim marked, so that no desk takes the entry over. The
    // send loop's entry is checked again with the mark (the person, the
    // booking, the purpose): one that changed is recorded as not sent there.
    const int marked = gInHand.shown.ptid.isEmpty() ? PfncMarkSending(gudtOtListKey) : checkAtBodyEnd();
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
    // be sent again. The status list says what it waits for: a database held
    // by other work, or one out of reach (told again when that changes).
    const QString keptId = std::exchange(gKeptId, QString());
    QElapsedTimer waited;
    waited.start();
    int told = 0;  // what the status list last said it waits for
    const int pause = qBound(100, gRecordPatienceMs / 30, 2000);
    for (;;) {
        const int rc = recordOnce(rec, gudtOtList, gudtOtListKey);
        if (rc != kBusy && rc != kUnreachable) {
            if (told != 0 && (rc == -1 || rc == 1))
                PfncAddStat(QStringLiteral("送信履歴に記録しました"));
            if (!keptId.isEmpty() && (rc == -1 || rc == 1))
                changeKept([&](QList<KeptRecord>& records) {
                    return records.removeIf([&](const KeptRecord& k) { return k.id == keptId; }) > 0;
                });
            return rc;
        }
        if (waited.elapsed() >= gRecordPatienceMs) {
            if (keptId.isEmpty())
                return rc;  // nothing went to the server: the entry is sent again later
            // The mail was handed to the server: its record stays on this
            // machine until the database takes it.
            PfncAddStat(QStringLiteral("送信履歴を記録できないため、この端末に保存しました"));
            return kKept;
        }
        if (told != rc) {
            PfncAddStat(rc == kBusy
                            ? QStringLiteral("データベースが他の処理で使用中です。送信履歴を記録するまで待っています...")
                            : QStringLiteral("データベースに接続できません。送信履歴を記録するまで待っています..."));
            told = rc;
        }
        pauseWithEvents(pause);
    }
}

int GfncRecordWait()
{
    return gRecordWait;
}
