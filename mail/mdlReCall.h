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

extern OtListRec gudtOtList;   // the entry being sent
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

// What a send loop did with today's pending entries.
struct SendTally {
    int sent = 0;        // mails the server took
    int failed = 0;      // entries recorded as not sent (RC_LOG ope 99)
    int notReached = 0;  // entries left pending when the loop stopped early
    bool completed = false;  // the loop went through every selected entry
};

// The per-recipient step: -1 when attempted and written back, else 0. outcome
// (when given) says what became of the mail.
int GfncReCall(MailOutcome* outcome = nullptr);
int PfncUpdOtList(const OtListRec& rec);

// The next batch number inside the caller's transaction; -1 after a logged
// failure (3014).
int PfncGetRcID();
// Records a batch of kind k for the rows (up to the first empty patient number)
// in one transaction: -1 committed; 0 rolled back (reported).
int GfncMakeBatch(int k, const QList<RecipientRow>& rows);
// Sends today's pending entries of types 1 and 3 (status 0 only: an entry of
// status 1 is the outside telephone system's work in progress): -1 when every
// one went through the step, 0 when there was none or the loop stopped
// (failures logged once, 3007). tally (when given) counts what happened.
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
