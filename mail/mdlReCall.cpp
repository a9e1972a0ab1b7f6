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
#include <QSet>

#include <algorithm>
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
    if (withdrawn == kUnreachable)
        return kUnreachable;  // nothing sent: the database could not be reached to confirm the claim
    if (withdrawn != 0)
        return kBusy;  // nothing sent: the database, busy, could not confirm the claim
    // ope stays 3 only when the server took the mail (also should its record
    // fail to be written).
    const bool sent = gudtRcLog.ope == 3;
    if (outcome)
        *outcome = sent ? MailOutcome::Sent : unknown ? MailOutcome::Unknown : MailOutcome::Failed;
    if (recorded == kKept || recorded == kBusy || recorded == kUnreachable)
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

// Of the entries another desk had taken, or recorded since this desk's batch,
// what became of them, each named as this desk's list named her (n.leftOut,
// marked as another desk's doing): still unsent because another desk holds it
// by a claim (sendable from its time + kClaimHoldSecs by the database's
// clock, told in this desk's time) or has let it go (sendable now); its mail
// handed to the server by another desk, which records its outcome (should
// that desk have stopped, a press records it as unknown from the claim's time
// + kClaimHoldSecs); sent by the other desk; given way by it to another entry
// of her purpose (told as what became of that mail); recorded by it as not
// sent, with the history's reason; or gone from the list. Those a database
// that cannot say leaves unread are named as another desk's, whose outcome
// the history shows.
// Each entry is read with its claim and its history row in one statement,
// so that what it tells is one moment's (never "sendable now" for an entry
// recorded between two reads); the entry is found by its key as the loop
// read it, also once the other desk's record has written it back.
void heldByOthers(const std::vector<PendingEntry>& entries, SendTally& n)
{
    const QDateTime now = Clock::now();
    const QString format = QStringLiteral("yyyy/MM/dd HH:mm:ss");
    smtp::Result unknown;
    unknown.failure = smtp::Failure::Unknown;
    const QString unknownNote = GfncSmtpFailureText(unknown);
    const auto told = [&n](const PendingEntry& pe, LeftOut::Why why, const QString& detail = {},
                           const QDateTime& from = {}) {
        LeftOut one = GfncLeftOutOf(pe.shown, why, detail, from);
        one.others = true;
        n.leftOut << one;
    };
    std::size_t at = 0;
    try {
        for (; at < entries.size(); ++at) {
            const PendingEntry& pe = entries[at];
            const QString entry = GfncClaimKey(pe.key);
            QVariantList params;
            const QString where = keyCondition(pe.key, params);
            params << entry << entry;
            // Its history row: by the entry's key, else (an earlier
            // version's) by the patient and the moment.
            QSqlQuery q = gadoCn->query(
                QStringLiteral("SELECT l.Status, c.cldate, COALESCE(c.clsend, 0), ") + dbClock() +
                    QStringLiteral(", r.ope, r.rcnote FROM (SELECT Status, lastdail, ptid FROM OT_LIST WHERE ") +
                    where +
                    QStringLiteral(" LIMIT 1) l LEFT OUTER JOIN MAIL_CLAIM c ON c.entkey = ? "
                                   "LEFT OUTER JOIN RC_LOG r ON r.entkey = ? OR (r.entkey IS NULL AND "
                                   "r.ptid = l.ptid AND r.hdate = l.lastdail) ORDER BY r.ope"),
                params);
            if (!q.next()) {
                told(pe, LeftOut::Gone);
                continue;
            }
            const int status = q.value(0).toInt();
            const bool claimed = !q.value(1).isNull();
            const QDateTime since = QDateTime::fromString(q.value(1).toString(), format);
            const bool marked = q.value(2).toInt() == 1;
            const QDateTime dbNow = QDateTime::fromString(q.value(3).toString(), format);
            const QVariant ope = q.value(4);
            const QString note = q.value(5).toString();
            q.finish();
            if (status == 0 || status == 1) {
                QDateTime from = now;
                if (claimed && since.isValid() && dbNow.isValid() && dbNow.secsTo(since) + kClaimHoldSecs > 0)
                    from = now.addSecs(dbNow.secsTo(since) + kClaimHoldSecs);
                told(pe, claimed && marked ? LeftOut::Handed : LeftOut::Held, QString(), from);
            } else if (ope.isNull() || ope.toInt() == 3) {
                told(pe, LeftOut::SentElsewhere);
            } else if (const auto gave = purposeGivenWay(note)) {
                // Given way to another entry of her purpose: as that mail.
                told(pe, *gave == LeftOut::Sent        ? LeftOut::SentElsewhere
                         : *gave == LeftOut::MaybeSent ? LeftOut::Unknown
                                                       : LeftOut::Elsewhere,
                     note);
            } else {
                const bool maybe = note == kCutOffNote || note == unknownNote;
                told(pe, maybe ? LeftOut::Unknown : LeftOut::Failed, note);
            }
        }
    } catch (const db::Error&) {
        // The database could not say: the rest are named as another desk's,
        // to be seen in the history.
        for (; at < entries.size(); ++at)
            told(entries[at], LeftOut::Elsewhere);
    }
}

