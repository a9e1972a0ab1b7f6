// The claims by which desks share the mail's entries (MAIL_CLAIM): taken
// before a mail, marked as sending before the end of its data, given up or
// taken over when stale; this machine's copy of its claims; the database's
// clock by which they are judged.

#include "mail/recall.h"

#include "common/historyKeys.h"
#include "common/clock.h"
#include "common/keptfiles.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"
#include "platform/process/keptfile.h"

#include <QJsonObject>
#include <QThread>
#include <QUuid>

#include <functional>

using namespace recall;

namespace recall {
// The history's note for a mail handed to the server whose desk stopped
// before it heard the outcome (or recorded it).
const QString kCutOffNote = QStringLiteral("送信中に中断されました（送信を確認できません）");
// The history's note for an entry whose desk stopped after taking it and
// before handing its mail to the server.
const QString kNotHandedNote = QStringLiteral("送信前に中断されました（送信していません）");

// The database's clock, offsetSecs from now, as SQL giving 'yyyy/mm/dd
// hh:mm:ss': every claim is stamped and judged by it, whatever the desks'
// clocks say.
QString dbClock(int offsetSecs)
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
} // namespace recall

namespace recall {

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

} // namespace recall

namespace recall {
// This machine's claims (GfncKeptClaimsFile), defined with the kept records.
bool keepClaim(const QString& entry, const QString& token);
void forgetClaim(const QString& token);
// Whether a send loop of this process runs: its claims are then in hand.
bool gSending = false;
} // namespace recall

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
            // Unconfirmed: the claim on the disk is taken back and the entry
            // looked at again by key at the next press.
            if (tran.commit({}) != db::Commit::Kept)
                return kBusy;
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
        if (tran.commit({}) != db::Commit::Kept)
            return kBusy;  // as above: the claim stays on the disk
        key.claim = token;
        return -1;
    } catch (const db::Error& e) {
        // Whether the claim was committed cannot be told: it stays on the
        // disk, taken back at the next start or press.
        if (const int wait = dbWaitOf(e); wait != 0)
            return wait;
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
        } catch (const db::Error& e) {
            // The server waits for the data meanwhile; a database busy with
            // another desk's short write is asked again for a few seconds.
            // Any other failure is not asked again: the mail does not go.
            if (dbWaitOf(e) != kBusy)
                return kUnreachable;
            if (attempt >= 10)
                return kBusy;
            QThread::msleep(200);
        }
    }
}

namespace recall {

// This process's owner token for the kept records, and whether the process
// that keeps a record still runs (a lock only the living owner holds).
QString myOwnerToken()
{
    return keptfile::ownerToken(GfncKeptFolder());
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

} // namespace recall

QString GfncKeptClaimsFile()
{
    return GfncKeptFilePath(QStringLiteral("mail-claims-"));
}

void PfncForgetClaim(const OtListKey& key)
{
    if (!key.claim.isEmpty() && claimHeld(GfncClaimKey(key), key.claim) == 0)
        forgetClaim(key.claim);
}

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

namespace recall {

// Whether a desk holds the entry by a claim.
bool claimed(const QString& entry)
{
    return gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE entkey = ?"), {entry}).toInt() > 0;
}

} // namespace recall

namespace {

// The hold rows of a running send loop: entkey "loop|" and the entry's key (no
// entry's key begins so), token the loop's, oymd the entry's day.
const QString kHoldPrefix = QStringLiteral("loop|");

} // namespace

QString recall::loopHoldKey(const QString& entry)
{
    return kHoldPrefix + entry;
}

bool recall::isLoopHold(const QString& entkey)
{
    return entkey.startsWith(kHoldPrefix);
}

LoopHold::LoopHold(const std::vector<OtListKey>& entries)
{
    if (entries.empty() || !gadoCn)
        return;
    const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
    try {
        db::Transaction tran(*gadoCn);
        // The holds of loops that stopped long ago (killed, or cut off) go.
        gadoCn->execute(QStringLiteral("DELETE FROM MAIL_CLAIM WHERE entkey LIKE 'loop|%' AND ") + staleClaim());
        QSqlQuery hold = gadoCn->prepare(QStringLiteral("INSERT INTO MAIL_CLAIM (entkey, cldate, token, oymd, clsend) "
                                                        "VALUES (?, ") +
                                         dbClock() + QStringLiteral(", ?, ?, 0) ON CONFLICT (entkey) DO NOTHING"));
        for (const OtListKey& key : entries) {
            const QString entry = loopHoldKey(GfncClaimKey(key));
            if (entry.size() > 255)
                continue;  // a key too long to hold: the entry's own claim guards it when taken
            const QString day = GfncNormalDate(key.oymd.toString());
            gadoCn->run(hold, {entry, token, day.isEmpty() ? QVariant() : QVariant(day)});
            hold.finish();
        }
        // Unconfirmed: held without a token of its own, the holds go stale.
        if (tran.commit({}) == db::Commit::Kept)
            m_token = token;
    } catch (const db::Error&) {
        // Without a hold the sweep may record an entry of the list as unsent
        // once its day is over; the loop then finds it recorded and names it.
    }
}

void LoopHold::refresh()
{
    if (m_token.isEmpty())
        return;
    try {
        gadoCn->execute(QStringLiteral("UPDATE MAIL_CLAIM SET cldate = ") + dbClock() +
                            QStringLiteral(" WHERE token = ? AND entkey LIKE 'loop|%'"),
                        {m_token});
    } catch (const db::Error&) {
        // Tried again after the next mail.
    }
}

LoopHold::~LoopHold()
{
    if (m_token.isEmpty())
        return;
    // Should the database not take it, the hold lapses when stale (and goes
    // at the next loop's start, or with the day's claims).
    dropLoopHold(m_token);
}

bool recall::dropLoopHold(const QString& token)
{
    try {
        gadoCn->execute(QStringLiteral("DELETE FROM MAIL_CLAIM WHERE token = ? AND entkey LIKE 'loop|%'"), {token});
        return true;
    } catch (const db::Error&) {
        return false;
    }
}
