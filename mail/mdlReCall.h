#pragma once
// Patient mail: outgoing batches (RC_ID, OT_SET, OT_LIST), the send loop, the
// per-recipient step, and the claims (MAIL_CLAIM) by which desks share the
// entries. Its files, one concern each, are mapped in mail/recall.h; the
// check made before each mail (the person, the booking, the purpose) is in
// mail/mailCheck.cpp.

#include "common/records.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

struct RcLogRec;

// One OT_SET row.
struct OtSetRec {
    qint32 type = 0;
    qint32 uflag = 0;
    qint32 odate = 0;
    QString spday;
    qint32 rcmsgid = 0;
    QString iymd;
    QString start1;
    QString end1;
    QString start2;
    QString end2;
    QString start3;
    QString end3;
    qint32 calltime = 0;
    qint32 maxdailnum = 0;
    qint32 dialint = 0;
    qint32 cstatus = 0;
    qint32 rcid = 0;
    QString rccom;
    qint32 Rcatrsv = 0;
};

// One OT_LIST row.
struct OtListRec {
    qint32 type = 0;
    QString ptid;
    QString oymd;
    QString tymd;
    qint32 msgid = 0;
    qint32 dailnum = 0;
    QString lastdail;
    qint32 status = 0;
    QString Stime;
    qint32 recid = 0;
    qint32 rcid = 0;
};

// Where an OT_LIST entry is stored, as the send loop read it (Null kept as
// Null). The table has no key: the outside system writes entries of its own,
// with or without recid, so an entry is found by all of these together.
struct OtListKey {
    QVariant recid;
    QVariant rcid;
    QVariant type;
    QVariant ptid;
    QVariant oymd;
    QVariant tymd;
    QVariant Stime;
    QVariant Msgid;
    QString claim;  // not part of the key: this desk's taking of the entry (MAIL_CLAIM.token)
};

// What PfncRecordAttempt gives when the database stayed away past the
// patience (GfncRecordPatience) after a mail was handed to the server: the
// record, which went to a file on this machine (GfncKeptRecordsFile) before the
// mail went, stays there and is written at the program's next start, the next
// opening of the send-out window or press of its send button (GfncRecordKept).
inline constexpr int kKept = 2;

// What the check just before the end of a mail's data gives when the mail may
// not go (the patient deleted, her number given to another person, the
// booking cancelled or moved, or another entry has the purpose): kept back,
// the server never gets the end of its data, and the entry is recorded as not
// sent with its reason.
inline constexpr int kLeftAtEnd = 5;

// What PfncClaimOtList gives for an entry whose claim was marked as sending
// (its mail handed to the server) by a desk that then stopped before recording
// it: this desk recorded it once, its outcome unknown, and sends nothing.
inline constexpr int kCutOff = 3;

// What the claim and the send give when this machine's disk would not keep
// what must be kept before the step (the claim, or the record of the mail
// handed over): the data folder full or not writable. Nothing was sent, the
// entry stays pending, and the desk is told so (GsubMailNotKeptBox).
inline constexpr int kNotKept = 4;

// What the mark as sending and the check just before the end of a mail's
// data give when the database could not be reached (its session lost, or a
// failure other than busy): told apart from a database busy with another
// desk's work (103), which stands connected.
inline constexpr int kUnreachable = 6;

// How long a desk's claim on an entry holds it: longer than any send can take
// (one connection bounded by the mail time-out, at most five minutes, and the
// writes around it). Claims are stamped and judged by the database's clock
// (PostgreSQL's LOCALTIMESTAMP, SQLite's 'now'), never by a desk's, so that
// desks whose clocks differ never take a live claim. A claim older than this
// was left by a desk that stopped (killed, frozen or cut from the database)
// before it recorded its attempt: taken before the mail went to the server,
// the entry is pending again; marked as sending, it is never sent again but
// recorded once as not confirmed.
inline constexpr int kClaimHoldSecs = 15 * 60;

extern OtListRec gudtOtList;   // the entry being sent
extern OtListKey gudtOtListKey;  // where gudtOtList is stored
extern PatientRec gudtPatient; // its patient
extern OtSetRec gudtOtSet;     // the settings row written back after each mail