// The send loop over the entries of one press, as its steps: each entry is
// claimed (this desk's to send), checked (the person, the booking, the
// purpose), sent (the per-recipient step, which records the attempt), and
// what was recorded is counted and named in the tally.
class SendLoop {
public:
    SendLoop(int k, SendTally& n) : m_t(k <= 6 ? 3 : 1), m_k(k), m_n(n) {}
    // fncSendMail's result.
    int run(const QList<RecipientRow>& listed, const QDate& day);

private:
    // What the loop does after a step.
    enum class Then {
        Go,    // on to the entry's next step
        Next,  // the entry is done with: on to the next entry
        Stop,  // the loop ends here
    };
    // What the per-recipient step did.
    struct Attempt {
        MailOutcome outcome = MailOutcome::NotAttempted;
        int step = 0;  // GfncReCall's result
    };

    bool select(const QList<RecipientRow>& listed, const QDate& day);
    Then claim(const PendingEntry& entry);
    Then check(const PendingEntry& entry);
    Attempt send(const PendingEntry& entry);
    Then recorded(const PendingEntry& entry, const Attempt& attempt);

    // The entry in hand has been dealt with (sent, left out, or another
    // desk's): reached.
    void reached() { m_done[m_at] = true; }
    // The row of the list an entry carries the mail of: one patient and
    // purpose, however many entries the outside system wrote for it.
    static QString rowOf(const PendingEntry& entry) { return GfncRowKey(entry.shown); }
    // Whether this loop has mailed the row's patient her mail: another entry
    // of hers is then that one mail, counted and told once, as this desk's.
    bool mailedHere(const PendingEntry& entry) const { return m_mailed.contains(rowOf(entry)); }
    // The entry another desk has: named at the end (heldByOthers).
    void othersTook(const PendingEntry& entry) { m_others.push_back(entry); }
    // An entry the check recorded as not sent: named, once per patient, at
    // the end (byPatient).
    void leftOut(const LeftOut& left)
    {
        reached();
        m_n.leftOut << left;
    }
    // Of the entries other desks took, those of patients this loop mailed
    // are this desk's one mail: not looked at as another's.
    void dropMailedFromOthers()
    {
        m_others.erase(std::remove_if(m_others.begin(), m_others.end(),
                                      [this](const PendingEntry& e) { return mailedHere(e); }),
                       m_others.end());
    }
    // The tally by patient: each patient of the list once, however many
    // entries carried her mail; one this loop mailed is neither named nor
    // counted as anything else.
    void byPatient();
    // The loop's end, however it ends: the entries not reached, and what
    // became of those other desks took, named; the tally by patient.
    void finish();
    // How far the loop has come, told to the window (GsubSetSendProgress):
    // the patients whose every entry has been dealt with, of all.
    void progress();
    // Stops after the desk has been told why (busy, this machine's disk).
    Then stopTold()
    {
        m_told = true;
        return Then::Stop;
    }
    // Stops with a failure, logged once when the loop ends (3007).
    Then fail(const QString& why)
    {
        m_why = why;
        return Then::Stop;
    }

