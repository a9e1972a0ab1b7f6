// The check before each mail: whom the number names, the booking a
// confirmation confirms, and whether another entry has the purpose. Made as
// the entry is taken (before the connection) and again just before the end of
// the mail's data; a mail that may not go is recorded as not sent, with its
// reason, in the transaction that found it.

#include "mail/recall.h"

#include "common/clock.h"
#include "common/identity.h"
#include "common/mdlDB.h"
#include "common/mdlFrame.h"

#include <QThread>

using namespace recall;

namespace {

// The patient's mail address as stored, read as the recipient search reads
// it (the text itself, Null as empty), inside the caller's transaction.
QString storedAddress(const QString& ptid)
{
    return gadoCn->scalar(QStringLiteral("SELECT atmlad FROM PATIENT WHERE ptid = ?"), {ptid}).toString();
}

// What the check found of the entry in hand.
struct Finding {
    Checked result = Checked::Go;
    QString note;  // the history's note of a mail that may not go
    LeftOut left;  // how the desk's box names it (LeftOut)
};

// The check itself, inside the caller's transaction, which it makes hold the
// patient's row: whom the number names now against whom the list showed, a
// confirmation's booking as it stands, her address against the one the list
// showed (the one the mail is addressed to), and whether another entry has
// the purpose. patient (when given) is read from the row. atBodyEnd: the check
// just before the end of the mail's data, whose entry has passed the check
// before the connection.
Finding find(const PendingEntry& pe, PatientRec* patient, bool atBodyEnd)
{
    const QString ptid = pe.rec.ptid;
    Finding f;
    const identity::Held held = identity::patient(*gadoCn, ptid, pe.shown.name, pe.shown.key, true);
    if (patient) {
        *patient = PatientRec{};
        if (held != identity::Held::Gone && GfncGetPatient(ptid, *patient, gadoCn) != -1)
            throw db::Error(QStringLiteral("PATIENT ") + ptid);
    }
    if (held == identity::Held::Gone) {
        f.note = QStringLiteral("対象検索の後で患者様が削除されたため送信しませんでした");
        f.left = GfncLeftOutOf(pe.shown, LeftOut::Deleted, ptid);
        f.result = Checked::LeftOut;
    } else if (held == identity::Held::Other) {
        f.note = QStringLiteral("対象検索の後でこのIDが別の患者様のものになったため送信しませんでした");
        f.left = GfncLeftOutOf(pe.shown, LeftOut::AnotherPerson, ptid);
        f.result = Checked::LeftOut;
    } else if (pe.rec.type == 1
               && !bookingStands(ptid, GfncNormalDateOrText(pe.rec.tymd), GfncNormalTimeOrText(pe.rec.Stime))) {
        f.note = QStringLiteral("対象検索の後で予約が取り消されたか変更されたため送信しませんでした");
        f.left = GfncLeftOutOf(pe.shown, LeftOut::BookingChanged,
                               GfncNormalDateOrText(pe.rec.tymd).mid(5) + QLatin1Char(' ')
                                   + GfncNormalTimeOrText(pe.rec.Stime));
        f.result = Checked::LeftOut;
    } else if ((patient ? patient->atmlad : storedAddress(ptid)) != pe.shown.mailadd) {
        // The list showed another address: the mail goes to none of them.
        f.note = QStringLiteral("対象検索の後でメールアドレスが変更されたため送信しませんでした");
        f.left = GfncLeftOutOf(pe.shown, LeftOut::AddressChanged, ptid);
        f.result = Checked::LeftOut;
    } else {
        LeftOut::Why way = LeftOut::Sent;
        f.note = purposeTakenElsewhere(pe, &way, atBodyEnd);
        if (!f.note.isEmpty()) {
            f.left = GfncLeftOutOf(pe.shown, way, ptid);
            f.left.others = way == LeftOut::SentElsewhere;
            f.result = Checked::GaveWay;
        }
    }
    return f;
}

// Records, inside the caller's transaction, the entry in hand as not sent
// for what the check found (RC_LOG ope 99 with its note, the entry marked
// attempted, this desk's claim dropped). connected: the connection to the
// server stood (the check at the end of the data). The address is the one
// the mail was to go to: the list's, never that of another person now under
// the number.
void recordNotSent(const PendingEntry& pe, const Finding& f, bool connected)
{
    const QString now = Clock::now().toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
    gudtOtList.status = 3;
    gudtOtList.lastdail = now;
    const QString address = f.result == Checked::LeftOut || gudtPatient.atmlad.isEmpty() ? pe.shown.mailadd
                                                                                        : gudtPatient.atmlad;
    gudtRcLog = RcLogRec{now,     f.note.left(255), pe.rec.ptid, connected ? 1 : 0, 99, now, 1, address,
                         connected ? gstrMailSubject : QString(), QString()};
    recordInTran(gudtRcLog, gudtOtList, gudtOtListKey);
}

// After the commit: the status line and the mail error log.
void tell(const Finding& f)
{
    PfncAddStat(f.result == Checked::LeftOut ? GfncLeftOutLine(f.left) : f.note);
    MailLogRec mlog;
    mlog.type = gudtOtList.type;
    mlog.ptid = gudtOtList.ptid;
    gintMailLogSeq = 0;
    PfncWriteMailLog(f.note, 1, mlog);
}

} // namespace

