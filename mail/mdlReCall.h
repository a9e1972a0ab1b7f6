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

// The per-recipient step: -1 when attempted and written back, else 0.
int GfncReCall();
int PfncUpdOtList(const OtListRec& rec);

// The next batch number inside the caller's transaction; -1 after a logged
// failure (3014).
int PfncGetRcID();
// Records a batch of kind k for the rows (up to the first empty patient number)
// in one transaction: -1 committed; 0 rolled back (reported).
int GfncMakeBatch(int k, const QList<RecipientRow>& rows);
// Sends today's pending entries: -1 when every one went through the step, 0 when
// there was none or the loop stopped (failures logged once, 3007).
int fncSendMail(int k);

int PfncGetOtSet(OtSetRec& rec, qint32 lngType, qint32 lngRcid);
int PfncSetOtSetStatus();
int PfncUpdOtSet(const OtSetRec& rec);