    qint32 t() const { return m_t; }

    qint32 m_t;
    int m_k;
    SendTally& m_n;
    QString m_why;        // the failure that stopped the loop
    bool m_told = false;  // stopped, the desk told why (nothing to log)
    std::vector<PendingEntry> m_entries;  // the day's pending entries of the list, in order
    std::vector<PendingEntry> m_others;   // entries another desk has taken or recorded
    std::vector<bool> m_done;             // of m_entries: reached
    QSet<QString> m_mailed;               // rows (rowOf) whose patient this loop mailed
    std::size_t m_at = 0;                 // the entry in hand
    std::vector<int> m_lastOf;            // of m_entries: whether it is its patient's last (1), else 0
    int m_patients = 0;                   // patients of the loop's entries
    int m_patientsDone = 0;               // of them, those whose last entry has been dealt with
};

void SendLoop::byPatient()
{
    QList<LeftOut> left;
    for (const LeftOut& one : std::as_const(m_n.leftOut))
        if (one.row.isEmpty() || !m_mailed.contains(one.row))
            left << one;
    m_n.leftOut = GfncOnePerPatient(left);
    m_n.sent = int(m_mailed.size());
    m_n.failed = m_n.unknown = m_n.notReached = m_n.othersTook = m_n.othersNotSent = m_n.handed = 0;
    m_n.held.clear();
    for (const LeftOut& one : std::as_const(m_n.leftOut)) {
        if (one.why == LeftOut::NotReached)
            ++m_n.notReached;
        if (!one.others) {
            if (one.why == LeftOut::Failed || one.why == LeftOut::Deleted)
                ++m_n.failed;
            else if (one.why == LeftOut::Unknown)
                ++m_n.unknown;
            continue;
        }
        ++m_n.othersTook;
        if (one.why == LeftOut::Held)
            m_n.held.append({one.name, one.from});
        else if (one.why == LeftOut::Handed)
            ++m_n.handed;
        else if (one.why == LeftOut::Failed || one.why == LeftOut::Unknown)
            ++m_n.othersNotSent;
    }
}

void SendLoop::progress()
{
    GsubTellSendProgress(m_patientsDone, m_patients);
}