// A recipient row of the send-out window: columns 1, 4, 5 and 6.
struct RecipientRow {
    QString ptid;
    QString mailadd;
    QString tymd;
    QString stime;
    QString name;  // column 2, the patient the list named (an empty name matches no one else)
    QString key;   // the patient's key (PATIENT.ptkey) as the search read it; empty: none read
    // The entries of the day's lists that carry her mail, as the batch
    // (GfncMakeBatch) read or wrote them: the one it recorded, or those
    // pending it found. Empty: a row the batch has not seen, whose entries
    // the send loop finds among the day's pending ones by her purpose.
    QList<OtListKey> entries;
};

// The patient and purpose a row of a desk's list names (her number, her key,
// a confirmation's day and time): one mail, however often the list repeats
// the row or the outside system wrote her entry.
QString GfncRowKey(const RecipientRow& row);

// A patient a desk's list named and the desk did not mail, and why: left
// out of the batch (GfncMakeBatch) or by the send loop (fncSendMail).
struct LeftOut {
    enum Why {
        Sent,            // had this mail today
        MaybeSent,       // this mail of today went to the server and its outcome is unknown
        Sending,         // another list is sending this mail, or will
        AnotherPerson,   // the number now belongs to another person than the list named
        BookingChanged,  // the confirmed booking was cancelled or moved since the search
        AddressChanged,  // her mail address was changed since the search
        Deleted,         // the patient was deleted since the search
        Held,            // another desk holds the entry (from: when a press sends it)
        // Another desk has handed the entry's mail to the server and records
        // its outcome (from: when a press records it as unknown, should that
        // desk have stopped; it is never sent again).
        Handed,
        SentElsewhere,   // another desk sent this list's entry
        Failed,          // the mail could not be sent (detail: why)
        Unknown,         // handed to the server whole, its answer lost
        NotReached,      // the loop stopped before it: pending, sent at the next press
        Gone,            // its entry was removed from the list by another program: a press makes a new one
        Elsewhere,       // another desk took the entry; what became of it the database could not say now
    };
    QString name;    // as the list named the patient
    Why why = Sent;
    // The number (AnotherPerson, Deleted), "MM/dd hh:mm" of the booking
    // (BookingChanged), the reason (Failed).
    QString detail;
    // Held: the moment from which a press sends it; Handed: the moment from
    // which a press records it as unknown.
    QDateTime from;
    // The patient and purpose of the list's row that named her (GfncRowKey):
    // one patient however many entries carry her mail. Empty: told alone.
    QString row;
    // What another desk did with an entry it took (fncSendMail's end), not
    // this desk's own doing.
    bool others = false;
};

// A patient of the row, as the row named her (by her name, or her number
// where it showed none), left out for why.
LeftOut GfncLeftOutOf(const RecipientRow& row, LeftOut::Why why, const QString& detail = {},
                      const QDateTime& from = {});
// One left-out per patient (LeftOut::row), however many entries carried her
// mail: the one that tells most of what became of her mail (mailed by
// another desk before anything else, a failure or the loop's stop last), in
// the order her first one came.
QList<LeftOut> GfncOnePerPatient(const QList<LeftOut>& leftOut);

// What the per-recipient step did with the entry.
enum class MailOutcome {
    NotAttempted,  // the settings could not be read: no mail, no history row
    Sent,          // RC_LOG ope 3
    Failed,        // RC_LOG ope 99: not sent
    Unknown,       // RC_LOG ope 99: handed to the server, then cut off before its answer
    Withdrawn,     // another desk took the entry over before the mail was handed
                   // to the server: nothing sent, nothing recorded by this desk
    LeftAtEnd,     // the check just before the end of its data found the patient or
                   // the booking changed, or the purpose taken: kept back, recorded
                   // as not sent (RC_LOG ope 99 with the reason)
};

