#pragma once
// The patient mail's send (mail/mdlReCall.h), as its files share it. One
// concern a file:
//   mailEntries.cpp   the entry records: OT_SET and OT_LIST rows read, found by
//                     their key and written back
//   mailClaims.cpp    the claims by which desks share the entries (MAIL_CLAIM),
//                     this machine's copy of them, and the hold a running
//                     send loop keeps on its list's day
//   mailJournal.cpp   what left: each attempt's record, kept on this machine's
//                     disk before its mail goes and written to the history
//   mailPurposes.cpp  one mail per patient and purpose: the entries of one
//                     purpose and what became of their mails
//   mailCheck.cpp     the check before each mail (the person, the booking, the
//                     purpose): before the connection and again just before
//                     the end of the mail's data, and its record when it fails
//   mailBatch.cpp     the batch a press records
//   mailPastDays.cpp  the sweep of the entries left unsent through their day
//   mdlReCall.cpp     the send loop, as its steps (select, claim, check,
//                     send, recorded), what became of the entries other
//                     desks took, and the per-recipient step

#include "mail/mdlMail.h"
#include "mail/mdlReCall.h"
#include "platform/db/recordset.h"

#include <QDate>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <optional>
#include <vector>

namespace recall {

// ---- entry records (mailEntries.cpp) ----
int PfncRstToOtSet(const db::Recordset& rs, OtSetRec& rec);
int PfncRstToOtList(const db::Recordset& rs, OtListRec& rec);
// The condition that finds a stored entry by its key: every column equal to
// what was read, a Null column Null. The values are appended to params.
QString keyCondition(const OtListKey& key, QVariantList& params);
// Marks the entry attempted, lastdail when, only while it is still pending:
// of desks recording it at once, the first finds it and the others do not.
// Whether this call marked it.
bool markAttempted(const OtListKey& key, const QString& when);

// ---- claims (mailClaims.cpp) ----
// The history's note for a mail handed to the server whose desk stopped
// before it heard the outcome (or recorded it).
extern const QString kCutOffNote;
// The history's note for an entry whose desk stopped after taking it and
// before handing its mail to the server.
extern const QString kNotHandedNote;
// The database's clock, offsetSecs from now, as SQL giving 'yyyy/mm/dd
// hh:mm:ss': every claim is stamped and judged by it.
QString dbClock(int offsetSecs = 0);
// A claim older than kClaimHoldSecs by the database's clock (SQL condition).
QString staleClaim();
// Inside the caller's transaction: an entry whose claim was marked as sending
// and has gone stale is recorded once as not confirmed. true when this call
// recorded it.
bool recordCutOff(const OtListKey& key, const QString& entry);
// Whether a send loop of this process runs: its claims are then in hand.
extern bool gSending;
// This process's owner token for what it keeps on this machine's disk.
QString myOwnerToken();
// Whether the database still holds the claim: 1 yes, 0 no, -1 it cannot say.
int claimHeld(const QString& entry, const QString& token);
// Takes back the claims kept on this machine that no send holds.
void takeBackClaims();
// Whether a desk holds the entry by a claim.
bool claimed(const QString& entry);
// A running send loop's hold on the entries it selected (a MAIL_CLAIM row
// each, "loop|" and the entry's key, under the loop's token): while it lives,
// and until it is stale, no sweep records one of them as unsent, also after
// their day has ended. Refreshed after every mail; dropped when the loop
// ends; a killed loop's lapses when stale (kClaimHoldSecs) and goes at the
// next loop's start. Nothing of it is kept on this machine's disk: a hold
// left over only delays the sweep.
class LoopHold {
public:
    explicit LoopHold(const std::vector<OtListKey>& entries);
    ~LoopHold();
    LoopHold(const LoopHold&) = delete;
    LoopHold& operator=(const LoopHold&) = delete;
    void refresh();

private:
    QString m_token;
};
// The MAIL_CLAIM key of a loop's hold on an entry (GfncClaimKey).
QString loopHoldKey(const QString& entry);
// Whether a MAIL_CLAIM key is a loop's hold, not an entry's claim.
bool isLoopHold(const QString& entkey);
// Drops every hold row of a loop's token: whether the database did.
bool dropLoopHold(const QString& token);

// ---- what left (mailJournal.cpp) ----
// What a failure of the database means to a desk that waits on it: kBusy the
// database is held by other work (it stands connected), kUnreachable it is
// out of reach (its session lost and not opened again), 0 another failure.
int dbWaitOf(const db::Error& e);
// An entry's certain failure noted (entkey, fdate): once.
extern const QString kNoteFailed;
// The record of an attempt inside the caller's transaction: -1 written, 1 the
// entry was no longer pending. Throws db::Error.
int recordInTran(const RcLogRec& rec, const OtListRec& list, const OtListKey& key);

// ---- purposes (mailPurposes.cpp) ----
// A pending entry of the send loop's selection, with where it is stored.
struct PendingEntry {
    OtListRec rec;
    OtListKey key;
    QString order;       // start time as "hh:mm" (empty first), then patient number
    RecipientRow shown;  // the row of this desk's list that names it
};
// Whether the history row of an attempted entry says its mail went or may
// have gone; *free when it certainly did not.
LeftOut::Why attemptOutcome(const QStringList& entries, bool* free);
// Whether the patient has, on the day, a booking that starts at stime and is
// not cancelled: the one the list's row named.
bool bookingStands(const QString& ptid, const QString& tymd, const QString& stime);
// The days whose lists may have mails going today.
QList<QDate> listDays(const QDate& deskDay, const QDate& mailDay);
// An entry of those days for the same purpose as another.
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
    OtListKey key;  // where it is stored, as read
};
// The query of a patient's entries of a type on the days (listDays), each
// day however the entries store it (GfncStoredDaySql); the days' values go
// to *dayParams, for samePurpose.
QSqlQuery purposeQuery(const QList<QDate>& days, QVariantList* dayParams);
// The patient's entries for the purpose (type 3: kind msgid; type 1: the
// booking tymd, stime as stored entries write them), by the query.
QList<PurposeEntry> samePurpose(QSqlQuery& q, const QVariant& ptid, int type, int msgid, const QString& tymd,
                                const QString& stime, const QVariantList& dayParams);