// The entries this loop works on, read in one statement: the day's pending
// entries (status 0 or 1) of any batch whose batch row exists (one row per
// entry, however many batch rows share its number), the day however the
// outside system writes it ("2024/7/1", "2024/07/01 "), of those that this
// desk's list names: the entries its batch took, by their keys, and for a row
// the batch has not seen, the entries of her purpose. An entry of the batch's
// no longer pending (another desk recorded it between the batch and this
// read) goes to the others, to be named with what became of it. false: the
// loop does not start (a busy database told, a failure reported).
bool SendLoop::select(const QList<RecipientRow>& listed, const QDate& day)
{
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
        return false;
    // The rows of this desk's list by the entries its batch took, and the
    // rows the batch has not seen by their purposes.
    QHash<QString, RecipientRow> byEntry;
    QHash<QString, RecipientRow> byPurpose;
    for (const RecipientRow& row : listed) {
        if (row.entries.isEmpty())
            byPurpose.insert(t() == 3 ? purposeOf(row.ptid, 3, m_k, {}, {})
                                      : purposeOf(row.ptid, 1, m_k, row.tymd, row.stime),
                             row);
        for (const OtListKey& key : row.entries)
            byEntry.insert(GfncClaimKey(key), row);
    }
    QSet<QString> pending;
    for (; !rs->eof(); rs->moveNext()) {
        PendingEntry e;
        if (PfncRstToOtList(*rs, e.rec) != -1) {
            // Ends the loop without a log entry.
            GfncCloseRecordset(rs);
            m_told = true;
            return false;
        }
        e.key = OtListKey{keyValue(*rs, "recid"), keyValue(*rs, "rcid"),  keyValue(*rs, "type"),
                          keyValue(*rs, "ptid"),  keyValue(*rs, "oymd"),  keyValue(*rs, "tymd"),
                          keyValue(*rs, "Stime"), keyValue(*rs, "Msgid"), QString()};
        const QString entry = GfncClaimKey(e.key);
        // Only what this desk's list showed: another desk's entry is its own.
        if (const auto row = byEntry.constFind(entry); row != byEntry.constEnd()) {
            e.shown = *row;
        } else if (const auto mine = byPurpose.constFind(
                       purposeOf(e.rec.ptid, e.rec.type, e.rec.msgid, e.rec.tymd, e.rec.Stime));
                   e.rec.type == t() && mine != byPurpose.constEnd()) {
            e.shown = *mine;
        } else {
            continue;
        }
        pending.insert(entry);
        // Entries without a start time first, then by the time it means
        // ("9:00" before "10:00"), then by patient number.
        const QString time = e.key.Stime.isNull() ? QString() : GfncNormalTimeOrText(e.rec.Stime);
        e.order =
            (e.key.Stime.isNull() ? QStringLiteral("0") : QStringLiteral("1")) + time + QLatin1Char('|') + e.rec.ptid;
        m_entries.push_back(std::move(e));
    }
    GfncCloseRecordset(rs);
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const PendingEntry& a, const PendingEntry& b) { return a.order < b.order; });
    m_done.assign(m_entries.size(), false);
    // Each patient's last entry: once it is dealt with, so is she.
    m_lastOf.assign(m_entries.size(), 0);
    QSet<QString> seen;
    for (std::size_t at = m_entries.size(); at-- > 0;) {
        if (!seen.contains(rowOf(m_entries[at]))) {
            seen.insert(rowOf(m_entries[at]));
            m_lastOf[at] = 1;
        }
    }
    m_patients = int(seen.size());
    for (const RecipientRow& row : listed) {
        for (const OtListKey& key : row.entries) {
            if (pending.contains(GfncClaimKey(key)))
                continue;
            PendingEntry e;
            e.key = key;
            e.rec.type = key.type.toInt();
            e.rec.ptid = key.ptid.toString();
            e.shown = row;
            othersTook(e);
        }
    }
    return true;
}

// Claimed before anything is sent: an entry another desk holds is its own.
SendLoop::Then SendLoop::claim(const PendingEntry& entry)
{
    QString why;
    const int rc = PfncClaimOtList(gudtOtListKey, &why);
    switch (rc) {
    case -1:
        return Then::Go;
    case kCutOff:
        // Its mail went to the server from a desk that stopped: recorded
        // here as not confirmed, never sent again.
        reached();
        m_n.leftOut << GfncLeftOutOf(entry.shown, LeftOut::Unknown, kCutOffNote);
        return Then::Next;
    case 1:
        reached();
        othersTook(entry);
        return Then::Next;
    case kBusy:
    case kUnreachable:
        GsubMailWaitBox(rc);
        return stopTold();
    case kNotKept:
        PfncAddStat(QStringLiteral("この端末に送信の記録を保存できないため、送信しませんでした"));
        GsubMailNotKeptBox(GfncKeptFolder());
        return stopTold();
    default:
        return fail(QStringLiteral("OT_LIST recid %1: %2").arg(entry.rec.recid).arg(why));
    }
}

// Checked now, just before its mail: the person, the booking, the purpose.
// One that may not go is recorded as not sent by the check, and named.
SendLoop::Then SendLoop::check(const PendingEntry& entry)
{
    LeftOut left;
    QString why;
    const Checked checked = checkBeforeMail(entry, &left, &why);
    switch (checked) {
    case Checked::Go:
        return Then::Go;
    case Checked::LeftOut:
    case Checked::GaveWay:
        leftOut(left);
        return Then::Next;
    case Checked::Busy:
    case Checked::Unreachable:
        PfncReleaseOtList(gudtOtListKey);  // not attempted: pending again
        GsubMailWaitBox(checked == Checked::Busy ? kBusy : kUnreachable);
        return stopTold();
    case Checked::Failed:
        PfncReleaseOtList(gudtOtListKey);
        return fail(QStringLiteral("OT_LIST recid %1: %2").arg(gudtOtList.recid).arg(why));
    }
    return fail(QStringLiteral("OT_LIST recid %1").arg(gudtOtList.recid));
}