// What a send loop did with today's pending entries, counted by patient: a
// patient of the list is one figure however many entries carried her mail
// (one mailed here is never counted or named as failed, held or not
// reached). Each count is this desk's own: a patient whose mail another desk
// took first is that desk's to count.
struct SendTally {
    int sent = 0;        // patients this desk mailed (the server took the mail)
    int failed = 0;      // patients recorded as not sent (RC_LOG ope 99)
    int unknown = 0;     // patients whose mails this desk handed to the server, outcome unknown
                         // (its own, and stale sending claims it recorded: kCutOff)
    int notReached = 0;  // patients left pending when the loop stopped early
    int othersTook = 0;  // patients whose mail another desk (or the outside system) took first
    // Of othersTook, those another desk recorded as not sent (RC_LOG ope 99:
    // past their day, or cut off), apart from those it sent or handled.
    int othersNotSent = 0;
    bool completed = false;  // the loop went through every selected entry
    // Of othersTook, the patients still unsent at the loop's end because
    // another desk holds their entries: each as her name and the moment from
    // which a press sends it (its claim's time + kClaimHoldSecs; now when the
    // other desk has let it go).
    QList<QPair<QString, QDateTime>> held;
    // Of othersTook, the patients whose mails another desk has handed to the
    // server and not yet recorded (LeftOut::Handed). The rest of othersTook
    // another desk has handled.
    int handed = 0;
    // Patients whose mails went out but whose records wait in the file on
    // this machine (kKept).
    QStringList unrecorded;
    // Every patient of this desk's list that the loop reached and did not
    // mail, once, as the list named her, with why (GfncOnePerPatient): left
    // out by the check before the connection or before the end of the data
    // (deleted, the number another person's, the booking or the address
    // changed, the purpose taken), failed, its outcome unknown, held by
    // another desk (also in held), handed to the server by another desk
    // (handed), handled by another desk (sent, or recorded by it as not
    // sent), gone from the list, or not reached (the loop stopped early).
    QList<LeftOut> leftOut;
};

// The per-recipient step: -1 when attempted and recorded (PfncRecordAttempt;
// also when another desk had meanwhile recorded the entry: this desk's mail is
// in the history and counts as sent), or when another desk took the entry over
// before the mail was handed to the server (outcome Withdrawn: nothing sent);
// kKept when sent and its record kept on this machine; kNotKept when not sent
// because its record could not be kept on this machine's disk; 103 when the
// database stayed busy, kUnreachable when it stayed out of reach, else 0.
// outcome (when given) says what became of the mail.
int GfncReCall(MailOutcome* outcome = nullptr);
// Writes the entry back as attempted, inside the caller's transaction: rec is
// gudtOtList, found where gudtOtListKey says (or by recid and type without a
// key) while still pending (status 0 or 1). -1 written; 0 no such entry (a type
// other than 1 and 3, or gone). Throws db::Error.
int PfncUpdOtList(const OtListRec& rec);

// What names an entry in MAIL_CLAIM and RC_LOG: its key columns as read
// (GfncEntryKey).
QString GfncClaimKey(const OtListKey& key);

