#pragma once
// Patient mail: outgoing batches (RC_ID, OT_SET, OT_LIST), the send loop and the
// per-recipient step.

#include "common/records.h"

#include <QList>
#include <QString>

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
    QVariant lastdail;  // not part of the key: the value to put back on a release
};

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
};

// What the per-recipient step did with the entry.
enum class MailOutcome {
    NotAttempted,  // the settings could not be read: no mail, no history row
    Sent,          // RC_LOG ope 3
    Failed,        // RC_LOG ope 99: not sent
};

// What a send loop did with today's pending entries. Each count is this desk's
// own: an entry another desk claimed first is that desk's to count.
struct SendTally {
    int sent = 0;        // mails the server took
    int failed = 0;      // entries recorded as not sent (RC_LOG ope 99)
    int notReached = 0;  // entries left pending when the loop stopped early
    int othersTook = 0;  // entries another desk (or the outside system) claimed first
    bool completed = false;  // the loop went through every selected entry
};

// The per-recipient step: -1 when attempted and written back, else 0. outcome
// (when given) says what became of the mail.
int GfncReCall(MailOutcome* outcome = nullptr);
// Writes the entry back once it was attempted: rec is gudtOtList, found where
// gudtOtListKey says and claimed (status 3). -1 written, else 0.
int PfncUpdOtList(const OtListRec& rec);

// Claims the stored entry for this desk before its mail is composed: one
// conditional update of the pending status (status 0 becomes 3 and lastdail
// the stamp), committed at once. -1 claimed: this desk sends it; 1 another desk
// or the outside system claimed it first (or it is gone): it is left alone; 103
// the database is busy; 0 a failure (its text in *why).
int PfncClaimOtList(const OtListKey& key, const QString& strStamp, QString* why = nullptr);
// Gives a claimed entry back as pending (status 0, lastdail as it was) when the
// loop stops before attempting it. -1 done, else 0.
int PfncReleaseOtList(const OtListKey& key);

// The next batch number inside the caller's transaction; -1 after a logged
// failure (3014). The number lies past every batch number in OT_SET, whoever
// wrote it (the outside system numbers batches of its own), so that no entry of
// the new batch ever joins another batch row; after 2147483647 the count starts
// again at the lowest number OT_SET does not hold.
int PfncGetRcID();
// Records a batch of kind k for the rows (up to the first empty patient number)
// in one transaction: -1 committed; 0 rolled back (reported).
int GfncMakeBatch(int k, const QList<RecipientRow>& rows);
// Sends today's pending entries of types 1 and 3 of every batch of the day
// (status 0 only: an entry of status 1 is the outside telephone system's work
// in progress), in the order of their start time and patient number: -1 when
// every one went through the step, 0 when there was none or the loop stopped
// (failures logged once, 3007). tally (when given) counts what happened.
// Desks share the entries: each entry is claimed (PfncClaimOtList) just before
// its mail, so that whatever the number of desks sending at once, every entry
// gets one mail; an entry another desk claimed first is left to it.
// An entry whose patient has been deleted since the batch is recorded as not
// sent (RC_LOG ope 99, the entry marked attempted) and the loop goes on.
int fncSendMail(int k, SendTally* tally = nullptr);

int PfncGetOtSet(OtSetRec& rec, qint32 lngType, qint32 lngRcid);
// Marks the kind's settings row of OT_SET (lngType, rcid 0) as used by this
// program: cstatus becomes 1 by an UPDATE of that one column, other columns
// untouched, and a cstatus 2 (the outside system busy with the kind) set in
// the meantime stays. -1 done (also when cstatus 2 was kept), 0 no such row or
// a failure.
int PfncSetOtSetStatus(qint32 lngType);
