// The entries left unsent through their day: recorded once, as not sent, in
// the send history.

#include "mail/recall.h"

#include "common/clock.h"
#include "common/mdlCOM.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"

#include <QUuid>

#include <algorithm>
#include <vector>

using namespace recall;

namespace recall {

// A pending entry of an earlier day, as GfncRecordPastUnsent reads it.
struct PastEntry {
    OtListKey key;
    QString day;      // its day as "yyyy/mm/dd"
    QString mailadd;  // where its mail would have gone
};

} // namespace recall

int GfncRecordPastUnsent(int* recorded)
{
    if (recorded)
        *recorded = 0;
    const QDateTime now = Clock::now();
    try {
        if (gadoCn->isolation() != db::Isolation::ReadUncommitted && GfncIsoLation0(gadoCn) != -1)
            return 0;
        // A day has ended when this desk's clock and the database's both say
        // so: the earlier of the two todays.
        const QDateTime dbNow = GfncDatabaseNow();
        if (!dbNow.isValid())
            throw db::Error(QStringLiteral("データベースの時刻を読み取れません"));
        const QString today = std::min(now.date(), dbNow.date()).toString(QStringLiteral("yyyy/MM/dd"));
        // Pending entries of the mail types whose day is not today (however it
        // is written, GfncStoredDaySql); which of them lie before today is
        // decided by the day they mean (GfncStoredDate). Each day's entries are
        // recorded once, so this stays short.
        QVariantList days;
        const QString onToday = GfncStoredDaySql(QStringLiteral("l.oymd"), std::min(now.date(), dbNow.date()), days);
        std::vector<PastEntry> past;
        {
            QSqlQuery q = gadoCn->query(
                QStringLiteral("SELECT l.recid, l.rcid, l.type, l.ptid, l.oymd, l.tymd, l.Stime, l.Msgid, p.atmlad "
                               "FROM OT_LIST l LEFT OUTER JOIN PATIENT p ON p.ptid = l.ptid "
                               "WHERE (l.Status = 0 OR l.Status = 1) AND (l.type = 1 OR l.type = 3) AND NOT ") +
                    onToday + QStringLiteral(" AND EXISTS (SELECT 1 FROM OT_SET s WHERE s.type = l.type AND s.rcid = l.rcid)"),
                days);
            while (q.next()) {
                PastEntry e;
                e.key = OtListKey{q.value(0), q.value(1), q.value(2), q.value(3),
                                  q.value(4), q.value(5), q.value(6), q.value(7), QString()};
                const QDate day = GfncStoredDate(e.key.oymd);
                e.day = day.isValid() ? day.toString(QStringLiteral("yyyy/MM/dd")) : QString();
                e.mailadd = q.value(8).toString();
                if (!e.day.isEmpty() && e.day < today)
                    past.push_back(std::move(e));
            }
        }
        // Rows are locked in one order at every desk, so that desks recording
        // at once wait for each other instead of deadlocking.
        std::sort(past.begin(), past.end(),
                  [](const PastEntry& a, const PastEntry& b) { return GfncClaimKey(a.key) < GfncClaimKey(b.key); });
        if (past.empty() &&
            gadoCn->scalar(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE oymd < ? AND ") + staleClaim(),
                           {today})
                    .toInt() == 0)
            return -1;  // nothing to write: no transaction

        const int rc = GfncBiginTran(gadoCn);
        if (rc != -1)
            return rc == kBusy ? kBusy : 0;
        const db::Transaction guard(*gadoCn, db::Transaction::begun);
        // Each entry is taken by its claim row as a sending desk takes it, and
        // kept so until the commit: a desk claiming it meanwhile waits and then
        // finds it taken (or recorded), and an entry a desk has claimed, at
        // whatever time its clock shows, is left to that desk until its claim
        // is stale. Claiming and recording thus exclude each other on both
        // engines.
        const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QSqlQuery claimOf = gadoCn->prepare(
            QStringLiteral("SELECT cldate, COALESCE(clsend, 0), CASE WHEN ") + staleClaim() +
            QStringLiteral(" THEN 1 ELSE 0 END FROM MAIL_CLAIM WHERE entkey = ?"));
        QSqlQuery takeOver = gadoCn->prepare(QStringLiteral("UPDATE MAIL_CLAIM SET cldate = ") + dbClock() +
                                             QStringLiteral(", token = ? WHERE entkey = ? AND COALESCE(clsend, 0) = 0 "
                                                            "AND ") +
                                             staleClaim());
        QSqlQuery take = gadoCn->prepare(QStringLiteral("INSERT INTO MAIL_CLAIM (entkey, cldate, token, oymd, clsend) "
                                                        "VALUES (?, ") +
                                         dbClock() + QStringLiteral(", ?, ?, 0) ON CONFLICT (entkey) DO NOTHING"));
        QSqlQuery dropClaim =
            gadoCn->prepare(QStringLiteral("DELETE FROM MAIL_CLAIM WHERE entkey = ? AND token = ?"));
        QSqlQuery failed = gadoCn->prepare(kNoteFailed);
        QSqlQuery history = gadoCn->prepare(
            QStringLiteral("INSERT INTO RC_LOG (hdate, rcnote, ptid, Connectf, ope, odate, Outtype, mailadd, Subject, "
                           "entkey) VALUES (?, ?, ?, 0, 99, ?, 1, ?, '', ?) ON CONFLICT (entkey) DO NOTHING"));
        // An entry a send loop that is running still has selected (LoopHold)
        // is that loop's to send or name.
        QSqlQuery holdOf = gadoCn->prepare(QStringLiteral("SELECT COUNT(*) FROM MAIL_CLAIM WHERE entkey = ? AND NOT (") +
                                           staleClaim() + QStringLiteral(")"));
        const auto loopHolds = [&](const QString& entry) {
            gadoCn->run(holdOf, {loopHoldKey(entry)});
            const bool held = holdOf.next() && holdOf.value(0).toInt() > 0;
            holdOf.finish();
            return held;
        };
        int n = 0;
        for (const PastEntry& e : past) {
            const QString entry = GfncClaimKey(e.key);
            gadoCn->run(claimOf, {entry});
            const bool claimed = claimOf.next();
            const QString since = claimed ? claimOf.value(0).toString() : QString();
            const bool sending = claimed && claimOf.value(1).toInt() == 1;
            const bool stale = claimed && claimOf.value(2).toInt() == 1;
            claimOf.finish();
            if (claimed && !stale)
                continue;  // a desk is sending it still
            if (!sending && loopHolds(entry))
                continue;  // a loop that runs still has it in hand
            if (sending) {
                // Its mail went to the server and its desk stopped: recorded
                // once as not confirmed, never sent again.
                if (recordCutOff(e.key, entry))
                    ++n;
                continue;
            }
            QSqlQuery& claim = claimed ? takeOver : take;
            gadoCn->run(claim, claimed ? QVariantList{token, entry} : QVariantList{entry, token, e.day});
            const int got = claim.numRowsAffected();
            claim.finish();
            if (got <= 0)
                continue;  // a desk took it just now: its to send
            // Marked attempted only while still pending: of desks recording at
            // once, the first writes the row and the others find nothing left.
            // Its lastdail is the time of its history row.
            const QString when = claimed && !since.isEmpty() ? since : e.day + QStringLiteral(" 23:59:59");
            const QString why = claimed ? kNotHandedNote : QStringLiteral("送信日のうちに送信されませんでした");
            const bool pending = markAttempted(e.key, when);
            gadoCn->run(dropClaim, {entry, token});
            if (!pending)
                continue;
            gadoCn->run(history, {when, why, e.key.ptid.toString(), when, e.mailadd, entry});
            if (history.numRowsAffected() > 0) {
                ++n;
                gadoCn->run(failed, {entry, when});
                failed.finish();
            }
            history.finish();
        }
        // Claims of earlier days whose entries are gone or recorded.
        gadoCn->execute(QStringLiteral("DELETE FROM MAIL_CLAIM WHERE oymd < ? AND ") + staleClaim(), {today});
        // Certain failures count for the day their mail went: those of
        // before yesterday tell nothing any more (the stamps are this
        // program's own, "yyyy/mm/dd hh:mm:ss").
        gadoCn->execute(QStringLiteral("DELETE FROM MAIL_FAILED WHERE fdate < ?"),
                        {std::min(now.date(), dbNow.date()).addDays(-1).toString(QStringLiteral("yyyy/MM/dd"))});
        const int committed = GfncCommitTran(
            gadoCn, QStringLiteral("送信履歴を開き、前日までに送られなかったメールが記録されたかどうかを確かめてください。"));
        if (committed != -1)
            return committed == kBusy ? kBusy : 0;
        GfncIsoLation0(gadoCn);
        if (recorded)
            *recorded = n;
        return -1;
    } catch (const db::Error& e) {
        // The transaction, if begun, was rolled back as its guard went.
        if (e.busy())
            return kBusy;
        GfncErrLog(QStringLiteral("3020"), QStringLiteral("mdlReCall.GfncRecordPastUnsent"), 1, {e.text()});
        return 0;
    }
}