// The per-recipient step: the mail composed and sent, checked again just
// before the end of its data, and its attempt recorded.
SendLoop::Attempt SendLoop::send(const PendingEntry& entry)
{
    Attempt a;
    gInHand = entry;
    a.step = GfncReCall(&a.outcome);
    gInHand = PendingEntry{};
    return a;
}

// What the step recorded of the attempt, counted and named; the loop stops
// where the record could not be made.
SendLoop::Then SendLoop::recorded(const PendingEntry& entry, const Attempt& a)
{
    switch (a.outcome) {
    case MailOutcome::Withdrawn:
        // Taken over by another desk while this one waited: its to send and
        // record; this desk goes on with the rest.
        reached();
        othersTook(entry);
        return Then::Next;
    case MailOutcome::LeftAtEnd:
        // Changed while its mail went: kept back before the end of its data,
        // recorded as not sent and named.
        leftOut(gLeftAtEnd);
        return Then::Next;
    case MailOutcome::NotAttempted:
        PfncReleaseOtList(gudtOtListKey);
        break;
    case MailOutcome::Sent:
        reached();
        m_mailed.insert(rowOf(entry));
        break;
    case MailOutcome::Failed:
        reached();
        m_n.leftOut << GfncLeftOutOf(entry.shown, LeftOut::Failed, gudtRcLog.rcnote);
        break;
    case MailOutcome::Unknown:
        reached();
        m_n.leftOut << GfncLeftOutOf(entry.shown, LeftOut::Unknown, gudtRcLog.rcnote);
        break;
    }
    if (a.step == kKept) {
        // Sent, its record kept on this machine: the database is away, so
        // the rest waits for the next press.
        m_n.unrecorded << (gudtPatient.KnjName.isEmpty() ? gudtOtList.ptid : gudtPatient.KnjName);
        return stopTold();
    }
    if (a.step == kNotKept) {
        // Its record could not be kept on this machine's disk: not sent, the
        // entry pending for the next press.
        GsubMailNotKeptBox(GfncKeptFolder());
        return stopTold();
    }
    if (a.step == kBusy || a.step == kUnreachable) {
        // Its record waits for the database: the claim holds the entry until
        // it is stale.
        GsubMailWaitBox(a.step);
        return stopTold();
    }
    if (a.step != -1)
        return fail(QStringLiteral("OT_LIST recid %1").arg(gudtOtList.recid));
    if (PfncSetOtSetStatus(t()) != -1)
        return fail(QStringLiteral("OT_SET (type %1, rcid 0)").arg(t()));
    return Then::Next;
}

int SendLoop::run(const QList<RecipientRow>& listed, const QDate& day)
{
    try {
        // A claim reads the entry as another desk has just committed it.
        if (gadoCn->isolation() != db::Isolation::ReadUncommitted && GfncIsoLation0(gadoCn) != -1)
            return 0;
        if (!select(listed, day))
            return 0;
        // While this loop lives no sweep records one of its entries as
        // unsent, also once their day is over.
        std::vector<OtListKey> selected;
        for (const PendingEntry& e : m_entries)
            selected.push_back(e.key);
        LoopHold hold(selected);
        progress();
        for (m_at = 0; m_at < m_entries.size(); ++m_at) {
            const PendingEntry& entry = m_entries[m_at];
            OtSetRec kindRow;
            if (PfncGetOtSet(kindRow, t(), 0) != -1) {
                fail(QStringLiteral("OT_SET (type %1, rcid 0)").arg(t()));
                break;
            }
            gudtOtList = entry.rec;
            gudtOtListKey = entry.key;
            gudtOtSet = OtSetRec{};
            gudtOtSet.type = entry.rec.type;
            gudtOtSet.rcid = entry.rec.rcid;
            Then then = claim(entry);
            if (then == Then::Go) {
                // However this entry ends, its claim leaves this machine's
                // disk once the database no longer holds it.
                const auto settle = qScopeGuard([] { PfncForgetClaim(gudtOtListKey); });
                then = check(entry);
                if (then == Then::Go)
                    then = recorded(entry, send(entry));
                hold.refresh();
            }
            if (then == Then::Stop)
                break;
            m_patientsDone += m_lastOf[m_at];
            progress();
        }
        finish();
        if (m_why.isEmpty() && !m_told) {
            m_n.completed = true;
            return m_entries.empty() ? 0 : -1;
        }
        if (m_why.isEmpty())
            return 0;
    } catch (const db::Error& e) {
        m_why = e.text();
        finish();
    }
    GfncErrLog(QStringLiteral("3007"), QStringLiteral("frmRcMain.fncSendMail"), 1, {m_why});
    return 0;
}

