#include "mail/mdlReCall.h"

#include "common/clock.h"
#include "common/mdlCOM.h"
#include "common/mdlCounter.h"
#include "common/mdlDB.h"
#include "mail/mdlMail.h"

OtListRec gudtOtList;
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
    GfncSmtpSend();
    // ope stays 3 only when the server took the mail (also should its history
    // row fail to be written).
    const bool sent = gudtRcLog.ope == 3;
    if (outcome)
        *outcome = sent ? MailOutcome::Sent : MailOutcome::Failed;
    return PfncUpdOtList(gudtOtList) == -1 ? -1 : 0;
}

int PfncUpdOtList(const OtListRec& rec)
{
    if (rec.type != 1 && rec.type != 3)
        return 0;
    try {
        const int n = gadoCn->execute(
            QStringLiteral("UPDATE OT_LIST SET oymd = ?, tymd = ?, Msgid = ?, dailnum = ?, lastdail = ?, Status = ?, "
                           "Stime = ?, rcid = ? WHERE recid = ?"),
            {txt(rec.oymd), txt(rec.tymd), rec.msgid, rec.dailnum, txt(rec.lastdail), rec.status, txt(rec.Stime), rec.rcid,
             rec.recid});
        return n > 0 ? -1 : 0;
    } catch (const db::Error& e) {
        if (e.busy())
            GfncDlg(34);
        return 0;
    }
}

int PfncGetRcID()
{
    try {
        // One atomic statement: the row stays locked by the caller's transaction.
        const int n = gadoCn->execute(QStringLiteral(
            "UPDATE RC_ID SET rcid = CASE WHEN rcid IS NULL OR rcid < 0 OR rcid >= 2147483647 THEN 1 "
            "ELSE rcid + 1 END"));
        if (n == 0) {
            gadoCn->execute(QStringLiteral("INSERT INTO RC_ID (rcid) VALUES (1)"));
            return 1;
        }
        return gadoCn->scalar(QStringLiteral("SELECT rcid FROM RC_ID LIMIT 1")).toInt();
    } catch (const db::Error& e) {
        // Inside the caller's transaction a busy database is the caller's to
        // tell, after its roll-back.
        if (e.busy() && gadoCn->inTransaction())
            throw;
        if (e.busy())
            GfncDlg(34);
        else
            GfncErrLog(QStringLiteral("3014"), QStringLiteral("frmRcMain.PfncGetRcID"), 1, {e.text()});
        return -1;
    }
}

int GfncMakeBatch(int k, const QList<RecipientRow>& rows)
{
    const int type = k <= 6 ? 3 : 1;
    const QString today = Clock::today().toString(QStringLiteral("yyyy/MM/dd"));
    if (const int begun = GfncBiginTran(gadoCn); begun != -1) {
        if (begun == kBusy)
            GfncDlg(34);
        return 0;
    }
    const db::Transaction guard(*gadoCn, db::Transaction::begun);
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
        QSqlQuery findPatient = gadoCn->prepare(QStringLiteral("SELECT ptid FROM PATIENT WHERE ptid = ?"));
        QSqlQuery insert = gadoCn->prepare(
            QStringLiteral("INSERT INTO OT_LIST (oymd, tymd, type, ptid, Msgid, dailnum, lastdail, Status, Stime, "
                           "recid, rcid) VALUES (?, ?, ?, ?, ?, 0, NULL, 0, ?, ?, ?)"));
        for (const RecipientRow& row : rows) {
            if (row.ptid.isEmpty())
                break;
            gadoCn->run(findPatient, {row.ptid});
            const bool exists = findPatient.next();
            findPatient.finish();
            if (!exists)
                continue;  // deleted since the search: no entry
            const int e = GfncGetRecID();
            if (e < 0) {
                GfncRollBackTran(gadoCn);
                return 0;
            }
            if (type == 3)
                gadoCn->run(insert, {today, today, 3, row.ptid, k, QVariant(), e, n});
            else
                gadoCn->run(insert, {today, row.tymd, 1, row.ptid, k, row.stime, e, n});
        }
        if (const int committed = GfncCommitTran(gadoCn); committed != -1) {
            if (committed == kBusy)
                GfncDlg(34);
            return 0;
        }
        GfncIsoLation0(gadoCn);
        return -1;
    } catch (const db::Error& e) {
        GfncRollBackTran(gadoCn);
        if (e.busy())
            GfncDlg(34);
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
            GfncDlg(34);
        return 0;
    }
}

