// The batch a press of the send button records: its number, its OT_SET row
// and one OT_LIST entry per listed patient whose mail is to go.

#include "mail/recall.h"

#include "common/clock.h"
#include "common/identity.h"
#include "common/mdlCounter.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"

#include <QSet>

using namespace recall;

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

int GfncMakeBatch(int k, const QList<RecipientRow>& rows, QList<LeftOut>* leftOut, QList<RecipientRow>* accepted,
                  QDate* day)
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
    if (day)
        *day = deskDay;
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
        QSqlQuery findPatient =
            gadoCn->prepare(QStringLiteral("SELECT ptid, knjname, atmlad FROM PATIENT WHERE ptid = ?"));
        QVariantList dayParams;
        QSqlQuery entriesOf = purposeQuery(listDays(deskDay, mailDay), &dayParams);
        QSqlQuery insert = gadoCn->prepare(
            QStringLiteral("INSERT INTO OT_LIST (oymd, tymd, type, ptid, Msgid, dailnum, lastdail, Status, Stime, "
                           "recid, rcid) VALUES (?, ?, ?, ?, ?, 0, NULL, 0, ?, ?, ?)"));
        QSet<QString> listed;  // the purposes of this list: patient, and booking for a confirmation
        for (const RecipientRow& row : rows) {
            if (row.ptid.isEmpty())
                break;
            gadoCn->run(findPatient, {row.ptid});
            const bool exists = findPatient.next();
            // Her address as stored, read as the search reads it.
            const QString address = exists ? findPatient.value(2).toString() : QString();
            findPatient.finish();
            if (!exists) {
                // Deleted since the search: no entry, and named.
                left.append(GfncLeftOutOf(row, LeftOut::Deleted, row.ptid));
                continue;
            }
            // The number names whom the list named, or another person now.
            if (identity::patient(*gadoCn, row.ptid, row.name, row.key, false) != identity::Held::Same) {
                left.append(GfncLeftOutOf(row, LeftOut::AnotherPerson, row.ptid));
                continue;
            }
            // Her mail goes to the address the list showed, or to none.
            if (address != row.mailadd) {
                left.append(GfncLeftOutOf(row, LeftOut::AddressChanged, row.ptid));
                continue;
            }
            const QString tymd = type == 3 ? today : GfncNormalDateOrText(row.tymd);
            const QString stime = type == 3 ? QString() : GfncNormalTimeOrText(row.stime);
            const QString purpose = row.ptid + QLatin1Char('|') + tymd + QLatin1Char('|') + stime;
            if (listed.contains(purpose))
                continue;
            listed.insert(purpose);
            // A confirmation goes only for the booking as it stands.
            if (type == 1 && !bookingStands(row.ptid, tymd, stime)) {
                left.append(GfncLeftOutOf(row, LeftOut::BookingChanged, tymd.mid(5) + QLatin1Char(' ') + stime));
                continue;
            }
            // An entry for the same purpose: pending in today's lists, it is
            // the one the send loop mails; of another day, it goes only while
            // a desk holds it. Attempted, its mail counts on the day it went,
            // and only when it went or may have gone.
            // The pending entries it takes are handed to the send loop as
            // read here (RecipientRow::entries): the loop looks at each of
            // them, also at one another desk records meanwhile.
            RecipientRow mailed = row;
            mailed.entries.clear();
            std::optional<LeftOut::Why> why;
            for (const PurposeEntry& e : samePurpose(entriesOf, row.ptid, type, k, tymd, stime, dayParams)) {
                if (e.status == 0 || e.status == 1) {
                    if (!e.batch)
                        continue;  // no batch row: never sent
                    if (e.oymd == today)
                        mailed.entries << e.key;
                    else if ((e.oymd > today || claimed(e.entry)) && !why)
                        why = LeftOut::Sending;  // a desk whose day it is sends it
                    continue;
                }
                if (const auto went = wentOn(e, mailToday); went && (!why || *went == LeftOut::Sent))
                    why = went;
            }
            if (!mailed.entries.isEmpty()) {
                taken << mailed;
                continue;
            }
            if (why) {
                left.append(GfncLeftOutOf(row, *why, row.ptid));
                continue;
            }
            const int e = GfncGetRecID();
            if (e < 0) {
                GfncRollBackTran(gadoCn);
                return 0;
            }
            // Its key as the columns are written (a null text is a Null).
            const auto bound = [](const QString& text) { return text.isNull() ? QVariant() : QVariant(text); };
            const OtListKey key{e, n, type, row.ptid, today, type == 3 ? QVariant(today) : bound(tymd),
                                type == 3 ? QVariant() : bound(stime), k, QString()};
            gadoCn->run(insert, {key.oymd, key.tymd, type, row.ptid, k, key.Stime, e, n});
            mailed.entries << key;
            taken << mailed;
        }
        if (const int committed = GfncCommitTran(gadoCn, QStringLiteral("この画面を開き直し、選んだ患者へのメールが送信待ちに加わったかどうかを確かめてください。"));
            committed != -1) {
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
