// The send loop and the per-recipient step of the patient mail. The parts
// they call, one concern a file, are listed in mail/recall.h.

#include "mail/recall.h"

#include "common/clock.h"
#include "common/historyKeys.h"
#include "common/keptfiles.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"

#include <QHash>
#include <QScopeGuard>
#include <QScopedValueRollback>

#include <vector>

using namespace recall;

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
    if (withdrawn == kLeftAtEnd) {
        if (outcome)
            *outcome = MailOutcome::LeftAtEnd;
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

namespace {

QVariant keyValue(const db::Recordset& rs, const char* name)
{
    return rs.value(QLatin1String(name));
}

// Of the entries another desk had taken, what became of them, each named as
// this desk's list named her (n.leftOut): still unsent because another desk
// holds it by a claim (sendable from its time + kClaimHoldSecs by the
// database's clock, told in this desk's time; a claim marked as sending: an
// invalid time, its mail is with the server) or has let it go (sendable now),
// both also in n.held; sent by the other desk; or recorded by it as not sent
// (n.othersNotSent), with the history's reason. Read without a transaction; a
// database that cannot say leaves the list as far as it came.
void heldByOthers(const std::vector<PendingEntry>& entries, SendTally& n)
{
    n.held.clear();
    n.othersNotSent = 0;
    const QDateTime now = Clock::now();
    const QString format = QStringLiteral("yyyy/MM/dd HH:mm:ss");
    smtp::Result unknown;
    unknown.failure = smtp::Failure::Unknown;
    const QString unknownNote = GfncSmtpFailureText(unknown);
    try {
        for (const PendingEntry& pe : entries) {
            const OtListKey& key = pe.key;
            const QString who = pe.shown.name.trimmed().isEmpty() ? pe.rec.ptid : pe.shown.name;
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
                // Its history row: by the entry's key, else (an earlier
                // version's) by the patient and the moment.
                QSqlQuery row = gadoCn->query(
                    QStringLiteral("SELECT ope, rcnote FROM RC_LOG WHERE entkey = ? OR (entkey IS NULL AND ptid = ? "
                                   "AND hdate = ?) ORDER BY ope"),
                    {GfncClaimKey(key), key.ptid, lastdail});
                if (!row.next()) {
                    n.leftOut << LeftOut{who, LeftOut::SentElsewhere, QString(), {}};
                    continue;
                }
                const int ope = row.value(0).toInt();
                const QString note = row.value(1).toString();
                row.finish();
                if (ope == 3) {
                    n.leftOut << LeftOut{who, LeftOut::SentElsewhere, QString(), {}};
                } else {
                    ++n.othersNotSent;
                    const bool maybe = note == kCutOffNote || note == unknownNote;
                    n.leftOut << LeftOut{who, maybe ? LeftOut::Unknown : LeftOut::Failed, note, {}};
                }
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
            n.held.append({who, from});
            n.leftOut << LeftOut{who, LeftOut::Held, QString(), from};
        }
    } catch (const db::Error&) {
    }
}

} // namespace

int fncSendMail(int k, const QList<RecipientRow>& listed, SendTally* tally, const QDate& listDay)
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
    // The day of the list: the batch's, read once, so that a press across
    // midnight sends what its batch recorded.
    const QDate day = listDay.isValid() ? listDay : Clock::today();
    // The entry in hand is checked again just before the end of its data.
    const auto noneInHand = qScopeGuard([] { gInHand = PendingEntry{}; });
    try {
        // A claim reads the entry as another desk has just committed it.
        if (gadoCn->isolation() != db::Isolation::ReadUncommitted && GfncIsoLation0(gadoCn) != -1)
            return 0;
        // Every pending entry of the day of any batch whose batch row exists
        // (one row per entry, however many batch rows share its number); the
        // day however the outside system writes it ("2024/7/1", "2024/07/01 ").
        QVariantList days;
        const QString onDay = GfncStoredDaySql(QStringLiteral("l.oymd"), day, days);
        RecordsetPtr rs;
        const int rc = GfncOpenRecordset(
            rs,
            QStringLiteral("SELECT l.type, l.rcid, l.ptid, l.oymd, l.tymd, l.Msgid, l.dailnum, l.lastdail, l.Status, "
                           "l.Stime, l.recid FROM OT_LIST l "
                           "WHERE (l.Status = 0 OR l.Status = 1) AND (l.type = 1 OR l.type = 3) AND ") +
                onDay + QStringLiteral(" AND EXISTS (SELECT 1 FROM OT_SET s WHERE s.type = l.type AND s.rcid = l.rcid)"),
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
        // While this loop lives no sweep records one of its entries as
        // unsent, also once their day is over.
        std::vector<OtListKey> selected;
        for (const PendingEntry& e : entries)
            selected.push_back(e.key);
        LoopHold hold(selected);
        const int total = int(entries.size());
        if (total == 0) {
            n.completed = true;
            return 0;
        }
        int reached = 0;  // entries this desk attempted or found claimed elsewhere
        std::vector<PendingEntry> others;  // entries another desk had taken
        const auto named = [](const PendingEntry& pe) {
            return pe.shown.name.trimmed().isEmpty() ? pe.rec.ptid : pe.shown.name;
        };
        std::vector<bool> done(entries.size(), false);  // reached: attempted, left out or another desk's
        for (std::size_t at = 0; at < entries.size(); ++at) {
            const PendingEntry& entry = entries[at];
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
                done[at] = true;
                ++n.unknown;
                n.leftOut << LeftOut{named(entry), LeftOut::Unknown, kCutOffNote, {}};
                continue;
            }
            if (claimed == 1) {
                ++reached;
                done[at] = true;
                ++n.othersTook;
                others.push_back(entry);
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
                done[at] = true;
                if (left.why == LeftOut::Deleted)
                    ++n.failed;
                n.leftOut << left;
                hold.refresh();
                continue;
            }
            gInHand = entry;
            MailOutcome outcome = MailOutcome::NotAttempted;
            const int step = GfncReCall(&outcome);
            gInHand = PendingEntry{};
            hold.refresh();
            if (outcome == MailOutcome::Withdrawn) {
                // Taken over by another desk while this one waited: its to
                // send and record; this desk goes on with the rest.
                ++reached;
                done[at] = true;
                ++n.othersTook;
                others.push_back(entry);
                continue;
            }
            if (outcome == MailOutcome::LeftAtEnd) {
                // Changed while its mail went: kept back before the end of its
                // data, recorded as not sent and named.
                ++reached;
                done[at] = true;
                if (gLeftAtEnd.why == LeftOut::Deleted)
                    ++n.failed;
                n.leftOut << gLeftAtEnd;
                continue;
            }
            if (outcome == MailOutcome::NotAttempted) {
                PfncReleaseOtList(gudtOtListKey);
            } else {
                ++reached;
                done[at] = true;
            }
            if (outcome == MailOutcome::Sent) {
                ++n.sent;
            } else if (outcome == MailOutcome::Failed) {
                ++n.failed;
                n.leftOut << LeftOut{named(entry), LeftOut::Failed, gudtRcLog.rcnote, {}};
            } else if (outcome == MailOutcome::Unknown) {
                ++n.unknown;
                n.leftOut << LeftOut{named(entry), LeftOut::Unknown, gudtRcLog.rcnote, {}};
            }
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
        // Those the loop did not reach wait for the next press: named too.
        for (std::size_t at = 0; at < entries.size(); ++at)
            if (!done[at])
                n.leftOut << LeftOut{named(entries[at]), LeftOut::NotReached, QString(), {}};
        heldByOthers(others, n);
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