int fncSendMail(int k, SendTally* tally)
{
    SendTally local;
    SendTally& n = tally ? *tally : local;
    n = SendTally{};
    const qint32 t = k <= 6 ? 3 : 1;
    gudtOtSet = OtSetRec{};
    gudtOtList = OtListRec{};
    QString why;
    try {
        RecordsetPtr rs;
        const int rc = GfncOpenRecordset(
            rs,
            QStringLiteral("SELECT l.type, l.rcid, s.uflag, s.odate, s.spday, s.rcmsgid, s.iymd, s.start1, s.end1, "
                           "s.start2, s.end2, s.start3, s.end3, s.calltime, s.maxdailnum, s.dialint, s.cstatus, "
                           "s.rccom, s.Rcatrsv, l.ptid, l.oymd, l.tymd, l.Msgid, l.dailnum, l.lastdail, l.Status, "
                           "l.Stime, l.recid "
                           "FROM OT_SET s INNER JOIN OT_LIST l ON s.type = l.type AND s.rcid = l.rcid "
                           "WHERE l.Status = 0 AND (l.type = 1 OR l.type = 3) AND l.oymd = ? "
                           "ORDER BY CASE WHEN l.Stime IS NULL THEN 0 ELSE 1 END, l.Stime, l.ptid"),
            3, 1, gadoCn, {Clock::today().toString(QStringLiteral("yyyy/MM/dd"))});
        if (rc == kBusy)
            GfncDlg(34);
        if (rc != -1)
            return 0;
        const int total = rs->recordCount();
        if (rs->eof()) {
            GfncCloseRecordset(rs);
            n.completed = true;
            return 0;
        }
        int done = 0;  // entries that went through the step (recorded)
        bool stoppedSilently = false;
        for (; !rs->eof(); rs->moveNext()) {
            OtSetRec kindRow;
            if (PfncGetOtSet(kindRow, t, 0) != -1) {
                why = QStringLiteral("OT_SET (type %1, rcid 0)").arg(t);
                break;
            }
            if (PfncRstToOtSet(*rs, gudtOtSet) != -1 || PfncRstToOtList(*rs, gudtOtList) != -1) {
                stoppedSilently = true;
                break;
            }
            gudtPatient = PatientRec{};
            const int found = GfncGetPatient(gudtOtList.ptid, gudtPatient, gadoCn);
            if (found == 1) {
                // Deleted since the batch: recorded as not sent, the entry as
                // attempted, and on to the next one.
                ++n.failed;
                ++done;
                if (GfncRecordNotSent(QStringLiteral("患者が登録されていないため送信しませんでした")) != -1 ||
                    PfncUpdOtList(gudtOtList) != -1) {
                    why = QStringLiteral("OT_LIST recid %1").arg(gudtOtList.recid);
                    break;
                }
                continue;
            }
            if (found != -1) {
                stoppedSilently = true;
                break;
            }
            MailOutcome outcome = MailOutcome::NotAttempted;
            const int step = GfncReCall(&outcome);
            if (outcome != MailOutcome::NotAttempted)
                ++done;
            if (outcome == MailOutcome::Sent)
                ++n.sent;
            else if (outcome == MailOutcome::Failed)
                ++n.failed;
            if (step != -1) {
                why = QStringLiteral("OT_LIST recid %1").arg(gudtOtList.recid);
                break;
            }
            if (PfncSetOtSetStatus(t) != -1) {
                why = QStringLiteral("OT_SET (type %1, rcid 0)").arg(t);
                break;
            }
        }
        GfncCloseRecordset(rs);
        n.notReached = total - done;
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