namespace recall {

PendingEntry gInHand;
LeftOut gLeftAtEnd;

} // namespace recall

// The check of the entry in hand (gudtOtList, gudtOtListKey, taken by this
// desk) before its mail is composed, in one transaction that holds the
// patient's row. An entry that may not go is recorded as not sent in that same
// transaction, so that a desk checking the same patient's other entry waits
// for this decision and finds it recorded (of two lists that would each give
// way to the other, exactly one does). Go: gudtPatient holds the patient.
Checked recall::checkBeforeMail(const PendingEntry& pe, LeftOut* left, QString* why)
{
    try {
        db::Transaction tran(*gadoCn);
        // Unconfirmed: the entry is released and looked at again by key.
        const Finding f = find(pe, &gudtPatient, false);
        if (f.result == Checked::Go)
            return tran.commit({}) == db::Commit::Kept ? Checked::Go : Checked::Busy;
        recordNotSent(pe, f, false);
        if (tran.commit({}) != db::Commit::Kept)
            return Checked::Busy;
        tell(f);
        *left = f.left;
        return f.result;
    } catch (const db::Error& e) {
        if (const int wait = dbWaitOf(e); wait != 0)
            return wait == kBusy ? Checked::Busy : Checked::Unreachable;
        *why = e.text();
        return Checked::Failed;
    }
}

// The same check again just before the last bytes of the mail's data (after
// which only the final dot follows, upon which the server takes the mail),
// in one transaction with the claim's mark: the mail goes only for the person
// and the booking as they stand, and only while the entry is this desk's.
int recall::checkAtBodyEnd()
{
    const PendingEntry& pe = gInHand;
    const QString entry = GfncClaimKey(gudtOtListKey);
    for (int attempt = 1;; ++attempt) {
        try {
            db::Transaction tran(*gadoCn);
            // First the claim, still this desk's, marked as sending: from here
            // on no desk takes the entry over to send it. Taken over
            // meanwhile: the other desk sends it.
            if (!gudtOtListKey.claim.isEmpty() &&
                gadoCn->execute(QStringLiteral("UPDATE MAIL_CLAIM SET cldate = ") + dbClock() +
                                    QStringLiteral(", clsend = 1 WHERE entkey = ? AND token = ?"),
                                {entry, gudtOtListKey.claim}) <= 0)
                return 1;  // rolled back
            // Then the patient's row, held from here to the commit: a
            // deletion, a new holder of the number or a change of the booking
            // at another desk waits for the mark, or this check finds it.
            // Unconfirmed: the database could not say, so the mail does not go.
            const Finding f = find(pe, nullptr, true);
            if (f.result == Checked::Go)
                return tran.commit({}) == db::Commit::Kept ? -1 : kUnreachable;
            // Kept back: the server never gets the end of the data. The
            // record drops the claim with its mark.
            recordNotSent(pe, f, true);
            if (tran.commit({}) != db::Commit::Kept)
                return kUnreachable;
            tell(f);
            gLeftAtEnd = f.left;
            return kLeftAtEnd;
        } catch (const db::Error& e) {
            // The server waits for the data meanwhile; a database busy with
            // another desk's short write is asked again for a few seconds.
            // Any other failure is not asked again: the database could not
            // say, so the mail does not go.
            if (dbWaitOf(e) != kBusy)
                return kUnreachable;
            if (attempt >= 10)
                return kBusy;
            QThread::msleep(200);
        }
    }
}