// Takes the stored entry for this desk before its mail is composed, apart from
// OT_LIST (whose status stays pending until the attempt is recorded): one
// short transaction that inserts the entry's MAIL_CLAIM row, or takes over a
// claim older than kClaimHoldSecs by one conditional update, and checks the
// entry still pending; the row counts decide, so that of desks taking an entry
// at once exactly one gets it. -1 taken (key.claim names the taking): this desk
// sends it; 1 another desk holds it, has recorded it, or the outside system
// took it (or it is gone): it is left alone; 103 the database is busy,
// kUnreachable out of reach; 0 a failure (its text in *why).
// A claim marked as sending that has gone stale is recorded here, once, as
// not confirmed (the entry attempted, an RC_LOG row with ope 99): kCutOff.
// The claim is kept on this machine's disk (GfncKeptClaimsFile) before it
// goes to the database, under this process's owner token, so that a claim
// left by a process that ended (killed, or cut off) is taken back at this
// machine's next start, opening or press (GfncRecordKept) instead of being
// told as another desk's until it is stale; kNotKept when the disk would not
// keep it (nothing taken).
int PfncClaimOtList(OtListKey& key, QString* why = nullptr);
// The claim of a taken entry dropped from this machine's disk once the
// database no longer holds it (recorded, given up, taken over); one the
// database still holds, or cannot tell of, stays there.
void PfncForgetClaim(const OtListKey& key);
// Gives a taken entry up again (its claim deleted) when the loop stops before
// attempting it: pending for the next press. -1 done, else 0.
int PfncReleaseOtList(const OtListKey& key);
// Marks, just before the mail is handed to the server (the end of its data),
// the entry's claim as sending, if it is still this desk's: one conditional update on its token,
// committed (cldate the database's now, clsend 1). -1 marked (also for an
// entry taken without a claim); 1 another desk has taken it over: the mail must
// not go; 103 the database stayed busy for a few seconds, kUnreachable it could
// not be reached (or failed otherwise): the mail does not go either, and the
// claim holds the entry until it is stale.
int PfncMarkSending(const OtListKey& key);
// The hand-over of gudtOtList's mail, once the server waits for its data: its
// record (gudtRcLog as it stands, the outcome not yet known, the end of the
// data not yet given) kept in the file on this machine, written through to the
// disk. -1 the data may go; 0 the record could not be kept (the mail does not
// go).
int PfncHandOver();
// Just before the last bytes of the mail handed over go to the server, after
// which only the final dot follows (upon which the server takes the mail):
// the entry's claim marked as sending (PfncMarkSending), then the kept record
// saying that the end of the data went out, written through to the disk. Up
// to this word a stop leaves the entry to be sent at the next press (the next
// start on this machine takes the record back, GfncRecordKept; another desk
// takes a stale claim over as one whose mail never went); after it the mail
// may have been delivered. -1 the end may go; 1, 103 or kUnreachable as PfncMarkSending (the
// record goes again, the claim stays as it is); 0 the record could not say so
// (the mail must not go; PfncTakeBackHandOver takes the mark back).
int PfncMarkBodyEnd();
// A hand-over that said yes so late that the mail was kept back (smtp's
// handOverLate): its claim's mark is taken back (the claim goes, the entry is
// pending for the next press) and its kept record dropped. Should the database
// not take it, the record stays marked as kept back and the next start, opening
// or press takes the mark back (GfncRecordKept). -1 done, else 0.
int PfncTakeBackHandOver();
// After the server's answer (or its absence): the kept record of the mail
// handed over says its outcome (gudtRcLog). -1, else 0 (the file could not be
// written; the record there then stands as not confirmed).
int PfncKeepOutcome(const RcLogRec& rec);

// Records the attempt of gudtOtList in one transaction: this desk's claim
// (gudtOtListKey.claim) deleted, the history row rec, and the entry written
// back as attempted (PfncUpdOtList). While the database is busy or away the
// record is tried again with pauses, up to GfncRecordPatience, with no
// transaction open in between; the status list says that it waits, and for
// what (the database held by other work, or out of reach), and the window goes
// on painting and taking events. -1 all written; 1 the history row written but
// the entry is no longer stored as pending (another desk recorded it
// meanwhile); kKept a mail handed to the server whose record is kept on this
// machine (GfncRecordWait says why); 103 still busy or kUnreachable still out
// of reach (a mail that did not go out), 0 another failure: nothing written,
// and the claim holds the entry until it is stale.
int PfncRecordAttempt(const RcLogRec& rec);
// What the last record of a mail that the database did not take met (here,
// or writing the records kept on this machine): kBusy (held by other work) or
// kUnreachable (out of reach); 0 none yet.
int GfncRecordWait();