void SendLoop::finish()
{
    // Those the loop did not reach wait for the next press: named too.
    for (std::size_t at = 0; at < m_entries.size() && at < m_done.size(); ++at)
        if (!m_done[at])
            m_n.leftOut << GfncLeftOutOf(m_entries[at].shown, LeftOut::NotReached);
    dropMailedFromOthers();
    heldByOthers(m_others, m_n);
    byPatient();
}

} // namespace

QString GfncRowKey(const RecipientRow& row)
{
    return QStringList{row.ptid, row.key, row.tymd, row.stime}.join(QLatin1Char('|'));
}

LeftOut GfncLeftOutOf(const RecipientRow& row, LeftOut::Why why, const QString& detail, const QDateTime& from)
{
    LeftOut one;
    one.name = row.name.trimmed().isEmpty() ? row.ptid : row.name;
    one.why = why;
    one.detail = detail;
    one.from = from;
    one.row = GfncRowKey(row);
    return one;
}

namespace {

// How much a left-out tells of what became of the patient's mail, most
// first (the lower, the more): mailed (by another desk, or before this list),
// handed to the server (outcome to come or unknown), in another desk's hands,
// left out for what changed, and last what failed or waits for the next press.
int telling(const LeftOut& one)
{
    static const LeftOut::Why order[] = {
        LeftOut::SentElsewhere, LeftOut::Sent,          LeftOut::Handed,         LeftOut::Unknown,
        LeftOut::MaybeSent,     LeftOut::Held,          LeftOut::Elsewhere,      LeftOut::Sending,
        LeftOut::AnotherPerson, LeftOut::Deleted,       LeftOut::BookingChanged, LeftOut::AddressChanged,
        LeftOut::Gone,          LeftOut::Failed,        LeftOut::NotReached};
    return int(std::find(std::begin(order), std::end(order), one.why) - std::begin(order));
}

} // namespace

QList<LeftOut> GfncOnePerPatient(const QList<LeftOut>& leftOut)
{
    QList<LeftOut> one;
    QHash<QString, qsizetype> at;  // a patient's place in one
    for (const LeftOut& l : leftOut) {
        if (l.row.isEmpty()) {
            one << l;
            continue;
        }
        const auto found = at.constFind(l.row);
        if (found == at.constEnd()) {
            at.insert(l.row, one.size());
            one << l;
        } else if (telling(l) < telling(one.at(*found))) {
            one[*found] = l;
        }
    }
    return one;
}

int fncSendMail(int k, const QList<RecipientRow>& listed, SendTally* tally, const QDate& listDay)
{
    SendTally local;
    SendTally& n = tally ? *tally : local;
    n = SendTally{};
    gudtOtSet = OtSetRec{};
    gudtOtList = OtListRec{};
    gudtOtListKey = OtListKey{};
    // The claims this loop takes are in hand until it ends.
    const QScopedValueRollback<bool> sending(gSending, true);
    // The entry in hand is checked again just before the end of its data.
    const auto noneInHand = qScopeGuard([] { gInHand = PendingEntry{}; });
    // The day of the list: the batch's, read once, so that a press across
    // midnight sends what its batch recorded.
    return SendLoop(k, n).run(listed, listDay.isValid() ? listDay : Clock::today());
}