// Of an attempted entry: whether its mail went or may have gone on the day
// (any day for an empty one), and which.
std::optional<LeftOut::Why> wentOn(const PurposeEntry& e, const QString& day);
// A patient's purpose, as an entry or a list's row names it.
QString purposeOf(const QString& ptid, int type, int msgid, const QString& tymd, const QString& stime);
// Whether another entry for the same purpose takes this one's place: the
// reason in words (the history's note of the entry that gives way), or
// empty. *why (when given) says which way. atBodyEnd: asked again just before
// the end of the mail's data.
QString purposeTakenElsewhere(const PendingEntry& pe, LeftOut::Why* why = nullptr, bool atBodyEnd = false);
// What the history's note of an entry that gave way to another of its
// purpose tells of that mail (Sent, MaybeSent, Sending); none for any other
// note.
std::optional<LeftOut::Why> purposeGivenWay(const QString& note);

// ---- the check before each mail (mailCheck.cpp) ----
enum class Checked {
    Go,       // the mail goes
    LeftOut,  // another person under the number, the booking changed, or the
              // patient deleted: recorded, named
    GaveWay,  // another entry has the purpose: recorded
    Busy,     // the database, busy, could not say: nothing written
    Unreachable,  // the database, out of reach, could not say: nothing written
    Failed,   // a failure (its text in *why): nothing written
};
// The check before the connection, of the entry the loop has just taken:
// recorded as not sent when it may not go (*left names it).
Checked checkBeforeMail(const PendingEntry& pe, LeftOut* left, QString* why);
// The entry the send loop has in hand while its mail goes (its shown row
// empty: none), and what the check at the end of its data found when it kept
// the mail back.
extern PendingEntry gInHand;
extern LeftOut gLeftAtEnd;
// The check again just before the end of the mail's data, of gInHand, in one
// transaction with the claim's mark as sending: -1 the mail goes; 1 another
// desk has taken the entry over (nothing written); kLeftAtEnd the mail may not
// go and is recorded as not sent (gLeftAtEnd names it); 103 the database could
// not say (busy for a few seconds, or failed): the mail does not go.
int checkAtBodyEnd();

} // namespace recall