// How long a record is tried before the desk gives up waiting (the record of
// a mail handed to the server stays in the file): at least a minute (tests set
// less). Milliseconds.
int GfncRecordPatience();
void GsubSetRecordPatience(int ms);
// The file of records kept on this machine for the database of gadoCn, one
// per user and database, under the user's data folder (tests may set the
// folder); it holds the history row, the entry, its claim and the patient's
// name, never a password. Every process of the user changes it under one lock
// (a side file "<file>.lock", flock): read, change, write whole (synced to the
// disk) and rename into place as one step. A file that cannot be read is moved
// aside whole ("<file>.damaged-yyyyMMddHHmmss") and never overwritten; the
// desk is told (GfncTellKeptAside).
QString GfncKeptRecordsFile();
void GsubSetKeptRecordsFolder(const QString& folder);
// The file of this machine's claims for the database of gadoCn (beside
// GfncKeptRecordsFile, under the same lock rules): each the entry's name,
// the claim's token and its process's owner token.
QString GfncKeptClaimsFile();
// The patients (names) whose mails' records wait in the file for the
// database (not those another process of this machine is handing over still).
// ownOnly: only this process's own (a send's box names no other desk's mail).
QStringList GfncKeptRecordNames(bool ownOnly = false);
// Writes the records kept in the file, each in its transaction (as
// PfncRecordAttempt does, without waiting); a record still in hand-over
// (its outcome unknown) of a process that has ended is written as not
// confirmed when the end of its mail's data had gone out (PfncMarkBodyEnd; a
// record kept before that was told counts so), and otherwise only has its
// claim's mark taken back: nothing was delivered, and the entry is sent at
// the next press. Then the claims kept on this machine (PfncClaimOtList) of
// a process that has ended, and this process's own outside a send, are taken
// back where the database holds them unmarked (the mail never went): the
// entry is pending again, sent at the next press. One of a process still
// running is left to it (its owner is
// told by a lock the living owner holds, never by a process id). A record whose
// entry has its history row already takes the place of a not-confirmed row
// when it knows more, else it writes nothing: one row per entry, however many
// processes start at once; so does one whose entry's row was written before
// the history named its entries (GfncKeyOldHistoryRows could not tell it from
// a row alike). A record of a mail kept back only has its mark
// taken back. The file keeps those that could not be written, and goes when
// none is left. -1 none left; 103 some wait still (*left: how many); 0 the
// file could not be read or rewritten. A file holding anything but records
// (each with its entry, patient and moment) is set aside whole and told.
int GfncRecordKept(int* left = nullptr);
// Files of kept records set aside since the last call (their new names), each
// told once: a box of the program's own text names them. Returns how many.
int GfncTellKeptAside();


// The database's clock now (PostgreSQL's LOCALTIMESTAMP, SQLite's local time),
// by which claims are stamped and days closed. Throws db::Error.
QDateTime GfncDatabaseNow();
// The moment a mail goes, by which the day it counts for is told: the
// database's clock where it has one (PostgreSQL), else this desk's (SQLite has
// none that desks share; see the README). A database that cannot say gives
// this desk's.
QDateTime GfncMailNow();

// Records the entries that stayed unsent through their day: every pending
// entry (status 0 or 1, types 1 and 3, of a batch) of a day that has ended by
// this desk's clock and by the database's alike (a desk whose clock runs ahead
// ends no day the others still send in; one whose clock is behind goes on with
// its day) that no desk holds by a claim younger than kClaimHoldSecs gets one
// history row with
// ope 99 and its reason in the second column (an attempt that began and never
// ended: hdate the moment it began; never taken: hdate the end of its day) and
// is marked attempted (status 3), in one transaction whose conditional updates
// make it once per entry whatever the number of desks. Claims of earlier days
// are cleared. -1 done (*recorded: the rows written); 103 busy (nothing
// written); 0 a logged failure (3020).
int GfncRecordPastUnsent(int* recorded = nullptr);

// The next batch number inside the caller's transaction; -1 after a logged
// failure (3014). The number lies past every batch number in OT_SET, whoever
// wrote it (the outside system numbers batches of its own), so that no entry of
// the new batch ever joins another batch row; after 2147483647 the count starts
// again at the lowest number OT_SET does not hold.
int PfncGetRcID();
// Records a batch of kind k for the rows (up to the first empty patient number)
// in one transaction: -1 committed; 0 rolled back (reported).
// A mail goes only to whom the list named, at the address it showed, about
// the booking as it stands: a row whose number now names another person than
// its name, whose patient's stored address is no longer the one it showed,
// or (a confirmation) whose booking no longer starts at its time on its day
// (the book's reading of bookings), gets no entry and is named in *leftOut. A
// patient gets one mail per purpose (a recall of the same number; a
// confirmation of the same booking, its day and time read as what they mean):
// a row gets no entry of its own when an entry of today's lists for it is
// pending (the send loop mails that one, once), when one of an earlier day's
// list is held by a desk sending it, or when one went or may have gone today
// (sent, or handed over whole with its outcome unknown, on the day its mail
// went by GfncMailNow); the last two are named in *leftOut. A mail that
// certainly did not reach the server leaves the patient free. A row repeating
// an earlier row of the list adds nothing either. The check runs after the
// batch number is drawn, whose row lock makes desks recording batches at once
// take their turns.
// *accepted (when given) holds the rows whose mail the send loop is to send:
// those given an entry, and those whose entry of today's lists is pending,
// each with those entries as the batch wrote or read them
// (RecipientRow::entries), so that the loop looks at every one of them
// whatever another desk did with it meanwhile.
// *day (when given) is the day of the batch (this desk's today as it read it),
// which its send loop takes (fncSendMail).
int GfncMakeBatch(int k, const QList<RecipientRow>& rows, QList<LeftOut>* leftOut = nullptr,
                  QList<RecipientRow>* accepted = nullptr, QDate* day = nullptr);
// Sends today's pending entries (status 0 or 1) of the kind k of every batch
// of the day that this desk's list (listed: GfncMakeBatch's accepted rows)
// names: the entries the batch took for a row (RecipientRow::entries), and
// for a row without them the entries of her purpose; in the order of their
// start time and patient number. An entry no row of the list names is left
// to its own desk, and counts nowhere in tally. Every patient of the list
// the loop does not mail is named in tally->leftOut, with why: also one whose
// entry another desk holds, has handed to the server, sent or recorded as
// not sent (found by the entry's key, also once that desk wrote it back), at
// the loop's end (tally->othersTook). -1
// when every one went through the step, 0 when there was none or the loop
// stopped (failures logged once, 3007). tally (when given) counts what
// happened. Desks share the entries: each entry is taken (PfncClaimOtList) just
// before its mail, so that whatever the number of desks sending at once, every
// entry gets one mail; an entry another desk holds is left to it, unless its
// claim is stale, when this desk takes it over and sends it. An entry taken
// over from this desk while it waited (frozen, or cut off) is skipped, and the
// loop goes on; tally->held names those another desk still holds at the end.
// An entry whose patient has been deleted since the batch is recorded as not
// sent (RC_LOG ope 99, the entry marked attempted) and the loop goes on; so is
// one whose purpose another entry has taken (one mail per patient and purpose
// across the lists of two days): its mail went or may have gone today, a desk
// holds one of an earlier list, or one of a later list waits or went (a list
// sending after midnight gives way to the new day's).
// Each entry is checked in the moment it is taken, just before its mail: in
// one transaction that holds the patient's row, the number must still name
// the person the list showed (identity::patient), a confirmation's booking
// must still stand at the listed day and time, her stored address must still
// be the one the list showed, and no other entry may have taken the purpose
// (sent or handed to the server today, or held by another desk: one mail per
// patient and purpose whatever entries the outside system wrote); otherwise
// the entry is recorded as not sent, with its reason (the note of an entry
// that gave way names that one mail), in that same transaction (so that of
// two entries of one patient and purpose exactly one gives way), and named in
// tally->leftOut.
// The same check is made again just before the end of each mail's data, in
// one transaction with the claim's mark as sending: a patient deleted, a
// number given to another person, a booking cancelled or moved or her address
// changed while the server answered keeps the mail back (the server never gets
// the end of its data), and the entry is recorded as not sent with its reason
// and named.
// Between entries the loop tells how far it has come (GsubTellSendProgress).
// listDay is the day of the list (GfncMakeBatch's; invalid: today): the loop
// sends that day's entries, also after midnight, and holds the day while it
// runs (LoopHold) so that no sweep records them as unsent meanwhile.
int fncSendMail(int k, const QList<RecipientRow>& listed, SendTally* tally = nullptr, const QDate& listDay = {});

int PfncGetOtSet(OtSetRec& rec, qint32 lngType, qint32 lngRcid);
// Marks the kind's settings row of OT_SET (lngType, rcid 0) as used by this
// program: cstatus becomes 1 by an UPDATE of that one column, other columns
// untouched, and a cstatus 2 (the outside system busy with the kind) set in
// the meantime stays. -1 done (also when cstatus 2 was kept), 0 no such row or
// a failure.
int PfncSetOtSetStatus(qint32 lngType);
